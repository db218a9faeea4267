// The 2-D vector and 2x2 matrix algorithms shared by the double family
// (cuvect2, cumat2, mat2_*) and the float family (cuvect2f, cumat2f,
// mat2f_*). Each is written once in the element type T with that type's own
// math functions, so nothing is widened or narrowed. Every expression keeps
// its order of evaluation, so the rounding of each result is fixed on the
// host, and on the device when built with DOVIDAD_STRICT_DEVICE_FP; otherwise
// the device compiler may fuse a product with the following sum (a singular
// matrix can then get a nonzero determinant).
//
// Two layouts meet here:
//   * matrix objects store column-major, element (i, j) at m[i + 2 * j];
//   * the raw multiply routines read row-major, element (i, j) at a[2 * i + j].
#pragma once

#include <cmath>

#include "dovidad/config.hpp"
#include "dovidad/detail/typed_math.hpp"

namespace dovidad {
namespace detail {
namespace v2 {

using detail::cos_of;
using detail::index_in;
using detail::sin_of;
using detail::sqrt_of;

// Storage index of element (i, j), or 0 when i or j is not 0 or 1.
DOVIDAD_HD_INLINE int element_index(int i, int j) { return index_in(i, 2) && index_in(j, 2) ? i + 2 * j : 0; }

// ---- vectors (V has members x, y of type T) ----

template <class T, class V>
DOVIDAD_HD_INLINE T dot(V const& a, V const& b) {
  return a.x * b.x + a.y * b.y;
}

// The z component of the 3-D cross product of a and b lifted into 3-D.
template <class T, class V>
DOVIDAD_HD_INLINE T cross(V const& a, V const& b) {
  return a.x * b.y - a.y * b.x;
}

// No scaling: a squared length that overflows gives +inf, one that
// underflows gives 0.
template <class T, class V>
DOVIDAD_HD_INLINE T norm(V const& a) {
  return sqrt_of(a.x * a.x + a.y * a.y);
}

// A zero or NaN length fails n > 0 and gives the zero vector.
template <class T, class V>
DOVIDAD_HD_INLINE V normalize(V const& a) {
  const T n = norm<T>(a);
  if (n > T(0)) return V(a.x / n, a.y / n);
  return V();
}

template <class T, class V>
DOVIDAD_HD_INLINE V proj(V const& a, V const& b) {
  const V u = normalize<T>(b);
  const T d = dot<T>(a, u);
  return V(u.x * d, u.y * d);
}

// ---- column-major 2x2 arrays: m = [M00, M10, M01, M11] ----

// Starts from 0, so a product of -0 gives +0 as in the other sums.
template <class T>
DOVIDAD_HD_INLINE T det(T const* m) {
  return (T(0) + m[0] * m[3]) - m[1] * m[2];
}

// M times the column (vx, vy); each row sum accumulated from 0.
template <class T, class V>
DOVIDAD_HD_INLINE V times_column(T const* m, V const& v) {
  const T vx = v.x;
  const T vy = v.y;
  T r0 = T(0);
  r0 += m[0] * vx;
  r0 += m[2] * vy;
  T r1 = T(0);
  r1 += m[1] * vx;
  r1 += m[3] * vy;
  return V(r0, r1);
}

// c = a * b, each element accumulated from 0. Both inputs are read in full
// before c is written, so c may be a or b.
template <class T>
DOVIDAD_HD_INLINE void product(T const* a, T const* b, T* c) {
  const T a00 = a[0], a10 = a[1], a01 = a[2], a11 = a[3];
  const T b00 = b[0], b10 = b[1], b01 = b[2], b11 = b[3];
  T c00 = T(0), c10 = T(0), c01 = T(0), c11 = T(0);
  c00 += a00 * b00;
  c00 += a01 * b10;
  c10 += a10 * b00;
  c10 += a11 * b10;
  c01 += a00 * b01;
  c01 += a01 * b11;
  c11 += a10 * b01;
  c11 += a11 * b11;
  c[0] = c00;
  c[1] = c10;
  c[2] = c01;
  c[3] = c11;
}

template <class T>
DOVIDAD_HD_INLINE void transpose(T const* m, T* t) {
  t[0] = m[0];
  t[1] = m[2];
  t[2] = m[1];
  t[3] = m[3];
}

// Adjugate over the determinant, one true division per element. A
// determinant equal to zero (either sign) fills r with `singular`; a tiny or
// NaN determinant is divided by like any other.
template <class T>
DOVIDAD_HD_INLINE void inverse(T const* m, T* r, T singular) {
  const T d = det(m);
  if (d == T(0)) {
    for (int k = 0; k < 4; ++k) r[k] = singular;
    return;
  }
  r[0] = m[3] / d;   // R00 = M11 / d
  r[1] = -m[1] / d;  // R10 = -M10 / d
  r[2] = -m[2] / d;  // R01 = -M01 / d
  r[3] = m[0] / d;   // R11 = M00 / d
}

// ---- raw arrays of four elements ----

template <class T>
DOVIDAD_HD_INLINE void raw_copy(T* dst, T const* src) {
  if (dst == nullptr || src == nullptr) return;
  for (int k = 0; k < 4; ++k) dst[k] = src[k];
}

// In place, from the entry values; no test of the determinant, so a singular
// array becomes infinities or NaNs by IEEE division.
template <class T>
DOVIDAD_HD_INLINE void raw_inverse(T* a) {
  if (a == nullptr) return;
  const T a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
  const T d = a0 * a3 - a1 * a2;
  a[0] = a3 / d;
  a[1] = -a1 / d;
  a[2] = -a2 / d;
  a[3] = a0 / d;
}

// [cos, sin, -sin, cos]: read column-major the counter-clockwise rotation by
// the angle, read row-major (as raw_mult does) the clockwise one. A null out
// is not written.
template <class T>
DOVIDAD_HD_INLINE void rot_fill(T angle, T* out) {
  if (out == nullptr) return;
  const T sn = sin_of(angle);
  const T cs = cos_of(angle);
  out[0] = cs;
  out[1] = sn;
  out[2] = -sn;
  out[3] = cs;
}

// out = a * b, all three read row-major. Nothing is written if any pointer is
// null; both inputs are copied before out is written, so out may alias them.
template <class T>
DOVIDAD_HD_INLINE void raw_mult(T const* a, T const* b, T* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return;
  T ra[4], rb[4];
  for (int k = 0; k < 4; ++k) {
    ra[k] = a[k];
    rb[k] = b[k];
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) out[2 * i + j] = ra[2 * i] * rb[j] + ra[2 * i + 1] * rb[2 + j];
  }
}

// a (row-major) times the column v; a null a reads as the zero matrix.
template <class T, class V>
DOVIDAD_HD_INLINE V raw_mult(T const* a, V const& v) {
  if (a == nullptr) return V();
  return V(a[0] * v.x + a[1] * v.y, a[2] * v.x + a[3] * v.y);
}

}  // namespace v2
}  // namespace detail
}  // namespace dovidad
