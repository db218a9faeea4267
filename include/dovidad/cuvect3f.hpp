// cuvect3f and cumat3f: single-precision 3-D vectors and 3x3 matrices for
// host and device code, with their free functions. They follow cuvect3 and
// cumat3 rule for rule, computing in float throughout (float sqrtf, sinf,
// cosf); there are no conversions to or from the double types.
//
// cumat3f stores its elements column-major: row i, column j is dat[i + 3 * j],
// the layout of the raw 3x3 routines (mat3f_*). The nine-number constructor
// takes the elements row by row. An index out of range selects the first
// element (x, or dat[0]) instead of reading outside the object.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/vect3_algorithms.hpp"

namespace dovidad {

struct cuvect3f {
  float x;
  float y;
  float z;

  DOVIDAD_HOSTDEVICE constexpr cuvect3f() : x(0.0f), y(0.0f), z(0.0f) {}
  DOVIDAD_HOSTDEVICE constexpr cuvect3f(float const& x_, float const& y_, float const& z_) : x(x_), y(y_), z(z_) {}

  // 1 gives y, 2 gives z, every other index gives x.
  DOVIDAD_HOSTDEVICE float& operator[](int const& i) { return i == 1 ? y : (i == 2 ? z : x); }
  DOVIDAD_HOSTDEVICE float const& operator[](int const& i) const { return i == 1 ? y : (i == 2 ? z : x); }

  DOVIDAD_HOSTDEVICE cuvect3f operator+(cuvect3f const& v) const { return cuvect3f(x + v.x, y + v.y, z + v.z); }
  DOVIDAD_HOSTDEVICE cuvect3f operator-(cuvect3f const& v) const { return cuvect3f(x - v.x, y - v.y, z - v.z); }
  DOVIDAD_HOSTDEVICE cuvect3f operator*(float const& s) const { return cuvect3f(x * s, y * s, z * s); }
  DOVIDAD_HOSTDEVICE cuvect3f operator/(float const& s) const { return cuvect3f(x / s, y / s, z / s); }

