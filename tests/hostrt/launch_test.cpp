// Kernel launches on the host runtime: coordinates, configuration checks
// and the grid-stride executor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"

namespace {

__global__ void record_coordinates_kf(unsigned* out) {
  const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  const unsigned local = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  const unsigned global = block * (blockDim.x * blockDim.y * blockDim.z) + local;
  // Each thread writes its own slot; a slot written twice or never shows up.
  out[global] += global + 1;
}

std::vector<unsigned> run_coordinates(dim3 grid, dim3 block) {
  const std::size_t n = std::size_t(grid.x) * grid.y * grid.z * block.x * block.y * block.z;
  unsigned* d = nullptr;
  EXPECT_EQ(cudaMalloc(&d, n * sizeof(unsigned)), cudaSuccess);
  std::vector<unsigned> zeros(n, 0), out(n, 0);
  cudaMemcpy(d, zeros.data(), n * sizeof(unsigned), cudaMemcpyHostToDevice);
  DOVIDAD_LAUNCH(record_coordinates_kf, grid, block)(d);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  cudaMemcpy(out.data(), d, n * sizeof(unsigned), cudaMemcpyDeviceToHost);
  cudaFree(d);
  return out;
}

TEST(HostLaunch, EveryThreadRunsOnceWithItsCoordinates) {
  const struct {
    dim3 grid, block;
  } shapes[] = {{dim3(1), dim3(1)},     {dim3(256), dim3(512)}, {dim3(3), dim3(1024)},
                {dim3(2, 3, 4), dim3(5, 6, 7)}, {dim3(1000), dim3(3)},
                // rows of whole groups of 16 threads and a partial one
                {dim3(7, 5, 3), dim3(40)},      {dim3(5), dim3(16, 4)},  {dim3(3, 2), dim3(17, 3, 2)}};
  for (const auto& s : shapes) {
    const auto out = run_coordinates(s.grid, s.block);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], i + 1) << "thread " << i << " of grid " << s.grid.x << "x" << s.grid.y << "x" << s.grid.z;
    }
  }
}

// Threads below `skip` return at once, so the first barrier of each block is
// reached by thread `skip`: anywhere in a row, within or after its groups of
// 16. The threads after it run on fibers; none runs twice or is left out.
__global__ void late_barrier_kf(int* out, unsigned skip) {
  __shared__ int tile[64];
  const unsigned n = blockDim.x * blockDim.y;
  const unsigned t = threadIdx.x + blockDim.x * threadIdx.y;
  if (t < skip) return;
  tile[t] = static_cast<int>(t * 7 + blockIdx.x);
  __syncthreads();
  out[blockIdx.x * n + t] += tile[t + 1 < n ? t + 1 : skip];
}

TEST(HostLaunch, FirstBarrierAnywhereInARow) {
  const struct {
    dim3 block;
    unsigned skip;
  } cases[] = {{dim3(40), 0},     {dim3(40), 5},     {dim3(40), 15},    {dim3(40), 16}, {dim3(40), 17},
               {dim3(40), 33},    {dim3(40), 39},    {dim3(16, 3), 16}, {dim3(16, 3), 21}, {dim3(7, 3), 9}};
  const unsigned blocks = 3;
  for (const auto& c : cases) {
    const unsigned n = c.block.x * c.block.y;
    std::vector<int> out(blocks * n, 0);
    DOVIDAD_LAUNCH(late_barrier_kf, blocks, c.block)(out.data(), c.skip);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (unsigned b = 0; b < blocks; ++b) {
      for (unsigned t = 0; t < n; ++t) {
        const unsigned next = t + 1 < n ? t + 1 : c.skip;
        const int want = t < c.skip ? 0 : static_cast<int>(next * 7 + b);
        ASSERT_EQ(out[b * n + t], want) << c.block.x << "x" << c.block.y << " skip " << c.skip << " block " << b
                                        << " thread " << t;
      }
    }
  }
}

__global__ void store_one_kf(int* p) {
  if (blockIdx.x == 0 && blockIdx.y == 0 && threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0) *p = 1;
}

