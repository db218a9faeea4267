// cuvect2f and cumat2f: single-precision plane vectors and 2x2 matrices for
// host and device code, their free functions, and the mat2f_ routines on raw
// arrays of four floats. Everything computes in float.
//
// Operands are taken by const reference. cumat2f stores its elements
// column-major: row i, column j is dat[i + 2 * j]. The four-number
// constructor takes them row by row, the pointer constructor in storage
// order. The mat2f_mult routines read row-major (element (i, j) at
// a[2 * i + j]), so data() handed to them stands for the transposed matrix.
//
// The compound operators taking a float const& read the scalar anew for each
// element, in storage order: when the scalar is an element of the object
// itself, later elements see its updated value (v *= v.x on (3, 2) gives
// (9, 18)). The vector and matrix compound operators read their operand in
// full first, so a += a doubles a and m *= m squares m.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/plain_layout.hpp"
#include "dovidad/detail/vect2_algorithms.hpp"

namespace dovidad {

// A plane vector of two floats; plain data, passed to kernels by value.
struct cuvect2f {
  // The components.
  float x;
  float y;

  // (0, 0), or (a, b).
  DOVIDAD_HOSTDEVICE constexpr cuvect2f() : x(0.0f), y(0.0f) {}
  DOVIDAD_HOSTDEVICE constexpr cuvect2f(float const& a, float const& b) : x(a), y(b) {}

  // 1 gives y; every other index, negative ones included, gives x.
  DOVIDAD_HOSTDEVICE float& operator[](int const& k) { return k == 1 ? y : x; }
  DOVIDAD_HOSTDEVICE float const& operator[](int const& k) const { return k == 1 ? y : x; }

  // Component-wise sum and difference; each component times or divided by s.
  DOVIDAD_HOSTDEVICE cuvect2f operator+(cuvect2f const& v) const { return cuvect2f(x + v.x, y + v.y); }
  DOVIDAD_HOSTDEVICE cuvect2f operator-(cuvect2f const& v) const { return cuvect2f(x - v.x, y - v.y); }
  DOVIDAD_HOSTDEVICE cuvect2f operator*(float const& s) const { return cuvect2f(x * s, y * s); }
  DOVIDAD_HOSTDEVICE cuvect2f operator/(float const& s) const { return cuvect2f(x / s, y / s); }

  // Exact IEEE comparison of each component: +0 equals -0, a NaN component
  // equals nothing.
  DOVIDAD_HOSTDEVICE bool operator==(cuvect2f const& v) const { return x == v.x && y == v.y; }
  DOVIDAD_HOSTDEVICE bool operator!=(cuvect2f const& v) const { return !(*this == v); }

