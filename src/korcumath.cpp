// Self-check of the scalar helpers.
#include "dovidad/korcumath.hpp"

#include <cstdio>

namespace dovidad {

void test_korcumath1() { std::printf("pi = %1.16f\n", pi); }

}  // namespace dovidad