TEST(HostLaunch, RefusedConfigurationsRunNothing) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof(int)), cudaSuccess);
  const struct {
    dim3 grid, block;
  } bad[] = {
      {dim3(1), dim3(0)},          {dim3(0), dim3(1)},          {dim3(1), dim3(1025)},
      {dim3(1), dim3(32, 33)},     {dim3(1), dim3(1, 1, 65)},   {dim3(1u << 31), dim3(1)},
      {dim3(1, 65536), dim3(1)},   {dim3(static_cast<unsigned>(-5)), dim3(32)},
  };
  for (const auto& c : bad) {
    const int zero = 0;
    cudaMemcpy(d, &zero, sizeof zero, cudaMemcpyHostToDevice);
    DOVIDAD_LAUNCH(store_one_kf, c.grid, c.block)(d);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    int v = -1;
    cudaMemcpy(&v, d, sizeof v, cudaMemcpyDeviceToHost);
    EXPECT_EQ(v, 0) << "a refused launch ran";
  }
  DOVIDAD_LAUNCH(store_one_kf, dim3(1), dim3(1024))(d);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);

  dovidad::hostrt::inject_fault(dovidad::hostrt::fault_site::launch, 1);
  const int zero = 0;
  cudaMemcpy(d, &zero, sizeof zero, cudaMemcpyHostToDevice);
  DOVIDAD_LAUNCH(store_one_kf, 1, 1)(d);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  int v = -1;
  cudaMemcpy(&v, d, sizeof v, cudaMemcpyDeviceToHost);
  EXPECT_EQ(v, 0);
  cudaFree(d);
}

// A body that folds the order in which each thread sees its elements, so any
// change of per-thread order or of the visited set changes the result.
struct order_fold_body {
  using state_type = std::uint64_t;
  std::uint64_t* per_thread;
  int* hits;
  int n;
  int count() const { return n; }
  std::uint64_t start(int thread) const { return 1469598103934665603ULL ^ static_cast<unsigned>(thread); }
  void visit(std::uint64_t& s, int k) const {
    s = (s ^ static_cast<std::uint64_t>(k)) * 1099511628211ULL;
    hits[k] += 1;
  }
  void finish(std::uint64_t& s, int thread) const { per_thread[thread] = s; }
};

__global__ void order_fold_kf(order_fold_body body) { dovidad::grid_stride_thread(body); }

TEST(HostLaunch, GridStrideBodyMatchesTheThreadByThreadLoop) {
  const struct {
    int blocks, threads, n;
  } cases[] = {{256, 512, 1000000}, {10, 31, 10000}, {4, 8, 5}, {7, 13, 91}, {3, 5, 0}, {1, 1, 17}, {256, 512, 131073}};
  for (const auto& c : cases) {
    const int p = c.blocks * c.threads;
    std::vector<std::uint64_t> fast(p), reference(p);
    std::vector<int> hits(c.n > 0 ? c.n : 1, 0), ref_hits(hits);
    dovidad::launch_grid_stride(c.blocks, c.threads, order_fold_body{fast.data(), hits.data(), c.n});
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    DOVIDAD_LAUNCH(order_fold_kf, c.blocks, c.threads)(order_fold_body{reference.data(), ref_hits.data(), c.n});
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    // Independent oracle: each thread's fold computed serially here.
    for (int t = 0; t < p; t += (p > 1000 ? 97 : 1)) {
      std::uint64_t s = 1469598103934665603ULL ^ static_cast<unsigned>(t);
      for (long long k = t; k < c.n; k += p) s = (s ^ static_cast<std::uint64_t>(k)) * 1099511628211ULL;
      ASSERT_EQ(fast[t], s) << "thread " << t;
    }
    EXPECT_EQ(fast, reference);
    for (int k = 0; k < c.n; ++k) ASSERT_EQ(hits[k], 1) << "element " << k;
  }
}

// A body that takes the prefetch hint: every element after a thread's first
// round is announced exactly once, before it is visited, and nothing else is.
struct hinted_body {
  struct state_type {};
  int* hinted;    // times each element was announced
  int* early;     // elements visited before their announcement
  int* outside;   // announcements outside [0, n)
  int n, threads;
  int count() const { return n; }
  state_type start(int) const { return state_type{}; }
  void visit(state_type&, int k) const {
    if (k >= threads && hinted[k] != 1) early[k] += 1;
  }
  void finish(state_type&, int) const {}
  void prefetch(int first, int last) const {
    for (int k = first; k < last; ++k) {
      if (k < 0 || k >= n) {
        outside[0] += 1;
      } else {
        hinted[k] += 1;
      }
    }
  }
};

