// Which vector forms the matrix code of the library uses on this CPU.
#include "dovidad/inverse_batch.hpp"

namespace dovidad {
namespace detail {
namespace {

bool cpu_has_avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

const bool avx2_present = cpu_has_avx2();

}  // namespace

// Zero (the baseline forms) until this unit is initialised, which gives the
// same bits.
bool mat4_lanes_use_avx2 = avx2_present;

void force_baseline_matrix_vectors(bool on) { mat4_lanes_use_avx2 = !on && avx2_present; }

}  // namespace detail
}  // namespace dovidad
