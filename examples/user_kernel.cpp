// A user kernel that uses the library's value types on the device: each
// thread rotates a vector with a cumat3, then turns its length into a
// complex phase with cucomp128. The same source runs on both backends; the
// host loop below computes the same values for comparison.
#include <cmath>
#include <cstdio>
#include <vector>

#include <dovidad/dovidad.hpp>

using dovidad::cumat3;
using dovidad::cuvect3;
using dovidad::cmp::cucomp128;

struct sample {
  cuvect3 rotated;
  cucomp128 phase;
};

__host__ __device__ inline sample compute(int i, cumat3 const& r) {
  const cuvect3 v(1.0 + i, 0.5 * i, -0.25 * i);
  sample s;
  s.rotated = r * v;
  s.phase = dovidad::cmp::exp(dovidad::cmp::dtocomp(0.0, dovidad::cuvect3_norm(s.rotated)));
  return s;
}

__global__ void rotate_and_phase_kf(sample* out, int n, cumat3 r) {
  // 64-bit index: an int would wrap past INT_MAX and still pass i < n.
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += stride) {
    out[i] = compute(static_cast<int>(i), r);
  }
}

int main() {
  const int n = 1000;
  const cumat3 r = dovidad::rotmat_from_axisangle(cuvect3(0.0, 0.0, 1.0), dovidad::pi / 2);
  sample* d = nullptr;
  if (cudaMalloc(&d, sizeof(sample) * n) != cudaSuccess) {
    std::printf("cudaMalloc: %s\n", cudaGetErrorString(cudaGetLastError()));
    return 0;  // no device: nothing to compare
  }
  DOVIDAD_LAUNCH(rotate_and_phase_kf, 4, 128)(d, n, r);
  cudaDeviceSynchronize();
  const cudaError_t err = cudaGetLastError();
  if (err != cudaSuccess) {
    std::printf("rotate_and_phase_kf: %s\n", cudaGetErrorString(err));
    cudaFree(d);
    return 0;
  }
  std::vector<sample> out(n);
  cudaMemcpy(out.data(), d, sizeof(sample) * n, cudaMemcpyDeviceToHost);
  cudaFree(d);

  // Device code may fuse multiply-adds, so compare within a few ulps.
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const sample h = compute(i, r);
    worst = std::fmax(worst, dovidad::cuvect3_norm(h.rotated - out[i].rotated));
    worst = std::fmax(worst, dovidad::cmp::abs(h.phase - out[i].phase));
  }
  std::printf("sample 1: rotated (%.6f, %.6f, %.6f), phase (%.6f, %.6f)\n", out[1].rotated.x, out[1].rotated.y,
              out[1].rotated.z, out[1].phase.re, out[1].phase.im);
  std::printf("largest difference from the host loop: %.3g\n", worst);
  return worst < 1e-9 ? 0 : 1;
}
