// cuvect3 and cumat3 are header-inline value types; this unit compiles the
// header once with the library's own flags. The raw 3x3 routines and the 3-D
// self-checks live in cuvect3f_legacy.
#include "dovidad/cuvect3.hpp"
