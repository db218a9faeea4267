// Umbrella header: every unit of the dovidad library.
#pragma once

#include "dovidad/config.hpp"
#include "dovidad/runtime.hpp"
#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/korcuarray.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "dovidad/korcurarray.hpp"
#include "dovidad/korcumath.hpp"
#include "dovidad/davud_random.hpp"
#include "dovidad/davud_comp128.hpp"
#include "dovidad/davud_comp64.hpp"
#include "dovidad/cuvect3.hpp"
#include "dovidad/cuvect3f.hpp"
#include "dovidad/cuvect3f_legacy.hpp"
#include "dovidad/cuvect4.hpp"
#include "dovidad/cuvect4f.hpp"
