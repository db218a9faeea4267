// cuvect2 and cumat2: double-precision plane vectors and 2x2 matrices for host
// and device code, their free functions, and the mat2_ routines on raw arrays
// of four doubles.
//
// Operands are taken by value and every operation returns a new value.
// cumat2 stores its elements column-major: row i, column j is dat[i + 2 * j].
// The mat2_mult routines read their arrays row-major instead (element (i, j)
// at a[2 * i + j]), so dat handed to them stands for the transposed matrix.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/plain_layout.hpp"
#include "dovidad/detail/vect2_algorithms.hpp"

namespace dovidad {

// A plane vector of two doubles; plain data, passed to kernels by value.
struct cuvect2 {
  // The components.
  double x;
  double y;

  // (0, 0), or (a, b).
  DOVIDAD_HOSTDEVICE constexpr cuvect2() : x(0.0), y(0.0) {}
  DOVIDAD_HOSTDEVICE constexpr cuvect2(double a, double b) : x(a), y(b) {}

  // 1 gives y; every other index, negative ones included, gives x.
  DOVIDAD_HOSTDEVICE double& operator[](int k) { return k == 1 ? y : x; }
  DOVIDAD_HOSTDEVICE double const& operator[](int k) const { return k == 1 ? y : x; }

  // Component-wise sum and difference; each component times or divided by s.
  DOVIDAD_HOSTDEVICE cuvect2 operator+(cuvect2 v) const { return cuvect2(x + v.x, y + v.y); }
  DOVIDAD_HOSTDEVICE cuvect2 operator-(cuvect2 v) const { return cuvect2(x - v.x, y - v.y); }
  DOVIDAD_HOSTDEVICE cuvect2 operator*(double s) const { return cuvect2(x * s, y * s); }
  DOVIDAD_HOSTDEVICE cuvect2 operator/(double s) const { return cuvect2(x / s, y / s); }

  // Exact IEEE comparison of each component: +0 equals -0, a NaN component
  // equals nothing.
  DOVIDAD_HOSTDEVICE bool operator==(cuvect2 v) const { return x == v.x && y == v.y; }
  DOVIDAD_HOSTDEVICE bool operator!=(cuvect2 v) const { return !(*this == v); }
};

// The dot product of a and b.
DOVIDAD_HD_INLINE double cuvect2_dot(cuvect2 a, cuvect2 b) { return detail::v2::dot<double>(a, b); }
// a.x*b.y - a.y*b.x: positive when b lies counter-clockwise of a.
DOVIDAD_HD_INLINE double cuvect2_cross(cuvect2 a, cuvect2 b) { return detail::v2::cross<double>(a, b); }
// The Euclidean length of a.
DOVIDAD_HD_INLINE double cuvect2_norm(cuvect2 a) { return detail::v2::norm<double>(a); }
// The unit vector along a, or (0, 0) when the length is zero or NaN. A
// length that overflows (a component from about 1.3e154) also gives (0, 0).
DOVIDAD_HD_INLINE cuvect2 cuvect2_normalize(cuvect2 a) { return detail::v2::normalize<double>(a); }
// The projection of a onto the direction of b; (0, 0) for a zero b.
DOVIDAD_HD_INLINE cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) { return detail::v2::proj<double>(a, b); }
// -a: the sign of every component flipped.
DOVIDAD_HD_INLINE cuvect2 operator-(cuvect2 a) { return cuvect2(-a.x, -a.y); }
// s * v is v * s, bit for bit.
DOVIDAD_HD_INLINE cuvect2 operator*(double s, cuvect2 v) { return v * s; }

// A 2x2 matrix of doubles, stored column-major (see top); plain data.
struct cumat2 {
  double dat[4];  // M00, M10, M01, M11

  DOVIDAD_HOSTDEVICE constexpr cumat2() : dat{} {}

  // Storage index 0..3; any other index gives dat[0], so a stray index never
  // reaches memory outside the matrix.
  DOVIDAD_HOSTDEVICE double& operator[](int k) { return dat[detail::v2::index_in(k, 4) ? k : 0]; }
  DOVIDAD_HOSTDEVICE double const& operator[](int k) const { return dat[detail::v2::index_in(k, 4) ? k : 0]; }
  // Row i, column j; if either is not 0 or 1, dat[0].
  DOVIDAD_HOSTDEVICE double& operator()(int i, int j) { return dat[detail::v2::element_index(i, j)]; }
  DOVIDAD_HOSTDEVICE double const& operator()(int i, int j) const { return dat[detail::v2::element_index(i, j)]; }
  // The same as operator()(i, j).
  DOVIDAD_HOSTDEVICE double& at(int i, int j) { return dat[detail::v2::element_index(i, j)]; }
  DOVIDAD_HOSTDEVICE double const& at(int i, int j) const { return dat[detail::v2::element_index(i, j)]; }

