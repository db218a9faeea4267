// Warp-level reduction and inclusive scan with shuffles.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Combines values across the 32 lanes of a warp in five shuffle steps, once as a sum and once as
// running totals. The kernel applies both to the same input and keeps every lane's total but just
// one sum per warp. The shuffle masks name all lanes, so every lane of the warp must make each
// call.
__device__ int warp_sum(int v) {
  // Lanes whose partner would lie past the end get their own value back, so only lane 0 ends with
  // the true sum.
  for (int offset = warpSize / 2; offset > 0; offset /= 2) v += __shfl_down_sync(0xFFFFFFFFu, v, offset);
  return v;
}

__device__ int warp_inclusive_scan(int v) {
  const int lane = threadIdx.x % warpSize;
  // Each step doubles the span covered: 1, 2, 3, 4 becomes 1, 3, 5, 7 and then 1, 3, 6, 10.
  for (int offset = 1; offset < warpSize; offset *= 2) {
    const int other = __shfl_up_sync(0xFFFFFFFFu, v, offset);
    // Lanes below offset have no partner and must not add what the shuffle returned.
    if (lane >= offset) v += other;
  }
  return v;
}

__global__ void warp_kernels(const int* in, int* scan, int* warp_sums) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  // There is no bounds check, so n must equal blocks * threads.
  const int v = in[i];
  scan[i] = warp_inclusive_scan(v);
  const int s = warp_sum(v);
  if (threadIdx.x % warpSize == 0) warp_sums[i / warpSize] = s;
}

TEST(CudaPrograms, WarpShuffleReductionAndScan) {
  const int blocks = 40, threads = 128, n = blocks * threads;
  std::vector<int> in(n);
  for (int i = 0; i < n; ++i) in[i] = (i * 37) % 101 - 50;
  int *d_in = nullptr, *d_scan = nullptr, *d_sums = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, n * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_scan, n * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_sums, n / 32 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), n * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(warp_kernels, blocks, threads)(d_in, d_scan, d_sums);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<int> scan(n), sums(n / 32);
  ASSERT_EQ(cudaMemcpy(scan.data(), d_scan, n * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(sums.data(), d_sums, n / 32 * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int w = 0; w < n / 32; ++w) {
    int running = 0;
    for (int l = 0; l < 32; ++l) {
      running += in[w * 32 + l];
      ASSERT_EQ(scan[w * 32 + l], running) << "warp " << w << " lane " << l;
    }
    ASSERT_EQ(sums[w], running) << "warp " << w;
  }
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_scan), cudaSuccess);
  ASSERT_EQ(cudaFree(d_sums), cudaSuccess);
}
