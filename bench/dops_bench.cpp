// Buffer operations on the host runtime over 25,000,000 floats, against
// memcpy/memset of the same bytes on one thread and on all cores, plain
// stores of the fill's value on all cores, and thrust's OpenMP host backend
// where it was built in. Compare the real times within one run.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dovidad/korcuarray_dops.hpp"

#if defined(DOVIDAD_BENCH_THRUST)
#include "thrust_omp_baseline.hpp"
#endif

namespace {

constexpr int kCount = 25000000;
constexpr std::size_t kBytes = sizeof(float) * kCount;

// A device buffer of kCount floats filled with uniform deviates, shared by the
// benchmarks (on the host runtime device memory is host memory).
float* shared_buffer() {
  static float* d = [] {
    float* p = nullptr;
    cudaMalloc(reinterpret_cast<void**>(&p), kBytes);
    int seed = 7;
    dovidad::dbuff_rand_dpr32(p, kCount, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    return p;
  }();
  return d;
}

std::vector<float>& host_copy_target() {
  static std::vector<float> v(kCount, 1.0f);
  return v;
}

// A persistent team of threads, one per CPU of the process, that runs a
// function on equal slices of a range: the all-core memcpy/memset baseline.
// Idle workers sleep, so the team costs nothing while other benchmarks run.
class thread_team {
 public:
  thread_team() {
    cpu_set_t set;
    CPU_ZERO(&set);
    width_ = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    if (width_ < 1) width_ = 1;
    for (int i = 1; i < width_; ++i) workers_.emplace_back([this, i] { work(i); });
  }
  ~thread_team() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }
  int width() const { return width_; }

  // Calls slice(begin, end) for width() slices of [0, n) in parallel.
  void run(std::size_t n, const std::function<void(std::size_t, std::size_t)>& slice) {
    {
      std::lock_guard<std::mutex> g(lock_);
      n_ = n;
      slice_ = &slice;
      pending_ = width_ - 1;
      ++generation_;
    }
    wake_.notify_all();
    run_slice(0);
    std::unique_lock<std::mutex> g(lock_);
    done_.wait(g, [&] { return pending_ == 0; });
  }

 private:
  void run_slice(int i) {
    const std::size_t begin = n_ * static_cast<std::size_t>(i) / static_cast<std::size_t>(width_);
    const std::size_t end = n_ * static_cast<std::size_t>(i + 1) / static_cast<std::size_t>(width_);
    (*slice_)(begin, end);
  }
  void work(int i) {
    unsigned seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> g(lock_);
        wake_.wait(g, [&] { return generation_ != seen; });
        seen = generation_;
        if (stop_) return;
      }
      run_slice(i);
      std::lock_guard<std::mutex> g(lock_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  int width_ = 1;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  unsigned generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::size_t n_ = 0;
  const std::function<void(std::size_t, std::size_t)>* slice_ = nullptr;
};

thread_team& team() {
  static thread_team t;
  return t;
}

void finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

// Stores of one nonzero value over [first, first + n), with plain or with
// streaming stores of the widest vectors the CPU has: the write limits a fill
// is measured against. (A memset of zeros is not one: this machine writes
// zero lines much faster.)
__attribute__((target("avx2"))) void store_value_avx2(float* first, std::size_t n, float value, bool streaming) {
  std::size_t k = 0;
  for (; k < n && (reinterpret_cast<std::uintptr_t>(first + k) & 31) != 0; ++k) first[k] = value;
  const __m256 v = _mm256_set1_ps(value);
  if (streaming) {
    for (; k + 8 <= n; k += 8) _mm256_stream_ps(first + k, v);
    _mm_sfence();
  } else {
    for (; k + 8 <= n; k += 8) _mm256_store_ps(first + k, v);
  }
  for (; k < n; ++k) first[k] = value;
}

void store_value(float* first, std::size_t n, float value, bool streaming) {
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  if (avx2) return store_value_avx2(first, n, value, streaming);
  std::size_t k = 0;
  for (; k < n && (reinterpret_cast<std::uintptr_t>(first + k) & 15) != 0; ++k) first[k] = value;
  const __m128 v = _mm_set1_ps(value);
  if (streaming) {
    for (; k + 4 <= n; k += 4) _mm_stream_ps(first + k, v);
    _mm_sfence();
  } else {
    for (; k + 4 <= n; k += 4) _mm_store_ps(first + k, v);
  }
  for (; k < n; ++k) first[k] = value;
}

// --- Baselines ------------------------------------------------------------------

void BM_MemcpyOneThread(benchmark::State& state) {
  const float* src = shared_buffer();
  float* dst = host_copy_target().data();
  for (auto _ : state) {
    std::memcpy(dst, src, kBytes);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void BM_MemcpyAllCores(benchmark::State& state) {
  const float* src = shared_buffer();
  float* dst = host_copy_target().data();
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t e) {
    std::memcpy(dst + b, src + b, sizeof(float) * (e - b));
  };
  for (auto _ : state) {
    team().run(kCount, slice);
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = team().width();
  finish(state);
}

void BM_MemsetOneThread(benchmark::State& state) {
  float* dst = host_copy_target().data();
  for (auto _ : state) {
    std::memset(dst, 0, kBytes);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void BM_MemsetAllCores(benchmark::State& state) {
  float* dst = host_copy_target().data();
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t e) {
    std::memset(dst + b, 0, sizeof(float) * (e - b));
  };
  for (auto _ : state) {
    team().run(kCount, slice);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void BM_PlainStoreAllCores(benchmark::State& state) {
  float* dst = host_copy_target().data();
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t e) {
    store_value(dst + b, e - b, 2.0f, false);
  };
  for (auto _ : state) {
    team().run(kCount, slice);
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = team().width();
  finish(state);
}

#if defined(DOVIDAD_BENCH_THRUST)
void BM_ThrustReduce(benchmark::State& state) {
  const float* src = shared_buffer();
  for (auto _ : state) benchmark::DoNotOptimize(thrust_omp_baseline::reduce(src, kCount));
  state.counters["threads"] = thrust_omp_baseline::threads();
  finish(state);
}

void BM_ThrustMinmaxElement(benchmark::State& state) {
  const float* src = shared_buffer();
  float mn = 0.0f, mx = 0.0f;
  for (auto _ : state) {
    thrust_omp_baseline::minmax_element(src, kCount, &mn, &mx);
    benchmark::DoNotOptimize(mn);
    benchmark::DoNotOptimize(mx);
  }
  finish(state);
}

void BM_ThrustFill(benchmark::State& state) {
  float* dst = host_copy_target().data();
  for (auto _ : state) {
    thrust_omp_baseline::fill(dst, kCount, 2.0f);
    benchmark::ClobberMemory();
  }
  finish(state);
}
#endif

// --- The buffer operations --------------------------------------------------------

void BM_DbuffSum(benchmark::State& state) {
  float* d = shared_buffer();
  for (auto _ : state) benchmark::DoNotOptimize(dovidad::dbuff_sum(d, kCount));
  finish(state);
}

void BM_DbuffMinmax(benchmark::State& state) {
  float* d = shared_buffer();
  float mn = 0.0f, mx = 0.0f;
  for (auto _ : state) {
    dovidad::dbuff_minmax(d, kCount, &mn, &mx);
    benchmark::DoNotOptimize(mn);
    benchmark::DoNotOptimize(mx);
  }
  finish(state);
}

void BM_DbuffSetall(benchmark::State& state) {
  float* d = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&d), kBytes);
  dovidad::dbuff_setall(d, kCount, 0.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);  // first touch
  for (auto _ : state) {
    dovidad::dbuff_setall(d, kCount, 2.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    benchmark::ClobberMemory();
  }
  cudaFree(d);
  finish(state);
}

template <void (*Fill)(float*, int, int*, int, int)>
void BM_DbuffRand(benchmark::State& state) {
  float* d = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&d), kBytes);
  int seed = 15;
  Fill(d, kCount, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);  // first touch
  for (auto _ : state) {
    Fill(d, kCount, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    benchmark::ClobberMemory();
  }
  cudaFree(d);
  finish(state);
}

// The all-core rows' share per CPU (kCount / 15 elements, as on 15 cores)
// times the process's CPUs, on the default grid: on a few pinned CPUs each
// participant fills as much as in the all-core rows, while the load of the
// other cores stays out of the comparison of the fill with setall.
constexpr int kShareCount = kCount / 15;

int shares_count() { return kShareCount * (team().width() < 15 ? team().width() : 15); }

void finish_shares(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shares_count()));
  state.counters["threads"] = team().width();
}

void BM_DbuffSetallShares(benchmark::State& state) {
  const int n = shares_count();
  float* d = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&d), sizeof(float) * static_cast<std::size_t>(n));
  dovidad::dbuff_setall(d, n, 0.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  for (auto _ : state) {
    dovidad::dbuff_setall(d, n, 2.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    benchmark::ClobberMemory();
  }
  cudaFree(d);
  finish_shares(state);
}

void BM_DbuffRandShares(benchmark::State& state) {
  const int n = shares_count();
  float* d = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&d), sizeof(float) * static_cast<std::size_t>(n));
  int seed = 15;
  dovidad::dbuff_rand_dpr32(d, n, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  for (auto _ : state) {
    dovidad::dbuff_rand_dpr32(d, n, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    benchmark::ClobberMemory();
  }
  cudaFree(d);
  finish_shares(state);
}

// The uniform kernel launched as an ordinary kernel: every emulated thread
// walks its whole strided slice before the next starts.
void BM_RandKernelThreadByThread(benchmark::State& state) {
  const int P = dovidad::davud_defnblocks * dovidad::davud_defnthreads;
  float* d = nullptr;
  int* seeds = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&d), kBytes);
  cudaMalloc(reinterpret_cast<void**>(&seeds), sizeof(int) * P);
  std::vector<int> table(static_cast<std::size_t>(P));
  for (int j = 0; j < P; ++j) table[j] = j;
  cudaMemcpy(seeds, table.data(), sizeof(int) * P, cudaMemcpyHostToDevice);
  dovidad::dbuff_setall(d, kCount, 0.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  for (auto _ : state) {
    DOVIDAD_LAUNCH(dovidad::dbuff_rand_dpr32_kf, dovidad::davud_defnblocks, dovidad::davud_defnthreads)(d, kCount, seeds);
    benchmark::ClobberMemory();
  }
  cudaFree(seeds);
  cudaFree(d);
  finish(state);
}

// --- One element per emulated thread -------------------------------------------
// The per-thread cost of the two executors: a grid of one thread per element
// (48,829 blocks of 512), each thread storing its element, as an ordinary
// kernel (DOVIDAD_LAUNCH) and as a grid-stride body (launch_grid_stride).

__global__ void one_element_kf(float* buf, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) buf[i] = 1.0f;
}

struct one_element_body {
  struct state_type {};
  float* buf;
  int n;
  int count() const { return n; }
  state_type start(int) const { return {}; }
  void visit(state_type&, int k) const { buf[k] = 1.0f; }
  void finish(state_type&, int) const {}
};

constexpr int kOneElementBlocks = (kCount + 511) / 512;

void BM_OneElementPerThread_Launch(benchmark::State& state) {
  float* d = host_copy_target().data();  // host memory is device memory here
  for (auto _ : state) {
    DOVIDAD_LAUNCH(one_element_kf, kOneElementBlocks, 512)(d, kCount);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void BM_OneElementPerThread_GridStride(benchmark::State& state) {
  float* d = host_copy_target().data();
  for (auto _ : state) {
    dovidad::launch_grid_stride(kOneElementBlocks, 512, one_element_body{d, kCount});
    benchmark::ClobberMemory();
  }
  finish(state);
}

// --- Beyond the caches: 250,000,000 floats (1 GB) ------------------------------

constexpr int kLargeCount = 250000000;
constexpr std::size_t kLargeBytes = sizeof(float) * static_cast<std::size_t>(kLargeCount);

float* large_buffer() {
  static float* d = [] {
    float* p = nullptr;
    cudaMalloc(reinterpret_cast<void**>(&p), kLargeBytes);
    if (p != nullptr) dovidad::dbuff_setall(p, kLargeCount, 1.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    return p;
  }();
  return d;
}

void finish_large(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLargeBytes));
  state.counters["threads"] = team().width();
}

// A plain contiguous read of the buffer on all cores: each slice's words
// summed as integers (no rounding order to keep, so it runs at the read rate).
void BM_BeyondCaches_ReadAllCores(benchmark::State& state) {
  const float* d = large_buffer();
  std::atomic<std::uint64_t> total{0};
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t e) {
    const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(d);
    std::uint64_t s = 0;
    for (std::size_t k = b; k < e; ++k) s += w[k];
    total.fetch_add(s, std::memory_order_relaxed);
  };
  for (auto _ : state) {
    team().run(kLargeCount, slice);
    benchmark::DoNotOptimize(total.load());
  }
  finish_large(state);
}

// Wrapping sum of the words [first, last), in vectors so that the short runs
// below are read at the memory's pace, not the loop's; with `ahead` > 0, each
// line's counterpart `ahead` words on is asked for as the line is read.
std::uint32_t sum_words(const std::uint32_t* first, const std::uint32_t* last, std::size_t ahead = 0) {
  __m128i a = _mm_setzero_si128();
  __m128i b = _mm_setzero_si128();
  for (; first + 16 <= last; first += 16) {
    if (ahead != 0) __builtin_prefetch(first + ahead);
    a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
    b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4)));
    a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8)));
    b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 12)));
  }
  if (ahead != 0 && first < last) __builtin_prefetch(first + ahead);
  for (; first + 4 <= last; first += 4) a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(a, b));
  std::uint32_t s = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; first < last; ++first) s += *first;
  return s;
}

