// On the host backend, CUDA's vector_types.h is dovidad's host runtime.
#pragma once
#include "dovidad/hostrt/cuda_runtime.hpp"
