// Host-runtime launch cost and grid-stride write bandwidth against memset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

#include "dovidad/dovidad.hpp"
#include "dovidad/hostrt/control.hpp"
#include "support/grid_stride_bodies.hpp"

namespace {

__global__ void empty_kf() {}

void BM_EmptyLaunchAndSync(benchmark::State& state) {
  for (auto _ : state) {
    DOVIDAD_LAUNCH(empty_kf, 1, 1)();
    cudaDeviceSynchronize();
  }
}
BENCHMARK(BM_EmptyLaunchAndSync);

// The same empty kernel over the default grid: every worker takes part.
void BM_EmptyLaunchDefaultGrid(benchmark::State& state) {
  for (auto _ : state) {
    DOVIDAD_LAUNCH(empty_kf, dovidad::davud_defnblocks, dovidad::davud_defnthreads)();
    cudaDeviceSynchronize();
  }
  state.counters["pool_threads"] = static_cast<double>(dovidad::hostrt::detail::pool_width());
}
BENCHMARK(BM_EmptyLaunchDefaultGrid)->UseRealTime();

constexpr int kCount = 25000000;

// Bytes written per iteration, and the pool's width (the threads a launch uses).
void report_fill(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * int64_t(kCount) * 4);
  state.counters["pool_threads"] = static_cast<double>(dovidad::hostrt::detail::pool_width());
}

struct fill_body : test_support::stateless_body<float> {
  void visit(int&, int k) const { v[k] = 1.0f; }
};

__global__ void fill_kf(float* buf, int n) { dovidad::grid_stride_thread(fill_body{buf, n}); }

void BM_GridStrideFill(benchmark::State& state) {
  float* d = nullptr;
  cudaMalloc(&d, kCount * sizeof(float));
  for (auto _ : state) {
    dovidad::launch_grid_stride(dovidad::davud_defnblocks, dovidad::davud_defnthreads, fill_body{d, kCount});
    benchmark::ClobberMemory();
  }
  report_fill(state);
  cudaFree(d);
}
BENCHMARK(BM_GridStrideFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreadMajorFill(benchmark::State& state) {
  float* d = nullptr;
  cudaMalloc(&d, kCount * sizeof(float));
  for (auto _ : state) {
    DOVIDAD_LAUNCH(fill_kf, dovidad::davud_defnblocks, dovidad::davud_defnthreads)(d, kCount);
    benchmark::ClobberMemory();
  }
  report_fill(state);
  cudaFree(d);
}
BENCHMARK(BM_ThreadMajorFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// One element per emulated thread, the grid covering the buffer. The ints
// stored may alias the coordinates, so that no form of the executor
// vectorizes index_one_kf.
__global__ void fill_one_kf(float* buf, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) buf[i] = 1.0f;
}
__global__ void index_one_kf(int* buf, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) buf[i] = i;
}

// Kernel over kCount elements of T in the executor's default form, or in its
// baseline form (as on a CPU without AVX2).
template <class T, void (*Kernel)(T*, int), bool Baseline>
void BM_OneElementPerThread(benchmark::State& state) {
  T* d = nullptr;
  cudaMalloc(&d, kCount * sizeof(T));
  dovidad::hostrt::force_baseline_vectors(Baseline);
  for (auto _ : state) {
    DOVIDAD_LAUNCH(Kernel, (kCount + 255) / 256, 256)(d, kCount);
    benchmark::ClobberMemory();
  }
  dovidad::hostrt::force_baseline_vectors(false);
  report_fill(state);
  state.counters["time_per_thread"] = benchmark::Counter(static_cast<double>(kCount) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  cudaFree(d);
}

// The per-thread cost of a DOVIDAD_LAUNCH kernel, against BM_GridStrideFill;
// the baseline form against the default one; and, with index_one_kf, the
// cost of the AVX2 form's loop for kernels it cannot turn into lanes.
const bool one_element_rows = [] {
  const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
      {"BM_OneElementPerThreadFill", &BM_OneElementPerThread<float, fill_one_kf, false>},
      {"BM_OneElementPerThreadFillBaselineForm", &BM_OneElementPerThread<float, fill_one_kf, true>},
      {"BM_OneElementPerThreadIndex<false>", &BM_OneElementPerThread<int, index_one_kf, false>},
      {"BM_OneElementPerThreadIndex<true>", &BM_OneElementPerThread<int, index_one_kf, true>},
  };
  for (const auto& [name, run] : rows) {
    benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return true;
}();

void BM_MemsetBaseline(benchmark::State& state) {
  std::vector<float> buf(kCount);
  for (auto _ : state) {
    std::memset(buf.data(), 0, kCount * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kCount) * 4);
}
BENCHMARK(BM_MemsetBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
