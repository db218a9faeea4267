// cuvect4f and cumat4f: four-component vectors and 4x4 column-major matrices in
// single precision. Member operators take their operands by const reference;
// the free vector functions take plain references and leave them unchanged.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dovidad/config.hpp"
#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/plain_layout.hpp"
#include "dovidad/detail/mat4_expansion.hpp"
#include "dovidad/detail/vect4_algorithms.hpp"

namespace dovidad {

// A four-component vector of floats; plain data, passed to kernels by value.
struct cuvect4f {
  // The components.
  float x;
  float y;
  float z;
  float w;

  // (0, 0, 0, 0), or (x_, y_, z_, w_).
  DOVIDAD_HOSTDEVICE cuvect4f() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
  DOVIDAD_HOSTDEVICE cuvect4f(float const& x_, float const& y_, float const& z_, float const& w_)
      : x(x_), y(y_), z(z_), w(w_) {}

  // 0..3 select x, y, z, w; any other index selects x.
  DOVIDAD_HOSTDEVICE float& operator[](int const& k) {
    switch (k) {
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: return x;
    }
  }
  DOVIDAD_HOSTDEVICE const float& operator[](int const& k) const {
    switch (k) {
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: return x;
    }
  }

  // Component-wise sum and difference; each component times or divided by s.
  DOVIDAD_HOSTDEVICE cuvect4f operator+(cuvect4f const& v) const { return cuvect4f(x + v.x, y + v.y, z + v.z, w + v.w); }
  DOVIDAD_HOSTDEVICE cuvect4f operator-(cuvect4f const& v) const { return cuvect4f(x - v.x, y - v.y, z - v.z, w - v.w); }
  DOVIDAD_HOSTDEVICE cuvect4f operator*(float const& s) const { return cuvect4f(x * s, y * s, z * s, w * s); }
  DOVIDAD_HOSTDEVICE cuvect4f operator/(float const& s) const { return cuvect4f(x / s, y / s, z / s, w / s); }

  // Exact IEEE comparison of each component: +0 equals -0, a NaN component
  // equals nothing.
  DOVIDAD_HOSTDEVICE bool operator==(cuvect4f const& v) const { return detail::v4::equal(*this, v); }
  DOVIDAD_HOSTDEVICE bool operator!=(cuvect4f const& v) const { return !(*this == v); }

  // The operand is read whole before this vector changes (v may be *this).
  DOVIDAD_HOSTDEVICE cuvect4f& operator+=(cuvect4f const& v) {
    const cuvect4f b = v;
    x += b.x, y += b.y, z += b.z, w += b.w;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect4f& operator-=(cuvect4f const& v) {
    const cuvect4f b = v;
    x -= b.x, y -= b.y, z -= b.z, w -= b.w;
    return *this;
  }
  // The scalar is read again for each component, so a scalar that is one of
  // the components sees the ones already updated.
  DOVIDAD_HOSTDEVICE cuvect4f& operator*=(float const& s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
  }
  DOVIDAD_HOSTDEVICE cuvect4f& operator/=(float const& s) {
    x /= s;
    y /= s;
    z /= s;
    w /= s;
    return *this;
  }
};

// The dot product of a and b.
DOVIDAD_HD_INLINE float cuvect4f_dot(cuvect4f& a, cuvect4f& b) { return detail::v4::dot<float>(a, b); }
// No scaling against overflow: a component near 1.8e19 or above gives +inf.
DOVIDAD_HD_INLINE float cuvect4f_norm(cuvect4f& a) { return detail::v4::norm<float>(a); }
// The zero vector when the norm is zero or NaN, and also when the norm
// overflows (a component from about 1.8e19).
DOVIDAD_HD_INLINE cuvect4f cuvect4f_normalize(cuvect4f& a) { return detail::v4::normalize<float>(a); }
// Projection of a onto the direction of b; the zero vector when b has zero or
// NaN length.
DOVIDAD_HD_INLINE cuvect4f cuvect4f_proj(cuvect4f& a, cuvect4f& b) { return detail::v4::proj<float>(a, b); }

// -a: the sign of every component flipped.
DOVIDAD_HD_INLINE cuvect4f operator-(cuvect4f const& a) { return cuvect4f(-a.x, -a.y, -a.z, -a.w); }
// s * v is v * s, bit for bit.
DOVIDAD_HD_INLINE cuvect4f operator*(float const& s, cuvect4f const& v) { return v * s; }

// A 4x4 matrix of floats, stored column-major; plain data.
struct cumat4f {
  float dat[16];  // column-major: element (i, j) at dat[i + 4*j]

  DOVIDAD_HOSTDEVICE cumat4f() : dat{} {}

  // Sixteen values row by row: argument 4*i + j becomes element (i, j).
  DOVIDAD_HOSTDEVICE cumat4f(float const& a00, float const& a01, float const& a02, float const& a03,
                             float const& a10, float const& a11, float const& a12, float const& a13,
                             float const& a20, float const& a21, float const& a22, float const& a23,
                             float const& a30, float const& a31, float const& a32, float const& a33)
      : dat{a00, a10, a20, a30, a01, a11, a21, a31, a02, a12, a22, a32, a03, a13, a23, a33} {}

  // Sixteen values in storage (column-major) order. A null pointer gives the
  // zero matrix. Explicit, as in the 2-D and 3-D families, so that m * p with
  // a raw float pointer p is no matrix product.
  DOVIDAD_HOSTDEVICE explicit cumat4f(float const* p) : dat{} {
    if (p != nullptr)
      for (int k = 0; k < 16; ++k) dat[k] = p[k];
  }