// The same words read in the sum's pattern: its grid at this size has 5,120
// threads (10 blocks of 512), and each participant owns a contiguous range of
// them, so it reads one short run (352 words, 1.4 KB) out of every 20 KB row
// of the buffer. Split as the executor splits it (runs of whole 16-word
// lines, one per team thread), this is the read rate the sum's order allows.
// Each run is asked for two rows ahead as the executor asks for it: a line at
// a time beside the reads of the same line two rows earlier, or (BurstHints,
// its former way) the whole run three rows ahead at the start of each row.
template <bool Burst>
void read_sum_pattern(benchmark::State& state) {
  const float* d = large_buffer();
  constexpr std::size_t threads = 10 * 512;
  const std::size_t width = static_cast<std::size_t>(team().width());
  const std::size_t run = ((threads + width - 1) / width + 15) / 16 * 16;
  std::atomic<std::uint64_t> total{0};
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t) {
    const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(d);
    const std::size_t first = b * run;
    const std::size_t last = first + run < threads ? first + run : threads;
    if (first >= last) return;
    std::uint64_t s = 0;
    for (std::size_t row = 0; row + first < kLargeCount; row += threads) {
      const std::size_t end = row + last < kLargeCount ? row + last : kLargeCount;
      if (Burst) {
        const std::size_t ahead = row + 3 * threads;
        if (ahead + first < kLargeCount) {
          const std::size_t ahead_end = ahead + last < kLargeCount ? ahead + last : kLargeCount;
          for (std::size_t k = ahead + first; k < ahead_end; k += 16) __builtin_prefetch(w + k);
        }
        s += sum_words(w + row + first, w + end);
      } else {
        const std::size_t hinted = row + 2 * threads + last <= kLargeCount ? 2 * threads : 0;
        s += sum_words(w + row + first, w + end, hinted);
      }
    }
    total.fetch_add(s, std::memory_order_relaxed);
  };
  for (auto _ : state) {
    team().run(width, slice);  // slice b is team thread b's run of columns
    benchmark::DoNotOptimize(total.load());
  }
  finish_large(state);
}
void BM_BeyondCaches_ReadSumPattern(benchmark::State& state) { read_sum_pattern<false>(state); }
void BM_BeyondCaches_ReadSumPatternBurstHints(benchmark::State& state) { read_sum_pattern<true>(state); }

