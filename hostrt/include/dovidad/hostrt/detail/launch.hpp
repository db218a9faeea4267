// Private to the host runtime: kernel launch.
//
// A launch checks its configuration as CUDA does, then runs every emulated
// thread of the grid on the worker pool and returns when all have finished.
// Two executors exist:
//   * thread-major (DOVIDAD_LAUNCH): any kernel; each emulated thread is one
//     call of the kernel with threadIdx/blockIdx/blockDim/gridDim set. A pool
//     item is a run of whole blocks, and a block runs on one OS thread, so
//     that its threads can share memory and meet at barriers (block.hpp).
//   * element-major (launch_grid_stride, grid_stride.hpp): kernels written
//     as a grid-stride body (see dovidad/runtime.hpp).
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dovidad/hostrt/detail/block.hpp"
#include "dovidad/hostrt/detail/cpu_features.hpp"

// The thread-major executor's AVX2 form (thread_major_job::run_avx2), built
// with g++ on x86-64. Besides AVX2 it lets the compiler split a loop at a
// condition on its counter and vectorize loops whose trip count it does not
// know: a one-element-per-thread kernel's `if (i < n)` then leaves plain
// vector stores for the threads below n. (The alternative, masked stores,
// costs more than scalar stores on AMD's Zen cores.) A group of threads that
// does not vectorize may be unrolled after all (peel-loops), as the baseline
// form unrolls every group. All three are part of -O3.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DOVIDAD_THREAD_MAJOR_LANES 1
#define DOVIDAD_THREAD_MAJOR_LANES_TARGET \
  [[gnu::target("avx2"), gnu::optimize("split-loops", "vect-cost-model=dynamic", "peel-loops")]]
#else
#define DOVIDAD_THREAD_MAJOR_LANES 0
#endif

namespace dovidad {
namespace hostrt {

// True while the calling host thread runs an emulated GPU thread (also
// offered to tests by control.hpp).
bool in_kernel();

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

// Number of threads parallel_for can use, the caller included.
unsigned pool_width();

// The launch limits of the emulated device (those of every CUDA device from
// compute capability 3.0 on); the device properties report the same.
struct launch_limits {
  static constexpr unsigned block_threads = 1024;
  static constexpr unsigned block_x = 1024, block_y = 1024, block_z = 64;
  static constexpr unsigned grid_x = 2147483647u, grid_y = 65535, grid_z = 65535;
};

// Everything a kernel launch checks before it runs anything, in CUDA's
// order: the device's sticky error, the configuration, the dynamic shared
// memory, the stream, an injected launch fault. On failure the error is
// stored as the caller's last error and false returned.
bool begin_kernel_launch(const dim3& grid, const dim3& block, std::size_t shared_bytes, cudaStream_t stream);
// The same for the default stream and no dynamic shared memory, also
// refusing grids that are not 1-D or exceed INT_MAX threads.
bool begin_grid_stride_launch(const dim3& grid, const dim3& block);

// Dynamic shared memory for the blocks of one launch on the calling OS
// thread, aligned to 16 bytes; a launch made from inside a kernel gets a
// buffer of its own. Null if memory is short.
class dynamic_shared_lease {
 public:
  explicit dynamic_shared_lease(std::size_t bytes);
  ~dynamic_shared_lease();
  dynamic_shared_lease(const dynamic_shared_lease&) = delete;
  dynamic_shared_lease& operator=(const dynamic_shared_lease&) = delete;
  void* get() const { return memory_; }

