// Private to the host runtime: the element-major executor of grid-stride
// bodies (see launch_grid_stride below and dovidad/runtime.hpp).
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "dovidad/hostrt/detail/cpu_features.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DOVIDAD_GRID_STRIDE_AVX2 1
#define DOVIDAD_TARGET_AVX2 __attribute__((target("avx2")))
#define DOVIDAD_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define DOVIDAD_GRID_STRIDE_AVX2 0
#define DOVIDAD_ALWAYS_INLINE inline
#endif

namespace dovidad {
namespace hostrt {

namespace detail {

// Bodies may offer `void prefetch(int first, int last) const`: a hint that
// elements [first, last) come soon. Each round after a thread's first is
// announced once, two rounds ahead (the second round at the start), in
// blocks of at most 16 elements, so that the memory it reads arrives before
// it is needed.
template <class Body, class = void>
struct has_prefetch_hint : std::false_type {};
template <class Body>
struct has_prefetch_hint<Body, std::void_t<decltype(std::declval<const Body&>().prefetch(0, 0))>> : std::true_type {};

// Bodies with an empty state may offer `void visit_slice(int first, int last)
// const`, which visits elements [first, last) as visit would. Their visits
// depend on neither the thread nor the order, so the executor hands each
// participant one contiguous slice of the elements instead of strided rounds.
template <class Body, class = void>
struct has_slice_visit : std::false_type {};
template <class Body>
struct has_slice_visit<Body, std::void_t<decltype(std::declval<const Body&>().visit_slice(0, 0))>>
    : std::bool_constant<std::is_empty<typename Body::state_type>::value> {};

// Bodies whose state is a pair of values of one type may offer, besides the
// state_type forms, `using pair_type = T;` and
//   void start_pair(T& a, T& b, int thread) const;
//   void visit_pair(T& a, T& b, int k) const;
//   void finish_pair(T& a, T& b, int thread) const;
// which do what start, visit and finish do to the state {a, b}. The executor
// then keeps the threads' a's and b's in two arrays, so that a round's visits
// vectorize without taking pairs apart.
template <class Body, class = void>
struct has_pair_state : std::false_type {};
template <class Body>
struct has_pair_state<Body, std::void_t<typename Body::pair_type>> : std::true_type {};

// Emulated threads whose states one item keeps live at once. A chunk's states
// stay in the core's own caches however large the grid is, and each round is
// still a contiguous run of up to this many elements.
constexpr std::int64_t grid_stride_chunk = 2048;

// The hints a pass of rounds gives with its visits: with each block of a
// round, the same threads' block `ahead` elements (whole rounds) later, below
// `limit`.
struct round_hints {
  std::int64_t ahead;
  std::int64_t limit;
};

// Hints for the elements [k, k + len) of a pass's Rounds rounds.
template <int Rounds, class Body>
DOVIDAD_ALWAYS_INLINE void hint_block(const Body& body, const round_hints& hints, std::int64_t k, std::int64_t stride,
                                      std::int64_t len) {
  if constexpr (has_prefetch_hint<Body>::value) {
    for (int r = 0; r < Rounds; ++r) {
      const std::int64_t h = k + r * stride + hints.ahead;
      const std::int64_t end = h + len <= hints.limit ? h + len : hints.limit;
      if (h < hints.limit) body.prefetch(static_cast<int>(h), static_cast<int>(end));
    }
  } else {
    (void)body, (void)hints, (void)k, (void)stride, (void)len;
  }
}

// Rounds of a chunk: s[t] visits element k0 + t, then k0 + stride + t, ...
// (Rounds elements, stride = the grid's thread count) for t < n. Fixed blocks
// of 16 with an int index, and states that nothing else can reach (restrict),
// let the compiler vectorize bodies whose visits are independent; the body is
// a private copy, so stores through its pointers cannot change its members.
// Taking two rounds at once keeps each state in a register for two visits,
// in the thread's own order. The visits of one round belong to distinct
// emulated threads, which run concurrently on a GPU: a body whose visits
// depended on each other's within a round would race there, so the loop is
// marked free of such dependences (ivdep), which GCC's -O2 cost model needs
// to vectorize it.
template <int Rounds, class Body, class State>
DOVIDAD_ALWAYS_INLINE void visit_rounds(const Body body, State* __restrict s, int k0, int stride, std::int64_t n,
                                        const round_hints& hints) {
  std::int64_t t = 0;
  for (; t + 16 <= n; t += 16) {
    const int k = k0 + static_cast<int>(t);
    hint_block<Rounds>(body, hints, k, stride, 16);
    State* block = s + t;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (int u = 0; u < 16; ++u) {
      State x = block[u];
      body.visit(x, k + u);
      if constexpr (Rounds == 2) body.visit(x, k + stride + u);
      block[u] = x;
    }
  }
  if (t < n) hint_block<Rounds>(body, hints, k0 + static_cast<int>(t), stride, n - t);
  for (; t < n; ++t) {
    body.visit(s[t], k0 + static_cast<int>(t));
    if constexpr (Rounds == 2) body.visit(s[t], k0 + stride + static_cast<int>(t));
  }
}

// visit_rounds for a body with a pair state: a[t], b[t] visit the elements.
template <int Rounds, class Body, class T>
DOVIDAD_ALWAYS_INLINE void visit_rounds_pair(const Body body, T* __restrict a, T* __restrict b, int k0, int stride,
                                             std::int64_t n, const round_hints& hints) {
  std::int64_t t = 0;
  for (; t + 16 <= n; t += 16) {
    const int k = k0 + static_cast<int>(t);
    hint_block<Rounds>(body, hints, k, stride, 16);
    T* block_a = a + t;
    T* block_b = b + t;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (int u = 0; u < 16; ++u) {
      T x = block_a[u];
      T y = block_b[u];
      body.visit_pair(x, y, k + u);
      if constexpr (Rounds == 2) body.visit_pair(x, y, k + stride + u);
      block_a[u] = x;
      block_b[u] = y;
    }
  }
  if (t < n) hint_block<Rounds>(body, hints, k0 + static_cast<int>(t), stride, n - t);
  for (; t < n; ++t) {
    body.visit_pair(a[t], b[t], k0 + static_cast<int>(t));
    if constexpr (Rounds == 2) body.visit_pair(a[t], b[t], k0 + stride + static_cast<int>(t));
  }
}

// The states of a chunk's threads, t = 0 .. width - 1: one array of
// state_type, or two arrays for a pair state.
template <class Body, class State>
struct chunk_states {
  State* s;
  DOVIDAD_ALWAYS_INLINE void start(const Body& body, std::int64_t t, std::int64_t thread) const {
    s[t] = body.start(static_cast<int>(thread));
  }
  template <int Rounds>
  DOVIDAD_ALWAYS_INLINE void rounds(const Body& body, std::int64_t k0, std::int64_t stride, std::int64_t n,
                                    const round_hints& hints) const {
    visit_rounds<Rounds>(body, s, static_cast<int>(k0), static_cast<int>(stride), n, hints);
  }
  DOVIDAD_ALWAYS_INLINE void finish(const Body& body, std::int64_t t, std::int64_t thread) const {
    body.finish(s[t], static_cast<int>(thread));
  }
};
template <class Body, class T>
struct chunk_pair_states {
  T* a;
  T* b;
  DOVIDAD_ALWAYS_INLINE void start(const Body& body, std::int64_t t, std::int64_t thread) const {
    body.start_pair(a[t], b[t], static_cast<int>(thread));
  }
  template <int Rounds>
  DOVIDAD_ALWAYS_INLINE void rounds(const Body& body, std::int64_t k0, std::int64_t stride, std::int64_t n,
                                    const round_hints& hints) const {
    visit_rounds_pair<Rounds>(body, a, b, static_cast<int>(k0), static_cast<int>(stride), n, hints);
  }
  DOVIDAD_ALWAYS_INLINE void finish(const Body& body, std::int64_t t, std::int64_t thread) const {
    body.finish_pair(a[t], b[t], static_cast<int>(thread));
  }
};

// Threads [first, first + width) of a grid of `threads` over `count`
// elements, every one of them owning at least one element: each starts,
// visits its elements in grid-stride order, and finishes. A body that takes
// hints hears of each round two rounds ahead, a block of 16 threads at a
// time together with those threads' visits: a steady stream of requests
// beside the reads keeps more lines in flight beyond the caches than a burst
// for a whole round at the start of each pass.
template <class Body, class States>
DOVIDAD_ALWAYS_INLINE void run_chunk_rounds(const Body& body, const States& s, std::int64_t first, std::int64_t width,
                                            std::int64_t threads, std::int64_t count) {
  for (std::int64_t t = 0; t < width; ++t) s.start(body, t, first + t);
  // The second round, which no pass announces.
  if constexpr (has_prefetch_hint<Body>::value) {
    const std::int64_t k = first + threads;
    if (k < count) body.prefetch(static_cast<int>(k), static_cast<int>(k + width <= count ? k + width : count));
  }
  const round_hints hints{2 * threads, count};
  std::int64_t k0 = first;
  // Two full rounds at a time while there are, then one at a time.
  for (; k0 + threads + width <= count; k0 += 2 * threads) s.template rounds<2>(body, k0, threads, width, hints);
  for (; k0 < count; k0 += threads) {
    const std::int64_t n = k0 + width <= count ? width : count - k0;
    s.template rounds<1>(body, k0, threads, n, hints);
  }
  for (std::int64_t t = 0; t < width; ++t) s.finish(body, t, first + t);
}

template <class Body, class States>
void run_chunk_baseline(const Body& body, const States& s, std::int64_t first, std::int64_t width,
                        std::int64_t threads, std::int64_t count) {
  run_chunk_rounds(body, s, first, width, threads, count);
}

#if DOVIDAD_GRID_STRIDE_AVX2
// The same code compiled for AVX2: lanes of independent threads, each lane
// rounding exactly as the scalar form does.
template <class Body, class States>
DOVIDAD_TARGET_AVX2 void run_chunk_avx2(const Body& body, const States& s, std::int64_t first, std::int64_t width,
                                        std::int64_t threads, std::int64_t count) {
  run_chunk_rounds(body, s, first, width, threads, count);
}

template <class Body>
DOVIDAD_TARGET_AVX2 void visit_slice_avx2(const Body& body, int first, int last) {
  body.visit_slice(first, last);
}
#endif

// Start and finish of threads that have no element, with one scratch state.
template <class Body>
void run_idle_threads(const Body& body, std::int64_t first, std::int64_t last) {
  typename Body::state_type scratch{};
  for (std::int64_t t = first; t < last; ++t) {
    scratch = body.start(static_cast<int>(t));
    body.finish(scratch, static_cast<int>(t));
  }
}

// Pool item i runs the threads [i * run, (i + 1) * run) among those that own
// elements (states in chunks of grid_stride_chunk), then its share
// [active + i * idle_run, ...) of the threads that own none. A slice body's
// item instead visits its contiguous slice of the elements, and all its
// threads are idle ones.
template <class Body>
struct element_major_job {
  const Body* body;
  std::int64_t threads;   // P, the number of emulated threads in the grid
  std::int64_t count;     // N, the number of elements
  std::int64_t active;    // threads that own at least one element
  std::int64_t run;       // active threads (or slice elements) per item
  std::int64_t idle_run;  // idle threads per item
  bool avx2;

