// texture_fetch_functions.h is not part of the dovidad host runtime.
#pragma once
#error "texture_fetch_functions.h: textures are not supported by the dovidad host runtime (see docs/host-runtime.md)"
