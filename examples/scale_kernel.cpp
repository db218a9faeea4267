// A grid-stride kernel launched with the library's default geometry and
// checked for errors after the launch, as the README shows it; main() scales
// a small buffer and verifies the result on the host.
#include <cstdio>
#include <vector>

// [scale]
#include <dovidad/dovidad.hpp>

__global__ void scale_kf(float* v, int n, float s) {
  // A 64-bit index: with an int, i += stride wraps to a negative index that
  // passes i < n once n is above INT_MAX - stride.
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += stride) v[i] *= s;
}

void scale(float* dbuf, int n) {
  DOVIDAD_LAUNCH(scale_kf, dovidad::davud_defnblocks, dovidad::davud_defnthreads)(dbuf, n, 2.0f);
  cudaDeviceSynchronize();
  cudaError_t err = cudaGetLastError();
  if (err != cudaSuccess) std::printf("scale: %s\n", cudaGetErrorString(err));
}
// [scale]

int main() {
  const int n = 1000;
  std::vector<float> values(n, 1.5f);
  float* dbuf = nullptr;
  if (cudaMalloc(&dbuf, sizeof(float) * n) != cudaSuccess) {
    std::printf("cudaMalloc: %s\n", cudaGetErrorString(cudaGetLastError()));
    return 0;  // no device: nothing to scale
  }
  cudaMemcpy(dbuf, values.data(), sizeof(float) * n, cudaMemcpyHostToDevice);
  scale(dbuf, n);
  cudaMemcpy(values.data(), dbuf, sizeof(float) * n, cudaMemcpyDeviceToHost);
  cudaFree(dbuf);
  for (int i = 0; i < n; ++i) {
    if (values[i] != 3.0f) {
      std::printf("scale: element %d is %g, not 3\n", i, values[i]);
      return 1;
    }
  }
  std::printf("scale: %d elements doubled\n", n);
  return 0;
}
