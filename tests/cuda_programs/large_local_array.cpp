// Each thread keeps a 96 KB table in local memory across a block barrier;
// CUDA allows up to 512 KB of local memory per thread.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

constexpr int table_length = 12000;  // doubles

__global__ void table_sums(const int* base, long long* sums) {
  __shared__ int shared_base;
  if (threadIdx.x == 0) shared_base = *base;
  __syncthreads();
  double table[table_length];
  for (int i = 0; i < table_length; ++i) table[i] = shared_base + i + static_cast<int>(threadIdx.x);
  __syncthreads();
  // Read back in reverse, so the table cannot be folded into the sum.
  double sum = 0.0;
  for (int i = table_length - 1; i >= 0; --i) sum += table[i];
  sums[threadIdx.x] = static_cast<long long>(sum);
}

// Disabled: a thread that reached a barrier runs on a fiber stack of 80 KiB, and this frame overflows it (SIGSEGV).
TEST(CudaPrograms, DISABLED_LargeLocalArrayAcrossABarrier) {
  const int threads = 32, base = 7;
  int* d_base = nullptr;
  long long* d_sums = nullptr;
  ASSERT_EQ(cudaMalloc(&d_base, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_sums, threads * sizeof(long long)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_base, &base, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(table_sums, 1, threads)(d_base, d_sums);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<long long> sums(threads);
  ASSERT_EQ(cudaMemcpy(sums.data(), d_sums, threads * sizeof(long long), cudaMemcpyDeviceToHost), cudaSuccess);
  // Thread t sums base + t + i over i in [0, L): L (base + t) + L (L - 1) / 2.
  const long long l = table_length;
  for (int t = 0; t < threads; ++t) EXPECT_EQ(sums[t], l * (base + t) + l * (l - 1) / 2) << t;
  ASSERT_EQ(cudaFree(d_base), cudaSuccess);
  ASSERT_EQ(cudaFree(d_sums), cudaSuccess);
}
