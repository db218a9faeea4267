// The cuvect4f unit is header-only value code (include/dovidad/cuvect4f.hpp); this file
// compiles it once into the library under the selected backend.
#include "dovidad/cuvect4f.hpp"