  // Storage index 0..15; any other index selects dat[0].
  DOVIDAD_HOSTDEVICE float& operator[](int const& k) { return dat[storage_index(k)]; }
  DOVIDAD_HOSTDEVICE const float& operator[](int const& k) const { return dat[storage_index(k)]; }

  // Element (i, j): the storage index i + 4*j is formed first and guarded as
  // in operator[], so (4, 0) reaches dat[4] while (0, 4) reaches dat[0].
  DOVIDAD_HOSTDEVICE float& operator()(int const& i, int const& j) { return dat[storage_index(i, j)]; }
  DOVIDAD_HOSTDEVICE const float& operator()(int const& i, int const& j) const { return dat[storage_index(i, j)]; }
  // The same as operator()(i, j).
  DOVIDAD_HOSTDEVICE float& at(int const& i, int const& j) { return dat[storage_index(i, j)]; }
  DOVIDAD_HOSTDEVICE const float& at(int const& i, int const& j) const { return dat[storage_index(i, j)]; }

  // Element-wise sum and difference; every element times or divided by s.
  DOVIDAD_HOSTDEVICE cumat4f operator+(cumat4f const& b) const {
    cumat4f r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat4f operator-(cumat4f const& b) const {
    cumat4f r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat4f operator*(float const& s) const {
    const float f = s;
    cumat4f r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] * f;
    return r;
  }
  DOVIDAD_HOSTDEVICE cumat4f operator/(float const& s) const {
    const float f = s;
    cumat4f r;
    for (int k = 0; k < 16; ++k) r.dat[k] = dat[k] / f;
    return r;
  }

  // The vector as a column: each row is the left-to-right sum of its four
  // products.
  DOVIDAD_HOSTDEVICE cuvect4f operator*(cuvect4f const& v) const {
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = dat[i] * v.x + dat[i + 4] * v.y + dat[i + 8] * v.z + dat[i + 12] * v.w;
    return cuvect4f(r[0], r[1], r[2], r[3]);
  }

  // this * b, each element summed from 0 in increasing k.
  DOVIDAD_HOSTDEVICE cumat4f operator*(cumat4f const& b) const {
    cumat4f c;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        float s = 0.0f;
        for (int k = 0; k < 4; ++k) s += dat[i + 4 * k] * b.dat[k + 4 * j];
        c.dat[i + 4 * j] = s;
      }
    }
    return c;
  }

  // The operand is read whole before this matrix changes (b may be *this).
  DOVIDAD_HOSTDEVICE cumat4f& operator+=(cumat4f const& b) {
    const cumat4f o = b;
    for (int k = 0; k < 16; ++k) dat[k] += o.dat[k];
    return *this;
  }
  DOVIDAD_HOSTDEVICE cumat4f& operator-=(cumat4f const& b) {
    const cumat4f o = b;
    for (int k = 0; k < 16; ++k) dat[k] -= o.dat[k];
    return *this;
  }
  // Row by row, the scalar read again for each element: a scalar that is an
  // element of this matrix scales the later elements by its new value.
  DOVIDAD_HOSTDEVICE cumat4f& operator*=(float const& s) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) dat[i + 4 * j] *= s;
    return *this;
  }
  // One reciprocal, then sixteen multiplications: the last bit may differ
  // from dividing each element by s.
  DOVIDAD_HOSTDEVICE cumat4f& operator/=(float const& s) {
    const float r = 1.0f / s;
    for (int k = 0; k < 16; ++k) dat[k] *= r;
    return *this;
  }
  // this = this * b, from copies of both, so m *= m squares m.
  DOVIDAD_HOSTDEVICE cumat4f& operator*=(cumat4f const& b) {
    const cumat4f a = *this;
    const cumat4f o = b;
    *this = a * o;
    return *this;
  }

  // The determinant: the 24 signed products of four elements, grouped by the
  // factor from row 3, each formed and summed left to right.
  DOVIDAD_HOSTDEVICE float det() const { return detail::mat4_det(dat); }

  // The transposed matrix.
  DOVIDAD_HOSTDEVICE cumat4f transpose() const {
    cumat4f t;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) t.dat[i + 4 * j] = dat[j + 4 * i];
    return t;
  }

  // The adjugate times one correctly rounded reciprocal of the determinant.
  // A determinant within 1e-7 of zero (compared in double) or NaN gives
  // sixteen +infinities, also for invertible matrices with tiny elements.
  DOVIDAD_HOSTDEVICE cumat4f inverse() const {
    cumat4f r;
    detail::mat4_inverse_f32(dat, r.dat, finf);
    return r;
  }

 private:
  DOVIDAD_HOSTDEVICE static int storage_index(int k) { return (k >= 0 && k < 16) ? k : 0; }
  // Formed in 64 bits so that no int pair overflows into the valid range.
  DOVIDAD_HOSTDEVICE static int storage_index(int i, int j) {
    const long long k = static_cast<long long>(i) + 4LL * static_cast<long long>(j);
    return (k >= 0 && k < 16) ? static_cast<int>(k) : 0;
  }
};

// -m: the sign of every element flipped.
DOVIDAD_HD_INLINE cumat4f operator-(cumat4f const& m) {
  cumat4f r;
  for (int k = 0; k < 16; ++k) r.dat[k] = -m.dat[k];
  return r;
}

static_assert(detail::holds_xyzw<cuvect4f, float>(), "cuvect4f must be exactly x, y, z, w, as plain bytes");
static_assert(detail::holds_elements<cumat4f, float, 16>(), "cumat4f must be exactly dat[16], as plain bytes");

}  // namespace dovidad
