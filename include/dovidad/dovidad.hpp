// Umbrella header: every unit of the dovidad library.
#pragma once

#include "dovidad/config.hpp"
#include "dovidad/runtime.hpp"
#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/korcuarray.hpp"
