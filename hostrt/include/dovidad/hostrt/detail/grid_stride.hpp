// Private to the host runtime: the element-major executor of grid-stride
// bodies (see launch_grid_stride below and dovidad/runtime.hpp).
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace dovidad {
namespace hostrt {

namespace detail {

// Bodies may offer `void prefetch(int first, int last) const`: a hint that
// elements [first, last) come next, given one round ahead so that the memory
// they read arrives while the current round runs.
template <class Body, class = void>
struct has_prefetch_hint : std::false_type {};
template <class Body>
struct has_prefetch_hint<Body, std::void_t<decltype(std::declval<const Body&>().prefetch(0, 0))>> : std::true_type {};

// One round of an item: s[t] visits element k0 + t for t < n. Fixed blocks of
// 16 with an int index, and states that nothing else can reach (restrict),
// let the compiler vectorize bodies whose visits are independent; the body is
// a private copy, so stores through its pointers cannot change its members.
template <class Body, class State>
inline void visit_round(const Body body, State* __restrict s, int k0, std::int64_t n) {
  std::int64_t t = 0;
  for (; t + 16 <= n; t += 16) {
    const int k = k0 + static_cast<int>(t);
    State* block = s + t;
    for (int u = 0; u < 16; ++u) body.visit(block[u], k + u);
  }
  for (; t < n; ++t) body.visit(s[t], k0 + static_cast<int>(t));
}

template <class Body>
struct element_major_job {
  const Body* body;
  std::int64_t threads;  // P, the number of emulated threads in the grid
  std::int64_t count;    // N, the number of elements
  std::int64_t run;      // emulated threads per pool item

  static void run_item(void* ctx, std::size_t item) {
    const auto* job = static_cast<const element_major_job*>(ctx);
    const Body body = *job->body;  // by value, as a kernel receives it
    using state_type = typename Body::state_type;
    kernel_scope in_kernel;
    const std::int64_t first = static_cast<std::int64_t>(item) * job->run;
    std::int64_t last = first + job->run;
    if (last > job->threads) last = job->threads;
    const std::int64_t width = last - first;

    thread_local std::unique_ptr<state_type[]> states;
    thread_local std::int64_t capacity = 0;
    if (capacity < width) {
      states.reset(new state_type[static_cast<std::size_t>(width)]);
      capacity = width;
    }
    state_type* s = states.get();
    for (std::int64_t t = 0; t < width; ++t) s[t] = body.start(static_cast<int>(first + t));
    for (std::int64_t base = 0; base + first < job->count; base += job->threads) {
      std::int64_t end = width;
      if (base + last > job->count) end = job->count - base - first;
      const std::int64_t k0 = base + first;
      if constexpr (has_prefetch_hint<Body>::value) {
        const std::int64_t next = k0 + job->threads;
        if (next < job->count) {
          const std::int64_t next_end = next + width < job->count ? next + width : job->count;
          body.prefetch(static_cast<int>(next), static_cast<int>(next_end));
        }
      }
      visit_round(body, s, static_cast<int>(k0), end);
    }
    for (std::int64_t t = 0; t < width; ++t) body.finish(s[t], static_cast<int>(first + t));
  }
};

// Emulated threads per item of a grid-stride launch: the item count is a
// multiple of the pool's width (up to four items per worker while an item
// keeps at least 256 threads), so that every worker gets the same share.
inline std::int64_t grid_stride_run_length(std::int64_t threads) {
  const std::int64_t width = static_cast<std::int64_t>(pool_width());
  std::int64_t per_worker = threads / (width * 256);
  if (per_worker < 1) per_worker = 1;
  if (per_worker > 4) per_worker = 4;
  const std::int64_t items = width * per_worker;
  return (threads + items - 1) / items;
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
template <class Body>
void launch_grid_stride(dim3 grid, dim3 block, const Body& body) {
  if (!detail::begin_grid_stride_launch(grid, block)) return;
  const std::int64_t threads = static_cast<std::int64_t>(grid.x) * block.x;
  detail::element_major_job<Body> job{&body, threads, body.count() > 0 ? body.count() : 0, 0};
  job.run = detail::grid_stride_run_length(threads);
  const std::int64_t items = (threads + job.run - 1) / job.run;
  detail::parallel_for(static_cast<std::size_t>(items), &detail::element_major_job<Body>::run_item, &job);
}

}  // namespace hostrt
}  // namespace dovidad
