// Runs every self-check of the library, unit by unit, so that one run shows
// what each unit does on this machine. test_dbuff_rand_dpr32 writes to
// ./test_scripts/, which must exist in the working directory.
#include <cstdio>

#include "dovidad/dovidad.hpp"

int main() {
  using namespace dovidad;
  std::printf("== korcumath\n");
  test_korcumath1();
  std::printf("== davud_random\n");
  test_dprg32();
  test_dprg64();
  std::printf("== korcuarray\n");
  test_cuarray();
  return 0;
}
