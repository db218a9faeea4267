// The classic tree reduction in shared memory: each block sums its slice,
// thread 0 adds the block's sum to the total. The shared array is sized by
// the launch (dynamic shared memory).
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Sums an int array by folding each block's 256 values pairwise in shared memory, then adding the
// block sums into one 64-bit total with an atomic. Values flow from global memory to the shared
// array, to its slot 0, to the total. The halving needs a power-of-two block size.
constexpr int block_size = 256;

__global__ void block_sum(const int* in, int n, unsigned long long* total) {
  DOVIDAD_DYNAMIC_SHARED(int, partial);
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  // Threads past the end store 0, so the tree always has a full set of leaves: 391 blocks give
  // 100096 threads for 100003 values.
  partial[threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  for (unsigned int width = blockDim.x / 2; width > 0; width /= 2) {
    // Writers touch slots below width and read slots from width up, so no slot is both read and
    // written between two barriers.
    if (threadIdx.x < width) partial[threadIdx.x] += partial[threadIdx.x + width];
    __syncthreads();
  }
  // A block sum is at most 256 * 999 = 255744, well within int.
  if (threadIdx.x == 0) atomicAdd(total, static_cast<unsigned long long>(partial[0]));
}

TEST(CudaPrograms, SharedMemoryBlockReduction) {
  const int n = 100003;
  std::vector<int> data(n);
  unsigned long long want = 0;
  for (int i = 0; i < n; ++i) {
    data[i] = static_cast<int>((i * 7919LL) % 1000);
    want += static_cast<unsigned long long>(data[i]);
  }
  int* d_in = nullptr;
  unsigned long long* d_total = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, n * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_total, sizeof(unsigned long long)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, data.data(), n * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemset(d_total, 0, sizeof(unsigned long long)), cudaSuccess);
  DOVIDAD_LAUNCH(block_sum, (n + block_size - 1) / block_size, block_size, block_size * sizeof(int))(d_in, n, d_total);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  unsigned long long total = 0;
  ASSERT_EQ(cudaMemcpy(&total, d_total, sizeof total, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(total, want);
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_total), cudaSuccess);
}
