// The cuvect4 unit is header-only value code (include/dovidad/cuvect4.hpp); this file
// compiles it once into the library under the selected backend.
#include "dovidad/cuvect4.hpp"
