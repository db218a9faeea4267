// mma.h is not part of the dovidad host runtime.
#pragma once
#error "mma.h: warp matrix (tensor core) operations are not supported by the dovidad host runtime (see docs/host-runtime.md)"