  static void run_item(void* ctx, std::size_t item) {
    const auto* job = static_cast<const element_major_job*>(ctx);
    const Body body = *job->body;  // by value, as a kernel receives it
    kernel_scope in_kernel;
    const std::int64_t i = static_cast<std::int64_t>(item);
    const std::int64_t first = i * job->run;
    const std::int64_t last = first + job->run < job->active ? first + job->run : job->active;
    if constexpr (has_slice_visit<Body>::value) {
      if (first < last) {
#if DOVIDAD_GRID_STRIDE_AVX2
        if (job->avx2) {
          visit_slice_avx2(body, static_cast<int>(first), static_cast<int>(last));
        } else
#endif
          body.visit_slice(static_cast<int>(first), static_cast<int>(last));
      }
    } else if (first < last) {
      const std::int64_t span = last - first < grid_stride_chunk ? last - first : grid_stride_chunk;
      // Allocated per item, so that a launch nested in a visit has states of
      // its own and nothing outlives the launch.
      if constexpr (has_pair_state<Body>::value) {
        using pair_type = typename Body::pair_type;
        std::unique_ptr<pair_type[]> lanes(new (std::nothrow) pair_type[2 * static_cast<std::size_t>(span)]);
        if (lanes == nullptr) {
          report_item_error(cudaErrorMemoryAllocation);  // the launching thread's error
          return;
        }
        job->run_chunks(body, chunk_pair_states<Body, pair_type>{lanes.get(), lanes.get() + span}, first, last, span);
      } else {
        using state_type = typename Body::state_type;
        std::unique_ptr<state_type[]> states(new (std::nothrow) state_type[static_cast<std::size_t>(span)]);
        if (states == nullptr) {
          report_item_error(cudaErrorMemoryAllocation);
          return;
        }
        job->run_chunks(body, chunk_states<Body, state_type>{states.get()}, first, last, span);
      }
    }
    const std::int64_t idle_first = job->idle_begin() + i * job->idle_run;
    const std::int64_t idle_last = idle_first + job->idle_run < job->threads ? idle_first + job->idle_run : job->threads;
    if (idle_first < idle_last) run_idle_threads(body, idle_first, idle_last);
  }

