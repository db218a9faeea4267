// Layout checks for the value types. Each must cross to kernel arguments and
// device buffers as plain bytes holding exactly its members, in order, so
// every type's header asserts one of these about itself.
#pragma once

#include <cstddef>
#include <type_traits>

namespace dovidad {
namespace detail {

// Copied as bytes, laid out as written, destroyed without effect.
template <class V>
constexpr bool is_plain_value() {
  return std::is_trivially_copyable<V>::value && std::is_standard_layout<V>::value &&
         std::is_trivially_destructible<V>::value;
}

// Members x, y (then z, then w) of type T one after another from offset 0,
// and nothing else.
template <class V, class T>
constexpr bool holds_xy() {
  return is_plain_value<V>() && sizeof(V) == 2 * sizeof(T) && offsetof(V, x) == 0 && offsetof(V, y) == sizeof(T);
}
template <class V, class T>
constexpr bool holds_xyz() {
  return is_plain_value<V>() && sizeof(V) == 3 * sizeof(T) && offsetof(V, x) == 0 && offsetof(V, y) == sizeof(T) &&
         offsetof(V, z) == 2 * sizeof(T);
}
template <class V, class T>
constexpr bool holds_xyzw() {
  return is_plain_value<V>() && sizeof(V) == 4 * sizeof(T) && offsetof(V, x) == 0 && offsetof(V, y) == sizeof(T) &&
         offsetof(V, z) == 2 * sizeof(T) && offsetof(V, w) == 3 * sizeof(T);
}

// The array dat of n elements of type T at offset 0, and nothing else.
template <class M, class T, int n>
constexpr bool holds_elements() {
  return is_plain_value<M>() && sizeof(M) == n * sizeof(T) && offsetof(M, dat) == 0;
}

// re, then im, of type T, and nothing else.
template <class C, class T>
constexpr bool holds_re_im() {
  return is_plain_value<C>() && sizeof(C) == 2 * sizeof(T) && offsetof(C, re) == 0 && offsetof(C, im) == sizeof(T);
}

}  // namespace detail
}  // namespace dovidad