void BM_BeyondCaches_MemsetAllCores(benchmark::State& state) {
  float* d = large_buffer();
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t e) {
    std::memset(d + b, 0, (e - b) * sizeof(float));
  };
  for (auto _ : state) {
    team().run(kLargeCount, slice);
    benchmark::ClobberMemory();
  }
  finish_large(state);
}

// The write limits of all cores: plain and streaming stores of the value the
// fill below writes, one contiguous slice per thread.
template <bool Streaming>
void BM_BeyondCaches_StoreAllCores(benchmark::State& state) {
  float* d = large_buffer();
  const std::function<void(std::size_t, std::size_t)> slice = [&](std::size_t b, std::size_t e) {
    store_value(d + b, e - b, 1.0f, Streaming);
  };
  for (auto _ : state) {
    team().run(kLargeCount, slice);
    benchmark::ClobberMemory();
  }
  finish_large(state);
}

void BM_BeyondCaches_DbuffSum(benchmark::State& state) {
  float* d = large_buffer();
  for (auto _ : state) benchmark::DoNotOptimize(dovidad::dbuff_sum(d, kLargeCount));
  finish_large(state);
}

void BM_BeyondCaches_DbuffSetall(benchmark::State& state) {
  float* d = large_buffer();
  for (auto _ : state) {
    dovidad::dbuff_setall(d, kLargeCount, 1.0f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
    benchmark::ClobberMemory();
  }
  finish_large(state);
}

BENCHMARK(BM_MemcpyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainStoreAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbuffSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbuffMinmax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbuffSetall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_DbuffRand, dovidad::dbuff_rand_dpr32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_DbuffRand, dovidad::dbuff_rand_dpr32n)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbuffSetallShares)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbuffRandShares)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandKernelThreadByThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneElementPerThread_Launch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneElementPerThread_GridStride)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeyondCaches_ReadAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeyondCaches_ReadSumPattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeyondCaches_ReadSumPatternBurstHints)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeyondCaches_DbuffSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeyondCaches_MemsetAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_BeyondCaches_StoreAllCores, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_BeyondCaches_StoreAllCores, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeyondCaches_DbuffSetall)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: an OpenMP team keeps spinning for a while after its regions.
#if defined(DOVIDAD_BENCH_THRUST)
BENCHMARK(BM_ThrustReduce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThrustMinmaxElement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThrustFill)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  // The runtime's worker pool and the baseline team are sized from the
  // process's CPU mask before any OpenMP runtime can pin the main thread.
  shared_buffer();
  team();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
