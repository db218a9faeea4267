// cuvect3 and cumat3: double-precision 3-D vectors and 3x3 matrices for host
// and device code, with their free functions.
//
// cumat3 stores its elements column-major: row i, column j is dat[i + 3 * j],
// the layout of the raw 3x3 routines (mat3f_*). The nine-number constructor
// takes the elements row by row. An index out of range selects the first
// element (x, or dat[0]) instead of reading outside the object.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/vect3_algorithms.hpp"

namespace dovidad {

struct cuvect3 {
  double x;
  double y;
  double z;

  DOVIDAD_HOSTDEVICE constexpr cuvect3() : x(0.0), y(0.0), z(0.0) {}
  DOVIDAD_HOSTDEVICE constexpr cuvect3(double const& x_, double const& y_, double const& z_) : x(x_), y(y_), z(z_) {}

  // 1 gives y, 2 gives z, every other index gives x.
  DOVIDAD_HOSTDEVICE double& operator[](int const& i) { return i == 1 ? y : (i == 2 ? z : x); }
  DOVIDAD_HOSTDEVICE double const& operator[](int const& i) const { return i == 1 ? y : (i == 2 ? z : x); }

  DOVIDAD_HOSTDEVICE cuvect3 operator+(cuvect3 const& v) const { return cuvect3(x + v.x, y + v.y, z + v.z); }
  DOVIDAD_HOSTDEVICE cuvect3 operator-(cuvect3 const& v) const { return cuvect3(x - v.x, y - v.y, z - v.z); }
  DOVIDAD_HOSTDEVICE cuvect3 operator*(double const& s) const { return cuvect3(x * s, y * s, z * s); }
  DOVIDAD_HOSTDEVICE cuvect3 operator/(double const& s) const { return cuvect3(x / s, y / s, z / s); }

