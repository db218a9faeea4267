// SAXPY on managed memory: written, launched and read back without a copy.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>


// Computes y = a * x + y in place, one element per thread, on buffers that host and device reach
// through the same pointers. The host fills both arrays before the launch and reads y only after
// synchronising.
__global__ void saxpy(int n, float a, const float* x, float* y) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) y[i] = a * x[i] + y[i];
}

TEST(CudaPrograms, ManagedMemorySaxpy) {
  const int n = 100003;
  float* x = nullptr;
  float* y = nullptr;
  ASSERT_EQ(cudaMallocManaged(&x, n * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&y, n * sizeof(float)), cudaSuccess);
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<float>(i % 97);
    y[i] = 1.0f - static_cast<float>(i % 13);
  }
  const int block = 256;
  // 391 blocks make 100096 threads; the last 93 fail the bounds check and do nothing.
  DOVIDAD_LAUNCH(saxpy, (n + block - 1) / block, block)(n, 2.5f, x, y);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  // The launch is asynchronous, so the host must wait before it reads y.
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int i = 0; i < n; ++i) {
    const float want = 2.5f * static_cast<float>(i % 97) + (1.0f - static_cast<float>(i % 13));
    ASSERT_NEAR(y[i], want, 1e-4f) << i;  // a GPU may fuse the multiply-add
  }
  ASSERT_EQ(cudaFree(x), cudaSuccess);
  ASSERT_EQ(cudaFree(y), cudaSuccess);
}
