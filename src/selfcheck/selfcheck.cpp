// Runs every self-check of the library, unit by unit, so that one run shows
// what each unit does on this machine. test_dbuff_rand_dpr32 writes to
// ./test_scripts/, which must exist in the working directory. The exit status
// is 1 when any runtime error message was printed, 0 otherwise.
#include <cstdio>

#include "dovidad/dovidad.hpp"

namespace {
void unit(const char* name) { std::printf("\n== %s\n", name); }
}  // namespace

int main() {
  using namespace dovidad;
  unit("korcumath");
  test_korcumath1();
  unit("davud_random");
  test_dprg32();
  test_dprg64();
  unit("korcuarray");
  test_cuarray();
  unit("korcurarray");
  test_korcurarray1();
  unit("korcuarray_dops");
  test_dbuff_rand_dpr32();
  unit("davud_comp128");
  cmp::test_cucomp128_1();
  unit("davud_comp64");
  cmp::test_cucomp64_1();
  unit("cuvect3f_legacy");
  test_cudavect_logic1();
  test_cudavectf_logic1();
  unit("cuvect2");
  test_cuvect2_1();
  unit("cuvect2f");
  test_cuvect2f_1();
  return runtime_error_reported() ? 1 : 0;
}
