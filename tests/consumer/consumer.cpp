// A client unit with a kernel: compiled by nvcc on the cuda backend.
#include <dovidad/dovidad.hpp>

#include <cstdio>

int host_only_check();

__global__ void square_kf(float* v, int n) {
  // 64-bit index: an int would wrap past INT_MAX and still pass i < n.
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += stride) {
    v[i] = v[i] * v[i];
  }
}

int main() {
  dovidad::cuarray<float> a;
  a.resize(4);
  for (int i = 0; i < 4; ++i) a.data[i] = static_cast<float>(i + 1);
  float* d = nullptr;
  cudaMalloc(&d, 4 * sizeof(float));
  cudaMemcpy(d, a.data, 4 * sizeof(float), cudaMemcpyHostToDevice);
  DOVIDAD_LAUNCH(square_kf, 2, 2)(d, 4);
  cudaDeviceSynchronize();
  dovidad::cuda_errortrap("consumer square_kf");
  cudaMemcpy(a.data, d, 4 * sizeof(float), cudaMemcpyDeviceToHost);
  cudaFree(d);
  std::printf("squares: %g %g %g %g\n", a.data[0], a.data[1], a.data[2], a.data[3]);
  return host_only_check();
}
