// cuvect3 and cumat3: double-precision 3-D vectors and 3x3 matrices for host
// and device code, with their free functions.
//
// cumat3 stores its elements column-major: row i, column j is dat[i + 3 * j],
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

// A 3-D vector of doubles; plain data, passed to kernels by value. Its member
// operators ([], +, -, * and / by a scalar, ==, !=, +=, -=, *=, /=) are
// shared with cuvect3f (see the note at the top).
struct cuvect3 : detail::vect3_operators<cuvect3, double> {
  // The components.
  double x;
  double y;
  double z;

  // (0, 0, 0), or (x_, y_, z_).
  DOVIDAD_HOSTDEVICE constexpr cuvect3() : x(0.0), y(0.0), z(0.0) {}
  DOVIDAD_HOSTDEVICE constexpr cuvect3(double const& x_, double const& y_, double const& z_) : x(x_), y(y_), z(z_) {}
};

// The dot product of a and b.
DOVIDAD_HD_INLINE double cuvect3_dot(cuvect3 const& a, cuvect3 const& b) { return detail::v3::dot<double>(a, b); }
// The cross product a x b.
DOVIDAD_HD_INLINE cuvect3 cuvect3_cross(cuvect3 const& a, cuvect3 const& b) { return detail::v3::cross(a, b); }
// The Euclidean length of a.
DOVIDAD_HD_INLINE double cuvect3_norm(cuvect3 const& a) { return detail::v3::norm<double>(a); }
// The unit vector along a, or (0, 0, 0) when the length is zero or NaN. A
// length that overflows (a component from about 1.3e154) also gives (0, 0, 0).
DOVIDAD_HD_INLINE cuvect3 cuvect3_normalize(cuvect3 const& a) { return detail::v3::normalize<double>(a); }
// The projection of a onto the direction of b; (0, 0, 0) for a zero b.
DOVIDAD_HD_INLINE cuvect3 cuvect3_proj(cuvect3 const& a, cuvect3 const& b) { return detail::v3::proj<double>(a, b); }
// s * v is v * s, bit for bit; -v flips the sign of every component, zeros
// and NaNs included.
DOVIDAD_HD_INLINE cuvect3 operator*(double const& s, cuvect3 const& v) { return v * s; }
DOVIDAD_HD_INLINE cuvect3 operator-(cuvect3 const& v) { return cuvect3(-v.x, -v.y, -v.z); }

// A 3x3 matrix of doubles, stored column-major (see top); plain data. Its
// member operators ([], at, (), +, -, * and / by a scalar, products with
// a vector and a matrix, det, transpose and the compound forms) are shared
// with cumat3f.
struct cumat3 : detail::mat3_operators<cumat3, cuvect3, double> {
  // Row i, column j is dat[i + 3 * j].
  double dat[9];

  DOVIDAD_HOSTDEVICE constexpr cumat3() : dat{} {}
  // Row by row: a_ij is row i, column j.
  DOVIDAD_HOSTDEVICE constexpr cumat3(double const& a00, double const& a01, double const& a02, double const& a10,
                                      double const& a11, double const& a12, double const& a20, double const& a21,
                                      double const& a22)
      : dat{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}

  // Adjugate over determinant. A determinant equal to zero gives nine +inf;
  // there is no tolerance for nearly singular matrices.
  DOVIDAD_HOSTDEVICE cumat3 inverse() const { return detail::v3::inverse<cumat3>(dat, inf); }
};

// -m: the sign of every element flipped.
DOVIDAD_HD_INLINE cumat3 operator-(cumat3 const& m) { return detail::mat3_negated(m); }

// The identity matrix.
DOVIDAD_HD_INLINE cumat3 cumat3_eye() { return cumat3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0); }
// The zero matrix.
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
static_assert(detail::holds_xyz<cuvect3, double>(), "cuvect3 must be exactly x, y, z, as plain bytes");
static_assert(detail::holds_elements<cumat3, double, 9>(), "cumat3 must be exactly dat[9], as plain bytes");

}  // namespace dovidad