 private:
  void* memory_ = nullptr;
  bool leased_ = false;
};

void enter_kernel();
void leave_kernel();

struct kernel_scope {
  kernel_scope() { enter_kernel(); }
  ~kernel_scope() { leave_kernel(); }
  kernel_scope(const kernel_scope&) = delete;
  kernel_scope& operator=(const kernel_scope&) = delete;
};

// Keeps the emulated coordinates and block of the calling thread across a
// launch made from inside a kernel, whose executor overwrites them.
struct coordinate_scope {
  const uint3 thread = threadIdx, block = blockIdx;
  const dim3 block_dim = blockDim, grid_dim = gridDim;
  block_context* const outer_block = current_block;
  ~coordinate_scope() {
    threadIdx = thread;
    blockIdx = block;
    blockDim = block_dim;
    gridDim = grid_dim;
    current_block = outer_block;
  }
};

// Calls a kernel through its function pointer (a deferred launch may outlive
// the launch site's forwarder).
template <class... Params>
struct kernel_pointer_call {
  void (*kernel)(Params...);
  template <class... A>
  void operator()(A&&... a) const {
    kernel(std::forward<A>(a)...);
  }
};

// A kernel called through a pointer does not inline into the executor, so
// the executor's AVX2 form would gain nothing over the baseline.
template <class Kernel>
struct calls_through_pointer : std::false_type {};
template <class... Params>
struct calls_through_pointer<kernel_pointer_call<Params...>> : std::true_type {};

template <class Kernel, class Params>
struct thread_major_job {
  const Kernel* kernel;  // the launch site's forwarder: called directly, so it inlines
  const Params* params;  // the arguments, converted once per launch
  dim3 grid, block;
  unsigned block_threads;
  std::uint64_t blocks;
  std::uint64_t blocks_per_item;
  std::size_t dynamic_shared;
  mutable std::atomic<bool> failed{false};  // a block failed: the grid stops, as on a GPU
  // Set once a block of this kernel reached a barrier: its blocks cost far
  // more than those of a barrier-free kernel, so later launches of it take
  // finer items (blocks_per_item).
  static inline std::atomic<bool> blocks_meet{false};

  // One emulated thread: the kernel gets its own copy of every argument.
  static void run_thread(const void* ctx) {
    const auto* job = static_cast<const thread_major_job*>(ctx);
    std::apply(*job->kernel, *job->params);
  }

  // Threads [0, width) of one row of the current block, whose threadIdx.y
  // and threadIdx.z are set. Returns false once a thread made the block
  // cooperative (it reached a barrier): the rest of the block then runs on
  // fibers.
  //
  // The kernel is called directly with the item's copies of the arguments,
  // and rows are run in unrolled groups of 16 threads. For a kernel that
  // inlines and calls nothing, the compiler then sees that `cooperative`
  // cannot change (it is tested once per row), and that of a group's
  // 16 stores to threadIdx.x only the last can be read (one store per group,
  // the kernel's reads taking the values from registers). A kernel that calls
  // other code still finds its coordinates in threadIdx at every call.
  [[gnu::always_inline]] static inline bool run_row(const Kernel& kernel, const Params& params,
                                                   const block_context& here, unsigned width) {
    unsigned x = 0;
    for (; width - x >= 16; x += 16) {
#pragma GCC unroll 16
      for (unsigned u = 0; u < 16; ++u) {
        if (here.cooperative != nullptr) return false;
        threadIdx.x = x + u;
        std::apply(kernel, params);
      }
    }
    for (; x < width; ++x) {
      if (here.cooperative != nullptr) return false;
      threadIdx.x = x;
      std::apply(kernel, params);
    }
    return here.cooperative == nullptr;
  }

  // run_row for the AVX2 form of the executor. Where the row's x indices in
  // the grid, blockIdx.x * blockDim.x + threadIdx.x, and the one after its
  // last all fit in an int (in every grid of fewer than 2^31 threads in x),
  // each group of 16 threads is a loop that the compiler can turn into
  // vector lanes when the kernel inlines and calls nothing. Three things let
  // it do so while every thread still finds its coordinates in memory:
  //   * the loop counts the grid index in an int that cannot overflow, and
  //     threadIdx.x is derived from it by subtracting the row's first index,
  //     so a kernel that adds that back gets an index that is a plain int
  //     sequence instead of an unsigned sum that might wrap;
  //   * after each thread, threadIdx.x is set to the group's last thread:
  //     that store makes the per-thread store dead once the kernel's own
  //     reads take the value from a register, and as the loop's last store
  //     it can be moved out of the loop. A kernel that calls other code keeps
  //     both stores, and the callee sees its own coordinates;
  //   * a thread that made the block cooperative skips the group's later
  //     threads (the loop has one exit); for a kernel that cannot reach a
  //     barrier the test folds away.
  // The rest of a row, and rows beyond the int range, run one thread at a
  // time. The kernel is called from two places only, which leaves the
  // compiler room to inline it.
  [[gnu::always_inline]] static inline bool run_row_lanes(const Kernel& kernel, const Params& params,
                                                         const block_context& here, unsigned width) {
    const unsigned first = blockIdx.x * blockDim.x;  // as the kernels compute it
    unsigned x = 0;
    if (static_cast<std::uint64_t>(first) + width <= 2147483647u) {
      const int row = static_cast<int>(first);
      for (; width - x >= 16; x += 16) {
        if (here.cooperative != nullptr) return false;
        const int group = row + static_cast<int>(x), group_end = group + 16;
        const unsigned last = x + 15;
        for (int g = group; g < group_end; ++g) {
          if (here.cooperative == nullptr) {
            threadIdx.x = static_cast<unsigned>(g) - first;
            std::apply(kernel, params);
            threadIdx.x = last;
          }
        }
      }
    }
    for (; x < width; ++x) {
      if (here.cooperative != nullptr) return false;
      threadIdx.x = x;
      std::apply(kernel, params);
    }
    return here.cooperative == nullptr;
  }

