// A reduction over the first half of a warp: only the lanes named by the
// shuffles' mask take them, and the whole block meets at a barrier after.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

__global__ void half_warp_sum(const int* in, int* out) {
  __shared__ int total;
  int v = in[threadIdx.x];
  if (threadIdx.x < 16) {
    for (int offset = 8; offset > 0; offset >>= 1) v += __shfl_down_sync(0x0000ffffu, v, offset, 16);
    if (threadIdx.x == 0) total = v;
  }
  __syncthreads();
  out[threadIdx.x] = total;
}

TEST(CudaPrograms, HalfWarpShuffleBeforeABlockBarrier) {
  std::vector<int> in(32), out(32, -1);
  for (int i = 0; i < 32; ++i) in[i] = i + 1;
  int *d_in = nullptr, *d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, 32 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, 32 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), 32 * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(half_warp_sum, 1, 32)(d_in, d_out);
  const cudaError_t launched = cudaDeviceSynchronize();
  if (launched != cudaSuccess) cudaDeviceReset();  // a failed launch fails the device for the tests after this one
  ASSERT_EQ(launched, cudaSuccess);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, 32 * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], 136) << i;  // 1 + 2 + ... + 16
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_out), cudaSuccess);
}
