// Host transfers of cuarray<T> and its self-check.
#include "dovidad/korcuarray.hpp"
#include "dovidad/detail/device_images.hpp"

#include <cstdio>
#include <cstring>
#include <new>

namespace dovidad {

template <typename T>
cuarray<T>::cuarray(const cuarray& other) : length(0), data(nullptr) {
  if (other.data != nullptr && other.length > 0) {
    T* copy = new (std::nothrow) T[static_cast<std::size_t>(other.length)];
    if (copy != nullptr) {
      std::memcpy(copy, other.data, sizeof(T) * static_cast<std::size_t>(other.length));
      data = copy;
      length = other.length;
    }
  }
}

template <typename T>
cuarray<T>& cuarray<T>::operator=(const cuarray& other) {
  if (this == &other) return *this;
  if (other.data == nullptr || other.length <= 0) {
    release();
    return *this;
  }
  T* copy = new (std::nothrow) T[static_cast<std::size_t>(other.length)];
  if (copy == nullptr) return *this;  // keep the old contents rather than lose them
  std::memcpy(copy, other.data, sizeof(T) * static_cast<std::size_t>(other.length));
  release();
  data = copy;
  length = other.length;
  return *this;
}

template <typename T>
void cuarray<T>::resize(int n) {
  if (n <= 0) {
    release();
    return;
  }
  T* grown = new (std::nothrow) T[static_cast<std::size_t>(n)];
  if (grown == nullptr) return;
  if (data != nullptr) {
    const int keep = length < n ? length : n;
    for (int i = 0; i < keep; ++i) grown[i] = data[i];
    for (int i = keep; i < n; ++i) grown[i] = T(0);
    delete[] data;
  } else {
    for (int i = 0; i < n; ++i) grown[i] = T(0);
  }
  data = grown;
  length = n;
}

template <typename T>
int cuarray<T>::_device_send_overwrite(cuarray<T>** dptr) {
  static_assert(detail::cuarray_image_matches<T>(), "cuarray_image must have the size and member offsets of cuarray");
  if (dptr == nullptr) return -1;
  if (*dptr != nullptr) {
    device_free(dptr);
    if (*dptr != nullptr) return -1;  // the old copy could not be read: kept as it was
  }

  detail::cuarray_image<T> image{0, nullptr};  // the device object's bytes
  if (length >= 0 && data != nullptr) {
    if (cudaMalloc(reinterpret_cast<void**>(dptr), sizeof(cuarray<T>)) != cudaSuccess) {
      *dptr = nullptr;
      return -1;
    }
    image.length = length;
    if (cudaMalloc(reinterpret_cast<void**>(&image.data), sizeof(T) * static_cast<std::size_t>(length)) !=
        cudaSuccess) {
      cudaFree(*dptr);
      *dptr = nullptr;
      return -2;
    }
    // The object must hold the buffer's address, or a later device_free would
    // release whatever the uninitialised object happens to contain.
    if (cudaMemcpy(*dptr, &image, sizeof(cuarray<T>), cudaMemcpyHostToDevice) != cudaSuccess) {
      cudaFree(image.data);
      cudaFree(*dptr);
      *dptr = nullptr;
      return -3;
    }
    // From here the device buffer belongs to *dptr.
    const cudaError_t copied =
        cudaMemcpy(image.data, data, sizeof(T) * static_cast<std::size_t>(length), cudaMemcpyHostToDevice);
    if (copied != cudaSuccess) return -3;
  } else {
    if (cudaMalloc(reinterpret_cast<void**>(dptr), sizeof(cuarray<T>)) != cudaSuccess) {
      *dptr = nullptr;
      return -4;
    }
    if (cudaMemcpy(*dptr, &image, sizeof(cuarray<T>), cudaMemcpyHostToDevice) != cudaSuccess) {
      cudaFree(*dptr);
      *dptr = nullptr;
      return -4;
    }
  }
  return 1;
}

template <typename T>
int cuarray<T>::device_send(cuarray<T>** dptr) {
  if (dptr == nullptr) return -1;
  if (*dptr == nullptr) return _device_send_overwrite(dptr);

  detail::cuarray_image<T> image;
  if (cudaMemcpy(&image, *dptr, sizeof(cuarray<T>), cudaMemcpyDeviceToHost) != cudaSuccess) {
    return -1;  // the device copy is left as it was
  }
  if (image.length != length) return _device_send_overwrite(dptr);
  if (length == 0) return 1;
  const cudaError_t copied =
      cudaMemcpy(image.data, data, sizeof(T) * static_cast<std::size_t>(length), cudaMemcpyHostToDevice);
  return copied == cudaSuccess ? 1 : -1;
}

template <typename T>
void cuarray<T>::device_free(cuarray<T>** dptr) {
  if (dptr == nullptr || *dptr == nullptr) return;
  detail::cuarray_image<T> image;
  // Only the device object knows where its buffer is: a copy that cannot be
  // read is kept whole for a later device_free rather than lose the buffer.
  if (cudaMemcpy(&image, *dptr, sizeof(cuarray<T>), cudaMemcpyDeviceToHost) != cudaSuccess) return;
  if (image.data != nullptr) cudaFree(image.data);
  cudaFree(*dptr);
  *dptr = nullptr;
}

template class cuarray<float>;
template class cuarray<double>;
template class cuarray<int>;

DOVIDAD_KERNEL void test_cuarray_sum_kf(cuarray<float>* dq, float* dsum) {
  *dsum = 0.0f;
  for (int i = 0; i < dq->length; ++i) *dsum = *dsum + dq->data[i];
}

float test_cuarray_sum(cuarray<float>* q) {
  if (q == nullptr) return 0.0f;
  float* dsum = nullptr;
  cuarray<float>* dq = nullptr;
  float sum = 0.0f;
  cudaMalloc(reinterpret_cast<void**>(&dsum), sizeof(float));
  const int res = q->device_send(&dq);
  std::printf("error: res=%d\n", res);
  // Without a device object or a result slot the kernel could only fault;
  // the status line above already tells why, so it is not launched.
  const bool launched = dq != nullptr && dsum != nullptr;
  if (launched) DOVIDAD_LAUNCH(test_cuarray_sum_kf, 1, 1)(dq, dsum);
  cudaDeviceSynchronize();
  const cudaError_t err = cudaGetLastError();
  if (err != cudaSuccess) print_runtime_error("test_cuarray_sum Error: %s\n", cudaGetErrorString(err));
  if (launched) cudaMemcpy(&sum, dsum, sizeof(float), cudaMemcpyDeviceToHost);
  q->device_free(&dq);
  if (dq != nullptr) q->device_free(&dq);  // kept because it could not be read: one more try
  cudaFree(dsum);
  return sum;
}

void test_cuarray() {
  cuarray<float> q1;
  q1.resize(100);
  // A failed resize leaves the array empty: fill only what is there.
  for (int i = 0; i < q1.length; ++i) q1.data[i] = static_cast<float>(i);
  std::printf("q1.length=%d\n", q1.length);
  std::printf("sum of array: %1.6g\n", test_cuarray_sum(&q1));
}

}  // namespace dovidad
