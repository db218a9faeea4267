// What cucomp128 and cucomp64 share word for word, written once: the member
// operators as an empty CRTP base, and the free functions whose formula is
// the same in both precisions as templates limited to the two types. Each
// type's header keeps its data members, constructors, assignments, arg(),
// dtocomp and pow: the places where the precisions differ. The empty base leaves
// both types standard-layout and trivially copyable with exactly re and im
// (each header checks that).
#pragma once

#include <cfloat>
#include <type_traits>

#include "dovidad/config.hpp"
#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/complex_formulas.hpp"
#include "dovidad/detail/typed_math.hpp"

namespace dovidad {
namespace cmp {

struct cucomp128;
struct cucomp64;

namespace detail {

// The part type of each complex type; nothing else is a complex type here.
template <class C>
struct complex_part {};
template <>
struct complex_part<cucomp128> {
  using type = double;
};
template <>
struct complex_part<cucomp64> {
  using type = float;
};
template <class C>
using part_t = typename complex_part<C>::type;
// C itself, for the two complex types only: the result type of the shared
// free functions, which keeps them out of every other overload set.
template <class C>
using complex_t = typename std::enable_if<sizeof(part_t<C>) != 0, C>::type;

// By value: device code may read a constexpr constant such as inf but not
// bind a reference to it.
DOVIDAD_HD_INLINE double infinity_of(double) { return ::dovidad::inf; }
DOVIDAD_HD_INLINE float infinity_of(float) { return ::dovidad::finf; }
DOVIDAD_HD_INLINE bool magnitude_above_max(double const& x) { return x > DBL_MAX || x < -DBL_MAX; }
DOVIDAD_HD_INLINE bool magnitude_above_max(float const& x) { return x > FLT_MAX || x < -FLT_MAX; }

// C has members re and im of type R.
template <class C, class R>
struct complex_operators {
  // 0 selects re; every other index selects im. The index is taken by const
  // reference so that z[0] = x also works with a literal index.
  DOVIDAD_HOSTDEVICE R& operator[](int const& k) { return k == 0 ? self().re : self().im; }
  DOVIDAD_HOSTDEVICE R const& operator[](int const& k) const { return k == 0 ? self().re : self().im; }

  DOVIDAD_HOSTDEVICE C operator+(C const& w) const { return parts(re() + w.re, im() + w.im); }
  DOVIDAD_HOSTDEVICE C operator-(C const& w) const { return parts(re() - w.re, im() - w.im); }
  DOVIDAD_HOSTDEVICE C operator*(C const& w) const {
    return parts(re() * w.re - im() * w.im, im() * w.re + w.im * re());
  }
  DOVIDAD_HOSTDEVICE C operator/(C const& w) const {
    const R den = w.re * w.re + w.im * w.im;
    if (den > R(0)) return parts((w.re * re() + w.im * im()) / den, (im() * w.re - w.im * re()) / den);
    return parts(infinity_of(R()), infinity_of(R()));  // zero, underflowed or NaN divisor
  }

  DOVIDAD_HOSTDEVICE C operator+(R const& d) const { return parts(re() + d, im()); }
  DOVIDAD_HOSTDEVICE C operator-(R const& d) const { return parts(re() - d, im()); }
  DOVIDAD_HOSTDEVICE C operator*(R const& d) const { return parts(re() * d, im() * d); }
  DOVIDAD_HOSTDEVICE C operator/(R const& d) const {
    if (d == R(0)) return parts(infinity_of(R()), infinity_of(R()));
    return parts(re() / d, im() / d);
  }

  // Exact IEEE comparisons; the ordering is lexicographic, real part first.
  DOVIDAD_HOSTDEVICE bool operator==(C const& w) const { return re() == w.re && im() == w.im; }
  DOVIDAD_HOSTDEVICE bool operator!=(C const& w) const { return !(*this == w); }
  DOVIDAD_HOSTDEVICE bool operator>(C const& w) const { return re() > w.re || (re() == w.re && im() > w.im); }
  DOVIDAD_HOSTDEVICE bool operator<(C const& w) const { return re() < w.re || (re() == w.re && im() < w.im); }
  DOVIDAD_HOSTDEVICE bool operator>=(C const& w) const { return *this == w || *this > w; }
  DOVIDAD_HOSTDEVICE bool operator<=(C const& w) const { return *this == w || *this < w; }

