// The element-major executor of grid-stride bodies: per-thread states that
// scale with the work, nested launches, failed allocations, slice bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/grid_stride_bodies.hpp"

// This program's array allocations, observed: the largest single request,
// and a switch that makes every nothrow array new fail.
namespace {
std::atomic<std::size_t> largest_array{0};
std::atomic<bool> refuse_nothrow_arrays{false};

// Out of line, so that the compiler does not pair a visible malloc with a
// delete expression and warn.
__attribute__((noinline)) void release(void* p) { std::free(p); }

void note_request(std::size_t bytes) {
  std::size_t seen = largest_array.load();
  while (bytes > seen && !largest_array.compare_exchange_weak(seen, bytes)) {
  }
}
}  // namespace

void* operator new[](std::size_t bytes) {
  note_request(bytes);
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  note_request(bytes);
  if (refuse_nothrow_arrays.load()) return nullptr;
  return std::malloc(bytes > 0 ? bytes : 1);
}
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using dovidad::hostrt::launch_grid_stride;

// Thread t sums (k + 1) over its elements k and stores it if t < n; threads
// whose index is a multiple of 4096 count their start and finish.
struct sampled_sum_body {
  using state_type = long long;
  int n;
  long long* out;
  std::atomic<long long>* started;
  std::atomic<long long>* finished;
  int count() const { return n; }
  long long start(int thread) const {
    if (thread % 4096 == 0) started->fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  void visit(long long& s, int k) const { s += k + 1; }
  void finish(long long& s, int thread) const {
    if (thread % 4096 == 0) finished->fetch_add(1, std::memory_order_relaxed);
    if (thread < n) out[thread] = s;
  }
};

// The grid-stride oracle: the sum of (k + 1) over k = t, t + P, ... below n.
long long strided_sum(long long t, long long P, long long n) {
  long long s = 0;
  for (long long k = t; k < n; k += P) s += k + 1;
  return s;
}

TEST(GridStride, HugeGridOverFewElementsKeepsStatesForTheWorkOnly) {
  const dim3 grid(262144), block(1024);  // 2^28 threads
  long long out[10] = {};
  std::atomic<long long> started{0}, finished{0};
  largest_array = 0;
  launch_grid_stride(grid, block, sampled_sum_body{10, out, &started, &finished});
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  for (int t = 0; t < 10; ++t) EXPECT_EQ(out[t], t + 1) << "thread " << t;
  // Every thread starts and finishes, also the 2^28 - 10 without elements.
  EXPECT_EQ(started.load(), (1LL << 28) / 4096);
  EXPECT_EQ(finished.load(), (1LL << 28) / 4096);
  EXPECT_LT(largest_array.load(), std::size_t(1) << 20);
}

TEST(GridStride, StatesOfAFullGridStayWithinAChunk) {
  // More threads than one chunk of states per item, all of them with work.
  const int P = 256 * 1024, n = 3 * P + 777;
  std::vector<long long> out(static_cast<std::size_t>(n));
  std::atomic<long long> started{0}, finished{0};
  largest_array = 0;
  launch_grid_stride(dim3(256), dim3(1024), sampled_sum_body{n, out.data(), &started, &finished});
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  for (int t = 0; t < P; ++t) ASSERT_EQ(out[t], strided_sum(t, P, n)) << "thread " << t;
  EXPECT_EQ(started.load(), P / 4096);
  EXPECT_EQ(finished.load(), P / 4096);
  EXPECT_LE(largest_array.load(), sizeof(long long) * 2048 + 64);
}

TEST(GridStride, RefusedStatesReportOutOfMemoryWithoutAbort) {
  std::vector<long long> out(64, -1);
  std::atomic<long long> started{0}, finished{0};
  cudaGetLastError();
  refuse_nothrow_arrays = true;
  launch_grid_stride(dim3(1), dim3(64), sampled_sum_body{1000, out.data(), &started, &finished});
  refuse_nothrow_arrays = false;
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  // Not sticky: the next launch runs.
  launch_grid_stride(dim3(1), dim3(64), sampled_sum_body{1000, out.data(), &started, &finished});
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  for (int t = 0; t < 64; ++t) EXPECT_EQ(out[t], strided_sum(t, 64, 1000));
}

// Element 0 of the outer launch (depth 0) launches the same body type over
// another grid; a large state makes the two launches' state buffers differ.
struct nesting_body {
  struct state_type {
    long long sum = 0;
    long long pad[7] = {};
  };
  int n;
  int depth;
  long long* out;
  long long* inner_out;
  int count() const { return n; }
  state_type start(int) const { return state_type{}; }
  void visit(state_type& s, int k) const {
    if (depth == 0 && k == 0) launch_grid_stride(dim3(4), dim3(64), nesting_body{1000, 1, inner_out, nullptr});
    s.sum += k + 1;
  }
  void finish(state_type& s, int thread) const {
    if (thread < n) out[thread] = s.sum;
  }
};

TEST(GridStride, NestedLaunchOfTheSameBodyKeepsTheParentsStates) {
  long long outer[1] = {};
  std::vector<long long> inner(256, -1);
  launch_grid_stride(dim3(1), dim3(1), nesting_body{5, 0, outer, inner.data()});
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(outer[0], 1 + 2 + 3 + 4 + 5);
  for (int t = 0; t < 256; ++t) EXPECT_EQ(inner[t], strided_sum(t, 256, 1000)) << "thread " << t;
}

// A slice body: every element written once, every thread started and
// finished, whatever the grid.
struct slice_fill_body {
  struct state_type {};
  int n;
  int* data;
  std::atomic<long long>* started;
  std::atomic<long long>* finished;
  int count() const { return n; }
  state_type start(int) const {
    started->fetch_add(1, std::memory_order_relaxed);
    return {};
  }
  void visit(state_type&, int k) const { data[k] += k + 1; }
  void visit_slice(int first, int last) const {
    for (int k = first; k < last; ++k) data[k] += k + 1;
  }
  void finish(state_type&, int) const { finished->fetch_add(1, std::memory_order_relaxed); }
};

TEST(GridStride, SliceBodiesVisitEveryElementOnceAndEveryThreadStarts) {
  struct shape {
    int blocks, threads, n;
  };
  const shape cases[] = {{1, 1, 1}, {1, 7, 0}, {3, 5, 1001}, {10, 512, 100000}, {1, 1024, 5}, {40, 1024, 3000017}};
  for (const shape& c : cases) {
    std::vector<int> data(static_cast<std::size_t>(c.n), 0);
    std::atomic<long long> started{0}, finished{0};
    launch_grid_stride(dim3(c.blocks), dim3(c.threads), slice_fill_body{c.n, data.data(), &started, &finished});
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    for (int k = 0; k < c.n; ++k) ASSERT_EQ(data[k], k + 1) << "element " << k << " of n = " << c.n;
    EXPECT_EQ(started.load(), 1LL * c.blocks * c.threads);
    EXPECT_EQ(finished.load(), 1LL * c.blocks * c.threads);
  }
}

TEST(GridStride, BothVectorFormsGiveTheSameResults) {
  const int n = 100003;
  for (bool baseline : {false, true}) {
    dovidad::hostrt::force_baseline_vectors(baseline);
    std::vector<long long> out(2560);
    std::atomic<long long> started{0}, finished{0};
    launch_grid_stride(dim3(10), dim3(256), sampled_sum_body{n, out.data(), &started, &finished});
    for (int t = 0; t < 2560; ++t) ASSERT_EQ(out[t], strided_sum(t, 2560, n)) << "thread " << t;
  }
  dovidad::hostrt::force_baseline_vectors(false);
}

// Order-sensitive chains: thread t folds its elements k into h = h * 31 + k
// (wrapping) in visiting order, and, as a pair state, a = a * 31 + k and
// b = b * 17 + (k ^ 5); any visit out of order or twice changes the result.
struct chain_body {
  using state_type = std::uint32_t;
  int n;
  std::uint32_t* out;
  int count() const { return n; }
  std::uint32_t start(int thread) const { return static_cast<std::uint32_t>(thread) + 1u; }
  void visit(std::uint32_t& h, int k) const { h = h * 31u + static_cast<std::uint32_t>(k); }
  void finish(std::uint32_t& h, int thread) const { out[thread] = h; }
};

struct chain_pair_body {
  struct state_type {
    std::uint32_t a, b;
  };
  int n;
  std::uint32_t* out_a;
  std::uint32_t* out_b;
  int count() const { return n; }
  state_type start(int thread) const {
    state_type s;
    start_pair(s.a, s.b, thread);
    return s;
  }
  void visit(state_type& s, int k) const { visit_pair(s.a, s.b, k); }
  void finish(state_type& s, int thread) const { finish_pair(s.a, s.b, thread); }
  using pair_type = std::uint32_t;
  void start_pair(std::uint32_t& a, std::uint32_t& b, int thread) const {
    a = static_cast<std::uint32_t>(thread);
    b = ~a;
  }
  void visit_pair(std::uint32_t& a, std::uint32_t& b, int k) const {
    a = a * 31u + static_cast<std::uint32_t>(k);
    b = b * 17u + (static_cast<std::uint32_t>(k) ^ 5u);
  }
  void finish_pair(std::uint32_t& a, std::uint32_t& b, int thread) const {
    out_a[thread] = a;
    out_b[thread] = b;
  }
};

TEST(GridStride, EveryThreadVisitsItsElementsOnceInOrderInBothVectorForms) {
  struct shape {
    int blocks, threads, n;
  };
  // Element counts around whole numbers of rounds (odd and even counts of
  // them, a last round cut short), idle threads, and several chunks.
  const shape cases[] = {{1, 1, 9},        {1, 16, 15},     {1, 16, 16},       {1, 16, 17},      {1, 17, 3 * 17},
                         {10, 512, 25001}, {10, 512, 20480}, {10, 512, 15360}, {10, 512, 15361}, {25, 512, 2 * 12800 + 511},
                         {3, 1000, 1500}, {64, 1024, 3 * 65536 + 9}};
  for (const shape& c : cases) {
    const int P = c.blocks * c.threads;
    std::vector<std::uint32_t> h(static_cast<std::size_t>(P)), a(h.size()), b(h.size());
    for (std::size_t t = 0; t < h.size(); ++t) {
      h[t] = static_cast<std::uint32_t>(t) + 1u;
      a[t] = static_cast<std::uint32_t>(t);
      b[t] = ~a[t];
      for (long long k = static_cast<long long>(t); k < c.n; k += P) {
        h[t] = h[t] * 31u + static_cast<std::uint32_t>(k);
        a[t] = a[t] * 31u + static_cast<std::uint32_t>(k);
        b[t] = b[t] * 17u + (static_cast<std::uint32_t>(k) ^ 5u);
      }
    }
    for (bool baseline : {true, false}) {
      dovidad::hostrt::force_baseline_vectors(baseline);
      std::vector<std::uint32_t> out(h.size()), out_a(h.size()), out_b(h.size());
      launch_grid_stride(dim3(c.blocks), dim3(c.threads), chain_body{c.n, out.data()});
      launch_grid_stride(dim3(c.blocks), dim3(c.threads), chain_pair_body{c.n, out_a.data(), out_b.data()});
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_EQ(out, h) << c.blocks << " x " << c.threads << " over " << c.n << (baseline ? ", baseline" : "");
      EXPECT_EQ(out_a, a) << c.blocks << " x " << c.threads << " over " << c.n << (baseline ? ", baseline" : "");
      EXPECT_EQ(out_b, b) << c.blocks << " x " << c.threads << " over " << c.n << (baseline ? ", baseline" : "");
    }
  }
  dovidad::hostrt::force_baseline_vectors(false);
}

}  // namespace