TEST(HostLaunch, GridStridePrefetchHintAnnouncesEachLaterRoundOnce) {
  const struct {
    int blocks, threads, n;
  } cases[] = {{256, 512, 1000000}, {10, 31, 10000}, {4, 8, 5}, {7, 13, 91}, {3, 5, 0}, {25, 512, 300007}};
  for (const auto& c : cases) {
    const int p = c.blocks * c.threads;
    std::vector<int> hinted(c.n > 0 ? c.n : 1, 0), early(hinted), outside(p, 0);
    dovidad::launch_grid_stride(c.blocks, c.threads,
                                hinted_body{hinted.data(), early.data(), outside.data(), c.n, p});
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(outside[0], 0) << c.blocks << "x" << c.threads;
    for (int k = 0; k < c.n; ++k) {
      ASSERT_EQ(hinted[k], k >= p ? 1 : 0) << c.blocks << "x" << c.threads << " element " << k;
      ASSERT_EQ(early[k], 0) << c.blocks << "x" << c.threads << " element " << k;
    }
  }
}

TEST(HostLaunch, GridStrideRefusesGridsItCannotIndex) {
  std::vector<std::uint64_t> out(1);
  std::vector<int> hits(1);
  for (auto [b, t] : {std::pair<int, int>{0, 1}, {1, 0}, {-1, 512}, {4194304, 1024}}) {
    dovidad::launch_grid_stride(b, t, order_fold_body{out.data(), hits.data(), 1});
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << b << "x" << t;
  }
  EXPECT_EQ(hits[0], 0);
}

struct by_value {
  int values[4];
};

// Each thread changes its by-value arguments; no other thread may see that.
__global__ void private_arguments_kf(by_value arg, int scalar, int* out) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  out[2 * i] = arg.values[i % 4] + scalar;
  arg.values[(i + 1) % 4] += 1000;
  scalar += 1000;
  out[2 * i + 1] = arg.values[(i + 1) % 4] - 1000 + scalar - 1000;
}

TEST(HostLaunch, EveryThreadGetsItsOwnCopyOfTheArguments) {
  const unsigned blocks = 8, threads = 100, n = blocks * threads;
  std::vector<int> out(2 * n, -1);
  DOVIDAD_LAUNCH(private_arguments_kf, blocks, threads)(by_value{{1, 2, 3, 4}}, 10, out.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (unsigned i = 0; i < n; ++i) {
    ASSERT_EQ(out[2 * i], 1 + static_cast<int>(i % 4) + 10) << i;
    ASSERT_EQ(out[2 * i + 1], 1 + static_cast<int>((i + 1) % 4) + 10) << i;
  }
}

__global__ void scale_kf(float* v, float s, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) v[i] *= s;
}

TEST(HostLaunch, KernelThroughAPointerWithSharedBytesAndStream) {
  std::vector<float> v(1000, 1.0f);
  void (*kernel)(float*, float, int) = &scale_kf;
  DOVIDAD_LAUNCH(kernel, 4, 256)(v.data(), 2.0f, 1000);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  DOVIDAD_LAUNCH(scale_kf, 4, 256, 0)(v.data(), 3.0f, 1000);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  const cudaStream_t default_stream = nullptr;
  DOVIDAD_LAUNCH(kernel, dim3(4), dim3(256), 64, default_stream)(v.data(), 5.0f, 1000);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  for (float x : v) ASSERT_EQ(x, 30.0f);
}

TEST(HostLaunch, RefusesMoreDynamicSharedMemoryThanABlockHas) {
  std::vector<float> v(256, 1.0f);
  const std::size_t limit = dovidad::hostrt::detail::shared_memory_per_block();
  DOVIDAD_LAUNCH(scale_kf, 1, 256, limit + 1)(v.data(), 2.0f, 256);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(v[0], 1.0f) << "a refused launch ran";
  DOVIDAD_LAUNCH(scale_kf, 1, 256, limit)(v.data(), 2.0f, 256);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(v[0], 2.0f);
}

// The grid-stride shape check that the library applies on both backends
// refuses exactly what the host runtime refuses.
struct idle_body {
  using state_type = int;
  int count() const { return 0; }
  int start(int) const { return 0; }
  void visit(int&, int) const {}
  void finish(int&, int) const {}
};