  // One pool item: a run of whole blocks, its rows run by run_row_lanes
  // (Lanes) or run_row.
  template <bool Lanes>
  [[gnu::always_inline]] static inline void run_blocks(void* ctx, std::size_t item) {
    const auto* job = static_cast<const thread_major_job*>(ctx);
    const coordinate_scope outer;
    kernel_scope in_kernel;
    const std::uint64_t first = static_cast<std::uint64_t>(item) * job->blocks_per_item;
    const std::uint64_t last =
        job->blocks - first < job->blocks_per_item ? job->blocks : first + job->blocks_per_item;
    const dim3 grid = job->grid, block = job->block;
    // The item's own copies, which no store of the kernel can reach, so that
    // they stay in registers. Every emulated thread still gets a fresh copy
    // of each argument: the kernel takes its parameters by value.
    const Kernel kernel = *job->kernel;
    const Params params = *job->params;
    block_context here{&run_thread, job, block, job->block_threads, nullptr, nullptr};
    dynamic_shared_lease shared(job->dynamic_shared);
    if (job->dynamic_shared > 0 && shared.get() == nullptr) {
      job->failed.store(true, std::memory_order_relaxed);
      report_item_error(cudaErrorMemoryAllocation);
      return;
    }
    here.dynamic_shared = shared.get();
    current_block = &here;
    blockDim = block;
    gridDim = grid;
    // Block coordinates counted up from the item's first block: no divisions
    // per block.
    uint3 bi{static_cast<unsigned>(first % grid.x), static_cast<unsigned>(first / grid.x % grid.y),
             static_cast<unsigned>(first / grid.x / grid.y)};
    try {
      for (std::uint64_t b = first; b < last; ++b) {
        if (job->failed.load(std::memory_order_relaxed)) return;
        blockIdx = bi;
        bool sequential = true;
        for (unsigned z = 0; sequential && z < block.z; ++z) {
          for (unsigned y = 0; sequential && y < block.y; ++y) {
            threadIdx.y = y;
            threadIdx.z = z;
            if constexpr (Lanes) {
              sequential = run_row_lanes(kernel, params, here, block.x);
            } else {
              sequential = run_row(kernel, params, here, block.x);
            }
          }
        }
        if (!sequential) {
          if (!blocks_meet.load(std::memory_order_relaxed)) blocks_meet.store(true, std::memory_order_relaxed);
          const cudaError_t e = finish_cooperative_block(here);
          if (e != cudaSuccess) {
            job->failed.store(true, std::memory_order_relaxed);
            report_item_error(e);
            return;
          }
        }
        if (++bi.x < grid.x) continue;
        bi.x = 0;
        if (++bi.y < grid.y) continue;
        bi.y = 0;
        ++bi.z;
      }
    } catch (...) {
      // An exception in a kernel fails the launch; the block's fibers are
      // dropped and its other threads never resume.
      job->failed.store(true, std::memory_order_relaxed);
      report_item_error(abandon_cooperative_block(here));
    }
  }