namespace {

using test_support::add_one_body;

__global__ void double_all_kf(int* v, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) v[i] *= 2;
}

__global__ void fault_kf() { throw std::runtime_error("kernel fault"); }

}  // namespace

// A grid-stride launch goes through the same gate as any launch: a device
// failed by an earlier kernel runs nothing until it is reset.
TEST(GridStride, AFailedDeviceRunsNoBody) {
  DOVIDAD_LAUNCH(fault_kf, 1, 1)();
  ASSERT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  std::vector<int> v(1000, 0);
  dovidad::launch_grid_stride(4, 64, add_one_body{v.data(), 1000});
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  for (int x : v) ASSERT_EQ(x, 0);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  dovidad::launch_grid_stride(4, 64, add_one_body{v.data(), 1000});
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  for (int x : v) ASSERT_EQ(x, 1);
}

// With stream work deferred, a grid-stride launch on the default stream waits
// behind the work queued there before it: (0 * 2) + 1, never (0 + 1) * 2.
TEST(GridStride, DeferredLaunchesKeepStreamOrder) {
  std::vector<int> v(1000, 5);
  {
    dovidad::hostrt::scoped_stream_deferral deferred(true);
    DOVIDAD_LAUNCH(double_all_kf, 4, 256)(v.data(), 1000);
    dovidad::launch_grid_stride(4, 64, add_one_body{v.data(), 1000});
    for (int x : v) ASSERT_EQ(x, 5) << "ran before the synchronisation";
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  }
  for (int x : v) ASSERT_EQ(x, 11);
}
