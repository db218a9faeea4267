// Private to the host runtime: CUDA's atomic functions on global and shared
// memory. The blocks of one grid run concurrently on several host threads, so
// every operation is a real atomic on the raw address. Like the GPU's, they
// are relaxed: order between threads comes from __threadfence() or a barrier.
// Each returns the value the address held before the operation.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

namespace dovidad {
namespace hostrt {
namespace detail {

template <class T>
inline T atomic_fetch_add(T* address, T value) {
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
}

// Read-modify-write through compare-and-swap, for what the processor has no
// single instruction for (floating add, wrapping increment, min, max).
template <class T, class Update>
inline T atomic_update(T* address, Update update) {
  T old;
  __atomic_load(address, &old, __ATOMIC_RELAXED);
  T desired = update(old);
  while (!__atomic_compare_exchange(address, &old, &desired, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    desired = update(old);
  }
  return old;
}

template <class T>
inline T atomic_min(T* address, T value) {
  return atomic_update(address, [value](T old) { return value < old ? value : old; });
}
template <class T>
inline T atomic_max(T* address, T value) {
  return atomic_update(address, [value](T old) { return value > old ? value : old; });
}
template <class T>
inline T atomic_cas(T* address, T compare, T value) {
  __atomic_compare_exchange(address, &compare, &value, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;  // holds the old value whether or not the swap happened
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

inline int atomicAdd(int* a, int v) { return dovidad::hostrt::detail::atomic_fetch_add(a, v); }
inline unsigned int atomicAdd(unsigned int* a, unsigned int v) { return dovidad::hostrt::detail::atomic_fetch_add(a, v); }
inline unsigned long long atomicAdd(unsigned long long* a, unsigned long long v) {
  return dovidad::hostrt::detail::atomic_fetch_add(a, v);
}
inline float atomicAdd(float* a, float v) {
  return dovidad::hostrt::detail::atomic_update(a, [v](float old) { return old + v; });
}
inline double atomicAdd(double* a, double v) {
  return dovidad::hostrt::detail::atomic_update(a, [v](double old) { return old + v; });
}

inline int atomicSub(int* a, int v) { return __atomic_fetch_sub(a, v, __ATOMIC_RELAXED); }
inline unsigned int atomicSub(unsigned int* a, unsigned int v) { return __atomic_fetch_sub(a, v, __ATOMIC_RELAXED); }

inline int atomicExch(int* a, int v) { return __atomic_exchange_n(a, v, __ATOMIC_RELAXED); }
inline unsigned int atomicExch(unsigned int* a, unsigned int v) { return __atomic_exchange_n(a, v, __ATOMIC_RELAXED); }
inline unsigned long long atomicExch(unsigned long long* a, unsigned long long v) {
  return __atomic_exchange_n(a, v, __ATOMIC_RELAXED);
}
inline float atomicExch(float* a, float v) {
  float old;
  __atomic_exchange(a, &v, &old, __ATOMIC_RELAXED);
  return old;
}

inline int atomicMin(int* a, int v) { return dovidad::hostrt::detail::atomic_min(a, v); }
inline unsigned int atomicMin(unsigned int* a, unsigned int v) { return dovidad::hostrt::detail::atomic_min(a, v); }
inline long long atomicMin(long long* a, long long v) { return dovidad::hostrt::detail::atomic_min(a, v); }
inline unsigned long long atomicMin(unsigned long long* a, unsigned long long v) {
  return dovidad::hostrt::detail::atomic_min(a, v);
}
inline int atomicMax(int* a, int v) { return dovidad::hostrt::detail::atomic_max(a, v); }
inline unsigned int atomicMax(unsigned int* a, unsigned int v) { return dovidad::hostrt::detail::atomic_max(a, v); }
inline long long atomicMax(long long* a, long long v) { return dovidad::hostrt::detail::atomic_max(a, v); }
inline unsigned long long atomicMax(unsigned long long* a, unsigned long long v) {
  return dovidad::hostrt::detail::atomic_max(a, v);
}

inline int atomicCAS(int* a, int compare, int v) { return dovidad::hostrt::detail::atomic_cas(a, compare, v); }
inline unsigned int atomicCAS(unsigned int* a, unsigned int compare, unsigned int v) {
  return dovidad::hostrt::detail::atomic_cas(a, compare, v);
}
inline unsigned long long atomicCAS(unsigned long long* a, unsigned long long compare, unsigned long long v) {
  return dovidad::hostrt::detail::atomic_cas(a, compare, v);
}

inline int atomicAnd(int* a, int v) { return __atomic_fetch_and(a, v, __ATOMIC_RELAXED); }
inline unsigned int atomicAnd(unsigned int* a, unsigned int v) { return __atomic_fetch_and(a, v, __ATOMIC_RELAXED); }
inline unsigned long long atomicAnd(unsigned long long* a, unsigned long long v) {
  return __atomic_fetch_and(a, v, __ATOMIC_RELAXED);
}
inline int atomicOr(int* a, int v) { return __atomic_fetch_or(a, v, __ATOMIC_RELAXED); }
inline unsigned int atomicOr(unsigned int* a, unsigned int v) { return __atomic_fetch_or(a, v, __ATOMIC_RELAXED); }
inline unsigned long long atomicOr(unsigned long long* a, unsigned long long v) {
  return __atomic_fetch_or(a, v, __ATOMIC_RELAXED);
}
inline int atomicXor(int* a, int v) { return __atomic_fetch_xor(a, v, __ATOMIC_RELAXED); }
inline unsigned int atomicXor(unsigned int* a, unsigned int v) { return __atomic_fetch_xor(a, v, __ATOMIC_RELAXED); }
inline unsigned long long atomicXor(unsigned long long* a, unsigned long long v) {
  return __atomic_fetch_xor(a, v, __ATOMIC_RELAXED);
}

// CUDA's wrap rules: atomicInc counts up to `limit` and then restarts at 0;
// atomicDec counts down to 0 and then restarts at `limit` (also when the old
// value is above it).
inline unsigned int atomicInc(unsigned int* a, unsigned int limit) {
  return dovidad::hostrt::detail::atomic_update(a, [limit](unsigned int old) { return old >= limit ? 0u : old + 1u; });
}
inline unsigned int atomicDec(unsigned int* a, unsigned int limit) {
  return dovidad::hostrt::detail::atomic_update(
      a, [limit](unsigned int old) { return (old == 0u || old > limit) ? limit : old - 1u; });
}

// Scoped forms: a block's threads and the host share one memory here, so
// every scope is the full atomic above.
#define DOVIDAD_HOSTRT_SCOPED_ATOMIC(name)                                   \
  template <class T, class... Rest>                                          \
  inline auto name##_block(T* a, Rest... rest) -> decltype(name(a, rest...)) { \
    return name(a, rest...);                                                 \
  }                                                                          \
  template <class T, class... Rest>                                          \
  inline auto name##_system(T* a, Rest... rest) -> decltype(name(a, rest...)) { \
    return name(a, rest...);                                                 \
  }
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicAdd)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicSub)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicExch)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicMin)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicMax)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicCAS)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicAnd)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicOr)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicXor)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicInc)
DOVIDAD_HOSTRT_SCOPED_ATOMIC(atomicDec)
#undef DOVIDAD_HOSTRT_SCOPED_ATOMIC

inline void __threadfence_block() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_system() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