  DOVIDAD_HOSTDEVICE cuvect3& operator+=(cuvect3 const& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect3& operator-=(cuvect3 const& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  // The scalar is read once, so v *= v.x scales every component by the old x.
  DOVIDAD_HOSTDEVICE cuvect3& operator*=(double const& s) {
    const double f = s;
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect3& operator/=(double const& s) {
    const double d = s;
    x /= d;
    y /= d;
    z /= d;
    return *this;
  }
};

DOVIDAD_HD_INLINE double cuvect3_dot(cuvect3 const& a, cuvect3 const& b) { return detail::v3::dot<double>(a, b); }
DOVIDAD_HD_INLINE cuvect3 cuvect3_cross(cuvect3 const& a, cuvect3 const& b) { return detail::v3::cross(a, b); }
DOVIDAD_HD_INLINE double cuvect3_norm(cuvect3 const& a) { return detail::v3::norm<double>(a); }
// The unit vector along a, or (0, 0, 0) when the length is zero or NaN. A
// length that overflows (a component from about 1.3e154) also gives (0, 0, 0).
DOVIDAD_HD_INLINE cuvect3 cuvect3_normalize(cuvect3 const& a) { return detail::v3::normalize<double>(a); }
// The projection of a onto the direction of b; (0, 0, 0) for a zero b.
DOVIDAD_HD_INLINE cuvect3 cuvect3_proj(cuvect3 const& a, cuvect3 const& b) { return detail::v3::proj<double>(a, b); }

struct cumat3 {
  double dat[9];

  DOVIDAD_HOSTDEVICE constexpr cumat3() : dat{} {}
  // Row by row: a_ij is row i, column j.
  DOVIDAD_HOSTDEVICE constexpr cumat3(double const& a00, double const& a01, double const& a02, double const& a10,
                                      double const& a11, double const& a12, double const& a20, double const& a21,
                                      double const& a22)
      : dat{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}

  // Storage index 0..8; any other index gives dat[0].
  DOVIDAD_HOSTDEVICE double& operator[](int const& k) { return detail::v3::index_in(k, 9) ? dat[k] : dat[0]; }
  DOVIDAD_HOSTDEVICE double const& operator[](int const& k) const {
    return detail::v3::index_in(k, 9) ? dat[k] : dat[0];
  }
  // Row i, column j; if either is outside 0..2, dat[0].
  DOVIDAD_HOSTDEVICE double& at(int const& i, int const& j) {
    return detail::v3::index_in(i, 3) && detail::v3::index_in(j, 3) ? dat[i + 3 * j] : dat[0];
  }
  DOVIDAD_HOSTDEVICE double const& at(int const& i, int const& j) const {
    return detail::v3::index_in(i, 3) && detail::v3::index_in(j, 3) ? dat[i + 3 * j] : dat[0];
  }
  DOVIDAD_HOSTDEVICE double& operator()(int const& i, int const& j) { return at(i, j); }
  DOVIDAD_HOSTDEVICE double const& operator()(int const& i, int const& j) const { return at(i, j); }

  DOVIDAD_HOSTDEVICE double* data() { return dat; }
  DOVIDAD_HOSTDEVICE double const* data() const { return dat; }

  DOVIDAD_HOSTDEVICE cumat3 operator+(cumat3 const& b) const {
    cumat3 r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat3 operator-(cumat3 const& b) const {
    cumat3 r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat3 operator*(double const& s) const {
    cumat3 r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] * s;
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat3 operator/(double const& s) const {
    cumat3 r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] / s;
    return r;
  }
  // This matrix times v as a column.
  DOVIDAD_HOSTDEVICE cuvect3 operator*(cuvect3 const& v) const { return detail::v3::times_column(dat, v); }
  // this * b.
  DOVIDAD_HOSTDEVICE cumat3 operator*(cumat3 const& b) const {
    cumat3 r;
    detail::v3::product(dat, b.dat, r.dat);
    return r;
  }

  // Rule of Sarrus, no pivoting.
  DOVIDAD_HOSTDEVICE double det() const { return detail::v3::det(dat); }
  DOVIDAD_HOSTDEVICE cumat3 transpose() const {
    cumat3 r;
    detail::v3::transpose(dat, r.dat);
    return r;
  }
  // Adjugate over determinant. A determinant equal to zero gives nine +inf;
  // there is no tolerance for nearly singular matrices.
  DOVIDAD_HOSTDEVICE cumat3 inverse() const { return detail::v3::inverse<cumat3>(dat, inf); }

  DOVIDAD_HOSTDEVICE cumat3& operator+=(cumat3 const& b) {
    for (int k = 0; k < 9; ++k) dat[k] += b.dat[k];
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat3& operator-=(cumat3 const& b) {
    for (int k = 0; k < 9; ++k) dat[k] -= b.dat[k];
    return *this;
  }
  // The scalar is read once, so m /= m[0] divides every element by the old m[0].
  DOVIDAD_HOSTDEVICE cumat3& operator*=(double const& s) {
    const double f = s;
    for (int k = 0; k < 9; ++k) dat[k] *= f;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat3& operator/=(double const& s) {
    const double d = s;
    for (int k = 0; k < 9; ++k) dat[k] /= d;
    return *this;
  }
  // this = this * b, from the values both had before the call (a *= a squares a).
  DOVIDAD_HOSTDEVICE cumat3& operator*=(cumat3 const& b) {
    detail::v3::product(dat, b.dat, dat);
    return *this;
  }
};

DOVIDAD_HD_INLINE cumat3 operator-(cumat3 const& m) {
  cumat3 r;
  for (int k = 0; k < 9; ++k) r.dat[k] = -m.dat[k];
  return r;
}

DOVIDAD_HD_INLINE cumat3 cumat3_eye() { return cumat3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0); }
DOVIDAD_HD_INLINE cumat3 cumat3_zeros() { return cumat3(); }

// The antisymmetric matrix H of v with H * w = w x v (the transpose of the
// usual cross-product matrix), and back: the vector of the antisymmetric part.
DOVIDAD_HD_INLINE cumat3 hodge_dual(cuvect3 const& v) {
  cumat3 h;
  detail::v3::hodge_fill(v, h.dat);
  return h;
}
DOVIDAD_HD_INLINE cuvect3 hodge_dual(cumat3 const& m) { return detail::v3::hodge_vector<cuvect3>(m.dat); }

// R = I + sin(angle) H + (1 - cos(angle)) H H with H the dual of the unit
// axis: R * w turns w by -angle about the axis (the transpose of the usual
// right-handed rotation). A zero axis gives the identity.
DOVIDAD_HD_INLINE cumat3 rotmat_from_axisangle(cuvect3 const& axis, double const& angle) {
  return detail::v3::rotation<cumat3>(axis, angle);
}

// Plain bytes: copyable to device buffers and kernel arguments as they are.
static_assert(std::is_trivially_copyable<cuvect3>::value && std::is_standard_layout<cuvect3>::value,
              "cuvect3 must be a plain value type");
static_assert(sizeof(cuvect3) == 3 * sizeof(double) && offsetof(cuvect3, x) == 0 &&
                  offsetof(cuvect3, y) == sizeof(double) && offsetof(cuvect3, z) == 2 * sizeof(double),
              "cuvect3 holds exactly x, y, z");
static_assert(std::is_trivially_copyable<cumat3>::value && std::is_standard_layout<cumat3>::value,
              "cumat3 must be a plain value type");
static_assert(sizeof(cumat3) == 9 * sizeof(double) && offsetof(cumat3, dat) == 0, "cumat3 holds exactly dat[9]");
static_assert(std::is_trivially_destructible<cuvect3>::value && std::is_trivially_destructible<cumat3>::value,
              "destruction has no effect");

}  // namespace dovidad
