// curand_kernel.h is not part of the dovidad host runtime.
#pragma once
#error "curand_kernel.h: cuRAND's device API is not supported by the dovidad host runtime (see docs/host-runtime.md)"
