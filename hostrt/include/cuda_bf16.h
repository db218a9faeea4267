// cuda_bf16.h is not part of the dovidad host runtime.
#pragma once
#error "cuda_bf16.h: bfloat16 types are not supported by the dovidad host runtime (see docs/host-runtime.md)"
