// On the host backend, CUDA's cuda_runtime_api.h is dovidad's host runtime.
#pragma once
#include "dovidad/hostrt/cuda_runtime.hpp"
