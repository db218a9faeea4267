// On the host backend, CUDA's device_launch_parameters.h is dovidad's host runtime.
#pragma once
#include "dovidad/hostrt/cuda_runtime.hpp"
