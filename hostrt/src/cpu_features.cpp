// Which vector forms the executors may use on this CPU.
#include <atomic>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/hostrt/cuda_runtime.hpp"
#include "dovidad/hostrt/detail/cpu_features.hpp"

namespace dovidad {
namespace hostrt {
namespace {

bool cpu_has_avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

std::atomic<bool> baseline_forced{false};

}  // namespace

void force_baseline_vectors(bool on) { baseline_forced.store(on, std::memory_order_relaxed); }

namespace detail {
bool vectors_use_avx2() { return !baseline_forced.load(std::memory_order_relaxed) && cpu_has_avx2(); }
}  // namespace detail

}  // namespace hostrt
}  // namespace dovidad
