// cucomp128: double-precision complex numbers (two doubles) for host and
// device code, with arithmetic and the elementary functions.
//
// The argument lies in [0, 2*pi] (see dovidad::arg), so log and pow have their
// branch cut along the positive real axis: a number just below that axis has
// an argument just under the full turn. Division by a complex number whose
// squared magnitude is not positive, or by a real zero, gives (+inf, +inf).
// Nothing is scaled against overflow or underflow.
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

struct cucomp128 {
  double re;
  double im;

  DOVIDAD_HOSTDEVICE constexpr cucomp128() : re(0.0), im(0.0) {}
  cucomp128(cucomp128 const&) = default;
  DOVIDAD_HOSTDEVICE constexpr cucomp128(double const& d) : re(d), im(0.0) {}
  ~cucomp128() = default;

  // Defaulted, so the type stays trivially copyable. One copy assignment
  // serves const and non-const sources alike (a second, non-const one makes
  // some compilers treat the type as not trivially copyable).
  cucomp128& operator=(cucomp128 const&) = default;
  DOVIDAD_HOSTDEVICE cucomp128& operator=(double& d) { return assign_real(d); }
  DOVIDAD_HOSTDEVICE cucomp128& operator=(double const& d) { return assign_real(d); }

  // 0 selects re; every other index selects im. The index is taken by const
  // reference so that z[0] = x also works with a literal index.
  DOVIDAD_HOSTDEVICE double& operator[](int const& k) { return k == 0 ? re : im; }
  DOVIDAD_HOSTDEVICE double const& operator[](int const& k) const { return k == 0 ? re : im; }

  DOVIDAD_HOSTDEVICE cucomp128 operator+(cucomp128 const& w) const { return parts(re + w.re, im + w.im); }
  DOVIDAD_HOSTDEVICE cucomp128 operator-(cucomp128 const& w) const { return parts(re - w.re, im - w.im); }
  DOVIDAD_HOSTDEVICE cucomp128 operator*(cucomp128 const& w) const {
    return parts(re * w.re - im * w.im, im * w.re + w.im * re);
  }
  DOVIDAD_HOSTDEVICE cucomp128 operator/(cucomp128 const& w) const {
    const double den = w.re * w.re + w.im * w.im;
    if (den > 0.0) return parts((w.re * re + w.im * im) / den, (im * w.re - w.im * re) / den);
    return parts(::dovidad::inf, ::dovidad::inf);  // zero, underflowed or NaN divisor
  }

  DOVIDAD_HOSTDEVICE cucomp128 operator+(double const& d) const { return parts(re + d, im); }
  DOVIDAD_HOSTDEVICE cucomp128 operator-(double const& d) const { return parts(re - d, im); }
  DOVIDAD_HOSTDEVICE cucomp128 operator*(double const& d) const { return parts(re * d, im * d); }
  DOVIDAD_HOSTDEVICE cucomp128 operator/(double const& d) const {
    if (d == 0.0) return parts(::dovidad::inf, ::dovidad::inf);
    return parts(re / d, im / d);
  }

  // Exact IEEE comparisons; the ordering is lexicographic, real part first.
  DOVIDAD_HOSTDEVICE bool operator==(cucomp128 const& w) const { return re == w.re && im == w.im; }
  DOVIDAD_HOSTDEVICE bool operator!=(cucomp128 const& w) const { return !(*this == w); }
  DOVIDAD_HOSTDEVICE bool operator>(cucomp128 const& w) const { return re > w.re || (re == w.re && im > w.im); }
  DOVIDAD_HOSTDEVICE bool operator<(cucomp128 const& w) const { return re < w.re || (re == w.re && im < w.im); }
  DOVIDAD_HOSTDEVICE bool operator>=(cucomp128 const& w) const { return *this == w || *this > w; }
  DOVIDAD_HOSTDEVICE bool operator<=(cucomp128 const& w) const { return *this == w || *this < w; }

