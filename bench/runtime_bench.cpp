// Cost of the host runtime's checked calls against the plain host operation
// they perform: a copy against memcpy, an allocation with and without its
// poison fill, a stream round trip and an event pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"

namespace {

void BM_memcpy_baseline(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  // Both vectors are zero-filled on construction, so their pages are already touched when timing
  // starts.
  std::vector<char> a(bytes), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
}

void BM_cudaMemcpy_host_to_device(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<char> a(bytes);
  void* d = nullptr;
  // Allocated once outside the loop, so only the copy is timed.
  cudaMalloc(&d, bytes);
  for (auto _ : state) {
    cudaMemcpy(d, a.data(), bytes, cudaMemcpyHostToDevice);
    benchmark::DoNotOptimize(d);
  }
  cudaFree(d);
}

void BM_cudaMemcpyAsync_and_synchronize(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<char> a(bytes);
  void* d = nullptr;
  cudaMalloc(&d, bytes);
  cudaStream_t s;
  cudaStreamCreate(&s);
  for (auto _ : state) {
    cudaMemcpyAsync(d, a.data(), bytes, cudaMemcpyHostToDevice, s);
    // Waiting in every iteration puts the whole round trip into the measurement and stops copies
    // from piling up on the stream.
    cudaStreamSynchronize(s);
  }
  cudaStreamDestroy(s);
  cudaFree(d);
}

void BM_malloc_free_baseline(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // aligned_alloc expects a size that is a multiple of the alignment; the registered 4096 and 1
    // << 20 both are multiples of 256.
    void* p = std::aligned_alloc(256, bytes);
    // Without this the compiler may remove the unused allocation together with its free.
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void BM_cudaMalloc_cudaFree(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  // Declared outside the loop so that the setting holds for all iterations; the second benchmark
  // argument selects it.
  dovidad::hostrt::scoped_poison poison(state.range(1) != 0);
  state.SetLabel(state.range(1) ? "poisoned" : "no poison");
  for (auto _ : state) {
    void* p = nullptr;
    cudaMalloc(&p, bytes);
    benchmark::DoNotOptimize(p);
    cudaFree(p);
  }
}

void BM_event_pair(benchmark::State& state) {
  cudaEvent_t a, b;
  cudaEventCreate(&a);
  cudaEventCreate(&b);
  float ms = 0;
  for (auto _ : state) {
    cudaEventRecord(a, 0);
    cudaEventRecord(b, 0);
    // b is recorded after a on the same default stream, so waiting for b covers both before the
    // elapsed time is read.
    cudaEventSynchronize(b);
    cudaEventElapsedTime(&ms, a, b);
    benchmark::DoNotOptimize(ms);
  }
  cudaEventDestroy(a);
  cudaEventDestroy(b);
}

// 64 bytes brings out the fixed cost of a call, 1 MiB the copying itself.
BENCHMARK(BM_memcpy_baseline)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_cudaMemcpy_host_to_device)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_cudaMemcpyAsync_and_synchronize)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_malloc_free_baseline)->Arg(4096)->Arg(1 << 20);
// The pairs are size and poison flag: {4096, 1} allocates 4096 bytes with the fill on.
BENCHMARK(BM_cudaMalloc_cudaFree)->Args({4096, 0})->Args({4096, 1})->Args({1 << 20, 0})->Args({1 << 20, 1});
BENCHMARK(BM_event_pair);

}  // namespace

BENCHMARK_MAIN();