  // Active threads [first, last), `span` at a time in the same states.
  template <class States>
  void run_chunks(const Body& body, const States& states, std::int64_t first, std::int64_t last,
                  std::int64_t span) const {
    for (std::int64_t c = first; c < last; c += span) {
      const std::int64_t width = last - c < span ? last - c : span;
#if DOVIDAD_GRID_STRIDE_AVX2
      if (avx2) {
        run_chunk_avx2(body, states, c, width, threads, count);
        continue;
      }
#endif
      run_chunk_baseline(body, states, c, width, threads, count);
    }
  }

  std::int64_t idle_begin() const { return has_slice_visit<Body>::value ? 0 : active; }
};

// Rounds x up to a multiple of m.
inline std::int64_t round_up(std::int64_t x, std::int64_t m) { return (x + m - 1) / m * m; }

// Items of a grid-stride launch: a multiple of the pool's width (up to four
// items per worker while an item keeps at least 256 threads), so that every
// worker gets the same share; runs are whole 64-byte lines of 4-byte elements
// so that no two items share a line of the buffer.
template <class Body>
std::int64_t plan_grid_stride(element_major_job<Body>& job) {
  const std::int64_t width = static_cast<std::int64_t>(pool_width());
  if constexpr (has_slice_visit<Body>::value) {
    // One contiguous slice per participant, of at least 16 K elements.
    job.active = job.count;
    std::int64_t items = job.count / 16384;
    if (items > width) items = width;
    if (items < 1) items = 1;
    job.run = round_up((job.count + items - 1) / items, 16);
  } else {
    job.active = job.count < job.threads ? job.count : job.threads;
    std::int64_t per_worker = job.active / (width * 256);
    if (per_worker < 1) per_worker = 1;
    if (per_worker > 4) per_worker = 4;
    const std::int64_t wanted = width * per_worker;
    job.run = round_up((job.active + wanted - 1) / wanted, 16);
  }
  std::int64_t items = job.run > 0 ? (job.active + job.run - 1) / job.run : 0;
  const std::int64_t idle = job.threads - job.idle_begin();
  if (idle > 0) {
    // Idle threads only start and finish: 4 K of them per item at least.
    std::int64_t idle_items = idle / 4096;
    if (idle_items > width) idle_items = width;
    if (idle_items < 1) idle_items = 1;
    if (items < idle_items) items = idle_items;
    job.idle_run = (idle + items - 1) / items;
  } else {
    job.idle_run = 0;
  }
  if (job.run == 0) job.run = 1;  // no active threads: every item only runs idle ones
  return items;
}

}  // namespace detail

// Runs a grid-stride body over a 1-D grid (grid.x blocks of block.x threads;
// the y and z extents must be 1, and the grid may hold at most INT_MAX
// threads, since thread indices are ints). Body provides:
//   using state_type = ...;                 default-constructible, copyable
//   int count() const;                      N, the number of elements
//   state_type start(int thread) const;     before the thread's first element
//   void visit(state_type&, int k) const;   element k of the thread's slice
//   void finish(state_type&, int thread) const;
//   void prefetch(int first, int last) const;   optional, see has_prefetch_hint
//   void visit_slice(int first, int last) const; optional, see has_slice_visit
//   pair_type, start_pair, visit_pair, finish_pair;  optional, see has_pair_state
// Every thread starts and finishes, also one without elements. Per-thread
// states are kept only for threads that own elements, a chunk at a time; if
// they cannot be allocated the launch reports cudaErrorMemoryAllocation (some
// threads may then have run, others not).
namespace detail {
template <class Body>
cudaError_t run_grid_stride(dim3 grid, dim3 block, const Body& body) {
  element_major_job<Body> job;
  job.body = &body;
  job.threads = static_cast<std::int64_t>(grid.x) * block.x;
  job.count = body.count() > 0 ? body.count() : 0;
#if DOVIDAD_GRID_STRIDE_AVX2
  job.avx2 = detail::vectors_use_avx2();
#else
  job.avx2 = false;
#endif
  const std::int64_t items = plan_grid_stride(job);
  return parallel_for(static_cast<std::size_t>(items), &element_major_job<Body>::run_item, &job);
}
}  // namespace detail

template <class Body>
void launch_grid_stride(dim3 grid, dim3 block, const Body& body) {
  if (!detail::begin_grid_stride_launch(grid, block)) return;
  if (detail::stream_defers(nullptr)) {
    // Queued on the default stream behind its earlier work, with its own copy
    // of the body.
    detail::stream_enqueue(nullptr, [grid, block, body]() { return detail::run_grid_stride(grid, block, body); });
    return;
  }
  detail::run_grid_stride(grid, block, body);
}

}  // namespace hostrt
}  // namespace dovidad

#undef DOVIDAD_ALWAYS_INLINE
#undef DOVIDAD_TARGET_AVX2
