// Private to the host runtime: CUDA's device math functions and intrinsics
// that the host C library lacks.
//
// The fast-approximation intrinsics (__expf, __sinf, ...) give the host C
// library's result here (expf, sinf, ...): well inside the error bounds CUDA
// documents for them. The _rn arithmetic is IEEE round-to-nearest, never contracted.
// Conversions saturate and map NaN to 0, as the GPU's instructions do.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <chrono>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdint>
#include <cstring>

// glibc declares __expf and its kin as internal C functions that it does not
// export, so a call would compile and then fail to link: define them here
// under the same C declaration.
#if defined(__GLIBC__)
#define DOVIDAD_HOSTRT_C_MATH extern "C" inline
#define DOVIDAD_HOSTRT_C_NOEXCEPT noexcept
#else
#define DOVIDAD_HOSTRT_C_MATH inline
#define DOVIDAD_HOSTRT_C_NOEXCEPT
#endif
DOVIDAD_HOSTRT_C_MATH float __expf(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::expf(x); }
DOVIDAD_HOSTRT_C_MATH float __logf(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::logf(x); }
DOVIDAD_HOSTRT_C_MATH float __log2f(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::log2f(x); }
DOVIDAD_HOSTRT_C_MATH float __log10f(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::log10f(x); }
DOVIDAD_HOSTRT_C_MATH float __sinf(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::sinf(x); }
DOVIDAD_HOSTRT_C_MATH float __cosf(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::cosf(x); }
DOVIDAD_HOSTRT_C_MATH float __tanf(float x) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::tanf(x); }
DOVIDAD_HOSTRT_C_MATH float __powf(float x, float y) DOVIDAD_HOSTRT_C_NOEXCEPT { return ::powf(x, y); }
#undef DOVIDAD_HOSTRT_C_MATH
#undef DOVIDAD_HOSTRT_C_NOEXCEPT

#if !defined(__USE_GNU)
// The GNU C library has these as extensions; elsewhere they are defined here.
inline void sincosf(float x, float* s, float* c) {
  *s = ::sinf(x);
  *c = ::cosf(x);
}
inline void sincos(double x, double* s, double* c) {
  *s = ::sin(x);
  *c = ::cos(x);
}
#endif
inline void __sincosf(float x, float* s, float* c) {
  *s = ::sinf(x);
  *c = ::cosf(x);
}

inline float rsqrtf(float x) { return 1.0f / ::sqrtf(x); }
inline double rsqrt(double x) { return 1.0 / ::sqrt(x); }
inline float __fdividef(float x, float y) { return x / y; }
inline float fdividef(float x, float y) { return x / y; }
inline float __saturatef(float x) {
  if (!(x > 0.0f)) return 0.0f;  // NaN too
  return x < 1.0f ? x : 1.0f;
}

// IEEE round-to-nearest arithmetic.
inline float __fadd_rn(float x, float y) { return x + y; }
inline float __fsub_rn(float x, float y) { return x - y; }
inline float __fmul_rn(float x, float y) { return x * y; }
inline float __fdiv_rn(float x, float y) { return x / y; }
inline float __fmaf_rn(float x, float y, float z) { return ::fmaf(x, y, z); }
inline float __frcp_rn(float x) { return 1.0f / x; }
inline float __fsqrt_rn(float x) { return ::sqrtf(x); }
inline double __dadd_rn(double x, double y) { return x + y; }
inline double __dsub_rn(double x, double y) { return x - y; }
inline double __dmul_rn(double x, double y) { return x * y; }
inline double __ddiv_rn(double x, double y) { return x / y; }
inline double __fma_rn(double x, double y, double z) { return ::fma(x, y, z); }
inline double __drcp_rn(double x) { return 1.0 / x; }
inline double __dsqrt_rn(double x) { return ::sqrt(x); }

