// cuda_fp16.h is not part of the dovidad host runtime.
#pragma once
#error "cuda_fp16.h: half-precision types are not supported by the dovidad host runtime (see docs/host-runtime.md)"
