// Raw 3x3 matrix routines on plain arrays of nine doubles or floats, and the
// self-checks of the 3-D vector and matrix families.
//
// A raw matrix is nine consecutive elements in column-major order (row i,
// column j at m[i + 3 * j]), the layout of cumat3::data() and
// cumat3f::data(). Every routine comes in a double overload (with cuvect3)
// and a float overload (with cuvect3f) computing in that precision; the
// mat3f_ prefix names the family, not the precision.
//
// A null array is never dereferenced: a routine with a null output (or
// in-place) array writes nothing, and a null input array reads as the zero
// matrix.
#pragma once

#include "dovidad/cuvect3.hpp"
#include "dovidad/cuvect3f.hpp"

namespace dovidad {
namespace detail {
namespace raw3 {

template <class T>
DOVIDAD_HD_INLINE void swap_elements(T* m, int a, int b) {
  const T t = m[a];
  m[a] = m[b];
  m[b] = t;
}

template <class T>
DOVIDAD_HD_INLINE void transpose(T* m) {
  if (m == nullptr) return;
  swap_elements(m, 1, 3);
  swap_elements(m, 2, 6);
  swap_elements(m, 5, 7);
}

template <class T>
DOVIDAD_HD_INLINE void copy(T* dst, T const* src) {
  if (dst == nullptr || src == nullptr) return;
  for (int k = 0; k < 9; ++k) dst[k] = src[k];
}

// The same six products as cumat3::det, subtracted in another order, so the
// two can differ in the last bit. Summed left to right from 0.
template <class T>
DOVIDAD_HD_INLINE T det(T const* m) {
  if (m == nullptr) return T(0);
  T d = T(0);
  d += m[0] * m[4] * m[8];
  d += m[3] * m[7] * m[2];
  d += m[6] * m[1] * m[5];
  d -= m[0] * m[7] * m[5];
  d -= m[3] * m[1] * m[8];
  d -= m[4] * m[6] * m[2];
  return d;
}

// In place, without a singularity test: a zero determinant leaves the IEEE
// quotients (+-inf for a non-zero cofactor, NaN for a zero one).
template <class T>
DOVIDAD_HD_INLINE void inverse(T* m) {
  if (m == nullptr) return;
  const T d = det(m);
  const T m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
  // The cofactor matrix, then its transpose: the adjugate.
  m[0] = (m4 * m8 - m5 * m7) / d;
  m[1] = -(m3 * m8 - m5 * m6) / d;
  m[2] = (m3 * m7 - m4 * m6) / d;
  m[3] = -(m1 * m8 - m2 * m7) / d;
  m[4] = (m0 * m8 - m2 * m6) / d;
  m[5] = -(m0 * m7 - m1 * m6) / d;
  m[6] = (m1 * m5 - m2 * m4) / d;
  m[7] = -(m0 * m5 - m2 * m3) / d;
  m[8] = (m0 * m4 - m1 * m3) / d;
  transpose(m);
}

// m times v as a column, each component summed from 0.
template <class V, class T>
DOVIDAD_HD_INLINE V mult(T const* m, V const& v) {
  if (m == nullptr) return V();
  V r;
  for (int i = 0; i < 3; ++i) {
    T s = T(0);
    s += m[i] * v.x;
    s += m[i + 3] * v.y;
    s += m[i + 6] * v.z;
    r[i] = s;
  }
  return r;
}

// c = a * b, each element summed from 0. The product is formed in a local
// array and stored only once all eighteen inputs are read, so c may be a or b.
template <class T>
DOVIDAD_HD_INLINE void mult(T const* a, T const* b, T* c) {
  if (c == nullptr) return;
  T r[9] = {};
  if (a != nullptr && b != nullptr) {
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        T s = T(0);
        s += a[i] * b[3 * j];
        s += a[i + 3] * b[3 * j + 1];
        s += a[i + 6] * b[3 * j + 2];
        r[i + 3 * j] = s;
      }
    }
  }
  for (int k = 0; k < 9; ++k) c[k] = r[k];
}

template <class T, class V>
DOVIDAD_HD_INLINE void hodgedual(V const& v, T* m) {
  if (m == nullptr) return;
  v3::hodge_fill(v, m);
}

template <class T, class V>
DOVIDAD_HD_INLINE void hodgedual(T const* m, V& v) {
  if (m == nullptr) {
    v = V();
    return;
  }
  v = v3::hodge_vector<V>(m);
}

// out[k] = (s H[k] + (H2[k] + I[k])) - c H2[k], H the dual of the unit axis.
template <class T, class V>
DOVIDAD_HD_INLINE void rot_from_axisangle(V const& axis, T angle, T* out) {
  if (out == nullptr) return;
  const V n = v3::normalize<T>(axis);
  T h[9], h2[9];
  v3::hodge_fill(n, h);
  mult(h, h, h2);
  const T s = v3::sin_of(angle);
  const T c = v3::cos_of(angle);
  for (int k = 0; k < 9; ++k) {
    const T eye = (k == 0 || k == 4 || k == 8) ? T(1) : T(0);
    out[k] = (s * h[k] + (h2[k] + eye)) - c * h2[k];
  }
}

}  // namespace raw3
}  // namespace detail