namespace dovidad {
namespace hostrt {
namespace detail {
// The bits of `from` read as a To of the same size.
template <class To, class From>
inline To same_bits(From from) {
  static_assert(sizeof(To) == sizeof(From), "a reinterpretation keeps the size");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

// Reinterpretation of bits.
inline int __float_as_int(float x) { return ::dovidad::hostrt::detail::same_bits<int>(x); }
inline unsigned int __float_as_uint(float x) { return ::dovidad::hostrt::detail::same_bits<unsigned int>(x); }
inline float __int_as_float(int i) { return ::dovidad::hostrt::detail::same_bits<float>(i); }
inline float __uint_as_float(unsigned int i) { return ::dovidad::hostrt::detail::same_bits<float>(i); }
inline long long __double_as_longlong(double x) { return ::dovidad::hostrt::detail::same_bits<long long>(x); }
inline double __longlong_as_double(long long i) { return ::dovidad::hostrt::detail::same_bits<double>(i); }

namespace dovidad {
namespace hostrt {
namespace detail {
// Converts an already integral-valued x to Int, saturating; NaN gives 0.
template <class Int, class Real>
inline Int saturate_to(Real x) {
  if (x != x) return 0;
  if (x <= static_cast<Real>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (x >= static_cast<Real>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);
}
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

// nearbyint rounds half to even in the default rounding mode.
inline int __float2int_rn(float x) { return dovidad::hostrt::detail::saturate_to<int>(::nearbyintf(x)); }
inline int __float2int_rz(float x) { return dovidad::hostrt::detail::saturate_to<int>(::truncf(x)); }
inline int __float2int_rd(float x) { return dovidad::hostrt::detail::saturate_to<int>(::floorf(x)); }
inline int __float2int_ru(float x) { return dovidad::hostrt::detail::saturate_to<int>(::ceilf(x)); }
inline unsigned int __float2uint_rn(float x) {
  return dovidad::hostrt::detail::saturate_to<unsigned int>(::nearbyintf(x));
}
inline unsigned int __float2uint_rz(float x) { return dovidad::hostrt::detail::saturate_to<unsigned int>(::truncf(x)); }
inline unsigned int __float2uint_rd(float x) { return dovidad::hostrt::detail::saturate_to<unsigned int>(::floorf(x)); }
inline unsigned int __float2uint_ru(float x) { return dovidad::hostrt::detail::saturate_to<unsigned int>(::ceilf(x)); }
inline int __double2int_rn(double x) { return dovidad::hostrt::detail::saturate_to<int>(::nearbyint(x)); }
inline int __double2int_rz(double x) { return dovidad::hostrt::detail::saturate_to<int>(::trunc(x)); }
inline int __double2int_rd(double x) { return dovidad::hostrt::detail::saturate_to<int>(::floor(x)); }
inline int __double2int_ru(double x) { return dovidad::hostrt::detail::saturate_to<int>(::ceil(x)); }

// Float and double to 64-bit and unsigned integers, in each rounding.
#define DOVIDAD_HOSTRT_TO_INTEGER(name, Real, Int, nearest, toward_zero, down, up)                          \
  inline Int name##_rn(Real x) { return dovidad::hostrt::detail::saturate_to<Int>(::nearest(x)); }      \
  inline Int name##_rz(Real x) { return dovidad::hostrt::detail::saturate_to<Int>(::toward_zero(x)); }  \
  inline Int name##_rd(Real x) { return dovidad::hostrt::detail::saturate_to<Int>(::down(x)); }         \
  inline Int name##_ru(Real x) { return dovidad::hostrt::detail::saturate_to<Int>(::up(x)); }
DOVIDAD_HOSTRT_TO_INTEGER(__float2ll, float, long long, nearbyintf, truncf, floorf, ceilf)
DOVIDAD_HOSTRT_TO_INTEGER(__float2ull, float, unsigned long long, nearbyintf, truncf, floorf, ceilf)
DOVIDAD_HOSTRT_TO_INTEGER(__double2uint, double, unsigned int, nearbyint, trunc, floor, ceil)
DOVIDAD_HOSTRT_TO_INTEGER(__double2ll, double, long long, nearbyint, trunc, floor, ceil)
DOVIDAD_HOSTRT_TO_INTEGER(__double2ull, double, unsigned long long, nearbyint, trunc, floor, ceil)
#undef DOVIDAD_HOSTRT_TO_INTEGER

namespace dovidad {
namespace hostrt {
namespace detail {
enum class rounding { nearest_even, toward_zero, down, up };

// The integer -magnitude (negative) or +magnitude rounded to Real in the
// given direction. Computed in integer arithmetic: the significand kept is
// exact and the scaling by a power of two is exact, so the result does not
// depend on the floating-point environment.
template <class Real>
inline Real integer_to_real(unsigned long long magnitude, bool negative, rounding mode) {
  constexpr int digits = std::numeric_limits<Real>::digits;
  int width = 0;
  for (unsigned long long m = magnitude; m != 0; m >>= 1) ++width;
  unsigned long long kept = magnitude;
  int shift = 0;
  if (width > digits) {
    shift = width - digits;
    kept = magnitude >> shift;
    const unsigned long long rest = magnitude & ((1ULL << shift) - 1);
    const unsigned long long half = 1ULL << (shift - 1);
    bool away = false;
    switch (mode) {
      case rounding::nearest_even: away = rest > half || (rest == half && (kept & 1) != 0); break;
      case rounding::toward_zero: away = false; break;
      case rounding::down: away = rest != 0 && negative; break;
      case rounding::up: away = rest != 0 && !negative; break;
    }
    kept += away ? 1 : 0;  // may reach 2^digits: still exact
  }
  const Real r = std::ldexp(static_cast<Real>(kept), shift);
  return negative ? -r : r;
}

template <class Real, class Int>
inline Real int_to_real(Int x, rounding mode) {
  const bool negative = x < 0;
  // Magnitude without overflow for the most negative value.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
  return integer_to_real<Real>(magnitude, negative, mode);
}

// A double rounded to float in the given direction: the nearest float is at
// most one step from the directed result, and the comparison in double is
// exact.
inline float double_to_float(double x, rounding mode) {
  const float nearest = static_cast<float>(x);
  if (x != x || mode == rounding::nearest_even) return nearest;
  const double back = static_cast<double>(nearest);
  const bool too_high = back > x, too_low = back < x;
  const float infinity = std::numeric_limits<float>::infinity();
  switch (mode) {
    case rounding::down: return too_high ? ::nextafterf(nearest, -infinity) : nearest;
    case rounding::up: return too_low ? ::nextafterf(nearest, infinity) : nearest;
    case rounding::toward_zero:
      if (x > 0 && too_high) return ::nextafterf(nearest, 0.0f);
      if (x < 0 && too_low) return ::nextafterf(nearest, 0.0f);
      return nearest;
    default: return nearest;
  }
}
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

// Integers to float and double, in each rounding.
#define DOVIDAD_HOSTRT_TO_REAL(name, Int, Real)                                                          \
  inline Real name##_rn(Int x) {                                                                         \
    return dovidad::hostrt::detail::int_to_real<Real>(x, dovidad::hostrt::detail::rounding::nearest_even); \
  }                                                                                                      \
  inline Real name##_rz(Int x) {                                                                         \
    return dovidad::hostrt::detail::int_to_real<Real>(x, dovidad::hostrt::detail::rounding::toward_zero);  \
  }                                                                                                      \
  inline Real name##_rd(Int x) {                                                                         \
    return dovidad::hostrt::detail::int_to_real<Real>(x, dovidad::hostrt::detail::rounding::down);         \
  }                                                                                                      \
  inline Real name##_ru(Int x) {                                                                         \
    return dovidad::hostrt::detail::int_to_real<Real>(x, dovidad::hostrt::detail::rounding::up);           \
  }
DOVIDAD_HOSTRT_TO_REAL(__int2float, int, float)
DOVIDAD_HOSTRT_TO_REAL(__uint2float, unsigned int, float)
DOVIDAD_HOSTRT_TO_REAL(__ll2float, long long, float)
DOVIDAD_HOSTRT_TO_REAL(__ull2float, unsigned long long, float)
DOVIDAD_HOSTRT_TO_REAL(__ll2double, long long, double)
DOVIDAD_HOSTRT_TO_REAL(__ull2double, unsigned long long, double)
#undef DOVIDAD_HOSTRT_TO_REAL
// 32-bit integers and floats are exact in double.
inline double __int2double_rn(int x) { return static_cast<double>(x); }
inline double __uint2double_rn(unsigned int x) { return static_cast<double>(x); }

inline float __double2float_rn(double x) {
  return dovidad::hostrt::detail::double_to_float(x, dovidad::hostrt::detail::rounding::nearest_even);
}
inline float __double2float_rz(double x) {
  return dovidad::hostrt::detail::double_to_float(x, dovidad::hostrt::detail::rounding::toward_zero);
}
inline float __double2float_rd(double x) {
  return dovidad::hostrt::detail::double_to_float(x, dovidad::hostrt::detail::rounding::down);
}
inline float __double2float_ru(double x) {
  return dovidad::hostrt::detail::double_to_float(x, dovidad::hostrt::detail::rounding::up);
}

namespace dovidad {
namespace hostrt {
namespace detail {
// Thrown by __trap(): the launch fails as on a GPU (unspecified launch
// failure, which stays until cudaDeviceReset).
struct kernel_trap {};
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
[[noreturn]] inline void __trap() { throw dovidad::hostrt::detail::kernel_trap{}; }

// Integer intrinsics.
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
inline unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  return (x >> 16) | (x << 16);
}
inline unsigned long long __brevll(unsigned long long x) {
  return (static_cast<unsigned long long>(__brev(static_cast<unsigned int>(x))) << 32) |
         __brev(static_cast<unsigned int>(x >> 32));
}
// The low 24 bits of each operand, as signed (unsigned) 24-bit integers; the
// low 32 bits of the product.
inline int __mul24(int x, int y) {
  const long long a = static_cast<long long>(static_cast<std::uint32_t>(x) << 8) << 32 >> 40;
  const long long b = static_cast<long long>(static_cast<std::uint32_t>(y) << 8) << 32 >> 40;
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(a * b)));
}
inline unsigned int __umul24(unsigned int x, unsigned int y) {
  return static_cast<unsigned int>((1ULL * (x & 0xFFFFFFu) * (y & 0xFFFFFFu)) & 0xFFFFFFFFu);
}
inline int __mulhi(int x, int y) { return static_cast<int>((static_cast<long long>(x) * y) >> 32); }
inline unsigned int __umulhi(unsigned int x, unsigned int y) {
  return static_cast<unsigned int>((static_cast<unsigned long long>(x) * y) >> 32);
}
inline long long __mul64hi(long long x, long long y) {
  __extension__ typedef __int128 wide;
  return static_cast<long long>((static_cast<wide>(x) * y) >> 64);
}
inline unsigned long long __umul64hi(unsigned long long x, unsigned long long y) {
  __extension__ typedef unsigned __int128 wide;
  return static_cast<unsigned long long>((static_cast<wide>(x) * y) >> 64);
}

// CUDA's global min and max: integer overloads compare exactly, the floating
// ones are fminf/fmaxf (a NaN operand yields the other one). A signed and an
// unsigned operand of one width compare as unsigned, as CUDA's overloads do,
// so that min(threadIdx.x, n) with an int n compiles as it does under nvcc.
inline int min(int a, int b) { return a < b ? a : b; }
inline unsigned int min(unsigned int a, unsigned int b) { return a < b ? a : b; }
inline long min(long a, long b) { return a < b ? a : b; }
inline unsigned long min(unsigned long a, unsigned long b) { return a < b ? a : b; }
inline long long min(long long a, long long b) { return a < b ? a : b; }
inline unsigned long long min(unsigned long long a, unsigned long long b) { return a < b ? a : b; }
inline float min(float a, float b) { return ::fminf(a, b); }
inline double min(double a, double b) { return ::fmin(a, b); }
inline double min(float a, double b) { return ::fmin(a, b); }
inline double min(double a, float b) { return ::fmin(a, b); }
inline int max(int a, int b) { return a > b ? a : b; }
inline unsigned int max(unsigned int a, unsigned int b) { return a > b ? a : b; }
inline long max(long a, long b) { return a > b ? a : b; }
inline unsigned long max(unsigned long a, unsigned long b) { return a > b ? a : b; }
inline long long max(long long a, long long b) { return a > b ? a : b; }
inline unsigned long long max(unsigned long long a, unsigned long long b) { return a > b ? a : b; }
inline float max(float a, float b) { return ::fmaxf(a, b); }
inline double max(double a, double b) { return ::fmax(a, b); }
inline double max(float a, double b) { return ::fmax(a, b); }
inline double max(double a, float b) { return ::fmax(a, b); }

// The mixed-sign pairs of one width, written once (plain overloads, not a
// template, so that overload resolution matches nvcc's set).
#define DOVIDAD_MIXED_SIGN_MIN_MAX(S, U)                         \
  inline U min(S a, U b) { return min(static_cast<U>(a), b); }   \
  inline U min(U a, S b) { return min(a, static_cast<U>(b)); }   \
  inline U max(S a, U b) { return max(static_cast<U>(a), b); }   \
  inline U max(U a, S b) { return max(a, static_cast<U>(b)); }
DOVIDAD_MIXED_SIGN_MIN_MAX(int, unsigned int)
DOVIDAD_MIXED_SIGN_MIN_MAX(long, unsigned long)
DOVIDAD_MIXED_SIGN_MIN_MAX(long long, unsigned long long)
#undef DOVIDAD_MIXED_SIGN_MIN_MAX

// A read through the read-only data cache: an ordinary load here.
template <class T>
inline T __ldg(const T* p) {
  return *p;
}

// A per-thread cycle counter on a GPU; nanoseconds of a monotonic clock here.
inline long long clock64() {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
