// cucomp64: single-precision complex numbers (two floats) for host and device
// code, the float twin of cucomp128 with the same formulas and special cases.
//
// Everything is float arithmetic except the argument (and so log and pow):
// the parts are widened to double, dovidad::arg gives the angle in
// [0, 2*pi] with the double full turn, and the angle is rounded to float, so
// the largest argument is 6.2831855f. Division by a complex number whose float
// squared magnitude is not positive, or by a float zero, gives (+inf, +inf).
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

// A complex number of two floats; plain data, passed to kernels by value. Its
// member operators and predicates ([], +, -, *, / with a complex or a real,
// comparisons, isnan, isinf, isreal, isimag, iszero, mag, conj) are shared
// with cucomp128.
struct cucomp64 : detail::complex_operators<cucomp64, float> {
  // Real and imaginary parts.
  float re;
  float im;

  // (0, 0), a copy, or the real number d as (d, 0).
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

  // Computed in double on host and device alike (not with argf), then
  // rounded to float; 0 when the magnitude is not positive.
  DOVIDAD_HOSTDEVICE float arg() const {
    return static_cast<float>(::dovidad::arg(static_cast<double>(im), static_cast<double>(re)));
  }

 private:
  DOVIDAD_HOSTDEVICE cucomp64& assign_real(float const& d) {
    re = d;
    im = 0.0f;
    return *this;
  }
};

static_assert(::dovidad::detail::holds_re_im<cucomp64, float>(), "cucomp64 must be exactly re, then im, as plain bytes");

// arg, abs, real, imag, conj, unary minus, real * complex, exp, log, sin,
// cos, tan, sinh, cosh and tanh come from detail/complex_operators.hpp.
DOVIDAD_HD_INLINE cucomp64 dtocomp64(float a, float b) { return detail::make_complex<cucomp64>(a, b); }

// Not a template, so either operand may be a real number (pow(z, 2.0f)).
DOVIDAD_HD_INLINE cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow_from_exp_log(z, w); }

// Prints the type sizes and a few results for a = (1, 1), b = (1, -1).
void test_cucomp64_1();

}  // namespace cmp
}  // namespace dovidad
