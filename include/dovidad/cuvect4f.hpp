// cuvect4f and cumat4f: four-component vectors and 4x4 column-major matrices in
// single precision. Member operators take their operands by const reference;
// the free vector functions take plain references and leave them unchanged.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dovidad/config.hpp"
#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/detail/mat4_expansion.hpp"

namespace dovidad {

struct cuvect4f {
  float x;
  float y;
  float z;
  float w;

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

  DOVIDAD_HOSTDEVICE cuvect4f operator+(cuvect4f const& v) const { return cuvect4f(x + v.x, y + v.y, z + v.z, w + v.w); }
  DOVIDAD_HOSTDEVICE cuvect4f operator-(cuvect4f const& v) const { return cuvect4f(x - v.x, y - v.y, z - v.z, w - v.w); }
  DOVIDAD_HOSTDEVICE cuvect4f operator*(float const& s) const { return cuvect4f(x * s, y * s, z * s, w * s); }
  DOVIDAD_HOSTDEVICE cuvect4f operator/(float const& s) const { return cuvect4f(x / s, y / s, z / s, w / s); }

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

DOVIDAD_HD_INLINE float cuvect4f_dot(cuvect4f& a, cuvect4f& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

DOVIDAD_HD_INLINE float cuvect4f_norm(cuvect4f& a) { return ::sqrtf(cuvect4f_dot(a, a)); }

// The zero vector when the norm is zero or NaN, and also when the norm
// overflows (a component from about 1.8e19).
DOVIDAD_HD_INLINE cuvect4f cuvect4f_normalize(cuvect4f& a) {
  const float n = cuvect4f_norm(a);
  if (n > 0.0f) return cuvect4f(a.x / n, a.y / n, a.z / n, a.w / n);
  return cuvect4f();
}

// Projection of a onto the direction of b; the zero vector when b has zero or
// NaN length.
DOVIDAD_HD_INLINE cuvect4f cuvect4f_proj(cuvect4f& a, cuvect4f& b) {
  cuvect4f u = cuvect4f_normalize(b);
  const float d = cuvect4f_dot(a, u);
  return u * d;
}

DOVIDAD_HD_INLINE cuvect4f operator-(cuvect4f const& a) { return cuvect4f(-a.x, -a.y, -a.z, -a.w); }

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
  // zero matrix.
  DOVIDAD_HOSTDEVICE cumat4f(float const* p) : dat{} {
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
  DOVIDAD_HOSTDEVICE float& at(int const& i, int const& j) { return dat[storage_index(i, j)]; }
  DOVIDAD_HOSTDEVICE const float& at(int const& i, int const& j) const { return dat[storage_index(i, j)]; }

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

  DOVIDAD_HOSTDEVICE float det() const { return detail::mat4_det(dat); }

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
    float adj[16];
    const float d = detail::mat4_adjugate_det(dat, adj);
    const double wide = static_cast<double>(d);
    cumat4f r;
    if (!(wide > 1e-7 || wide < -1e-7)) {
      for (int k = 0; k < 16; ++k) r.dat[k] = finf;
      return r;
    }
    const float rd = 1.0f / d;
    for (int k = 0; k < 16; ++k) r.dat[k] = adj[k] * rd;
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

DOVIDAD_HD_INLINE cumat4f operator-(cumat4f const& m) {
  cumat4f r;
  for (int k = 0; k < 16; ++k) r.dat[k] = -m.dat[k];
  return r;
}

static_assert(std::is_trivially_copyable<cuvect4f>::value && std::is_standard_layout<cuvect4f>::value,
              "cuvect4f must cross to kernels as plain bytes");
static_assert(sizeof(cuvect4f) == 4 * sizeof(float) && offsetof(cuvect4f, x) == 0 &&
                  offsetof(cuvect4f, y) == sizeof(float) && offsetof(cuvect4f, z) == 2 * sizeof(float) &&
                  offsetof(cuvect4f, w) == 3 * sizeof(float),
              "cuvect4f holds exactly x, y, z, w");
static_assert(std::is_trivially_copyable<cumat4f>::value && std::is_standard_layout<cumat4f>::value,
              "cumat4f must cross to kernels as plain bytes");
static_assert(sizeof(cumat4f) == 16 * sizeof(float) && offsetof(cumat4f, dat) == 0, "cumat4f holds exactly dat[16]");

}  // namespace dovidad