  DOVIDAD_HOSTDEVICE cuvect3f& operator+=(cuvect3f const& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect3f& operator-=(cuvect3f const& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  // The scalar is read once, so v *= v.x scales every component by the old x.
  DOVIDAD_HOSTDEVICE cuvect3f& operator*=(float const& s) {
    const float f = s;
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect3f& operator/=(float const& s) {
    const float d = s;
    x /= d;
    y /= d;
    z /= d;
    return *this;
  }
};

DOVIDAD_HD_INLINE float cuvect3f_dot(cuvect3f const& a, cuvect3f const& b) { return detail::v3::dot<float>(a, b); }
DOVIDAD_HD_INLINE cuvect3f cuvect3f_cross(cuvect3f const& a, cuvect3f const& b) { return detail::v3::cross(a, b); }
DOVIDAD_HD_INLINE float cuvect3f_norm(cuvect3f const& a) { return detail::v3::norm<float>(a); }
// The unit vector along a, or (0, 0, 0) when the length is zero or NaN. A
// length that overflows (a component from about 1.8e19) also gives (0, 0, 0).
DOVIDAD_HD_INLINE cuvect3f cuvect3f_normalize(cuvect3f const& a) { return detail::v3::normalize<float>(a); }
// The projection of a onto the direction of b; (0, 0, 0) for a zero b.
DOVIDAD_HD_INLINE cuvect3f cuvect3f_proj(cuvect3f const& a, cuvect3f const& b) { return detail::v3::proj<float>(a, b); }

struct cumat3f {
  float dat[9];

  DOVIDAD_HOSTDEVICE constexpr cumat3f() : dat{} {}
  // Row by row: a_ij is row i, column j.
  DOVIDAD_HOSTDEVICE constexpr cumat3f(float const& a00, float const& a01, float const& a02, float const& a10,
                                       float const& a11, float const& a12, float const& a20, float const& a21,
                                       float const& a22)
      : dat{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}
  // Nine floats already in storage (column-major) order, copied as they are.
  // A null p gives the zero matrix.
  DOVIDAD_HOSTDEVICE explicit cumat3f(float const* p) : dat{} {
    if (p != nullptr) {
      for (int k = 0; k < 9; ++k) dat[k] = p[k];
    }
  }

  // Storage index 0..8; any other index gives dat[0].
  DOVIDAD_HOSTDEVICE float& operator[](int const& k) { return detail::v3::index_in(k, 9) ? dat[k] : dat[0]; }
  DOVIDAD_HOSTDEVICE float const& operator[](int const& k) const {
    return detail::v3::index_in(k, 9) ? dat[k] : dat[0];
  }
  // Row i, column j; if either is outside 0..2, dat[0].
  DOVIDAD_HOSTDEVICE float& at(int const& i, int const& j) {
    return detail::v3::index_in(i, 3) && detail::v3::index_in(j, 3) ? dat[i + 3 * j] : dat[0];
  }
  DOVIDAD_HOSTDEVICE float const& at(int const& i, int const& j) const {
    return detail::v3::index_in(i, 3) && detail::v3::index_in(j, 3) ? dat[i + 3 * j] : dat[0];
  }
  DOVIDAD_HOSTDEVICE float& operator()(int const& i, int const& j) { return at(i, j); }
  DOVIDAD_HOSTDEVICE float const& operator()(int const& i, int const& j) const { return at(i, j); }

  DOVIDAD_HOSTDEVICE float* data() { return dat; }
  DOVIDAD_HOSTDEVICE float const* data() const { return dat; }

  DOVIDAD_HOSTDEVICE cumat3f operator+(cumat3f const& b) const {
    cumat3f r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat3f operator-(cumat3f const& b) const {
    cumat3f r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat3f operator*(float const& s) const {
    cumat3f r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] * s;
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat3f operator/(float const& s) const {
    cumat3f r;
    for (int k = 0; k < 9; ++k) r.dat[k] = dat[k] / s;
    return r;
  }
  // This matrix times v as a column.
  DOVIDAD_HOSTDEVICE cuvect3f operator*(cuvect3f const& v) const { return detail::v3::times_column(dat, v); }
  // this * b.
  DOVIDAD_HOSTDEVICE cumat3f operator*(cumat3f const& b) const {
    cumat3f r;
    detail::v3::product(dat, b.dat, r.dat);
    return r;
  }

  // Rule of Sarrus, no pivoting.
  DOVIDAD_HOSTDEVICE float det() const { return detail::v3::det(dat); }
  DOVIDAD_HOSTDEVICE cumat3f transpose() const {
    cumat3f r;
    detail::v3::transpose(dat, r.dat);
    return r;
  }
  // Adjugate over determinant. A determinant equal to zero gives nine float +inf;
  // there is no tolerance for nearly singular matrices.
  DOVIDAD_HOSTDEVICE cumat3f inverse() const { return detail::v3::inverse<cumat3f>(dat, finf); }

  DOVIDAD_HOSTDEVICE cumat3f& operator+=(cumat3f const& b) {
    for (int k = 0; k < 9; ++k) dat[k] += b.dat[k];
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat3f& operator-=(cumat3f const& b) {
    for (int k = 0; k < 9; ++k) dat[k] -= b.dat[k];
    return *this;
  }
  // The scalar is read once, so m /= m[0] divides every element by the old m[0].
  DOVIDAD_HOSTDEVICE cumat3f& operator*=(float const& s) {
    const float f = s;
    for (int k = 0; k < 9; ++k) dat[k] *= f;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat3f& operator/=(float const& s) {
    const float d = s;
    for (int k = 0; k < 9; ++k) dat[k] /= d;
    return *this;
  }
  // this = this * b, from the values both had before the call (a *= a squares a).
  DOVIDAD_HOSTDEVICE cumat3f& operator*=(cumat3f const& b) {
    detail::v3::product(dat, b.dat, dat);
    return *this;
  }
};

DOVIDAD_HD_INLINE cumat3f operator-(cumat3f const& m) {
  cumat3f r;
  for (int k = 0; k < 9; ++k) r.dat[k] = -m.dat[k];
  return r;
}

DOVIDAD_HD_INLINE cumat3f cumat3f_eye() { return cumat3f(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f); }
DOVIDAD_HD_INLINE cumat3f cumat3f_zeros() { return cumat3f(); }

// The antisymmetric matrix H of v with H * w = w x v (the transpose of the
// usual cross-product matrix), and back: the vector of the antisymmetric part.
DOVIDAD_HD_INLINE cumat3f hodge_dual(cuvect3f const& v) {
  cumat3f h;
  detail::v3::hodge_fill(v, h.dat);
  return h;
}
DOVIDAD_HD_INLINE cuvect3f hodge_dual(cumat3f const& m) { return detail::v3::hodge_vector<cuvect3f>(m.dat); }

// R = I + sin(angle) H + (1 - cos(angle)) H H with H the dual of the unit
// axis: R * w turns w by -angle about the axis (the transpose of the usual
// right-handed rotation). A zero axis gives the identity.
DOVIDAD_HD_INLINE cumat3f rotmat_from_axisangle(cuvect3f const& axis, float const& angle) {
  return detail::v3::rotation<cumat3f>(axis, angle);
}

// Plain bytes: copyable to device buffers and kernel arguments as they are.
static_assert(std::is_trivially_copyable<cuvect3f>::value && std::is_standard_layout<cuvect3f>::value,
              "cuvect3f must be a plain value type");
static_assert(sizeof(cuvect3f) == 3 * sizeof(float) && offsetof(cuvect3f, x) == 0 &&
                  offsetof(cuvect3f, y) == sizeof(float) && offsetof(cuvect3f, z) == 2 * sizeof(float),
              "cuvect3f holds exactly x, y, z");
static_assert(std::is_trivially_copyable<cumat3f>::value && std::is_standard_layout<cumat3f>::value,
              "cumat3f must be a plain value type");
static_assert(sizeof(cumat3f) == 9 * sizeof(float) && offsetof(cumat3f, dat) == 0, "cumat3f holds exactly dat[9]");
static_assert(std::is_trivially_destructible<cuvect3f>::value && std::is_trivially_destructible<cumat3f>::value,
              "destruction has no effect");

}  // namespace dovidad
