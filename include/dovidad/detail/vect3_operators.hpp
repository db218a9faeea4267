// The member operators that the double 3-D family (cuvect3, cumat3) and the
// float one (cuvect3f, cumat3f) share word for word, written once as empty
// CRTP bases. The named structs derive from them and keep their data members,
// constructors and whatever differs between the precisions in their own
// headers; an empty base leaves them standard-layout and trivially copyable,
// with exactly their own members (each header checks that).
#pragma once

#include "dovidad/config.hpp"
#include "dovidad/detail/vect3_algorithms.hpp"

namespace dovidad {
namespace detail {

// V has members x, y, z of type T and a constructor V(T, T, T).
template <class V, class T>
struct vect3_operators {
  // 1 gives y, 2 gives z, every other index gives x.
  DOVIDAD_HOSTDEVICE T& operator[](int const& i) {
    V& v = self();
    return i == 1 ? v.y : (i == 2 ? v.z : v.x);
  }
  DOVIDAD_HOSTDEVICE T const& operator[](int const& i) const {
    V const& v = self();
    return i == 1 ? v.y : (i == 2 ? v.z : v.x);
  }

  DOVIDAD_HOSTDEVICE V operator+(V const& b) const {
    V const& a = self();
    return V(a.x + b.x, a.y + b.y, a.z + b.z);
  }
  DOVIDAD_HOSTDEVICE V operator-(V const& b) const {
    V const& a = self();
    return V(a.x - b.x, a.y - b.y, a.z - b.z);
  }
  DOVIDAD_HOSTDEVICE V operator*(T const& s) const {
    V const& a = self();
    return V(a.x * s, a.y * s, a.z * s);
  }
  DOVIDAD_HOSTDEVICE V operator/(T const& s) const {
    V const& a = self();
    return V(a.x / s, a.y / s, a.z / s);
  }

  // Exact IEEE comparison of each component: +0 equals -0, a NaN component
  // equals nothing.
  DOVIDAD_HOSTDEVICE bool operator==(V const& b) const {
    V const& a = self();
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  DOVIDAD_HOSTDEVICE bool operator!=(V const& b) const { return !(*this == b); }

  DOVIDAD_HOSTDEVICE V& operator+=(V const& b) {
    V& a = self();
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
    return a;
  }
  DOVIDAD_HOSTDEVICE V& operator-=(V const& b) {
    V& a = self();
    a.x -= b.x;
    a.y -= b.y;
    a.z -= b.z;
    return a;
  }
  // The scalar is read once, so v *= v.x scales every component by the old x.
  DOVIDAD_HOSTDEVICE V& operator*=(T const& s) {
    const T f = s;
    V& a = self();
    a.x *= f;
    a.y *= f;
    a.z *= f;
    return a;
  }
  DOVIDAD_HOSTDEVICE V& operator/=(T const& s) {
    const T d = s;
    V& a = self();
    a.x /= d;
    a.y /= d;
    a.z /= d;
    return a;
  }

 private:
  DOVIDAD_HOSTDEVICE V& self() { return static_cast<V&>(*this); }
  DOVIDAD_HOSTDEVICE V const& self() const { return static_cast<V const&>(*this); }
};

// M has the member T dat[9] (column-major, row i, column j at dat[i + 3 * j])
// and V is its column vector.
template <class M, class V, class T>
struct mat3_operators {
  // Storage index 0..8; any other index gives dat[0].
  DOVIDAD_HOSTDEVICE T& operator[](int const& k) { return elements()[v3::index_in(k, 9) ? k : 0]; }
  DOVIDAD_HOSTDEVICE T const& operator[](int const& k) const { return elements()[v3::index_in(k, 9) ? k : 0]; }
  // Row i, column j; if either is outside 0..2, dat[0].
  DOVIDAD_HOSTDEVICE T& at(int const& i, int const& j) { return elements()[element_index(i, j)]; }
  DOVIDAD_HOSTDEVICE T const& at(int const& i, int const& j) const { return elements()[element_index(i, j)]; }
  DOVIDAD_HOSTDEVICE T& operator()(int const& i, int const& j) { return at(i, j); }
  DOVIDAD_HOSTDEVICE T const& operator()(int const& i, int const& j) const { return at(i, j); }

  DOVIDAD_HOSTDEVICE T* data() { return elements(); }
  DOVIDAD_HOSTDEVICE T const* data() const { return elements(); }

  DOVIDAD_HOSTDEVICE M operator+(M const& b) const {
    M r;
    for (int k = 0; k < 9; ++k) r.dat[k] = elements()[k] + b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE M operator-(M const& b) const {
    M r;
    for (int k = 0; k < 9; ++k) r.dat[k] = elements()[k] - b.dat[k];
    return r;
  }
  DOVIDAD_HOSTDEVICE M operator*(T const& s) const {
    M r;
    for (int k = 0; k < 9; ++k) r.dat[k] = elements()[k] * s;
    return r;
  }
  DOVIDAD_HOSTDEVICE M operator/(T const& s) const {
    M r;
    for (int k = 0; k < 9; ++k) r.dat[k] = elements()[k] / s;
    return r;
  }
  // This matrix times v as a column.
  DOVIDAD_HOSTDEVICE V operator*(V const& v) const { return v3::times_column(elements(), v); }
  // this * b.
  DOVIDAD_HOSTDEVICE M operator*(M const& b) const {
    M r;
    v3::product(elements(), b.dat, r.dat);
    return r;
  }

  // Rule of Sarrus, no pivoting.
  DOVIDAD_HOSTDEVICE T det() const { return v3::det(elements()); }
  DOVIDAD_HOSTDEVICE M transpose() const {
    M r;
    v3::transpose(elements(), r.dat);
    return r;
  }

  DOVIDAD_HOSTDEVICE M& operator+=(M const& b) {
    for (int k = 0; k < 9; ++k) elements()[k] += b.dat[k];
    return self();
  }
  DOVIDAD_HOSTDEVICE M& operator-=(M const& b) {
    for (int k = 0; k < 9; ++k) elements()[k] -= b.dat[k];
    return self();
  }
  // The scalar is read once, so m /= m[0] divides every element by the old m[0].
  DOVIDAD_HOSTDEVICE M& operator*=(T const& s) {
    const T f = s;
    for (int k = 0; k < 9; ++k) elements()[k] *= f;
    return self();
  }
  DOVIDAD_HOSTDEVICE M& operator/=(T const& s) {
    const T d = s;
    for (int k = 0; k < 9; ++k) elements()[k] /= d;
    return self();
  }
  // this = this * b, from the values both had before the call (a *= a squares a).
  DOVIDAD_HOSTDEVICE M& operator*=(M const& b) {
    v3::product(elements(), b.dat, elements());
    return self();
  }

 private:
  DOVIDAD_HOSTDEVICE static int element_index(int i, int j) {
    return v3::index_in(i, 3) && v3::index_in(j, 3) ? i + 3 * j : 0;
  }
  DOVIDAD_HOSTDEVICE M& self() { return static_cast<M&>(*this); }
  DOVIDAD_HOSTDEVICE M const& self() const { return static_cast<M const&>(*this); }
  DOVIDAD_HOSTDEVICE T* elements() { return self().dat; }
  DOVIDAD_HOSTDEVICE T const* elements() const { return self().dat; }
};

// Every element negated: the unary minus of both 3x3 matrix types.
template <class M>
DOVIDAD_HD_INLINE M mat3_negated(M const& m) {
  M r;
  for (int k = 0; k < 9; ++k) r.dat[k] = -m.dat[k];
  return r;
}

}  // namespace detail
}  // namespace dovidad
