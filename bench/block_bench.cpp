// Thread-by-thread kernels on the host runtime against one-thread serial
// loops over the same data: a shared-memory tree reduction (barriers in the
// loop) and an element-wise kernel, both 2^24 floats in 65536 blocks of 256.
#include <benchmark/benchmark.h>

#include <vector>

#include "dovidad/dovidad.hpp"

namespace {

constexpr int kCount = 1 << 24;
constexpr int kThreads = 256;
// The division is exact, 16777216 / 256 = 65536, so a grid of kBlocks by kThreads has one thread
// per element and no partly filled last block.
constexpr int kBlocks = kCount / kThreads;

void count_threads(benchmark::State& state) {
  state.counters["pool_threads"] = static_cast<double>(dovidad::hostrt::detail::pool_width());
}

// Each block folds its own 256 inputs into one float in partial; the 65536 partial sums are not
// added together.
__global__ void tree_sum_kf(const float* in, float* partial, int n) {
  __shared__ float s[kThreads];
  const unsigned t = threadIdx.x;
  const unsigned i = blockIdx.x * blockDim.x + t;
  // Threads past n store zero, so a short last block still reduces correctly.
  s[t] = i < static_cast<unsigned>(n) ? in[i] : 0.0f;
  __syncthreads();
  // The stride runs 128, 64, ..., 1. With 256 inputs of 1.0, s[0] becomes 2 after the first round,
  // 4 after the second and 256 after the eighth. The halving needs a power-of-two block size.
  for (unsigned stride = blockDim.x / 2; stride > 0; stride /= 2) {
    // Writers touch only slots below stride and read only slots at or above it, so no slot is both
    // read and written by different threads in a round. Threads that add nothing must still reach
    // the barrier below.
    if (t < stride) s[t] += s[t + stride];
    __syncthreads();
  }
  if (t == 0) partial[blockIdx.x] = s[0];
}

void BM_TreeReductionKernel(benchmark::State& state) {
  std::vector<float> in(kCount, 1.0f), partial(kBlocks);
  for (auto _ : state) {
    DOVIDAD_LAUNCH(tree_sum_kf, kBlocks, kThreads)(in.data(), partial.data(), kCount);
    benchmark::DoNotOptimize(partial.data());
    benchmark::ClobberMemory();
  }
  count_threads(state);
}
// Real time is reported because the kernel's work can run on pool threads, whose CPU time the main
// thread's clock would miss.
BENCHMARK(BM_TreeReductionKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialSumBaseline(benchmark::State& state) {
  std::vector<float> in(kCount, 1.0f);
  for (auto _ : state) {
    float sum = 0.0f;
    // Adding ones in a float stays exact up to 2^24, which is just where this loop ends.
    for (int i = 0; i < kCount; ++i) sum += in[i];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["pool_threads"] = 1;
}
BENCHMARK(BM_SerialSumBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

__global__ void scale_kf(float* v, float s, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) v[i] *= s;
}

void BM_ElementWiseKernel(benchmark::State& state) {
  std::vector<float> v(kCount, 1.0f);
  for (auto _ : state) {
    DOVIDAD_LAUNCH(scale_kf, kBlocks, kThreads)(v.data(), 1.0000001f, kCount);
    benchmark::ClobberMemory();
  }
  count_threads(state);
}
BENCHMARK(BM_ElementWiseKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialScaleBaseline(benchmark::State& state) {
  std::vector<float> v(kCount, 1.0f);
  for (auto _ : state) {
    float* p = v.data();
    // Letting the pointer escape makes ClobberMemory count the stores through it as observable, so
    // the loop can't be dropped.
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < kCount; ++i) p[i] *= 1.0000001f;
    benchmark::ClobberMemory();
  }
  state.counters["pool_threads"] = 1;
}
BENCHMARK(BM_SerialScaleBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// A block whose threads meet at one barrier, for the cost of a switch.
__global__ void one_barrier_kf(float* v) {
  __shared__ float s[kThreads];
  s[threadIdx.x] = v[blockIdx.x * blockDim.x + threadIdx.x];
  __syncthreads();
  // Thread 0 reads slot 255, written by the block's last thread, so the barrier must come between
  // the store and this read.
  v[blockIdx.x * blockDim.x + threadIdx.x] = s[kThreads - 1 - threadIdx.x];
}

void BM_OneBarrierPerThread(benchmark::State& state) {
  std::vector<float> v(kCount, 1.0f);
  for (auto _ : state) {
    DOVIDAD_LAUNCH(one_barrier_kf, kBlocks, kThreads)(v.data());
    benchmark::ClobberMemory();
  }
  // Rate plus invert gives elapsed time divided by threads run: an iteration of 168 ms over 2^24
  // threads shows about 10 ns. This is wall time shared by the whole pool, not the cost on one
  // core.
  state.counters["time_per_thread"] = benchmark::Counter(static_cast<double>(kCount) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  count_threads(state);
}
BENCHMARK(BM_OneBarrierPerThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Threads that meet at 16 barriers, by block size: the cost of one barrier
// per thread as the block's stacks outgrow the caches.
template <int BlockThreads>
__global__ void barrier_loop_kf(float* v) {
  __shared__ float s[BlockThreads];
  const unsigned t = threadIdx.x;
  float x = v[blockIdx.x * blockDim.x + t];
  for (int k = 0; k < 16; ++k) {
    s[t] = x;
    __syncthreads();
    x += s[(t + 1) % BlockThreads];
  }
  v[blockIdx.x * blockDim.x + t] = x;
}

template <int BlockThreads>
void BM_BarrierLoop(benchmark::State& state) {
  // The thread total stays at 2^20 for each block size, as 32768 blocks of 32 or 1024 blocks of
  // 1024, so the rows differ only in how threads are grouped.
  constexpr int threads = 1 << 20;
  std::vector<float> v(threads, 1.0f);
  for (auto _ : state) {
    DOVIDAD_LAUNCH(barrier_loop_kf<BlockThreads>, threads / BlockThreads, BlockThreads)(v.data());
    benchmark::ClobberMemory();
  }
  // The 16.0 must match the loop count in barrier_loop_kf, or the time per barrier is scaled
  // wrongly.
  state.counters["time_per_barrier"] = benchmark::Counter(16.0 * threads * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  count_threads(state);
}
BENCHMARK(BM_BarrierLoop<32>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLoop<64>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLoop<128>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLoop<256>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLoop<512>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLoop<1024>)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