  // Element-wise sum and difference; every element times or divided by s.
  DOVIDAD_HOSTDEVICE cumat2 operator+(cumat2 b) const {
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat2 operator-(cumat2 b) const {
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat2 operator*(double s) const {
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] * s;
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat2 operator/(double s) const {
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] / s;
    return r;
  }
  // This matrix times v as a column.
  DOVIDAD_HOSTDEVICE cuvect2 operator*(cuvect2 v) const { return detail::v2::times_column(dat, v); }
  // this * b.
  DOVIDAD_HOSTDEVICE cumat2 operator*(cumat2 b) const {
    cumat2 r;
    detail::v2::product(dat, b.dat, r.dat);
    return r;
  }

  // (0 + M00*M11) - M10*M01.
  DOVIDAD_HOSTDEVICE double det() const { return detail::v2::det(dat); }
  // The transposed matrix.
  DOVIDAD_HOSTDEVICE cumat2 transpose() const {
    cumat2 r;
    detail::v2::transpose(dat, r.dat);
    return r;
  }
  // Adjugate over determinant. A determinant equal to zero gives four +inf;
  // there is no tolerance for nearly singular matrices.
  DOVIDAD_HOSTDEVICE cumat2 inverse() const {
    cumat2 r;
    detail::v2::inverse(dat, r.dat, inf);
    return r;
  }
};

// -m: the sign of every element flipped.
DOVIDAD_HD_INLINE cumat2 operator-(cumat2 m) {
  cumat2 r;
  for (int k = 0; k < 4; ++k) r.dat[k] = -m.dat[k];
  return r;
}

// ---- raw arrays of four doubles ----
// A null array is never dereferenced: a routine with a null output (or
// in-place) array writes nothing, and mat2_mult(a, v) with a null a gives the
// zero vector.

// dst[k] = src[k] for k = 0..3.
DOVIDAD_HD_INLINE void mat2_copy(double* dst, double const* src) { detail::v2::raw_copy(dst, src); }

// Swaps a[1] and a[2], which transposes under either reading.
DOVIDAD_HD_INLINE void mat2_transpose(double* a) {
  if (a == nullptr) return;
  const double t = a[1];
  a[1] = a[2];
  a[2] = t;
}

// In place: a becomes [a3, -a1, -a2, a0] / (a0*a3 - a1*a2) from the entry
// values. The determinant is not tested: a singular array gives infinities or
// NaNs (cumat2::inverse fills with +inf instead).
DOVIDAD_HD_INLINE void mat2_inverse(double* a) { detail::v2::raw_inverse(a); }

// out = [cos, sin, -sin, cos] of the angle in radians. Read row-major, as
// mat2_mult reads it, this turns vectors clockwise by the angle; stored in a
// cumat2's dat it is the counter-clockwise rotation.
DOVIDAD_HD_INLINE void mat2_rot_from_angle(double angle, double* out) { detail::v2::rot_fill(angle, out); }

// out = a * b, all read row-major: out[2i+j] = a[2i]*b[j] + a[2i+1]*b[2+j].
// Nothing happens if any pointer is null; out may be a or b.
DOVIDAD_HD_INLINE void mat2_mult(double const* a, double const* b, double* out) { detail::v2::raw_mult(a, b, out); }

// a (row-major) times the column v: (a0*x + a1*y, a2*x + a3*y).
DOVIDAD_HD_INLINE cuvect2 mat2_mult(double const* a, cuvect2 v) { return detail::v2::raw_mult(a, v); }

// Self-check hook of this unit (host only); there is nothing to print.
void test_cuvect2_1();

// Plain bytes: copyable to device buffers and kernel arguments as they are.
static_assert(detail::holds_xy<cuvect2, double>(), "cuvect2 must be exactly x, y, as plain bytes");
static_assert(detail::holds_elements<cumat2, double, 4>(), "cumat2 must be exactly dat[4], as plain bytes");

}  // namespace dovidad
