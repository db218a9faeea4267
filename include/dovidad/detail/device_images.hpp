// Plain-data images of the device copies of cuarray<T> and curarray<T>. The
// host builds, reads and writes a device copy's object through its image,
// which owns nothing: no exit path can hand a device address to delete[] or
// run a destructor over it. Each image must be its owning type byte for byte;
// the code that uses an image asserts that for its own T.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dovidad/korcuarray.hpp"
#include "dovidad/korcurarray.hpp"

namespace dovidad {
namespace detail {

template <typename T>
struct cuarray_image {
  int length;
  T* data;
};

template <typename T>
constexpr bool cuarray_image_matches() {
  using I = cuarray_image<T>;
  using A = cuarray<T>;
  return std::is_trivially_copyable<I>::value && std::is_standard_layout<A>::value && sizeof(I) == sizeof(A) &&
         alignof(I) == alignof(A) && offsetof(I, length) == offsetof(A, length) &&
         offsetof(I, data) == offsetof(A, data);
}

template <typename T>
struct curarray_image {
  int device;
  curarray<T>* devptr;
  int N;
  int* Narr;
  T** hostarrays;
  T** devarrays;
};

template <typename T>
constexpr bool curarray_image_matches() {
  using I = curarray_image<T>;
  using A = curarray<T>;
  return std::is_trivially_copyable<I>::value && std::is_standard_layout<A>::value && sizeof(I) == sizeof(A) &&
         alignof(I) == alignof(A) && offsetof(I, device) == offsetof(A, device) &&
         offsetof(I, devptr) == offsetof(A, devptr) && offsetof(I, N) == offsetof(A, N) &&
         offsetof(I, Narr) == offsetof(A, Narr) && offsetof(I, hostarrays) == offsetof(A, hostarrays) &&
         offsetof(I, devarrays) == offsetof(A, devarrays);
}

}  // namespace detail
}  // namespace dovidad
