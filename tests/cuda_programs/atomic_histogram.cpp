// A histogram of bytes counted with atomics on global memory.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Counts how often each byte value occurs, with the threads of all blocks sharing one set of 256
// bins. Each thread starts at its global index and steps by the total thread count, so every byte
// is visited exactly once. Two threads may meet the same value at the same moment, which is why
// the increment is atomic. The test compares the result with a serial count.
__global__ void histogram_global(const unsigned char* data, int n, unsigned int* bins) {
  const int stride = blockDim.x * gridDim.x;
  for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += stride) atomicAdd(&bins[data[i]], 1u);
}

TEST(CudaPrograms, GlobalAtomicHistogram) {
  const int n = 1 << 20;
  std::vector<unsigned char> data(n);
  unsigned int state = 12345u;
  for (int i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    // Every third byte is masked to 0..15, so those bins are hit far more often and the atomics
    // contend.
    data[i] = static_cast<unsigned char>((state >> 24) & (i % 3 == 0 ? 0x0F : 0xFF));  // uneven bins
  }
  unsigned char* d_data = nullptr;
  unsigned int* d_bins = nullptr;
  ASSERT_EQ(cudaMalloc(&d_data, n), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_bins, 256 * sizeof(unsigned int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_data, data.data(), n, cudaMemcpyHostToDevice), cudaSuccess);
  // The kernel only adds, so the bins must start at zero.
  ASSERT_EQ(cudaMemset(d_bins, 0, 256 * sizeof(unsigned int)), cudaSuccess);
  DOVIDAD_LAUNCH(histogram_global, 120, 256)(d_data, n, d_bins);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<unsigned int> bins(256);
  ASSERT_EQ(cudaMemcpy(bins.data(), d_bins, 256 * sizeof(unsigned int), cudaMemcpyDeviceToHost), cudaSuccess);

  std::vector<unsigned int> want(256, 0);
  for (unsigned char c : data) ++want[c];
  EXPECT_EQ(bins, want);
  ASSERT_EQ(cudaFree(d_data), cudaSuccess);
  ASSERT_EQ(cudaFree(d_bins), cudaSuccess);
}
