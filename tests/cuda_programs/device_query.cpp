// Sizing a grid-stride launch from the device's properties.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Squares an array with a launch whose block and grid sizes are computed from the queried device
// properties. The grid need not cover the array, because each thread keeps stepping by the total
// thread count until it passes n.
__global__ void square_all(const double* in, double* out, long long n) {
  // The cast comes before the multiplication, so the product is formed in 64 bits.
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  for (long long i = blockIdx.x * static_cast<long long>(blockDim.x) + threadIdx.x; i < n; i += stride) {
    out[i] = in[i] * in[i];
  }
}

TEST(CudaPrograms, LaunchSizedFromDeviceProperties) {
  int device = -1;
  ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, device), cudaSuccess);
  int sms = 0, warp = 0;
  // The same two figures are read through the attribute query and must agree with the property
  // structure.
  ASSERT_EQ(cudaDeviceGetAttribute(&sms, cudaDevAttrMultiProcessorCount, device), cudaSuccess);
  ASSERT_EQ(cudaDeviceGetAttribute(&warp, cudaDevAttrWarpSize, device), cudaSuccess);
  EXPECT_EQ(sms, prop.multiProcessorCount);
  EXPECT_EQ(warp, prop.warpSize);
  EXPECT_EQ(prop.sharedMemPerBlock, 48u * 1024u);
  EXPECT_GE(prop.maxThreadsPerBlock, 256);

  const long long n = 123457;
  // A quarter of the largest block, rounded down to whole warps: 1024 threads and a warp of 32
  // give 256.
  const int block = prop.maxThreadsPerBlock / 4 / warp * warp;
  const int grid = 2 * prop.multiProcessorCount;
  std::vector<double> in(n), out(n);
  for (long long i = 0; i < n; ++i) in[i] = 0.001 * static_cast<double>(i);
  double* d_in = nullptr;
  double* d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, n * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, n * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), n * sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(square_all, grid, block)(d_in, d_out, n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, n * sizeof(double), cudaMemcpyDeviceToHost), cudaSuccess);
  // Exact comparison works because a single IEEE multiplication rounds the same way on both sides.
  for (long long i = 0; i < n; ++i) ASSERT_EQ(out[i], in[i] * in[i]) << i;
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_out), cudaSuccess);
}