  DOVIDAD_HOSTDEVICE bool isnan() const { return re != re || im != im; }
  DOVIDAD_HOSTDEVICE bool isinf() const { return magnitude_above_max(re) || magnitude_above_max(im); }
  DOVIDAD_HOSTDEVICE bool isreal() const { return im == 0.0; }
  DOVIDAD_HOSTDEVICE bool isimag() const { return re == 0.0; }
  DOVIDAD_HOSTDEVICE bool iszero() const { return re == 0.0 && im == 0.0; }

  // In [0, 2*pi]; 0 when the magnitude is not positive.
  DOVIDAD_HOSTDEVICE double arg() const { return ::dovidad::arg(im, re); }
  DOVIDAD_HOSTDEVICE double mag() const { return ::sqrt(re * re + im * im); }
  DOVIDAD_HOSTDEVICE cucomp128 conj() const { return parts(re, -im); }

 private:
  // By value: device code may read a constexpr constant such as inf but not
  // bind a reference to it.
  DOVIDAD_HOSTDEVICE static cucomp128 parts(double a, double b) {
    cucomp128 z;
    z.re = a;
    z.im = b;
    return z;
  }
  DOVIDAD_HOSTDEVICE static bool magnitude_above_max(double const& x) { return x > DBL_MAX || x < -DBL_MAX; }
  DOVIDAD_HOSTDEVICE cucomp128& assign_real(double const& d) {
    re = d;
    im = 0.0;
    return *this;
  }
};

static_assert(std::is_trivially_copyable<cucomp128>::value, "cucomp128 must cross to kernels by value");
static_assert(std::is_standard_layout<cucomp128>::value, "cucomp128 must be standard-layout");
static_assert(sizeof(cucomp128) == 2 * sizeof(double), "cucomp128 holds exactly two doubles");
static_assert(offsetof(cucomp128, re) == 0 && offsetof(cucomp128, im) == sizeof(double),
              "cucomp128 holds re, then im");

DOVIDAD_HD_INLINE double arg(cucomp128 z) { return z.arg(); }
DOVIDAD_HD_INLINE double abs(cucomp128 z) { return z.mag(); }
DOVIDAD_HD_INLINE double real(cucomp128 z) { return z.re; }
DOVIDAD_HD_INLINE double imag(cucomp128 z) { return z.im; }
DOVIDAD_HD_INLINE cucomp128 conj(cucomp128 z) { return z.conj(); }
DOVIDAD_HD_INLINE cucomp128 dtocomp(double a, double b) { return detail::make_complex<cucomp128>(a, b); }
DOVIDAD_HD_INLINE cucomp128 operator-(cucomp128 const& z) { return dtocomp(-z.re, -z.im); }

// No special cases: exp((+inf, 0)) is (+inf, NaN).
DOVIDAD_HD_INLINE cucomp128 exp(cucomp128 z) {
  const double e = ::exp(z.re);
  return dtocomp(e * ::cos(z.im), e * ::sin(z.im));
}

// On the [0, 2*pi] branch: log((0, -1)) = (0, 3*pi/2); log((0, 0)) = (-inf, 0).
DOVIDAD_HD_INLINE cucomp128 log(cucomp128 z) { return dtocomp(::log(::sqrt(z.re * z.re + z.im * z.im)), z.arg()); }

DOVIDAD_HD_INLINE cucomp128 sin(cucomp128 z) { return detail::sin_from_exp(z); }
DOVIDAD_HD_INLINE cucomp128 cos(cucomp128 z) { return detail::cos_from_exp(z); }
DOVIDAD_HD_INLINE cucomp128 tan(cucomp128 z) { return sin(z) / cos(z); }
DOVIDAD_HD_INLINE cucomp128 sinh(cucomp128 z) { return detail::sinh_from_exp(z); }
DOVIDAD_HD_INLINE cucomp128 cosh(cucomp128 z) { return detail::cosh_from_exp(z); }
DOVIDAD_HD_INLINE cucomp128 tanh(cucomp128 z) { return sinh(z) / cosh(z); }
DOVIDAD_HD_INLINE cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow_from_exp_log(z, w); }

// Prints the type sizes and a few results for a = (1, 1), b = (1, -1).
void test_cucomp128_1();

}  // namespace cmp
}  // namespace dovidad
