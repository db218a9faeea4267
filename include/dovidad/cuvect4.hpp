// cuvect4 and cumat4: four-component vectors and 4x4 column-major matrices in
// double precision, with the closed-form determinant and inverse. Operands
// are taken by value; every operation returns a new value.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dovidad/config.hpp"
#include "dovidad/detail/plain_layout.hpp"
#include "dovidad/detail/mat4_expansion.hpp"
#include "dovidad/detail/vect4_algorithms.hpp"

namespace dovidad {

// A four-component vector of doubles; plain data, passed to kernels by value.
struct cuvect4 {
  // The components.
  double x;
  double y;
  double z;
  double w;

  // (0, 0, 0, 0), or (x_, y_, z_, w_).
  DOVIDAD_HOSTDEVICE cuvect4() : x(0.0), y(0.0), z(0.0), w(0.0) {}
  DOVIDAD_HOSTDEVICE cuvect4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

  // 0..3 select x, y, z, w; any other index selects x.
  DOVIDAD_HOSTDEVICE double& operator[](int k) {
    switch (k) {
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: return x;
    }
  }
  DOVIDAD_HOSTDEVICE const double& operator[](int k) const {
    switch (k) {
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: return x;
    }
  }

  // Component-wise sum and difference; each component times or divided by s.
  DOVIDAD_HOSTDEVICE cuvect4 operator+(cuvect4 v) const { return cuvect4(x + v.x, y + v.y, z + v.z, w + v.w); }
  DOVIDAD_HOSTDEVICE cuvect4 operator-(cuvect4 v) const { return cuvect4(x - v.x, y - v.y, z - v.z, w - v.w); }
  DOVIDAD_HOSTDEVICE cuvect4 operator*(double s) const { return cuvect4(x * s, y * s, z * s, w * s); }
  DOVIDAD_HOSTDEVICE cuvect4 operator/(double s) const { return cuvect4(x / s, y / s, z / s, w / s); }

  // Exact IEEE comparison of each component: +0 equals -0, a NaN component
  // equals nothing.
  DOVIDAD_HOSTDEVICE bool operator==(cuvect4 v) const { return detail::v4::equal(*this, v); }
  DOVIDAD_HOSTDEVICE bool operator!=(cuvect4 v) const { return !(*this == v); }
};

// The dot product of a and b.
DOVIDAD_HD_INLINE double cuvect4_dot(cuvect4 a, cuvect4 b) { return detail::v4::dot<double>(a, b); }
// No scaling against overflow: the norm of a vector with a component from
// about 1.3e154 is +infinity.
DOVIDAD_HD_INLINE double cuvect4_norm(cuvect4 a) { return detail::v4::norm<double>(a); }
// The zero vector when the norm is zero or NaN, and also when the norm
// overflows (a component from about 1.3e154).
DOVIDAD_HD_INLINE cuvect4 cuvect4_normalize(cuvect4 a) { return detail::v4::normalize<double>(a); }
// Projection of a onto the direction of b; the zero vector when b has zero or
// NaN length.
DOVIDAD_HD_INLINE cuvect4 cuvect4_proj(cuvect4 a, cuvect4 b) { return detail::v4::proj<double>(a, b); }

// -a: the sign of every component flipped.
DOVIDAD_HD_INLINE cuvect4 operator-(cuvect4 a) { return cuvect4(-a.x, -a.y, -a.z, -a.w); }
// s * v is v * s, bit for bit.
DOVIDAD_HD_INLINE cuvect4 operator*(double s, cuvect4 v) { return v * s; }

struct cumat4;
DOVIDAD_HD_INLINE cumat4 minverse(cumat4 m);

// A 4x4 matrix of doubles, stored column-major; plain data.
struct cumat4 {
  double dat[16];  // column-major: element (i, j) at dat[i + 4*j]

  DOVIDAD_HOSTDEVICE cumat4() : dat{} {}

  // Storage index 0..15. Any other index selects dat[0], so a stray index
  // never reaches memory outside the matrix.
  DOVIDAD_HOSTDEVICE double& operator[](int k) { return dat[storage_index(k)]; }
  DOVIDAD_HOSTDEVICE const double& operator[](int k) const { return dat[storage_index(k)]; }

