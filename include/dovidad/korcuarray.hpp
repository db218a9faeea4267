// cuarray<T>: a one-dimensional host array that can keep a copy of itself in
// device memory for kernels to read. Instantiated for float, double and int.
#pragma once

#include <cstdlib>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/runtime.hpp"

namespace dovidad {

// A host array of length elements of T (float, double or int) with an
// optional device copy that kernels read (see device_send).
template <typename T>
class cuarray {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int>,
                "dovidad::cuarray<T> is provided for float, double and int");

 public:
  int length;  // number of elements, >= 0
  T* data;     // length elements, or null when empty

  // An empty array.
  DOVIDAD_HOSTDEVICE cuarray() : length(0), data(nullptr) {}

  // Host arrays copy deeply: each object owns its own buffer.
  cuarray(const cuarray& other);
  // Deep copy of other's elements; if the new buffer cannot be allocated, this array keeps its contents.
  cuarray& operator=(const cuarray& other);
  // Takes over other's buffer; other is left empty.
  DOVIDAD_HOSTDEVICE cuarray(cuarray&& other) noexcept : length(other.length), data(other.data) {
    other.length = 0;
    other.data = nullptr;
  }
  // Releases this array's buffer and takes over other's; other is left empty.
  DOVIDAD_HOSTDEVICE cuarray& operator=(cuarray&& other) noexcept {
    if (this != &other) {
      release();
      length = other.length;
      data = other.data;
      other.length = 0;
      other.data = nullptr;
    }
    return *this;
  }

  // Host: releases the buffer with array delete. Device code: the buffer came
  // from the device heap (malloc in a kernel) and goes back there.
  DOVIDAD_HOSTDEVICE ~cuarray() { release(); }

  // Resizes to n elements, keeping the first min(length, n) and zero-filling
  // the rest. n <= 0 leaves an empty array; if the host allocation fails the
  // array is left as it was.
  void resize(int n);

  // Rebuilds the device copy from scratch into *dptr. Status: 1 success,
  // -1 device object allocation failed (or an existing copy could not be read
  // to release it; it is then kept as it was), -2 device buffer allocation failed
  // (the object is released and *dptr is null), -3 a copy to the device
  // failed, -4 allocation of the object for an empty array failed.
  int _device_send_overwrite(cuarray<T>** dptr);

  // Brings the device copy in *dptr up to date, reallocating only when the
  // length changed. 1 on success, negative on failure.
  int device_send(cuarray<T>** dptr);

  // Releases the device copy and its buffer and sets *dptr to null. The
  // buffer's address is held only by the device object: if that cannot be
  // read, nothing is released and *dptr is kept for a later device_free.
  void device_free(cuarray<T>** dptr);

 private:
#if defined(__GNUC__) && !defined(__clang__) && !defined(DOVIDAD_NVCC)
// Which of the two releases runs is decided at run time (host code or an
// emulated kernel), so the compiler sees both after an in-kernel malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
  DOVIDAD_HOSTDEVICE void release() {
    if (data != nullptr) {
#if defined(DOVIDAD_DEVICE_PASS)
      free(data);
#else
      if (detail::in_device_code()) {
        std::free(data);
      } else {
        delete[] data;
      }
#endif
    }
    data = nullptr;
    length = 0;
  }
#if defined(__GNUC__) && !defined(__clang__) && !defined(DOVIDAD_NVCC)
#pragma GCC diagnostic pop
#endif
};

extern template class cuarray<float>;
extern template class cuarray<double>;
extern template class cuarray<int>;

// Sums the array on the device with one GPU thread, in index order.
DOVIDAD_KERNEL void test_cuarray_sum_kf(cuarray<float>* dq, float* dsum);
// Sends q to the device, sums it there with test_cuarray_sum_kf and returns the sum (0 if q is null or nothing could be launched).
float test_cuarray_sum(cuarray<float>* q);
// Host-only self-check: prints the length and device sum of the array 0, 1, ..., 99.
void test_cuarray();

}  // namespace dovidad
