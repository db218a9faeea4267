// The 4-D vector algorithms shared by cuvect4 (double) and cuvect4f (float),
// written once in the element type T with its own square root, so nothing is
// widened. Every expression keeps its order of evaluation, so the rounding of
// each result is fixed on the host, and on the device when built with
// DOVIDAD_STRICT_DEVICE_FP; otherwise the device compiler may fuse a product
// with the following sum.
#pragma once

#include "dovidad/config.hpp"
#include "dovidad/detail/typed_math.hpp"

namespace dovidad {
namespace detail {
namespace v4 {

// ---- vectors (V has members x, y, z, w of type T) ----

template <class T, class V>
DOVIDAD_HD_INLINE T dot(V const& a, V const& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// No scaling against overflow: a squared length that overflows gives +inf
// (a double component from about 1.3e154, a float one near 1.8e19).
template <class T, class V>
DOVIDAD_HD_INLINE T norm(V const& a) {
  return sqrt_of(dot<T>(a, a));
}

// The zero vector when the norm is zero or NaN.
template <class T, class V>
DOVIDAD_HD_INLINE V normalize(V const& a) {
  const T n = norm<T>(a);
  if (n > T(0)) return V(a.x / n, a.y / n, a.z / n, a.w / n);
  return V();
}

// The projection of a onto the direction of b, u * (a . u) with u the unit b;
// the zero vector when b has zero or NaN length.
template <class T, class V>
DOVIDAD_HD_INLINE V proj(V const& a, V const& b) {
  const V u = normalize<T>(b);
  const T d = dot<T>(a, u);
  return u * d;
}

// Exact IEEE comparison of each component: +0 equals -0, a NaN component
// equals nothing.
template <class V>
DOVIDAD_HD_INLINE bool equal(V const& a, V const& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}  // namespace v4
}  // namespace detail
}  // namespace dovidad