TEST(HostLaunch, GridStrideShapeCheckMatchesTheRuntime) {
  // (Legal grids near the limit are left out: they run, over a long time.)
  const long long shapes[][2] = {{1, 1},    {0, 1},          {1, 0},          {-1, 512},     {1, 1024},  {3, 1000},
                                 {1, 1025}, {4194304, 1024}, {2097152, 1024}, {65536, 32768}, {-2, -2}};
  for (const auto& s : shapes) {
    const bool ok = dovidad::detail::grid_stride_shape_ok(s[0], s[1]);
    dovidad::launch_grid_stride(static_cast<int>(s[0]), static_cast<int>(s[1]), idle_body{});
    EXPECT_EQ(cudaGetLastError(), ok ? cudaSuccess : cudaErrorInvalidConfiguration) << s[0] << "x" << s[1];
  }
}

// --- The executor's two forms --------------------------------------------------
// Where the CPU has AVX2, DOVIDAD_LAUNCH runs kernels in a form the compiler
// may vectorize; force_baseline_vectors selects the baseline form. Both must
// give the same bits and the same coordinates.

// Runs `run` once in each form, the AVX2 form (where present) first, and
// leaves the default form selected.
template <class Run>
void in_both_forms(Run run) {
  struct restore_default {
    ~restore_default() { dovidad::hostrt::force_baseline_vectors(false); }
  } restore;
  for (bool baseline : {false, true}) {
    dovidad::hostrt::force_baseline_vectors(baseline);
    run(baseline ? "baseline form" : "default form");
  }
}

// One element per thread with a rounding step of each of + - * /, a kernel
// whose lanes the AVX2 form vectorizes.
__global__ void rounding_steps_kf(const float* a, float b, float* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = (a[i] * b + 0.1f) / (a[i] - 3.0f) - a[i];
}

// The same in double, each step rounded to float: for these operations
// double's 53 bits round to float's 24 exactly as float arithmetic does.
float rounding_steps_oracle(float a, float b) {
  const float p = static_cast<float>(static_cast<double>(a) * b);
  const float s = static_cast<float>(static_cast<double>(p) + static_cast<double>(0.1f));
  const float d = static_cast<float>(static_cast<double>(a) - 3.0);
  const float q = static_cast<float>(static_cast<double>(s) / d);
  return static_cast<float>(static_cast<double>(q) - a);
}

std::uint32_t bits_of(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(HostLaunch, BothFormsRoundEveryLaneAsTheOracleDoes) {
  // Widths with and without a partial group of 16, grids whose last block is
  // partial, and inputs that are subnormal, huge or make the divisor 0.
  const struct {
    unsigned blocks, threads;
    int n;
  } cases[] = {{40, 256, 10000}, {7, 100, 700}, {3, 1024, 3000}, {5, 13, 60}, {1, 16, 16}, {2, 512, 1}};
  for (const auto& c : cases) {
    std::vector<float> a(static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; ++i) a[i] = std::ldexp(static_cast<float>(i % 977) - 40.5f, i % 300 - 150);
    if (c.n > 7) a[7] = 3.0f;
    const float b = 1.0f / 3.0f;
    in_both_forms([&](const char* form) {
      std::vector<float> out(static_cast<std::size_t>(c.n) + 64, -7.0f);
      DOVIDAD_LAUNCH(rounding_steps_kf, c.blocks, c.threads)(a.data(), b, out.data(), c.n);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      for (int i = 0; i < c.n; ++i) {
        const float want = rounding_steps_oracle(a[i], b);
        if (std::isnan(want)) {
          ASSERT_TRUE(std::isnan(out[i])) << form << ", element " << i;
        } else {
          ASSERT_EQ(bits_of(out[i]), bits_of(want)) << form << ", element " << i << " of " << c.n;
        }
      }
      for (std::size_t i = static_cast<std::size_t>(c.n); i < out.size(); ++i) {
        ASSERT_EQ(out[i], -7.0f) << form << ": stored past n at " << i;
      }
    });
  }
}

// Code the kernel calls without inlining reads the coordinates from memory:
// it must find its own thread's.
__attribute__((noinline)) unsigned linear_thread_index() {
  return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
}

// Inlined into the executor, so that the callee is the only code that reads
// threadIdx from memory.
__global__ __forceinline__ void callee_coordinates_kf(float* out, unsigned* seen, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const unsigned block = blockIdx.x + gridDim.x * blockIdx.y;
  const unsigned threads = blockDim.x * blockDim.y * blockDim.z;
  // One thread per element: the first row of each block in x.
  if (i < n && blockIdx.y == 0 && threadIdx.y == 0 && threadIdx.z == 0) out[i] = 2.0f;
  seen[block * threads + linear_thread_index()] += 1;
}

TEST(HostLaunch, CalledCodeSeesEachThreadsCoordinatesInBothForms) {
  const struct {
    dim3 grid, block;
  } shapes[] = {{dim3(9), dim3(48)}, {dim3(4), dim3(1000)}, {dim3(3, 2), dim3(17, 3, 2)}, {dim3(5), dim3(16, 4)}};
  for (const auto& s : shapes) {
    const unsigned threads = s.block.x * s.block.y * s.block.z, all = s.grid.x * s.grid.y * threads;
    const int n = static_cast<int>(s.grid.x * s.block.x) - 5;
    in_both_forms([&](const char* form) {
      std::vector<unsigned> seen(all, 0);
      std::vector<float> out(static_cast<std::size_t>(s.grid.x) * s.block.x, 0.0f);
      DOVIDAD_LAUNCH(callee_coordinates_kf, s.grid, s.block)(out.data(), seen.data(), n);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      for (unsigned t = 0; t < all; ++t) ASSERT_EQ(seen[t], 1u) << form << ", thread " << t;
      for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], static_cast<int>(i) < n ? 2.0f : 0.0f) << form << ", element " << i;
      }
    });
  }
}

