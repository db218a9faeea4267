// A histogram sized by the occupancy calculator: the block size and grid
// come from cudaOccupancyMaxPotentialBlockSize, each block counts into
// dynamic shared memory with block-scoped atomics and adds its counts to the
// global result with system-scoped ones, on managed memory given hints.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Counts values modulo 64 with a block size and grid suggested by the runtime instead of fixed in
// the test. The shared-memory size is set on the kernel first, then passed to both occupancy
// queries and to the launch, so all of them describe the same configuration. In the kernel each
// block clears, fills and merges its own table, with a barrier between the phases.
constexpr int bins = 64;

__global__ void shared_histogram(const unsigned int* values, int n, unsigned int* counts) {
  DOVIDAD_DYNAMIC_SHARED(unsigned int, local);
  // Striding by the block size covers all 64 bins whatever block size was chosen, even one below
  // 64.
  for (int b = threadIdx.x; b < bins; b += blockDim.x) local[b] = 0;
  __syncthreads();
  for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += gridDim.x * blockDim.x) {
    // Block scope is enough, since only this block's threads can reach its table.
    atomicAdd_block(&local[values[i] % bins], 1u);
  }
  __syncthreads();
  for (int b = threadIdx.x; b < bins; b += blockDim.x) {
    // Blocks merge into the same bins concurrently, so this addition needs a scope wider than the
    // block.
    if (local[b] != 0) atomicAdd_system(&counts[b], local[b]);
  }
}

TEST(CudaPrograms, OccupancySizedHistogram) {
  const int n = 200003;
  const std::size_t shared_bytes = bins * sizeof(unsigned int);
  ASSERT_EQ(cudaFuncSetAttribute(shared_histogram, cudaFuncAttributeMaxDynamicSharedMemorySize,
                                 static_cast<int>(shared_bytes)),
            cudaSuccess);
  cudaFuncAttributes attributes;
  ASSERT_EQ(cudaFuncGetAttributes(&attributes, shared_histogram), cudaSuccess);
  ASSERT_EQ(attributes.maxDynamicSharedSizeBytes, static_cast<int>(shared_bytes));

  int min_grid = 0, block = 0;
  // Returns both the block size and the smallest grid expected to reach full occupancy with it.
  ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, shared_histogram, shared_bytes), cudaSuccess);
  ASSERT_GT(block, 0);
  ASSERT_LE(block, attributes.maxThreadsPerBlock);
  ASSERT_GT(min_grid, 0);
  int resident = 0;
  ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&resident, shared_histogram, block, shared_bytes),
            cudaSuccess);
  // At least one block must fit on a multiprocessor, or the launch could not run.
  ASSERT_GE(resident, 1);

  unsigned int* values = nullptr;
  unsigned int* counts = nullptr;
  ASSERT_EQ(cudaMallocManaged(&values, n * sizeof(unsigned int)), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&counts, bins * sizeof(unsigned int)), cudaSuccess);
  std::vector<unsigned int> want(bins, 0);
  unsigned int state = 12345u;
  for (int i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat with short periods; after the shift, the bin comes
    // from bits 8 to 13 of the state.
    values[i] = state >> 8;
    ++want[values[i] % bins];
  }
  // Managed memory lets the host clear the bins directly, and it must do so before the launch.
  for (int b = 0; b < bins; ++b) counts[b] = 0;

  int device = 0;
  ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
  cudaMemLocation on_device{};
  on_device.type = cudaMemLocationTypeDevice;
  on_device.id = device;
  ASSERT_EQ(cudaMemAdvise(values, n * sizeof(unsigned int), cudaMemAdviseSetReadMostly, on_device), cudaSuccess);
  ASSERT_EQ(cudaMemPrefetchAsync(values, n * sizeof(unsigned int), on_device, 0), cudaSuccess);

  // The grid that fills the device, but no more blocks than there is work.
  const int grid = std::min(min_grid, (n + block - 1) / block);
  // With 256 threads per block, for example, the work limit on the grid would be 782 blocks.
  DOVIDAD_LAUNCH(shared_histogram, grid, block, shared_bytes)(values, n, counts);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  // The host reads counts directly below, so the kernel has to be finished.
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int b = 0; b < bins; ++b) EXPECT_EQ(counts[b], want[b]) << "bin " << b;
  ASSERT_EQ(cudaFree(values), cudaSuccess);
  ASSERT_EQ(cudaFree(counts), cudaSuccess);
}

}  // namespace
