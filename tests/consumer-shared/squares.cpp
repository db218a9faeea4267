// A client library unit with a kernel: compiled by nvcc on the cuda backend.
#include "squares.hpp"

#include <dovidad/dovidad.hpp>

namespace {

__global__ void square_kf(float* v, int n) {
  // Stepping by the total thread count gives each element to one thread: with 8 threads and n =
  // 10, thread 1 squares v[1] and v[9].
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n;
       i += static_cast<int>(blockDim.x * gridDim.x)) {
    v[i] = v[i] * v[i];
  }
}

}  // namespace

float squares_sum(float* v, int n) {
  float* d = nullptr;
  if (cudaMalloc(&d, sizeof(float) * static_cast<std::size_t>(n)) != cudaSuccess) return -1.0f;
  cudaMemcpy(d, v, sizeof(float) * static_cast<std::size_t>(n), cudaMemcpyHostToDevice);
  DOVIDAD_LAUNCH(square_kf, 2, 4)(d, n);
  // Launches are asynchronous; waiting here lets the next check see errors raised while the kernel
  // ran.
  cudaDeviceSynchronize();
  const bool launched = dovidad::cuda_errortrap("squares_sum") == 0;
  const float sum = dovidad::dbuff_sum(d, n);
  const bool summed = !dovidad::last_error();
  cudaMemcpy(v, d, sizeof(float) * static_cast<std::size_t>(n), cudaMemcpyDeviceToHost);
  cudaFree(d);
  // No sum of squares is negative, so -1 stays distinct from results.
  return launched && summed ? sum : -1.0f;
}
