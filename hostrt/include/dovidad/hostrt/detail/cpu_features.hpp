// Private to the host runtime: which vector forms the executors may use
// (defined in src/cpu_features.cpp).
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

namespace dovidad {
namespace hostrt {
namespace detail {

// True when the executors' AVX2 forms may run: the CPU has AVX2 and
// force_baseline_vectors (control.hpp) is off. Both forms give the same bits.
bool vectors_use_avx2();

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
