// The elementary functions that cucomp128 and cucomp64 share term for term:
// each is written once here over the complex type C and built only from C's
// own operators and its exp/log, so every division keeps the (+inf, +inf)
// rule of C's operator/. The unit headers call these after declaring C's
// exp and log, which the calls below find by argument-dependent lookup.
#pragma once

#include "dovidad/config.hpp"

namespace dovidad {
namespace cmp {
namespace detail {

template <class C>
DOVIDAD_HD_INLINE C make_complex(decltype(C::re) re, decltype(C::re) im) {
  C z;
  z.re = re;
  z.im = im;
  return z;
}

// i = (0, 1) and n = -i = (-0, -1); both are the left operand of the product.
template <class C>
DOVIDAD_HD_INLINE C sin_from_exp(C const& z) {
  using R = decltype(C::re);
  const C i = make_complex<C>(R(0), R(1));
  const C n = -i;
  return (exp(i * z) - exp(n * z)) / make_complex<C>(R(0), R(2));
}

template <class C>
DOVIDAD_HD_INLINE C cos_from_exp(C const& z) {
  using R = decltype(C::re);
  const C i = make_complex<C>(R(0), R(1));
  const C n = -i;
  return (exp(i * z) + exp(n * z)) / make_complex<C>(R(2), R(0));
}

template <class C>
DOVIDAD_HD_INLINE C sinh_from_exp(C const& z) {
  using R = decltype(C::re);
  return (exp(z) - exp(-z)) / make_complex<C>(R(2), R(0));
}

template <class C>
DOVIDAD_HD_INLINE C cosh_from_exp(C const& z) {
  using R = decltype(C::re);
  return (exp(z) + exp(-z)) / make_complex<C>(R(2), R(0));
}

// exp(w * log(z)) with w on the left; a base of zero magnitude (zero, an
// underflowing square or a NaN part) gives (0, 0) for every exponent.
template <class C>
DOVIDAD_HD_INLINE C pow_from_exp_log(C const& z, C const& w) {
  if (z.mag() > 0) return exp(w * log(z));
  return C();
}

}  // namespace detail
}  // namespace cmp
}  // namespace dovidad