  // Component-wise; v is read in full first, so a += a doubles a.
  DOVIDAD_HOSTDEVICE cuvect2f& operator+=(cuvect2f const& v) {
    const float vx = v.x;
    const float vy = v.y;
    x += vx;
    y += vy;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect2f& operator-=(cuvect2f const& v) {
    const float vx = v.x;
    const float vy = v.y;
    x -= vx;
    y -= vy;
    return *this;
  }
  // s is read again after x is updated (see the note at the top).
  DOVIDAD_HOSTDEVICE cuvect2f& operator*=(float const& s) {
    x *= s;
    y *= s;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect2f& operator/=(float const& s) {
    x /= s;
    y /= s;
    return *this;
  }
};

// The dot product of a and b.
DOVIDAD_HD_INLINE float cuvect2f_dot(cuvect2f const& a, cuvect2f const& b) { return detail::v2::dot<float>(a, b); }
// a.x*b.y - a.y*b.x: positive when b lies counter-clockwise of a.
DOVIDAD_HD_INLINE float cuvect2f_cross(cuvect2f const& a, cuvect2f const& b) {
  return detail::v2::cross<float>(a, b);
}
// The Euclidean length of a.
DOVIDAD_HD_INLINE float cuvect2f_norm(cuvect2f const& a) { return detail::v2::norm<float>(a); }
// The unit vector along a, or (0, 0) when the length is zero or NaN. A
// length that overflows (a component from about 1.8e19) also gives (0, 0).
DOVIDAD_HD_INLINE cuvect2f cuvect2f_normalize(cuvect2f const& a) { return detail::v2::normalize<float>(a); }
// The projection of a onto the direction of b; (0, 0) for a zero b.
DOVIDAD_HD_INLINE cuvect2f cuvect2f_proj(cuvect2f const& a, cuvect2f const& b) {
  return detail::v2::proj<float>(a, b);
}
// -a: the sign of every component flipped.
DOVIDAD_HD_INLINE cuvect2f operator-(cuvect2f a) { return cuvect2f(-a.x, -a.y); }
// s * v is v * s, bit for bit.
DOVIDAD_HD_INLINE cuvect2f operator*(float const& s, cuvect2f const& v) { return v * s; }

// A 2x2 matrix of floats, stored column-major (see top); plain data.
struct cumat2f {
  float dat[4];  // M00, M10, M01, M11

  DOVIDAD_HOSTDEVICE constexpr cumat2f() : dat{} {}
  // Row by row: a = M00, b = M01, c = M10, d = M11, so dat = [a, c, b, d].
  DOVIDAD_HOSTDEVICE constexpr cumat2f(float const& a, float const& b, float const& c, float const& d)
      : dat{a, c, b, d} {}
  // Four floats already in storage (column-major) order, copied as they are.
  // A null p gives the zero matrix.
  DOVIDAD_HOSTDEVICE explicit cumat2f(float const* p) : dat{} {
    if (p != nullptr) {
      for (int k = 0; k < 4; ++k) dat[k] = p[k];
    }
  }

  // Storage index 0..3; any other index gives dat[0], so a stray index never
  // reaches memory outside the matrix.
  DOVIDAD_HOSTDEVICE float& operator[](int const& k) { return dat[detail::v2::index_in(k, 4) ? k : 0]; }
  DOVIDAD_HOSTDEVICE float const& operator[](int const& k) const { return dat[detail::v2::index_in(k, 4) ? k : 0]; }
  // Row i, column j; if either is not 0 or 1, dat[0].
  DOVIDAD_HOSTDEVICE float& operator()(int const& i, int const& j) { return dat[detail::v2::element_index(i, j)]; }
  DOVIDAD_HOSTDEVICE float const& operator()(int const& i, int const& j) const {
    return dat[detail::v2::element_index(i, j)];
  }
  // The same as operator()(i, j).
  DOVIDAD_HOSTDEVICE float& at(int const& i, int const& j) { return dat[detail::v2::element_index(i, j)]; }
  DOVIDAD_HOSTDEVICE float const& at(int const& i, int const& j) const {
    return dat[detail::v2::element_index(i, j)];
  }

  // The four elements in storage order.
  DOVIDAD_HOSTDEVICE float* data() { return dat; }
  DOVIDAD_HOSTDEVICE float const* data() const { return dat; }

  // Element-wise sum and difference; every element times or divided by s.
  DOVIDAD_HOSTDEVICE cumat2f operator+(cumat2f const& b) const {
    cumat2f r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat2f operator-(cumat2f const& b) const {
    cumat2f r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat2f operator*(float const& s) const {
    cumat2f r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] * s;
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat2f operator/(float const& s) const {
    cumat2f r;
    for (int k = 0; k < 4; ++k) r.dat[k] = dat[k] / s;
    return r;
  }
  // This matrix times v as a column.
  DOVIDAD_HOSTDEVICE cuvect2f operator*(cuvect2f const& v) const { return detail::v2::times_column(dat, v); }
  // this * b.
  DOVIDAD_HOSTDEVICE cumat2f operator*(cumat2f const& b) const {
    cumat2f r;
    detail::v2::product(dat, b.dat, r.dat);
    return r;
  }

  // Element-wise; b is read in full first, so m += m doubles m.
  DOVIDAD_HOSTDEVICE cumat2f& operator+=(cumat2f const& b) {
    float v[4];
    for (int k = 0; k < 4; ++k) v[k] = b.dat[k];
    for (int k = 0; k < 4; ++k) dat[k] += v[k];
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat2f& operator-=(cumat2f const& b) {
    float v[4];
    for (int k = 0; k < 4; ++k) v[k] = b.dat[k];
    for (int k = 0; k < 4; ++k) dat[k] -= v[k];
    return *this;
  }
  // s is read again for each element (m *= m[0] squares dat[0] first and
  // scales the rest by the new value).
  DOVIDAD_HOSTDEVICE cumat2f& operator*=(float const& s) {
    for (int k = 0; k < 4; ++k) dat[k] *= s;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat2f& operator/=(float const& s) {
    for (int k = 0; k < 4; ++k) dat[k] /= s;
    return *this;
  }
  // this = this * b from the values both had before the call (m *= m squares m).
  DOVIDAD_HOSTDEVICE cumat2f& operator*=(cumat2f const& b) {
    detail::v2::product(dat, b.dat, dat);
    return *this;
  }

  // (0 + M00*M11) - M10*M01.
  DOVIDAD_HOSTDEVICE float det() const { return detail::v2::det(dat); }
  // The transposed matrix.
  DOVIDAD_HOSTDEVICE cumat2f transpose() const {
    cumat2f r;
    detail::v2::transpose(dat, r.dat);
    return r;
  }
  // Adjugate over determinant. A determinant equal to zero gives four float
  // +inf; there is no tolerance for nearly singular matrices.
  DOVIDAD_HOSTDEVICE cumat2f inverse() const {
    cumat2f r;
    detail::v2::inverse(dat, r.dat, finf);
    return r;
  }
};

// Unary minus is offered by const reference only: a second, by-copy overload
// would make every -m ambiguous.
DOVIDAD_HD_INLINE cumat2f operator-(cumat2f const& m) {
  cumat2f r;
  for (int k = 0; k < 4; ++k) r.dat[k] = -m.dat[k];
  return r;
}

// The counter-clockwise rotation by the angle in radians: dat = [cos, sin,
// -sin, cos], so R * v turns v counter-clockwise.
DOVIDAD_HD_INLINE cumat2f cumat2f_rot_from_angle(float const& angle) {
  cumat2f r;
  detail::v2::rot_fill(angle, r.dat);
  return r;
}

// ---- raw arrays of four floats ----
// A null array is never dereferenced: a routine with a null output (or
// in-place) array writes nothing, and mat2f_mult(a, v) with a null a gives the
// zero vector.

// dst[k] = src[k] for k = 0..3.
DOVIDAD_HD_INLINE void mat2f_copy(float* dst, float const* src) { detail::v2::raw_copy(dst, src); }

// In place: a becomes [a3, -a1, -a2, a0] / (a0*a3 - a1*a2) from the entry
// values. The determinant is not tested: a singular array gives infinities or
// NaNs (cumat2f::inverse fills with +inf instead).
DOVIDAD_HD_INLINE void mat2f_inverse(float* a) { detail::v2::raw_inverse(a); }

// out = [cos, sin, -sin, cos] of the angle in radians, the numbers of
// cumat2f_rot_from_angle. Read row-major, as mat2f_mult reads it, this turns
// vectors clockwise by the angle.
DOVIDAD_HD_INLINE void mat2f_rot_from_angle(float angle, float* out) { detail::v2::rot_fill(angle, out); }

// out = a * b, all read row-major: out[2i+j] = a[2i]*b[j] + a[2i+1]*b[2+j].
// Nothing happens if any pointer is null; out may be a or b.
DOVIDAD_HD_INLINE void mat2f_mult(float const* a, float const* b, float* out) { detail::v2::raw_mult(a, b, out); }

// a (row-major) times the column v: (a0*x + a1*y, a2*x + a3*y).
DOVIDAD_HD_INLINE cuvect2f mat2f_mult(float const* a, cuvect2f const& v) { return detail::v2::raw_mult(a, v); }

// Self-check hook of this unit (host only); there is nothing to print.
void test_cuvect2f_1();

// Plain bytes: copyable to device buffers and kernel arguments as they are.
static_assert(detail::holds_xy<cuvect2f, float>(), "cuvect2f must be exactly x, y, as plain bytes");
static_assert(detail::holds_elements<cumat2f, float, 4>(), "cumat2f must be exactly dat[4], as plain bytes");

}  // namespace dovidad
