// A 1-D box filter: each block stages its run of the signal and a halo on
// either side in shared memory, clamping indices at the ends with CUDA's
// global min and max on an unsigned thread index and an int length, as
// kernels commonly do.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

constexpr int radius = 3;
constexpr int block_threads = 128;

__global__ void box_filter(const int* in, int* out, int n) {
  __shared__ int staged[block_threads + 2 * radius];
  const unsigned first = blockIdx.x * blockDim.x;
  // The block's run and its halo, each element read once; beyond the ends
  // the edge elements repeat.
  for (unsigned k = threadIdx.x; k < blockDim.x + 2 * radius; k += blockDim.x) {
    const int source = static_cast<int>(first + k) - radius;
    staged[k] = in[min(static_cast<unsigned>(max(source, 0)), n - 1)];
  }
  __syncthreads();
  const unsigned i = first + threadIdx.x;
  if (i >= static_cast<unsigned>(n)) return;
  int sum = 0;
  for (int d = 0; d <= 2 * radius; ++d) sum += staged[threadIdx.x + d];
  out[i] = sum;
}

TEST(CudaPrograms, BoxFilterWithClampedHalo) {
  const int n = 1000;  // the last block is partly empty
  std::vector<int> in(n), out(n, 0);
  for (int i = 0; i < n; ++i) in[i] = (i * 7919) % 1009 - 500;
  int *d_in = nullptr, *d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, n * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, n * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), n * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(box_filter, (n + block_threads - 1) / block_threads, block_threads)(d_in, d_out, n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, n * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int i = 0; i < n; ++i) {
    int want = 0;
    for (int j = i - radius; j <= i + radius; ++j) want += in[j < 0 ? 0 : (j >= n ? n - 1 : j)];
    ASSERT_EQ(out[i], want) << i;
  }
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_out), cudaSuccess);
}
