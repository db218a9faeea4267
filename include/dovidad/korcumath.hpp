// Scalar helpers for host and device code: absolute values, floor-style
// modulo and integer division, NaN-ignoring min/max, the planar angle of a
// point in [0, 2*pi] and the azimuth/elevation of a direction.
//
// About dovidad::fabs: the float form `float fabs(float const&)` keeps the
// sign of -0.0f and of a NaN (x < 0 ? -x : x). Next to it sits a template
// that only accepts double and forwards to ::fabs, so that an unqualified
// fabs(double) written inside namespace dovidad is not silently narrowed to
// float. Outside the namespace nothing changes: ::fabs and std::fabs are
// untouched, and with `using namespace dovidad` a call fabs(double) still
// resolves to the non-template ::fabs(double). A call fabs(float) under
// `using namespace dovidad` is ambiguous wherever a global or std
// fabs(float) is also visible (nvcc's math headers, <math.h>, `using
// namespace std`): write dovidad::fabs or ::fabsf there.
#pragma once

#include <climits>
#include <cmath>
#include <type_traits>

#include "dovidad/config.hpp"
#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/typed_math.hpp"

namespace dovidad {

namespace detail {

// Full and quarter turns formed from the library's pi by exact doubling and
// halving (one unit in the last place above 2*pi and pi/2 rounded to double).
constexpr double angle_full_turn = 2.0 * pi;      // 0x401921FB54442D19
constexpr double angle_quarter_turn = pi / 2.0;   // 0x3FF921FB54442D19
constexpr float angle_quarter_turnf = pif / 2.0f; // 0x3FC90FDB

// Remainder with the sign of the divisor (Python's %). For n > 0 this is the
// truncating remainder plus n when negative. A zero divisor gives x, so that
// x == n * truediv(x, n) + mod(x, n) holds with truediv(x, 0) == 0; n == -1
// gives 0 directly because x % -1 traps for the most negative x.
template <typename I>
DOVIDAD_HD_INLINE I integer_floor_mod(I x, I n) {
  if (n == 0) return x;
  if (n == -1) return 0;
  I r = x % n;
  if (r != 0 && ((r < 0) != (n < 0))) r += n;  // opposite signs: cannot overflow
  return r;
}

// Quotient rounded toward negative infinity; 0 for a zero divisor. The
// truncating quotient is corrected by one when the remainder is non-zero and
// has the opposite sign to the divisor, which never forms |x| and so also
// works for the most negative x. That value divided by -1 saturates to the
// largest value, the representable number nearest to the true quotient.
template <typename I>
DOVIDAD_HD_INLINE I integer_floor_div(I x, I y, I most_negative, I most_positive) {
  if (y == 0) return 0;
  if (y == -1) return x == most_negative ? most_positive : -x;
  I q = x / y;
  const I r = x % y;
  if (r != 0 && ((r < 0) != (y < 0))) q -= 1;
  return q;
}

template <typename F>
DOVIDAD_HD_INLINE F floating_floor_mod(F r, F n) {
  // r is the exact fmod remainder (sign of x). A positive divisor lifts a
  // negative remainder by n; a negative divisor mirrors that rule.
  if (n > F(0) ? r < F(0) : r > F(0)) return r + n;
  return r;
}

}  // namespace detail

// |x| as x < 0 ? -x : x: -0.0 and a NaN come back with their sign unchanged.
DOVIDAD_HD_INLINE double dabs(double const& x) { return x < 0.0 ? -x : x; }

// The float form of dabs, in float (see top).
DOVIDAD_HD_INLINE float fabs(float const& x) { return x < 0.0f ? -x : x; }

// Keeps fabs(double) at double precision inside namespace dovidad (see top).
template <typename T, typename std::enable_if<std::is_same<T, double>::value, int>::type = 0>
DOVIDAD_HD_INLINE double fabs(T const& x) {
  return ::fabs(x);
}

// Remainder of x / n with the sign of the divisor n (Python's %): the exact
// fmod remainder, plus n when it is negative and n positive, so a positive n
// gives a result in [0, n] (a tiny negative remainder can round up to n).
// A zero n, an infinite x or a NaN operand gives NaN.
DOVIDAD_HD_INLINE double mod(double const& x, double const& n) {
  return detail::floating_floor_mod(::fmod(x, n), n);
}

// The same rule in float.
DOVIDAD_HD_INLINE float mod(float const& x, float const& n) {
  return detail::floating_floor_mod(::fmodf(x, n), n);
}

// The same rule on 32-bit integers; a zero divisor gives x, so that
// x == n * truediv(x, n) + mod(x, n) still holds.
DOVIDAD_HD_INLINE int mod(int const& x, int const& n) { return detail::integer_floor_mod(x, n); }

// The same rule on 64-bit integers, at full width.
DOVIDAD_HD_INLINE long mod(long const& x, long const& n) { return detail::integer_floor_mod(x, n); }

// Quotient x / y rounded toward negative infinity (truediv(-7, 2) == -4);
// 0 for a zero divisor. INT_MIN / -1 saturates to INT_MAX.
DOVIDAD_HD_INLINE int truediv(int const& x, int const& y) {
  return detail::integer_floor_div(x, y, INT_MIN, INT_MAX);
}

// The same at 64-bit width; LONG_MIN / -1 saturates to LONG_MAX.
DOVIDAD_HD_INLINE long truediv(long const& x, long const& y) {
  return detail::integer_floor_div(x, y, LONG_MIN, LONG_MAX);
}

// NaN-ignoring: a NaN operand yields the other one (the second if both are
// NaN). Otherwise min returns its first operand on ties and max its second.
template <typename T>
DOVIDAD_HD_INLINE T min(T const& a, T const& b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? b : a;
}

// NaN-ignoring maximum (see min); the second operand on ties.
template <typename T>
DOVIDAD_HD_INLINE T max(T const& a, T const& b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}

// Angle of the point with ordinate a and abscissa b, measured from +b toward
// +a, in [0, 2*pi]; 0 when the length is zero, underflows or is NaN.
DOVIDAD_HD_INLINE double arg(double const& a, double const& b) {
  const double s = a * a + b * b;
  const double r = ::sqrt(s);
  if (!(r > 0.0)) return 0.0;
  const double t = ::atan2(a, b);
  if (t < 0.0) return t + detail::angle_full_turn;
  return t;
}

// The same in float arithmetic; the angle is widened to double before a
// negative one is lifted by the double full turn.
DOVIDAD_HD_INLINE double argf(float const& a, float const& b) {
  const float s = a * a + b * b;
  const float r = ::sqrtf(s);
  if (!(r > 0.0f)) return 0.0;
  const double t = static_cast<double>(::atan2f(a, b));
  if (t < 0.0) return t + detail::angle_full_turn;
  return t;
}

namespace detail {

// What the two precisions of get_azel differ in: the azimuth (arg's angle,
// or argf's rounded to float) and the quarter turn on the z axis.
DOVIDAD_HD_INLINE double azimuth_of(double x, double y) { return ::dovidad::arg(x, y); }
DOVIDAD_HD_INLINE float azimuth_of(float x, float y) { return static_cast<float>(::dovidad::argf(x, y)); }
DOVIDAD_HD_INLINE double quarter_turn_of(double) { return angle_quarter_turn; }
DOVIDAD_HD_INLINE float quarter_turn_of(float) { return angle_quarter_turnf; }

// get_azel in T arithmetic throughout. The outputs are written only after
// every input is read, so they may alias the inputs.
template <class T>
DOVIDAD_HD_INLINE void azimuth_elevation(T const& x, T const& y, T const& z, T& az, T& el) {
  const T h2 = y * y + x * x;
  const T r = sqrt_of(z * z + h2);
  T a = T(0);
  T e = T(0);
  if (r > T(0)) {
    const T h = sqrt_of(h2);
    if (h > T(0)) {
      a = azimuth_of(x, y);
      e = atan_of(z / h);
    } else {
      e = z > T(0) ? quarter_turn_of(z) : -quarter_turn_of(z);
    }
  }
  az = a;
  el = e;
}

}  // namespace detail

// Azimuth (from +y toward +x, in [0, 2*pi]) and elevation above the x-y
// plane; both 0 for a zero-length, underflowing or NaN direction. Outputs may
// alias the inputs.
DOVIDAD_HD_INLINE void get_azel(double const& x, double const& y, double const& z, double& az, double& el) {
  detail::azimuth_elevation(x, y, z, az, el);
}

// The same; a null pointer is skipped.
DOVIDAD_HD_INLINE void get_azel(double const& x, double const& y, double const& z, double* az, double* el) {
  double a;
  double e;
  get_azel(x, y, z, a, e);
  if (az != nullptr) *az = a;
  if (el != nullptr) *el = e;
}

// get_azel in float arithmetic; the azimuth is argf's double result rounded
// to float, and on the z axis the elevation is +-1.5707964f (0x3FC90FDB).
DOVIDAD_HD_INLINE void get_azelf(float const& x, float const& y, float const& z, float& az, float& el) {
  detail::azimuth_elevation(x, y, z, az, el);
}

// Host only: prints the library's pi.
void test_korcumath1();

}  // namespace dovidad
