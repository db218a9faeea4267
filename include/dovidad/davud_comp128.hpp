// cucomp128: double-precision complex numbers (two doubles) for host and
// device code, with arithmetic and the elementary functions.
//
// The argument lies in [0, 2*pi] (see dovidad::arg), so log and pow have their
// branch cut along the positive real axis: a number just below that axis has
// an argument just under the full turn. Division by a complex number whose
// squared magnitude is not positive, or by a real zero, gives (+inf, +inf).
// Nothing is scaled against overflow or underflow.
// A real number on the left of * gives z * d bit for bit.
//
// The operators and free functions both precisions share are written once in
// detail/complex_operators.hpp; this header keeps what is its own.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/plain_layout.hpp"
#include "dovidad/detail/complex_formulas.hpp"
#include "dovidad/detail/complex_operators.hpp"
#include "dovidad/korcumath.hpp"

namespace dovidad {
namespace cmp {

// A complex number of two doubles; plain data, passed to kernels by value. Its
// member operators and predicates ([], +, -, *, / with a complex or a real,
// comparisons, isnan, isinf, isreal, isimag, iszero, mag, conj) are shared
// with cucomp64.
struct cucomp128 : detail::complex_operators<cucomp128, double> {
  // Real and imaginary parts.
  double re;
  double im;

  // (0, 0), a copy, or the real number d as (d, 0).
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

  // In [0, 2*pi]; 0 when the magnitude is not positive.
  DOVIDAD_HOSTDEVICE double arg() const { return ::dovidad::arg(im, re); }

 private:
  DOVIDAD_HOSTDEVICE cucomp128& assign_real(double const& d) {
    re = d;
    im = 0.0;
    return *this;
  }
};

static_assert(::dovidad::detail::holds_re_im<cucomp128, double>(), "cucomp128 must be exactly re, then im, as plain bytes");

// arg, abs, real, imag, conj, unary minus, real * complex, exp, log, sin,
// cos, tan, sinh, cosh and tanh come from detail/complex_operators.hpp.
DOVIDAD_HD_INLINE cucomp128 dtocomp(double a, double b) { return detail::make_complex<cucomp128>(a, b); }

// Not a template, so either operand may be a real number (pow(z, 2.0)).
DOVIDAD_HD_INLINE cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow_from_exp_log(z, w); }

// Prints the type sizes and a few results for a = (1, 1), b = (1, -1).
void test_cucomp128_1();

}  // namespace cmp
}  // namespace dovidad