  // Element (i, j): the storage index i + 4*j is guarded as in operator[].
  DOVIDAD_HOSTDEVICE double& operator()(int i, int j) { return dat[storage_index(i, j)]; }
  DOVIDAD_HOSTDEVICE const double& operator()(int i, int j) const { return dat[storage_index(i, j)]; }
  // The same as operator()(i, j).
  DOVIDAD_HOSTDEVICE double& at(int i, int j) { return dat[storage_index(i, j)]; }
  DOVIDAD_HOSTDEVICE const double& at(int i, int j) const { return dat[storage_index(i, j)]; }

  // Element-wise sum and difference; every element times or divided by s.
  DOVIDAD_HOSTDEVICE cumat4 operator+(cumat4 b) const {
    cumat4 r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat4 operator-(cumat4 b) const {
    cumat4 r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat4 operator*(double s) const {
    cumat4 r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] * s;
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat4 operator/(double s) const {
    cumat4 r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] / s;
    return r;
  }

  // The vector as a column; each row sum starts from 0 (so an all -0 row
  // sum is +0).
  DOVIDAD_HOSTDEVICE cuvect4 operator*(cuvect4 v) const {
    const double vj[4] = {v.x, v.y, v.z, v.w};
    double r[4];
    for (int i = 0; i < 4; ++i) {
      double s = 0.0;
      for (int j = 0; j < 4; ++j) s += dat[i + 4 * j] * vj[j];
      r[i] = s;
    }
    return cuvect4(r[0], r[1], r[2], r[3]);
  }

  // this * b, each element summed from 0 in increasing k.
  DOVIDAD_HOSTDEVICE cumat4 operator*(cumat4 b) const {
    cumat4 c;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        double s = 0.0;
        for (int k = 0; k < 4; ++k) s += dat[i + 4 * k] * b.dat[k + 4 * j];
        c.dat[i + 4 * j] = s;
      }
    }
    return c;
  }

  // The transposed matrix.
  DOVIDAD_HOSTDEVICE cumat4 transpose() const {
    cumat4 t;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) t.dat[i + 4 * j] = dat[j + 4 * i];
    return t;
  }

  // The determinant: the 24 signed products of four elements, grouped by the
  // factor from row 3, each formed and summed left to right.
  DOVIDAD_HOSTDEVICE double det() const { return detail::mat4_det(dat); }

  // minverse(*this).
  DOVIDAD_HOSTDEVICE cumat4 inverse() const { return minverse(*this); }

 private:
  DOVIDAD_HOSTDEVICE static int storage_index(int k) { return (k >= 0 && k < 16) ? k : 0; }
  // Formed in 64 bits so that no int pair overflows into the valid range.
  DOVIDAD_HOSTDEVICE static int storage_index(int i, int j) {
    const long long k = static_cast<long long>(i) + 4LL * static_cast<long long>(j);
    return (k >= 0 && k < 16) ? static_cast<int>(k) : 0;
  }
};

// The adjugate divided by the determinant, one true division per element.
// A determinant whose square is at most 1e-30 (|det| below about 1e-15, an
// absolute threshold) or that is NaN gives the all-zero matrix, which no true
// inverse equals.
DOVIDAD_HD_INLINE cumat4 minverse(cumat4 m) {
  cumat4 r;
  detail::mat4_inverse_f64(m.dat, r.dat);
  return r;
}

// -m: the sign of every element flipped.
DOVIDAD_HD_INLINE cumat4 operator-(cumat4 m) {
  cumat4 r;
  for (int k = 0; k < 16; ++k) r.dat[k] = -m.dat[k];
  return r;
}

static_assert(detail::holds_xyzw<cuvect4, double>(), "cuvect4 must be exactly x, y, z, w, as plain bytes");
static_assert(detail::holds_elements<cumat4, double, 16>(), "cumat4 must be exactly dat[16], as plain bytes");

}  // namespace dovidad
