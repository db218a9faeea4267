// cuvect3f and cumat3f: single-precision 3-D vectors and 3x3 matrices for
// host and device code, with their free functions. They follow cuvect3 and
// cumat3 rule for rule, computing in float throughout (float sqrtf, sinf,
// cosf); there are no conversions to or from the double types.
//
// cumat3f stores its elements column-major: row i, column j is dat[i + 3 * j],
// the layout of the raw 3x3 routines (mat3f_*). The nine-number constructor
// takes the elements row by row. An index out of range selects the first
// element (x, or dat[0]) instead of reading outside the object.
//
// The member operators the two precisions share are written once in
// detail/vect3_operators.hpp; what is this precision's own (the constructors,
// the inverse's singular value) stays below.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/plain_layout.hpp"
#include "dovidad/detail/vect3_algorithms.hpp"
#include "dovidad/detail/vect3_operators.hpp"

namespace dovidad {

// A 3-D vector of floats; plain data, passed to kernels by value. Its member
// operators ([], +, -, * and / by a scalar, ==, !=, +=, -=, *=, /=) are
// shared with cuvect3 (see the note at the top).
struct cuvect3f : detail::vect3_operators<cuvect3f, float> {
  // The components.
  float x;
  float y;
  float z;

  // (0, 0, 0), or (x_, y_, z_).
  DOVIDAD_HOSTDEVICE constexpr cuvect3f() : x(0.0f), y(0.0f), z(0.0f) {}
  DOVIDAD_HOSTDEVICE constexpr cuvect3f(float const& x_, float const& y_, float const& z_) : x(x_), y(y_), z(z_) {}
};

// The dot product of a and b.
DOVIDAD_HD_INLINE float cuvect3f_dot(cuvect3f const& a, cuvect3f const& b) { return detail::v3::dot<float>(a, b); }
// The cross product a x b.
DOVIDAD_HD_INLINE cuvect3f cuvect3f_cross(cuvect3f const& a, cuvect3f const& b) { return detail::v3::cross(a, b); }
// The Euclidean length of a.
DOVIDAD_HD_INLINE float cuvect3f_norm(cuvect3f const& a) { return detail::v3::norm<float>(a); }
// The unit vector along a, or (0, 0, 0) when the length is zero or NaN. A
// length that overflows (a component from about 1.8e19) also gives (0, 0, 0).
DOVIDAD_HD_INLINE cuvect3f cuvect3f_normalize(cuvect3f const& a) { return detail::v3::normalize<float>(a); }
// The projection of a onto the direction of b; (0, 0, 0) for a zero b.
DOVIDAD_HD_INLINE cuvect3f cuvect3f_proj(cuvect3f const& a, cuvect3f const& b) { return detail::v3::proj<float>(a, b); }
// s * v is v * s, bit for bit; -v flips the sign of every component, zeros
// and NaNs included.
DOVIDAD_HD_INLINE cuvect3f operator*(float const& s, cuvect3f const& v) { return v * s; }
DOVIDAD_HD_INLINE cuvect3f operator-(cuvect3f const& v) { return cuvect3f(-v.x, -v.y, -v.z); }

// A 3x3 matrix of floats, stored column-major (see top); plain data. Its
// member operators ([], at, (), +, -, * and / by a scalar, products with
// a vector and a matrix, det, transpose and the compound forms) are shared
// with cumat3.
struct cumat3f : detail::mat3_operators<cumat3f, cuvect3f, float> {
  // Row i, column j is dat[i + 3 * j].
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

  // Adjugate over determinant. A determinant equal to zero gives nine float +inf;
  // there is no tolerance for nearly singular matrices.
  DOVIDAD_HOSTDEVICE cumat3f inverse() const { return detail::v3::inverse<cumat3f>(dat, finf); }
};

// -m: the sign of every element flipped.
DOVIDAD_HD_INLINE cumat3f operator-(cumat3f const& m) { return detail::mat3_negated(m); }

// The identity matrix.
DOVIDAD_HD_INLINE cumat3f cumat3f_eye() { return cumat3f(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f); }
// The zero matrix.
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
static_assert(detail::holds_xyz<cuvect3f, float>(), "cuvect3f must be exactly x, y, z, as plain bytes");
static_assert(detail::holds_elements<cumat3f, float, 9>(), "cumat3f must be exactly dat[9], as plain bytes");

}  // namespace dovidad
