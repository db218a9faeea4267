// The 3-D vector and 3x3 matrix algorithms shared by the double family
// (cuvect3, cumat3) and the float family (cuvect3f, cumat3f). Both
// precisions follow the same rules, so they share one definition, written in
// the element type T with its own math functions: nothing is widened.
// Every expression keeps its order of evaluation (no reassociation), so the
// rounding of each result is fixed on the host, and on the device when built
// with DOVIDAD_STRICT_DEVICE_FP; otherwise the device compiler may fuse a
// product with the following sum (a singular matrix can then get a nonzero
// determinant).
#pragma once

#include <cmath>

#include "dovidad/config.hpp"
#include "dovidad/detail/typed_math.hpp"

namespace dovidad {
namespace detail {
namespace v3 {

using detail::cos_of;
using detail::index_in;
using detail::sin_of;
using detail::sqrt_of;

// ---- vectors (V has members x, y, z of type T) ----

template <class T, class V>
DOVIDAD_HD_INLINE T dot(V const& a, V const& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class V>
DOVIDAD_HD_INLINE V cross(V const& a, V const& b) {
  return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// No scaling: a squared length that overflows gives +inf, one that
// underflows gives 0. Zero and NaN lengths give the zero vector.
template <class T, class V>
DOVIDAD_HD_INLINE T norm(V const& a) {
  return sqrt_of(a.x * a.x + a.y * a.y + a.z * a.z);
}

template <class T, class V>
DOVIDAD_HD_INLINE V normalize(V const& a) {
  const T n = norm<T>(a);
  if (n > T(0)) return V(a.x / n, a.y / n, a.z / n);
  return V();
}

template <class T, class V>
DOVIDAD_HD_INLINE V proj(V const& a, V const& b) {
  const V u = normalize<T>(b);
  const T d = dot<T>(a, u);
  return V(u.x * d, u.y * d, u.z * d);
}

// ---- column-major 3x3 arrays: element (i, j) is m[i + 3 * j] ----

// Rule of Sarrus, summed left to right from 0 (so an exact zero is +0).
template <class T>
DOVIDAD_HD_INLINE T det(T const* m) {
  const T a00 = m[0], a10 = m[1], a20 = m[2];
  const T a01 = m[3], a11 = m[4], a21 = m[5];
  const T a02 = m[6], a12 = m[7], a22 = m[8];
  T d = T(0);
  d += a00 * a11 * a22;
  d += a01 * a12 * a20;
  d += a02 * a10 * a21;
  d -= a11 * a20 * a02;
  d -= a12 * a21 * a00;
  d -= a22 * a10 * a01;
  return d;
}

// det(m) without its leading +0: the same terms in the same order, so the
// same value, except that an exact zero may come out as -0. Where only
// "zero or not" and the nonzero value matter (the inverse), this saves one
// addition on the longest dependency chain.
template <class T>
DOVIDAD_HD_INLINE T det_up_to_zero_sign(T const* m) {
  const T a00 = m[0], a10 = m[1], a20 = m[2];
  const T a01 = m[3], a11 = m[4], a21 = m[5];
  const T a02 = m[6], a12 = m[7], a22 = m[8];
  T d = a00 * a11 * a22;
  d += a01 * a12 * a20;
  d += a02 * a10 * a21;
  d -= a11 * a20 * a02;
  d -= a12 * a21 * a00;
  d -= a22 * a10 * a01;
  return d;
}

// Adjugate over the determinant, one true division per element (never a
// multiplication by 1/det). A determinant that compares equal to zero gives
// nine `singular`. The result is built from scalars through M's row-by-row
// constructor, which keeps it in registers.
template <class M, class T>
DOVIDAD_HD_INLINE M inverse(T const* m, T singular) {
  const T a00 = m[0], a10 = m[1], a20 = m[2];
  const T a01 = m[3], a11 = m[4], a21 = m[5];
  const T a02 = m[6], a12 = m[7], a22 = m[8];
#if defined(__CUDA_ARCH__)
  const T d = det(m);
#else
  // The divisions wait on d: the shorter chain lets the next matrix's
  // determinant start while these divide. A nonzero d has the bits of det(m).
  const T d = det_up_to_zero_sign(m);
#endif
  if (d == T(0)) return M(singular, singular, singular, singular, singular, singular, singular, singular, singular);
  const T i00 = (a11 * a22 - a21 * a12) / d;
  const T i10 = -(a10 * a22 - a12 * a20) / d;
  const T i20 = (a10 * a21 - a20 * a11) / d;
  const T i01 = -(a01 * a22 - a02 * a21) / d;
  const T i11 = (a00 * a22 - a02 * a20) / d;
  const T i21 = -(a00 * a21 - a01 * a20) / d;
  const T i02 = (a01 * a12 - a02 * a11) / d;
  const T i12 = -(a00 * a12 - a02 * a10) / d;
  const T i22 = (a00 * a11 - a01 * a10) / d;
  return M(i00, i01, i02, i10, i11, i12, i20, i21, i22);
}

// c = a * b. Both operands are read into registers before c is written, so c
// may be a or b.
template <class T>
DOVIDAD_HD_INLINE void product(T const* a, T const* b, T* c) {
  const T a00 = a[0], a10 = a[1], a20 = a[2], a01 = a[3], a11 = a[4], a21 = a[5], a02 = a[6], a12 = a[7], a22 = a[8];
  const T b00 = b[0], b10 = b[1], b20 = b[2], b01 = b[3], b11 = b[4], b21 = b[5], b02 = b[6], b12 = b[7], b22 = b[8];
  c[0] = a00 * b00 + a01 * b10 + a02 * b20;
  c[1] = a10 * b00 + a11 * b10 + a12 * b20;
  c[2] = a20 * b00 + a21 * b10 + a22 * b20;
  c[3] = a00 * b01 + a01 * b11 + a02 * b21;
  c[4] = a10 * b01 + a11 * b11 + a12 * b21;
  c[5] = a20 * b01 + a21 * b11 + a22 * b21;
  c[6] = a00 * b02 + a01 * b12 + a02 * b22;
  c[7] = a10 * b02 + a11 * b12 + a12 * b22;
  c[8] = a20 * b02 + a21 * b12 + a22 * b22;
}

template <class V, class T>
DOVIDAD_HD_INLINE V times_column(T const* m, V const& v) {
  return V(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
           m[2] * v.x + m[5] * v.y + m[8] * v.z);
}

template <class T>
DOVIDAD_HD_INLINE void transpose(T const* m, T* out) {
  // clang-format off
  out[0] = m[0]; out[1] = m[3]; out[2] = m[6];
  out[3] = m[1]; out[4] = m[4]; out[5] = m[7];
  out[6] = m[2]; out[7] = m[5]; out[8] = m[8];
  // clang-format on
}

// The antisymmetric matrix of v, with H * w = w x v.
template <class T, class V>
DOVIDAD_HD_INLINE void hodge_fill(V const& v, T* m) {
  const T x = v.x, y = v.y, z = v.z;
  // clang-format off
  m[0] = T(0); m[1] = -z;   m[2] = y;     // column 0
  m[3] = z;    m[4] = T(0); m[5] = -x;    // column 1
  m[6] = -y;   m[7] = x;    m[8] = T(0);  // column 2
  // clang-format on
}

// The vector of the antisymmetric part of m; inverse of hodge_fill.
template <class V, class T>
DOVIDAD_HD_INLINE V hodge_vector(T const* m) {
  return V((m[7] - m[5]) * T(0.5), (m[2] - m[6]) * T(0.5), (m[3] - m[1]) * T(0.5));
}

// R = I + s H + (1 - c) H H for the unit axis, built from the zero matrix as
// R += s H; R -= c H H; R += H H + I. R turns a column vector by -angle about
// the axis (right-hand rule). A zero or NaN axis gives the identity.
template <class M, class T, class V>
DOVIDAD_HD_INLINE M rotation(V const& axis, T const& angle) {
  const V n = normalize<T>(axis);
  M h;
  hodge_fill(n, h.dat);
  const M h2 = h * h;
  const T s = sin_of(angle);
  const T c = cos_of(angle);
  M eye;
  eye.dat[0] = T(1);
  eye.dat[4] = T(1);
  eye.dat[8] = T(1);
  M r;
  r += h * s;
  r -= h2 * c;
  r += h2 + eye;
  return r;
}

}  // namespace v3
}  // namespace detail
}  // namespace dovidad
