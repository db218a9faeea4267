// The persistent worker pool that runs kernel launches.
//
// One job at a time (a job lock serialises host threads). A job of `items`
// items is shared by W participants: the launching thread is participant 0,
// worker i is participant i. Participant p's home range is the contiguous
// [p*items/W, (p+1)*items/W); it claims from its own range first, so an item
// lands on the same CPU as in the previous launch of the same shape, then
// steals from the other ranges, so a late or preempted worker cannot stall a
// launch.
//
// Each range has its own claim word (job generation:32 | next item:32) on a
// cache line of its own. A claim is a CAS on a word that carries the job's
// generation. A new job first closes every word under its own generation,
// then writes its description, then opens the words at their first items:
// a worker still holding a word of an earlier job can only fail its CAS, so
// it can never run (or count) an item of another job.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "dovidad/hostrt/cuda_runtime.hpp"

namespace dovidad {
namespace hostrt {
namespace detail {
namespace {

// Workers available to this process: its affinity mask, not the machine's
// core count (a pinned process would otherwise stack all workers on one CPU).
unsigned affinity_width() {
  unsigned width = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) width = static_cast<unsigned>(n);
  }
  if (width == 0) width = std::thread::hardware_concurrency();
  if (width == 0) width = 1;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps a few thousand threads and fibers per process; a
  // block of 1024 threads at a barrier needs 1024 fibers on each worker.
  if (width > 4) width = 4;
#endif
  return width;
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

using item_fn = void (*)(void*, std::size_t);

// Items of the job this thread is running right now (any executor, inline or
// on the pool), or 0. A launch from inside an item runs inline: it must never
// wait for the job lock that its own job holds.
thread_local int item_depth = 0;

// Where report_item_error() puts an error raised inside an item: the job's
// first error, kept for the launching thread.
thread_local std::atomic<int>* item_error_sink = nullptr;

void record_error(std::atomic<int>& sink, cudaError_t e) {
  int expected = cudaSuccess;
  sink.compare_exchange_strong(expected, static_cast<int>(e), std::memory_order_acq_rel);
}

// Runs one item with its errors caught: an exception must never leave a
// worker thread (std::terminate) nor unwind through the pool.
void run_item(item_fn fn, void* ctx, std::size_t item, std::atomic<int>& errors) {
  std::atomic<int>* outer_sink = item_error_sink;
  item_error_sink = &errors;
  ++item_depth;
  try {
    fn(ctx, item);
  } catch (const std::bad_alloc&) {
    record_error(errors, cudaErrorMemoryAllocation);
  } catch (...) {
    record_error(errors, cudaErrorLaunchFailure);
  }
  --item_depth;
  item_error_sink = outer_sink;
}

constexpr std::uint32_t closed = 0xFFFFFFFFu;

inline std::uint64_t make_word(std::uint32_t generation, std::uint32_t next) {
  return static_cast<std::uint64_t>(generation) << 32 | next;
}

struct alignas(64) claim_word {
  std::atomic<std::uint64_t> word{make_word(0, closed)};
};

class worker_pool {
 public:
  // Starts as many of the `width - 1` workers as the system allows: with
  // none, every launch runs on the launching thread. (Workers read width_
  // only after the first job is published.)
  explicit worker_pool(unsigned width) : claims_(new (std::nothrow) claim_word[width]) {
    if (claims_ == nullptr) return;
    try {
      workers_.reserve(width - 1);
      for (unsigned i = 1; i < width; ++i) workers_.emplace_back([this, i] { work(i); });
    } catch (...) {
    }
    width_ = static_cast<unsigned>(workers_.size()) + 1;
  }

