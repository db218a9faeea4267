// The persistent worker pool that runs kernel launches.
//
// One job at a time: a job is a count of items and a function. Claims go
// through one 64-bit word holding (job generation, next item), so a worker
// that wakes late can never take an item of a job other than the one it saw,
// and a job's description is only read after a successful claim, while the
// job is still running.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned hc = std::thread::hardware_concurrency();
  return hc > 0 ? hc : 1;
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

thread_local bool is_pool_worker = false;

class worker_pool {
 public:
  explicit worker_pool(unsigned width) : width_(width) {
    for (unsigned i = 1; i < width_; ++i) workers_.emplace_back([this] { work(); });
  }

  ~worker_pool() {
    {
      std::lock_guard<std::mutex> g(wake_lock_);
      stopping_ = true;
      generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }

  unsigned width() const { return width_; }

  void run(std::size_t items, void (*fn)(void*, std::size_t), void* ctx) {
    std::lock_guard<std::mutex> one_job(job_lock_);
    fn_ = fn;
    ctx_ = ctx;
    items_.store(items, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    std::uint32_t gen;
    {
      std::lock_guard<std::mutex> g(wake_lock_);
      gen = generation_.load(std::memory_order_relaxed) + 1;
      claim_.store(static_cast<std::uint64_t>(gen) << 32, std::memory_order_release);
      generation_.store(gen, std::memory_order_release);
    }
    wake_.notify_all();
    drain(gen);
    // Wait for items that workers claimed and are still running.
    for (unsigned spins = 0; done_.load(std::memory_order_acquire) < items; ++spins) {
      if (spins < 4096) {
        cpu_relax();
      } else {
        std::this_thread::yield();
      }
    }
  }

 private:
  // Claims and runs items of job `gen` until none are left.
  void drain(std::uint32_t gen) {
    std::uint64_t word = claim_.load(std::memory_order_acquire);
    for (;;) {
      if (static_cast<std::uint32_t>(word >> 32) != gen) return;
      const std::uint32_t next = static_cast<std::uint32_t>(word);
      if (next >= items_.load(std::memory_order_relaxed)) return;
      if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        continue;
      fn_(ctx_, next);
      done_.fetch_add(1, std::memory_order_acq_rel);
      word = claim_.load(std::memory_order_acquire);
    }
  }

  void work() {
    is_pool_worker = true;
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
      drain(gen);
    }
  }

  const unsigned width_;
  std::vector<std::thread> workers_;
  std::mutex job_lock_;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<std::uint64_t> claim_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> stopping_{false};
  void (*fn_)(void*, std::size_t) = nullptr;
  void* ctx_ = nullptr;
  std::atomic<std::size_t> items_{0};
};

worker_pool& pool() {
  static worker_pool p(affinity_width());
  return p;
}

}  // namespace

unsigned pool_width() { return pool().width(); }

void parallel_for(std::size_t items, void (*fn)(void*, std::size_t), void* ctx) {
  if (items == 0) return;
  // A single item, a single-core process or a launch from inside a kernel
  // runs on the calling thread: no hand-off cost, no deadlock.
  if (items == 1 || is_pool_worker || pool().width() == 1) {
    for (std::size_t i = 0; i < items; ++i) fn(ctx, i);
    return;
  }
  // Items are claimed through a 32-bit counter.
  const std::size_t max_batch = 0xFFFFFFF0u;
  for (std::size_t first = 0; first < items; first += max_batch) {
    struct offset_ctx {
      void (*fn)(void*, std::size_t);
      void* ctx;
      std::size_t first;
      static void run(void* c, std::size_t i) {
        auto* o = static_cast<offset_ctx*>(c);
        o->fn(o->ctx, o->first + i);
      }
    } o{fn, ctx, first};
    const std::size_t n = items - first < max_batch ? items - first : max_batch;
    pool().run(n, &offset_ctx::run, &o);
  }
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
