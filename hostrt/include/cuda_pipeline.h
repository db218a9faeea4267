// cuda_pipeline.h is not part of the dovidad host runtime.
#pragma once
#error "cuda_pipeline.h: asynchronous copy pipelines are not supported by the dovidad host runtime (see docs/host-runtime.md)"
