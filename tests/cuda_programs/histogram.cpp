// Byte histograms counted with atomics: straight into the global bins, and
// privatised per block in shared memory, then merged into the global bins.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Builds 256-bin byte histograms in two ways and puts both through one host-side check. One kernel
// sends every increment to global memory; the other counts in a per-block table and touches the
// global bins only once per non-empty local bin. Both add to whatever the bins hold, so the helper
// clears them before each launch.
__global__ void histogram_global(const unsigned char* data, int n, unsigned int* bins) {
  const int stride = blockDim.x * gridDim.x;
  for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += stride) atomicAdd(&bins[data[i]], 1u);
}

__global__ void histogram_shared(const unsigned char* data, int n, unsigned int* bins) {
  __shared__ unsigned int local[256];
  // The block's threads share the clearing: with 192 threads, threads 0..63 clear two bins each
  // and the others one.
  for (int b = threadIdx.x; b < 256; b += blockDim.x) local[b] = 0;
  // No thread may count before every bin is cleared, or a late zero would wipe out an increment.
  __syncthreads();
  const int stride = blockDim.x * gridDim.x;
  for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += stride) atomicAdd(&local[data[i]], 1u);
  // The merge reads bins that any thread of the block may have raised, so all counting has to end
  // first.
  __syncthreads();
  for (int b = threadIdx.x; b < 256; b += blockDim.x) {
    // Each local bin has one merging thread, but other blocks add to the same global bin, hence
    // the atomic.
    if (local[b] != 0) atomicAdd(&bins[b], local[b]);
  }
}

namespace {

// Runs `kernel` over `data` on the device and compares its bins with a serial
// count on the host.
void expect_histogram_on_device(void (*kernel)(const unsigned char*, int, unsigned int*), int blocks, int threads,
                                const std::vector<unsigned char>& data) {
  const int n = static_cast<int>(data.size());
  unsigned char* d_data = nullptr;
  unsigned int* d_bins = nullptr;
  // A failing ASSERT returns from this helper only, not from the test that called it.
  ASSERT_EQ(cudaMalloc(&d_data, n), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_bins, 256 * sizeof(unsigned int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_data, data.data(), n, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemset(d_bins, 0, 256 * sizeof(unsigned int)), cudaSuccess);
  DOVIDAD_LAUNCH(kernel, blocks, threads)(d_data, n, d_bins);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<unsigned int> bins(256);
  ASSERT_EQ(cudaMemcpy(bins.data(), d_bins, 256 * sizeof(unsigned int), cudaMemcpyDeviceToHost), cudaSuccess);
  std::vector<unsigned int> want(256, 0);
  for (unsigned char c : data) ++want[c];
  EXPECT_EQ(bins, want);
  ASSERT_EQ(cudaFree(d_data), cudaSuccess);
  ASSERT_EQ(cudaFree(d_bins), cudaSuccess);
}

}  // namespace

TEST(CudaPrograms, GlobalAtomicHistogram) {
  std::vector<unsigned char> data(1 << 20);
  unsigned int state = 12345u;
  for (std::size_t i = 0; i < data.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    data[i] = static_cast<unsigned char>((state >> 24) & (i % 3 == 0 ? 0x0F : 0xFF));  // uneven bins
  }
  // 120 * 256 = 30720 threads, so each one handles 34 or 35 of the 1048576 bytes.
  expect_histogram_on_device(histogram_global, 120, 256, data);
}

TEST(CudaPrograms, SharedMemoryHistogram) {
  std::vector<unsigned char> data(1 << 20);
  unsigned int state = 2024u;
  for (std::size_t i = 0; i < data.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // Every fifth byte falls in 0..6, which loads those seven bins more heavily than the rest.
    data[i] = static_cast<unsigned char>((state >> 16) % (i % 5 == 0 ? 7 : 256));
  }
  // 192 does not divide 256, so this launch exercises the uneven split of the clearing and merging
  // loops.
  expect_histogram_on_device(histogram_shared, 64, 192, data);
}