  DOVIDAD_HOSTDEVICE bool isnan() const { return re() != re() || im() != im(); }
  DOVIDAD_HOSTDEVICE bool isinf() const { return magnitude_above_max(re()) || magnitude_above_max(im()); }
  DOVIDAD_HOSTDEVICE bool isreal() const { return im() == R(0); }
  DOVIDAD_HOSTDEVICE bool isimag() const { return re() == R(0); }
  DOVIDAD_HOSTDEVICE bool iszero() const { return re() == R(0) && im() == R(0); }

  // sqrt for double parts, sqrtf for float ones. Not scaled: a double part
  // beyond about 1.34e154 in magnitude, a float one beyond about 1.84e19,
  // overflows to +inf.
  DOVIDAD_HOSTDEVICE R mag() const { return ::dovidad::detail::sqrt_of(re() * re() + im() * im()); }
  DOVIDAD_HOSTDEVICE C conj() const { return parts(re(), -im()); }

 private:
  DOVIDAD_HOSTDEVICE static C parts(R a, R b) { return make_complex<C>(a, b); }
  DOVIDAD_HOSTDEVICE C& self() { return static_cast<C&>(*this); }
  DOVIDAD_HOSTDEVICE C const& self() const { return static_cast<C const&>(*this); }
  DOVIDAD_HOSTDEVICE R re() const { return self().re; }
  DOVIDAD_HOSTDEVICE R im() const { return self().im; }
};

}  // namespace detail

// ---- free functions of both complex types ----

template <class C>
DOVIDAD_HD_INLINE detail::part_t<C> arg(C z) {
  return z.arg();
}
template <class C>
DOVIDAD_HD_INLINE detail::part_t<C> abs(C z) {
  return z.mag();
}
template <class C>
DOVIDAD_HD_INLINE detail::part_t<C> real(C z) {
  return z.re;
}
template <class C>
DOVIDAD_HD_INLINE detail::part_t<C> imag(C z) {
  return z.im;
}
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> conj(C z) {
  return z.conj();
}
// (-z.re, -z.im): both signs flip, zeros and NaNs included.
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> operator-(C const& z) {
  return detail::make_complex<C>(-z.re, -z.im);
}
// d * z is z * d, bit for bit: (z.re * d, z.im * d).
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> operator*(detail::part_t<C> const& d, C const& z) {
  return z * d;
}

// exp and log in the part type's own precision (exp/cos/sin/log/sqrt for
// double parts, expf/cosf/sinf/logf/sqrtf for float ones). No special cases:
// exp((+inf, 0)) is (+inf, NaN), and e^re overflows once re exceeds about
// 709.78 (double) or 88.72 (float).
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> exp(C z) {
  using ::dovidad::detail::cos_of;
  using ::dovidad::detail::sin_of;
  const detail::part_t<C> e = ::dovidad::detail::exp_of(z.re);
  return detail::make_complex<C>(e * cos_of(z.im), e * sin_of(z.im));
}
// The logarithm of the magnitude, and the type's arg() (on the [0, 2*pi]
// branch): log((0, -1)) = (0, 3*pi/2); log((0, 0)) = (-inf, 0).
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> log(C z) {
  using ::dovidad::detail::log_of;
  using ::dovidad::detail::sqrt_of;
  return detail::make_complex<C>(log_of(sqrt_of(z.re * z.re + z.im * z.im)), z.arg());
}

// Built from the type's own operators, exp and log, so every division keeps
// the (+inf, +inf) rule.
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> sin(C z) {
  return detail::sin_from_exp(z);
}
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> cos(C z) {
  return detail::cos_from_exp(z);
}
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> tan(C z) {
  return sin(z) / cos(z);
}
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> sinh(C z) {
  return detail::sinh_from_exp(z);
}
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> cosh(C z) {
  return detail::cosh_from_exp(z);
}
template <class C>
DOVIDAD_HD_INLINE detail::complex_t<C> tanh(C z) {
  return sinh(z) / cosh(z);
}

}  // namespace cmp
}  // namespace dovidad