  static void run(void* ctx, std::size_t item) { run_blocks<false>(ctx, item); }

#if DOVIDAD_THREAD_MAJOR_LANES
  // The same compiled for AVX2, the kernel inlined into it. AVX2 brings no
  // fused multiply-add, and contraction stays off: each lane rounds exactly
  // as the baseline form does.
  DOVIDAD_THREAD_MAJOR_LANES_TARGET static void run_avx2(void* ctx, std::size_t item) { run_blocks<true>(ctx, item); }
#endif
};

// Blocks per pool item: sixteen items per participant, each of at least 64
// threads (or one block); the finer items even out the participants' finish
// when some run slower (a shared machine, blocks of uneven cost). Blocks
// that meet at barriers cost ~60 ns per thread, so that sixteen items would
// each take milliseconds and the launch would end on a few participants
// finishing their last one: such kernels take 64 per participant.
inline std::uint64_t blocks_per_item(std::uint64_t blocks, unsigned block_threads, bool blocks_meet = false) {
  const std::uint64_t items_wanted = static_cast<std::uint64_t>(pool_width()) * (blocks_meet ? 64 : 16);
  std::uint64_t run = blocks / items_wanted + (blocks % items_wanted != 0);
  const std::uint64_t min_run = (64 + block_threads - 1) / block_threads;
  return run < min_run ? min_run : run;
}

// Runs a checked launch now; returns its error.
template <class Kernel, class Params>
cudaError_t run_thread_major(const Kernel& kernel, const Params& params, dim3 grid, dim3 block,
                             std::size_t shared_bytes) {
  using job_type = thread_major_job<Kernel, Params>;
  job_type job{&kernel, &params, grid, block, 0, 0, 0, shared_bytes};
  job.block_threads = block.x * block.y * block.z;  // at most 1024, checked
  // At most (2^31 - 1) * 65535 * 65535 blocks: fits in 64 bits. (Threads
  // might not, so the executor counts blocks.)
  job.blocks = static_cast<std::uint64_t>(grid.x) * grid.y * grid.z;
  // A launch queued on a stream calls its kernel through a pointer, and its
  // job type is shared by every kernel of the same parameters: it keeps the
  // coarser items.
  const bool blocks_meet =
      !calls_through_pointer<Kernel>::value && job_type::blocks_meet.load(std::memory_order_relaxed);
  job.blocks_per_item = blocks_per_item(job.blocks, job.block_threads, blocks_meet);
  const std::uint64_t items = job.blocks / job.blocks_per_item + (job.blocks % job.blocks_per_item != 0);
#if DOVIDAD_THREAD_MAJOR_LANES
  if constexpr (!calls_through_pointer<Kernel>::value) {
    if (vectors_use_avx2()) return parallel_for(static_cast<std::size_t>(items), &job_type::run_avx2, &job);
  }
#endif
  return parallel_for(static_cast<std::size_t>(items), &job_type::run, &job);
}

template <class T>
struct kernel_parameter_check {
  static_assert(!std::is_reference<T>::value,
                "a kernel parameter cannot be a reference: kernels receive copies of their arguments' bytes");
  static_assert(std::is_trivially_copyable<std::decay_t<T>>::value,
                "a kernel argument must be trivially copyable: a launch copies its bytes to the device, so "
                "copy constructors and destructors would not run there (pass a pointer or a plain struct)");
  static constexpr bool value = true;
};

}  // namespace detail

// What DOVIDAD_LAUNCH(kernel, grid, block[, shared_bytes[, stream]]) builds
// on this backend. `Forward` calls the kernel named at the launch site, so a
// named kernel inlines into the executor; `kernel` gives the parameter types.
template <class Forward, class... Params>
struct kernel_launcher {
  void (*kernel)(Params...);
  Forward forward;
  dim3 grid, block;
  std::size_t shared_bytes;
  cudaStream_t stream;

  template <class... Args>
  void operator()(Args&&... args) const {
    static_assert(sizeof...(Params) == sizeof...(Args), "kernel launched with the wrong number of arguments");
    static_assert((detail::kernel_parameter_check<Params>::value && ...), "");
    if (!detail::begin_kernel_launch(grid, block, shared_bytes, stream)) return;
    using param_tuple = std::tuple<std::decay_t<Params>...>;
    if (detail::stream_defers(stream)) {
      // Queued with owning copies of everything it needs.
      auto params = std::make_shared<param_tuple>(static_cast<std::decay_t<Params>>(std::forward<Args>(args))...);
      const detail::kernel_pointer_call<Params...> call{kernel};
      const dim3 g = grid, b = block;
      const std::size_t shared = shared_bytes;
      detail::stream_enqueue(stream, [call, params, g, b, shared]() {
        return detail::run_thread_major(call, *params, g, b, shared);
      });
      return;
    }
    const param_tuple params(static_cast<std::decay_t<Params>>(std::forward<Args>(args))...);
    detail::run_thread_major(forward, params, grid, block, shared_bytes);
  }
};

template <class Forward, class... Params>
kernel_launcher<Forward, Params...> make_launcher(void (*kernel)(Params...), Forward forward, dim3 grid, dim3 block,
                                                  std::size_t shared_bytes = 0, cudaStream_t stream = nullptr) {
  return kernel_launcher<Forward, Params...>{kernel, forward, grid, block, shared_bytes, stream};
}

}  // namespace hostrt
}  // namespace dovidad

#undef DOVIDAD_THREAD_MAJOR_LANES
#undef DOVIDAD_THREAD_MAJOR_LANES_TARGET

#include "dovidad/hostrt/detail/grid_stride.hpp"
