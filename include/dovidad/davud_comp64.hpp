// cucomp64: single-precision complex numbers (two floats) for host and device
// code, the float twin of cucomp128 with the same formulas and special cases.
//
// Everything is float arithmetic except the argument (and so log and pow):
// the parts are widened to double, dovidad::arg gives the angle in
// [0, 2*pi] with the double full turn, and the angle is rounded to float, so
// the largest argument is 6.2831855f. Division by a complex number whose float
// squared magnitude is not positive, or by a float zero, gives (+inf, +inf).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/complex_formulas.hpp"
#include "dovidad/korcumath.hpp"

namespace dovidad {
namespace cmp {

struct cucomp64 {
  float re;
  float im;

  DOVIDAD_HOSTDEVICE constexpr cucomp64() : re(0.0f), im(0.0f) {}
  cucomp64(cucomp64 const&) = default;
  DOVIDAD_HOSTDEVICE constexpr cucomp64(float const& d) : re(d), im(0.0f) {}
  ~cucomp64() = default;

  // Defaulted, so the type stays trivially copyable. One copy assignment
  // serves const and non-const sources alike (a second, non-const one makes
  // some compilers treat the type as not trivially copyable).
  cucomp64& operator=(cucomp64 const&) = default;
  DOVIDAD_HOSTDEVICE cucomp64& operator=(float& d) { return assign_real(d); }
  DOVIDAD_HOSTDEVICE cucomp64& operator=(float const& d) { return assign_real(d); }

  // 0 selects re; every other index selects im. The index is taken by const
  // reference so that z[0] = x also works with a literal index.
  DOVIDAD_HOSTDEVICE float& operator[](int const& k) { return k == 0 ? re : im; }
  DOVIDAD_HOSTDEVICE float const& operator[](int const& k) const { return k == 0 ? re : im; }

  DOVIDAD_HOSTDEVICE cucomp64 operator+(cucomp64 const& w) const { return parts(re + w.re, im + w.im); }
  DOVIDAD_HOSTDEVICE cucomp64 operator-(cucomp64 const& w) const { return parts(re - w.re, im - w.im); }
  DOVIDAD_HOSTDEVICE cucomp64 operator*(cucomp64 const& w) const {
    return parts(re * w.re - im * w.im, im * w.re + w.im * re);
  }
  DOVIDAD_HOSTDEVICE cucomp64 operator/(cucomp64 const& w) const {
    const float den = w.re * w.re + w.im * w.im;
    if (den > 0.0f) return parts((w.re * re + w.im * im) / den, (im * w.re - w.im * re) / den);
    return parts(::dovidad::finf, ::dovidad::finf);  // zero, underflowed or NaN divisor
  }

  DOVIDAD_HOSTDEVICE cucomp64 operator+(float const& d) const { return parts(re + d, im); }
  DOVIDAD_HOSTDEVICE cucomp64 operator-(float const& d) const { return parts(re - d, im); }
  DOVIDAD_HOSTDEVICE cucomp64 operator*(float const& d) const { return parts(re * d, im * d); }
  DOVIDAD_HOSTDEVICE cucomp64 operator/(float const& d) const {
    if (d == 0.0f) return parts(::dovidad::finf, ::dovidad::finf);
    return parts(re / d, im / d);
  }

  // Exact IEEE comparisons; the ordering is lexicographic, real part first.
  DOVIDAD_HOSTDEVICE bool operator==(cucomp64 const& w) const { return re == w.re && im == w.im; }
  DOVIDAD_HOSTDEVICE bool operator!=(cucomp64 const& w) const { return !(*this == w); }
  DOVIDAD_HOSTDEVICE bool operator>(cucomp64 const& w) const { return re > w.re || (re == w.re && im > w.im); }
  DOVIDAD_HOSTDEVICE bool operator<(cucomp64 const& w) const { return re < w.re || (re == w.re && im < w.im); }
  DOVIDAD_HOSTDEVICE bool operator>=(cucomp64 const& w) const { return *this == w || *this > w; }
  DOVIDAD_HOSTDEVICE bool operator<=(cucomp64 const& w) const { return *this == w || *this < w; }

