// cuda.h is not part of the dovidad host runtime.
#pragma once
#error "cuda.h: the CUDA driver API is not supported by the dovidad host runtime (see docs/host-runtime.md)"
