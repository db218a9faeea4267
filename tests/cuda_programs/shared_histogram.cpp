// A byte histogram privatised per block in shared memory, then merged into
// the global bins with atomics.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Gives every block its own 256-bin table, so most increments stay in shared memory and global
// atomics are left for the merge. Threads clear the table, count their strided share of the bytes,
// and add the table to the global bins. A barrier after each of the first two phases keeps a bin
// from being counted before it is cleared or merged before it is complete.
__global__ void histogram_shared(const unsigned char* data, int n, unsigned int* bins) {
  __shared__ unsigned int local[256];
  for (int b = threadIdx.x; b < 256; b += blockDim.x) local[b] = 0;
  __syncthreads();
  const int stride = blockDim.x * gridDim.x;
  for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += stride) atomicAdd(&local[data[i]], 1u);
  __syncthreads();
  for (int b = threadIdx.x; b < 256; b += blockDim.x) {
    // Skipping empty bins saves a global atomic that would add nothing.
    if (local[b] != 0) atomicAdd(&bins[b], local[b]);
  }
}

TEST(CudaPrograms, SharedMemoryHistogram) {
  const int n = 1 << 20;
  std::vector<unsigned char> data(n);
  unsigned int state = 2024u;
  for (int i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    // Every fifth byte is reduced to 0..6, so a few bins dominate.
    data[i] = static_cast<unsigned char>((state >> 16) % (i % 5 == 0 ? 7 : 256));
  }
  unsigned char* d_data = nullptr;
  unsigned int* d_bins = nullptr;
  ASSERT_EQ(cudaMalloc(&d_data, n), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_bins, 256 * sizeof(unsigned int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_data, data.data(), n, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemset(d_bins, 0, 256 * sizeof(unsigned int)), cudaSuccess);
  // 64 * 192 = 12288 threads, each taking 85 or 86 bytes.
  DOVIDAD_LAUNCH(histogram_shared, 64, 192)(d_data, n, d_bins);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<unsigned int> bins(256);
  ASSERT_EQ(cudaMemcpy(bins.data(), d_bins, 256 * sizeof(unsigned int), cudaMemcpyDeviceToHost), cudaSuccess);
  std::vector<unsigned int> want(256, 0);
  for (unsigned char c : data) ++want[c];
  EXPECT_EQ(bins, want);
  ASSERT_EQ(cudaFree(d_data), cudaSuccess);
  ASSERT_EQ(cudaFree(d_bins), cudaSuccess);
}