  ~worker_pool() {
    {
      std::lock_guard<std::mutex> g(wake_lock_);
      stopping_.store(true, std::memory_order_release);
      generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }

  unsigned width() const { return width_; }

  // Runs items [0, items) (items < 2^32 - 1); returns the first error raised
  // by an item, or cudaSuccess.
  cudaError_t run(std::size_t items, item_fn fn, void* ctx) {
    std::lock_guard<std::mutex> one_job(job_lock_);
    const std::uint32_t gen = generation_.load(std::memory_order_relaxed) + 1;
    // Close every range under the new generation before the description
    // changes: a claim CAS of an earlier job can no longer succeed.
    for (unsigned p = 0; p < width_; ++p) claims_[p].word.exchange(make_word(gen, closed), std::memory_order_acq_rel);
    fn_.store(fn, std::memory_order_relaxed);
    ctx_.store(ctx, std::memory_order_relaxed);
    errors_.store(cudaSuccess, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    items_.store(items, std::memory_order_release);
    for (unsigned p = 0; p < width_; ++p)
      claims_[p].word.store(make_word(gen, static_cast<std::uint32_t>(range_begin(p, items))), std::memory_order_release);
    {
      std::lock_guard<std::mutex> g(wake_lock_);
      generation_.store(gen, std::memory_order_release);
    }
    wake_.notify_all();
    drain(0, gen);
    // Wait for items that workers claimed and are still running.
    for (unsigned spins = 0; done_.load(std::memory_order_acquire) < items; ++spins) {
      if (spins < 4096) {
        cpu_relax();
      } else {
        std::this_thread::yield();
      }
    }
    return static_cast<cudaError_t>(errors_.load(std::memory_order_acquire));
  }

 private:
  // Items and width are below 2^32, so the product fits in 64 bits.
  std::size_t range_begin(unsigned p, std::size_t items) const {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(items) * p / width_);
  }

  // Claims and runs items of job `gen`: participant p's own range, then the
  // others' in turn, until none is left.
  void drain(unsigned p, std::uint32_t gen) {
    for (unsigned k = 0; k < width_; ++k) {
      unsigned q = p + k;
      if (q >= width_) q -= width_;
      std::atomic<std::uint64_t>& word = claims_[q].word;
      std::uint64_t w = word.load(std::memory_order_acquire);
      for (;;) {
        if (static_cast<std::uint32_t>(w >> 32) != gen) return;  // a later job began: ours is done
        const std::uint32_t next = static_cast<std::uint32_t>(w);
        // A stale description gives a wrong end, but then the word no longer
        // holds `w` and the CAS below fails.
        if (next >= range_begin(q + 1, items_.load(std::memory_order_acquire))) break;
        if (!word.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        // The claim succeeded on a word of this job, so the job cannot end
        // before this item is counted: its description is current.
        run_item(fn_.load(std::memory_order_relaxed), ctx_.load(std::memory_order_relaxed), next, errors_);
        done_.fetch_add(1, std::memory_order_acq_rel);
        w = word.load(std::memory_order_acquire);
      }
    }
  }

  void work(unsigned participant) {
    std::uint32_t seen = 0;
    for (;;) {
      std::uint32_t gen = generation_.load(std::memory_order_acquire);
      // Spin briefly for the next launch before sleeping.
      for (int spins = 0; gen == seen && spins < 20000; ++spins) {
        cpu_relax();
        gen = generation_.load(std::memory_order_acquire);
      }
      if (gen == seen) {
        std::unique_lock<std::mutex> g(wake_lock_);
        wake_.wait(g, [&] { return generation_.load(std::memory_order_acquire) != seen; });
        gen = generation_.load(std::memory_order_acquire);
      }
      if (stopping_.load(std::memory_order_acquire)) return;
      seen = gen;
      drain(participant, gen);
    }
  }

  unsigned width_ = 1;
  std::unique_ptr<claim_word[]> claims_;
  std::vector<std::thread> workers_;
  std::mutex job_lock_;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::atomic<std::uint32_t> generation_{0};
  alignas(64) std::atomic<std::size_t> done_{0};
  alignas(64) std::atomic<std::size_t> items_{0};
  std::atomic<item_fn> fn_{nullptr};
  std::atomic<void*> ctx_{nullptr};
  std::atomic<int> errors_{cudaSuccess};
  std::atomic<bool> stopping_{false};
};

worker_pool& pool() {
  static worker_pool p(affinity_width());
  return p;
}

// Runs items one after another on the calling thread.
cudaError_t run_inline(std::size_t items, item_fn fn, void* ctx) {
  std::atomic<int> errors{cudaSuccess};
  for (std::size_t i = 0; i < items; ++i) run_item(fn, ctx, i, errors);
  return static_cast<cudaError_t>(errors.load(std::memory_order_relaxed));
}

}  // namespace

unsigned pool_width() { return pool().width(); }

void report_item_error(cudaError_t e) {
  if (item_error_sink != nullptr) {
    record_error(*item_error_sink, e);
  } else {
    set_last_error(e);
  }
}

cudaError_t parallel_for(std::size_t items, void (*fn)(void*, std::size_t), void* ctx) {
  if (items == 0) return cudaSuccess;
  cudaError_t error = cudaSuccess;
  // A single item, a single-core process or a launch from inside a running
  // item (a kernel that launches a kernel) runs on the calling thread: no
  // hand-off cost, and no wait for the job lock its own job holds.
  if (items == 1 || item_depth > 0 || pool().width() == 1) {
    error = run_inline(items, fn, ctx);
  } else {
    // Items are claimed through a 32-bit counter.
    const std::size_t max_batch = 0xFFFFFFF0u;
    for (std::size_t first = 0; first < items && error == cudaSuccess; first += max_batch) {
      struct offset_ctx {
        item_fn fn;
        void* ctx;
        std::size_t first;
        static void run(void* c, std::size_t i) {
          auto* o = static_cast<offset_ctx*>(c);
          o->fn(o->ctx, o->first + i);
        }
      } o{fn, ctx, first};
      const std::size_t n = items - first < max_batch ? items - first : max_batch;
      error = first == 0 && n == items ? pool().run(n, fn, ctx) : pool().run(n, &offset_ctx::run, &o);
    }
  }
  if (error == cudaErrorLaunchFailure) {
    set_sticky_error(error);  // a kernel that faults fails the device, as on a GPU
  } else if (error != cudaSuccess) {
    set_last_error(error);
  }
  return error;
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
