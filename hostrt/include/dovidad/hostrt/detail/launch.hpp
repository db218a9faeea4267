// Kernel launch on the host runtime.
//
// A launch checks its configuration as CUDA does, then runs every emulated
// thread of the grid on the worker pool and returns when all have finished.
// Two executors exist:
//   * launch(): any kernel; each emulated thread is one call of the kernel
//     function with threadIdx/blockIdx/blockDim/gridDim set.
//   * launch_grid_stride(): kernels written as a grid-stride body (see
//     dovidad/runtime.hpp). The body's elements are visited element-major:
//     for each run of P = (threads in the grid) consecutive elements, every
//     emulated thread takes its one element, with one state per thread. Each
//     thread still sees its elements in its own grid-stride order, so results
//     are identical to the thread-by-thread order, at far better locality.
//     Each round is a contiguous run of elements that the compiler can
//     vectorize, and a body may ask for the next round to be prefetched.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace dovidad {
namespace hostrt {

namespace detail {

// Runs fn(ctx, i) for every i in [0, items) across the worker pool and the
// calling thread; returns when all items are done. Participant p (the caller
// is 0) first runs its own contiguous share of the items, so equal launches
// put an item on the same thread each time. From inside an item (a kernel
// launching a kernel) the items run inline on the calling thread.
// An item that throws, or reports an error through report_item_error, makes
// the call return that error (the first one) after every item has run; it is
// also stored as the launching thread's last error, and an exception
// (cudaErrorLaunchFailure) fails the device as a faulting kernel does.
cudaError_t parallel_for(std::size_t items, void (*fn)(void* ctx, std::size_t item), void* ctx);

// For executors: records `e` (e.g. cudaErrorMemoryAllocation) as an error of
// the item being run, reported by the parallel_for that runs it.
void report_item_error(cudaError_t e);

// True while the calling thread runs an item of parallel_for.
bool in_pool_item();

// Number of threads parallel_for can use, the caller included.
unsigned pool_width();

// Checks a launch configuration and consumes an injected launch fault. On
// failure the error is stored as the caller's last error and false returned.
bool begin_launch(const dim3& grid, const dim3& block);
// The same, and also refuses grids that are not 1-D or exceed INT_MAX threads.
bool begin_grid_stride_launch(const dim3& grid, const dim3& block);

void enter_kernel();
void leave_kernel();

struct kernel_scope {
  kernel_scope() { enter_kernel(); }
  ~kernel_scope() { leave_kernel(); }
  kernel_scope(const kernel_scope&) = delete;
  kernel_scope& operator=(const kernel_scope&) = delete;
};

// Keeps the emulated coordinates of the calling thread across a launch made
// from inside a kernel, whose executor overwrites them.
struct coordinate_scope {
  const uint3 thread = threadIdx, block = blockIdx;
  const dim3 block_dim = blockDim, grid_dim = gridDim;
  ~coordinate_scope() {
    threadIdx = thread;
    blockIdx = block;
    blockDim = block_dim;
    gridDim = grid_dim;
  }
};

template <class Kernel, class Params>
struct thread_major_job {
  Kernel kernel;
  const Params* params;
  dim3 grid, block;
  std::uint64_t block_threads;
  std::uint64_t total_threads;
  std::uint64_t run_length;

  static void run(void* ctx, std::size_t item) {
    const auto* job = static_cast<const thread_major_job*>(ctx);
    const coordinate_scope outer;
    kernel_scope in_kernel;
    const dim3 grid = job->grid, block = job->block;
    blockDim = block;
    gridDim = grid;
    const std::uint64_t first = static_cast<std::uint64_t>(item) * job->run_length;
    std::uint64_t last = first + job->run_length;
    if (last > job->total_threads) last = job->total_threads;
    if (first >= last) return;
    // Coordinates of the first thread of the run, then counted up: no
    // divisions per emulated thread.
    const std::uint64_t b = first / job->block_threads;
    const std::uint64_t l = first % job->block_threads;
    uint3 bi{static_cast<unsigned>(b % grid.x), static_cast<unsigned>((b / grid.x) % grid.y),
             static_cast<unsigned>(b / (static_cast<std::uint64_t>(grid.x) * grid.y))};
    uint3 ti{static_cast<unsigned>(l % block.x), static_cast<unsigned>((l / block.x) % block.y),
             static_cast<unsigned>(l / (static_cast<std::uint64_t>(block.x) * block.y))};
    blockIdx = bi;
    for (std::uint64_t t = first; t < last; ++t) {
      threadIdx = ti;
      // The kernel takes its parameters by value: each thread gets fresh copies.
      std::apply(job->kernel, *job->params);
      if (++ti.x < block.x) continue;
      ti.x = 0;
      if (++ti.y < block.y) continue;
      ti.y = 0;
      if (++ti.z < block.z) continue;
      ti.z = 0;
      if (++bi.x == grid.x) {
        bi.x = 0;
        if (++bi.y == grid.y) {
          bi.y = 0;
          ++bi.z;
        }
      }
      blockIdx = bi;
    }
  }
};

// How many consecutive emulated threads one pool item runs: whole blocks
// (a block runs on one OS thread), enough items to keep every worker busy,
// few enough that scheduling stays cheap.
inline std::uint64_t thread_run_length(std::uint64_t total_threads, std::uint64_t block_threads,
                                       std::uint64_t min_run) {
  const std::uint64_t items_wanted = static_cast<std::uint64_t>(pool_width()) * 4;
  std::uint64_t run = (total_threads + items_wanted - 1) / items_wanted;
  if (run < min_run) run = min_run;
  return (run + block_threads - 1) / block_threads * block_threads;
}

}  // namespace detail

template <class... Params, class... Args>
void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args) {
  static_assert(sizeof...(Params) == sizeof...(Args), "kernel launched with the wrong number of arguments");
  if (!detail::begin_launch(grid, block)) return;
  using param_tuple = std::tuple<std::decay_t<Params>...>;
  const param_tuple params(static_cast<std::decay_t<Params>>(std::forward<Args>(args))...);
  using job_type = detail::thread_major_job<void (*)(Params...), param_tuple>;
  job_type job{kernel, &params, grid, block, 0, 0, 0};
  job.block_threads = static_cast<std::uint64_t>(block.x) * block.y * block.z;
  job.total_threads = job.block_threads * grid.x * grid.y * grid.z;
  job.run_length = detail::thread_run_length(job.total_threads, job.block_threads, 64);
  const std::uint64_t items = (job.total_threads + job.run_length - 1) / job.run_length;
  detail::parallel_for(static_cast<std::size_t>(items), &job_type::run, &job);
}

// Callable returned by DOVIDAD_LAUNCH(kernel, grid, block) on this backend.
template <class... Params>
struct kernel_launcher {
  void (*kernel)(Params...);
  dim3 grid, block;
  template <class... Args>
  void operator()(Args&&... args) const {
    launch(kernel, grid, block, std::forward<Args>(args)...);
  }
};

template <class... Params>
kernel_launcher<Params...> make_launcher(void (*kernel)(Params...), dim3 grid, dim3 block) {
  return kernel_launcher<Params...>{kernel, grid, block};
}

}  // namespace hostrt
}  // namespace dovidad

#include "dovidad/hostrt/detail/grid_stride.hpp"