// Exchanges elements 1 and 3, 2 and 6, 5 and 7.
DOVIDAD_HD_INLINE void mat3f_transpose(double* m) { detail::raw3::transpose(m); }
DOVIDAD_HD_INLINE void mat3f_transpose(float* m) { detail::raw3::transpose(m); }

// Copies elements 0 to 8 in index order; nothing happens if either is null.
DOVIDAD_HD_INLINE void mat3f_copy(double* dst, double const* src) { detail::raw3::copy(dst, src); }
DOVIDAD_HD_INLINE void mat3f_copy(float* dst, float const* src) { detail::raw3::copy(dst, src); }

// Determinant of m: the six products of cumat3::det, subtracted in another
// order (the two can differ in the last bit); 0 for a null m.
DOVIDAD_HD_INLINE double mat3f_det(double const* m) { return detail::raw3::det(m); }
DOVIDAD_HD_INLINE float mat3f_det(float const* m) { return detail::raw3::det(m); }

// Inverts m in place by adjugate over determinant. Unlike cumat3::inverse
// there is no singularity test.
DOVIDAD_HD_INLINE void mat3f_inverse(double* m) { detail::raw3::inverse(m); }
DOVIDAD_HD_INLINE void mat3f_inverse(float* m) { detail::raw3::inverse(m); }

// m times v as a column.
DOVIDAD_HD_INLINE cuvect3 mat3f_mult(double const* m, cuvect3 const& v) { return detail::raw3::mult(m, v); }
DOVIDAD_HD_INLINE cuvect3f mat3f_mult(float const* m, cuvect3f const& v) { return detail::raw3::mult(m, v); }

// c = a * b; c may be the same array as a or b.
DOVIDAD_HD_INLINE void mat3f_mult(double const* a, double const* b, double* c) { detail::raw3::mult(a, b, c); }
DOVIDAD_HD_INLINE void mat3f_mult(float const* a, float const* b, float* c) { detail::raw3::mult(a, b, c); }

// Vector to antisymmetric matrix (as hodge_dual(v)) and back (as hodge_dual(M)).
DOVIDAD_HD_INLINE void mat3f_hodgedual(cuvect3 const& v, double* m) { detail::raw3::hodgedual(v, m); }
DOVIDAD_HD_INLINE void mat3f_hodgedual(cuvect3f const& v, float* m) { detail::raw3::hodgedual(v, m); }
DOVIDAD_HD_INLINE void mat3f_hodgedual(double const* m, cuvect3& v) { detail::raw3::hodgedual(m, v); }
DOVIDAD_HD_INLINE void mat3f_hodgedual(float const* m, cuvect3f& v) { detail::raw3::hodgedual(m, v); }

// The rotation matrix of rotmat_from_axisangle (R * w turns w by -angle about
// the axis), written into out.
DOVIDAD_HD_INLINE void mat3f_rot_from_axisangle(cuvect3 axis, double angle, double* out) {
  detail::raw3::rot_from_axisangle(axis, angle, out);
}
DOVIDAD_HD_INLINE void mat3f_rot_from_axisangle(cuvect3f axis, float angle, float* out) {
  detail::raw3::rot_from_axisangle(axis, angle, out);
}

// Host-only self-checks: print 47 lines exercising the raw routines and the
// vector functions on a random matrix drawn with rand() (not seeded here).
void test_cudavect_logic1();
void test_cudavectf_logic1();  // the same in float

}  // namespace dovidad