// Blocks at the x index 2^31: the one before the block whose last index is
// INT_MAX, that block, and the next one, whose indices no longer fit in an
// int. (The AVX2 form counts indices in an int up to the one after a row's
// last: the middle block must not make it overflow.)
__global__ void high_index_kf(unsigned* out, unsigned first_recorded) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  if (blockIdx.x >= first_recorded / blockDim.x) out[i - first_recorded] = i;
}

TEST(HostLaunch, BothFormsIndexBlocksBeyondTheIntRange) {
  const unsigned threads = 1024, blocks = 2097153;  // the last block starts at 2^31
  const unsigned first_recorded = (blocks - 3) * threads;
  in_both_forms([&](const char* form) {
    std::vector<unsigned> out(3 * threads, 0);
    DOVIDAD_LAUNCH(high_index_kf, blocks, threads)(out.data(), first_recorded);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (unsigned k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], first_recorded + k) << form << ", thread " << k;
  });
}

// A barrier reached from the middle of a group of 16, in rows that are run
// in either form: the threads after it run on fibers, each once (a thread
// run twice adds twice).
__global__ void group_barrier_kf(float* out, unsigned skip) {
  __shared__ float tile[256];
  const unsigned t = threadIdx.x;
  const int i = static_cast<int>(blockIdx.x * blockDim.x + t);
  if (t < skip) {
    out[i] += 1.0f;
    return;
  }
  tile[t] = static_cast<float>(t);
  __syncthreads();
  out[i] += tile[(t + 1) % blockDim.x >= skip ? (t + 1) % blockDim.x : skip] + 0.5f;
}

TEST(HostLaunch, BarrierInsideAGroupInBothForms) {
  const unsigned blocks = 4, threads = 200;
  for (unsigned skip : {0u, 7u, 16u, 23u, 199u}) {
    in_both_forms([&](const char* form) {
      std::vector<float> out(blocks * threads, 0.0f);
      DOVIDAD_LAUNCH(group_barrier_kf, blocks, threads)(out.data(), skip);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      for (unsigned b = 0; b < blocks; ++b) {
        for (unsigned t = 0; t < threads; ++t) {
          const unsigned next = (t + 1) % threads >= skip ? (t + 1) % threads : skip;
          const float want = t < skip ? 1.0f : static_cast<float>(next) + 0.5f;
          ASSERT_EQ(out[b * threads + t], want) << form << ", skip " << skip << ", block " << b << ", thread " << t;
        }
      }
    });
  }
}

}  // namespace