  DOVIDAD_HOSTDEVICE bool isnan() const { return re != re || im != im; }
  DOVIDAD_HOSTDEVICE bool isinf() const { return magnitude_above_max(re) || magnitude_above_max(im); }
  DOVIDAD_HOSTDEVICE bool isreal() const { return im == 0.0f; }
  DOVIDAD_HOSTDEVICE bool isimag() const { return re == 0.0f; }
  DOVIDAD_HOSTDEVICE bool iszero() const { return re == 0.0f && im == 0.0f; }

  // Computed in double on host and device alike (not with argf), then
  // rounded to float; 0 when the magnitude is not positive.
  DOVIDAD_HOSTDEVICE float arg() const {
    return static_cast<float>(::dovidad::arg(static_cast<double>(im), static_cast<double>(re)));
  }
  // Overflows to +inf once a part exceeds about 1.84e19 in magnitude.
  DOVIDAD_HOSTDEVICE float mag() const { return ::sqrtf(re * re + im * im); }
  DOVIDAD_HOSTDEVICE cucomp64 conj() const { return parts(re, -im); }

 private:
  // By value: device code may read a constexpr constant such as inf but not
  // bind a reference to it.
  DOVIDAD_HOSTDEVICE static cucomp64 parts(float a, float b) {
    cucomp64 z;
    z.re = a;
    z.im = b;
    return z;
  }
  DOVIDAD_HOSTDEVICE static bool magnitude_above_max(float const& x) { return x > FLT_MAX || x < -FLT_MAX; }
  DOVIDAD_HOSTDEVICE cucomp64& assign_real(float const& d) {
    re = d;
    im = 0.0f;
    return *this;
  }
};

static_assert(std::is_trivially_copyable<cucomp64>::value, "cucomp64 must cross to kernels by value");
static_assert(std::is_standard_layout<cucomp64>::value, "cucomp64 must be standard-layout");
static_assert(sizeof(cucomp64) == 2 * sizeof(float), "cucomp64 holds exactly two floats");
static_assert(offsetof(cucomp64, re) == 0 && offsetof(cucomp64, im) == sizeof(float), "cucomp64 holds re, then im");

DOVIDAD_HD_INLINE float arg(cucomp64 z) { return z.arg(); }
DOVIDAD_HD_INLINE float abs(cucomp64 z) { return z.mag(); }
DOVIDAD_HD_INLINE float real(cucomp64 z) { return z.re; }
DOVIDAD_HD_INLINE float imag(cucomp64 z) { return z.im; }
DOVIDAD_HD_INLINE cucomp64 conj(cucomp64 z) { return z.conj(); }
DOVIDAD_HD_INLINE cucomp64 dtocomp64(float a, float b) { return detail::make_complex<cucomp64>(a, b); }
DOVIDAD_HD_INLINE cucomp64 operator-(cucomp64 const& z) { return dtocomp64(-z.re, -z.im); }

// Float exponential, cosine and sine; e^re overflows once re exceeds about 88.72.
DOVIDAD_HD_INLINE cucomp64 exp(cucomp64 z) {
  const float e = ::expf(z.re);
  return dtocomp64(e * ::cosf(z.im), e * ::sinf(z.im));
}

// Float logarithm of the float magnitude; the imaginary part is arg() above.
DOVIDAD_HD_INLINE cucomp64 log(cucomp64 z) { return dtocomp64(::logf(::sqrtf(z.re * z.re + z.im * z.im)), z.arg()); }

DOVIDAD_HD_INLINE cucomp64 sin(cucomp64 z) { return detail::sin_from_exp(z); }
DOVIDAD_HD_INLINE cucomp64 cos(cucomp64 z) { return detail::cos_from_exp(z); }
DOVIDAD_HD_INLINE cucomp64 tan(cucomp64 z) { return sin(z) / cos(z); }
DOVIDAD_HD_INLINE cucomp64 sinh(cucomp64 z) { return detail::sinh_from_exp(z); }
DOVIDAD_HD_INLINE cucomp64 cosh(cucomp64 z) { return detail::cosh_from_exp(z); }
DOVIDAD_HD_INLINE cucomp64 tanh(cucomp64 z) { return sinh(z) / cosh(z); }
DOVIDAD_HD_INLINE cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow_from_exp_log(z, w); }

// Prints the type sizes and a few results for a = (1, 1), b = (1, -1).
void test_cucomp64_1();

}  // namespace cmp
}  // namespace dovidad
