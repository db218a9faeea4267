// Cooperative blocks: barriers and warp operations of the host runtime.
//
// A block starts sequential: the executor calls the kernel for one thread
// after another on its own stack. The first thread that reaches a barrier or
// a warp operation turns the block cooperative: that thread keeps the
// executor's stack, the threads before it have returned (and count as
// arrived), and the threads after it start on fibers. Threads then run
// round-robin, each until it waits at a barrier or returns; a block barrier
// releases when every live thread of the block has arrived, a warp
// operation when every live lane of its mask has arrived at one with the
// same mask (the lanes of one warp can be at several at once, with disjoint
// masks). A thread takes a stack from its OS
// thread's pool when it first starts on a fiber, and its block record keeps
// it: a later block of the same shape finds its fibers' stacks in place,
// first frames and all, so its threads are ready from the start and a
// barrier's inline switch starts them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "dovidad/hostrt/cuda_runtime.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define DOVIDAD_FIBER_ASAN 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define DOVIDAD_FIBER_TSAN 1
#include <sanitizer/tsan_interface.h>
#endif

namespace dovidad {
namespace hostrt {
namespace detail {
namespace {

// ---------------------------------------------------------------------------
// Starting a fiber. x86-64: switch_context (block.hpp) jumps to the start
// routine below with the stack pointer at a frame that prepare_context laid
// out. Elsewhere: the portable (slower) ucontext switch.

#if defined(__x86_64__)
extern "C" void dovidad_hostrt_fiber_start();

asm(R"(
  .pushsection .text
  .p2align 4
  .globl dovidad_hostrt_fiber_start
  .hidden dovidad_hostrt_fiber_start
  .type dovidad_hostrt_fiber_start, @function
dovidad_hostrt_fiber_start:
  xorl %ebp, %ebp
  movq (%rsp), %rdi
  movq 8(%rsp), %rax
  pushq $0
  jmpq *%rax
  .size dovidad_hostrt_fiber_start, .-dovidad_hostrt_fiber_start
  .popsection
)");

static_assert(offsetof(machine_context, resume) == 8 && offsetof(machine_context, rbp) == 16,
              "switch_context's assembly uses these offsets");

// dovidad_hostrt_fiber_start enters `entry`, which never returns, by a jump
// with a null return address pushed where the switch left the stack pointer
// (16-byte aligned, as the ABI wants at a call). A call would push a return
// address on the return predictor that no return takes: with one per
// started fiber, the predictor would be out of step at every thread's end.
std::uint64_t* first_frame(char* top) {
  auto aligned = reinterpret_cast<std::uintptr_t>(top) & ~std::uintptr_t{15};
  return reinterpret_cast<std::uint64_t*>(aligned - 16);
}

// A first switch to `top` enters entry(arg) with a fresh frame.
void prepare_context(machine_context& c, char* top, void (*entry)(void*), void* arg) {
  std::uint64_t* frame = first_frame(top);
  frame[0] = reinterpret_cast<std::uint64_t>(arg);
  frame[1] = reinterpret_cast<std::uint64_t>(entry);
  c.sp = frame;
  c.resume = reinterpret_cast<const void*>(&dovidad_hostrt_fiber_start);
}

// The same for a stack whose first frame prepare_context laid out before:
// the thread that ran on it never wrote above that frame.
void rewind_context(machine_context& c, char* top) {
  c.sp = first_frame(top);
  c.resume = reinterpret_cast<const void*>(&dovidad_hostrt_fiber_start);
}

// Resumes `to` and leaves nothing behind: for a thread that has returned.
[[noreturn, gnu::always_inline]] inline void resume_context(machine_context& to) {
  asm volatile(
      "movq (%0), %%rsp\n\t"
      "jmpq *8(%0)"
      :
      : "S"(&to)
      : "memory");
  __builtin_unreachable();
}
#else
void prepare_context(machine_context& c, char* top, void (*entry)(void*), void* arg, char* bottom) {
  getcontext(&c.uc);
  c.uc.uc_stack.ss_sp = bottom;
  c.uc.uc_stack.ss_size = static_cast<std::size_t>(top - bottom);
  c.uc.uc_link = nullptr;
  makecontext(&c.uc, reinterpret_cast<void (*)()>(entry), 1, arg);
}

inline void switch_context(machine_context& from, machine_context& to) { swapcontext(&from.uc, &to.uc); }

[[noreturn]] inline void resume_context(machine_context& to) {
  setcontext(&to.uc);
  std::abort();
}
#endif

// ---------------------------------------------------------------------------
// Fiber stacks, pooled per OS thread, with a guard page below each.

// A GPU thread may keep up to 512 KiB of locals; the stacks take that much
// and room for the runtime's frames below the colour (see take()). They are
// reserved, not committed: only the pages a thread touches cost memory.
#if defined(DOVIDAD_FIBER_ASAN) || defined(DOVIDAD_FIBER_TSAN)
constexpr std::size_t stack_bytes = 1024 * 1024;  // instrumented frames are larger
#else
constexpr std::size_t stack_bytes = 576 * 1024;
#endif

}  // namespace

struct fiber_stack {
  char* mapping = nullptr;  // guard page, then the stack
  std::size_t mapped = 0;
  std::size_t colour = 0;   // bytes left unused at the top, see take()
  void* tsan_fiber = nullptr;
  char* bottom() const { return mapping + (mapped - stack_bytes); }
  char* top() const { return mapping + mapped - colour; }
};

namespace {

void unmap_stack(fiber_stack* s) {
#if defined(DOVIDAD_FIBER_TSAN)
  __tsan_destroy_fiber(s->tsan_fiber);
#endif
  munmap(s->mapping, s->mapped);
  delete s;
}

// Under ThreadSanitizer every stack carries one of its fibers, which are
// heavy and limited in number (a few thousand per process): there the pool
// is shared by all OS threads, so that idle stacks serve any of them.
class stack_pool {
 public:
  ~stack_pool() {
    for (fiber_stack* s : free_) unmap_stack(s);
  }

  // Null if no memory is left.
  fiber_stack* take() {
#if defined(DOVIDAD_FIBER_TSAN)
    std::lock_guard<std::mutex> g(lock_);
#endif
    if (!free_.empty()) {
      fiber_stack* s = free_.back();
      free_.pop_back();
      return s;
    }
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = stack_bytes + page;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                   -1, 0);
    if (m == MAP_FAILED) return nullptr;
    // Without its guard page an overflowing thread would write into another
    // stack; the guard can fail when the process runs out of mappings.
    if (mprotect(m, page, PROT_NONE) != 0) {
      munmap(m, mapped);
      return nullptr;
    }
    auto* s = new (std::nothrow) fiber_stack;
    if (s == nullptr) {
      munmap(m, mapped);
      return nullptr;
    }
    s->mapping = static_cast<char*>(m);
    s->mapped = mapped;
    // Stacks are page-aligned, so their tops would all fall into the same
    // cache sets and evict each other at every switch: start each one at a
    // different offset.
    s->colour = (created_++ % 256) * 64;
#if defined(DOVIDAD_FIBER_TSAN)
    s->tsan_fiber = __tsan_create_fiber(0);
#endif
    return s;
  }

  void give_back(fiber_stack* s) {
#if defined(DOVIDAD_FIBER_ASAN)
    // Frames that never returned (every fiber's last switch, and all frames
    // of an abandoned one) leave their redzones poisoned, and a later frame
    // at the same place would inherit them.
    __asan_unpoison_memory_region(s->bottom(), stack_bytes);
#endif
#if defined(DOVIDAD_FIBER_TSAN)
    std::lock_guard<std::mutex> g(lock_);
#endif
    free_.push_back(s);
  }

 private:
  std::vector<fiber_stack*> free_;
  std::size_t created_ = 0;
#if defined(DOVIDAD_FIBER_TSAN)
  std::mutex lock_;
#endif
};

#if defined(DOVIDAD_FIBER_TSAN)
stack_pool stacks;
#else
thread_local stack_pool stacks;
#endif

// ---------------------------------------------------------------------------
// The cooperative block.

enum class warp_op : unsigned char { sync, ballot, all, shuffle_index, shuffle_up, shuffle_down, shuffle_xor };

// What a thread offers at the warp operation it waits at, and what it gets
// back; kept apart from its fiber_thread. The release computes every
// result, so a lane that resumes late finds its result although the other
// lanes may have gone on to their next operation.
struct warp_lane {
  std::uint64_t value = 0;
  std::uint64_t result = 0;
  unsigned mask = 0;  // trimmed to the warp's lanes, with the lane's own
  int arg = 0;
  warp_op op = warp_op::sync;
  unsigned char width = 32;
};

struct warp_state {
  unsigned live = 0;     // lanes that have not returned
  unsigned waiting = 0;  // lanes at a warp operation that has not released
};

// Thrown on the executor's stack to leave the kernel of an abandoned block.
struct block_abandoned {};
// Thrown there when a block's records cannot be had (no memory for them).
struct block_records_unavailable {};

}  // namespace

struct cooperative_block : fiber_block {
  cooperative_block() = default;
  cooperative_block(const cooperative_block&) = delete;
  cooperative_block& operator=(const cooperative_block&) = delete;
  // Spare records go when their OS thread ends, maybe after its stack pool.
  ~cooperative_block() {
    for (fiber_thread& t : thread_records) {
      if (t.stack != nullptr) unmap_stack(t.stack);
    }
  }

  std::vector<fiber_thread> thread_records;  // by linear thread index (fiber_block::threads)
  std::vector<thread_state> states;          // fiber_block::state, padded to a multiple of eight
  std::vector<warp_lane> lanes;              // by linear thread index
  unsigned size = 0;     // threads in the block
  std::vector<warp_state> warps;
  unsigned native = 0;   // the thread on the executor's stack
  unsigned count = 0;    // of nonzero predicates, this phase
  // Of the last released block barrier, from which its waiters take their
  // result when they resume (the next one cannot release before they do).
  unsigned released_count = 0, released_participants = 0;
  cudaError_t failure = cudaSuccess;
  dim3 shape{0, 0, 0};      // of the block whose coordinates the records hold
  const void* native_stack_bottom = nullptr;
  std::size_t native_stack_size = 0;
  void* native_tsan_fiber = nullptr;
};

namespace {

// Linear index of the thread that a sequential block is running.
unsigned sequential_thread(const block_context& ctx) {
  return threadIdx.x + ctx.block.x * (threadIdx.y + ctx.block.y * threadIdx.z);
}

cooperative_block* cooperative_of(const block_context& ctx) { return static_cast<cooperative_block*>(ctx.cooperative); }

// Block records are reused: a block of the same shape allocates nothing.
thread_local std::vector<std::unique_ptr<cooperative_block>> spare_blocks;

// Sanitizer builds hand every stack back when a block ends: ThreadSanitizer's
// fibers are few, and AddressSanitizer clears the stack's poisoned redzones
// there (stack_pool::give_back). Elsewhere a record keeps its threads' stacks
// for the next block.
#if defined(DOVIDAD_FIBER_ASAN) || defined(DOVIDAD_FIBER_TSAN)
constexpr bool records_keep_stacks = false;
#else
constexpr bool records_keep_stacks = true;
#endif

[[noreturn]] void fiber_entry(void* arg);

#if defined(DOVIDAD_FIBER_ASAN)
void note_switched_from(cooperative_block& b, unsigned from, const void* bottom, std::size_t size) {
  if (from == b.native && b.native_stack_bottom == nullptr) {
    b.native_stack_bottom = bottom;
    b.native_stack_size = size;
  }
}
#endif

// Brings the states and the arrival count up to date after inline switches
// (block.hpp): the threads they left have arrived at the block barrier.
[[gnu::noinline]] void settle_inline_arrivals(cooperative_block& b) {
  const unsigned from = b.unsettled_from, to = b.running;
  // Whole words where it can, as release_block_barrier reads them: its loads
  // then take the stored words without waiting for the stores to land.
  constexpr std::uint64_t waiting_word = 0x0101010101010101u * static_cast<std::uint64_t>(thread_state::waiting_block);
  unsigned i = from;
  for (; i < to && i % 8 != 0; ++i) b.state[i] = thread_state::waiting_block;
  for (; i + 8 <= to; i += 8) std::memcpy(b.state + i, &waiting_word, 8);
  for (; i < to; ++i) b.state[i] = thread_state::waiting_block;
  b.state[to] = thread_state::running;
  b.arrived += to - from;
  b.unsettled_from = to;
}

[[gnu::always_inline]] inline void settle(cooperative_block& b) {
  if (b.unsettled_from != b.running) settle_inline_arrivals(b);
}

void abandon(cooperative_block& b, cudaError_t why) {
  if (!b.abandoned) b.failure = why;
  b.abandoned = true;
}

// Lays out the first frame of thread `t` at the top of its stack.
inline void lay_first_frame(cooperative_block& b, fiber_thread& t) {
#if defined(__x86_64__)
  prepare_context(t.context, t.stack_top, &fiber_entry, &b);
#else
  prepare_context(t.context, t.stack_top, &fiber_entry, &b, t.stack->bottom());
#endif
}

// Gives thread `to`, not started yet and without a stack, a stack and a
// first frame: it is ready then. False if no stack was left (the block is
// then abandoned).
bool prepare_thread(cooperative_block& b, unsigned to) {
  fiber_thread& t = b.threads[to];
  t.stack = stacks.take();
  if (t.stack == nullptr) {
    abandon(b, cudaErrorMemoryAllocation);
    return false;
  }
  t.stack_top = t.stack->top();
  lay_first_frame(b, t);
  b.state[to] = thread_state::ready;
  return true;
}

// Makes ready thread `to` the running one, and tells the sanitizers of the
// switch to it that follows.
[[gnu::always_inline]] inline void enter(cooperative_block& b, unsigned to) {
  const unsigned from = b.running;
  fiber_thread& t = b.threads[to];
  b.state[to] = thread_state::running;
  b.running = to;
  b.unsettled_from = to;
  threadIdx = t.tid;
#if defined(DOVIDAD_FIBER_ASAN)
  fiber_thread& f = b.threads[from];
#else
  (void)from;
#endif
#if defined(DOVIDAD_FIBER_TSAN)
  __tsan_switch_to_fiber(to != b.native ? t.stack->tsan_fiber : b.native_tsan_fiber, 0);
#endif
#if defined(DOVIDAD_FIBER_ASAN)
  const void* bottom = to != b.native ? t.stack->bottom() : b.native_stack_bottom;
  const std::size_t size = to != b.native ? stack_bytes : b.native_stack_size;
  // A thread that returned never resumes: its fake stack can go.
  __sanitizer_start_switch_fiber(b.state[from] == thread_state::done ? nullptr : &f.asan_fake_stack, bottom, size);
#endif
}

// Switches from the running thread to thread `to` (starting it if new).
// Returns when the calling thread is resumed, or at once if no stack was
// left for a new thread (the block is then abandoned).
[[gnu::always_inline]] inline void switch_to(cooperative_block& b, unsigned to) {
  fiber_thread& f = b.threads[b.running];
  if (__builtin_expect(b.state[to] == thread_state::not_started, 0) && !prepare_thread(b, to)) return;
  enter(b, to);
  switch_context(f.context, b.threads[to].context);
#if defined(DOVIDAD_FIBER_ASAN)
  const void* from_bottom = nullptr;
  std::size_t from_size = 0;
  __sanitizer_finish_switch_fiber(f.asan_fake_stack, &from_bottom, &from_size);
  // (`from` of this resumption is not known here; the native bounds were
  // learnt when the first fiber started.)
#endif
}

// The next thread after `from` that can run, round-robin, or `npos`.
constexpr unsigned npos = ~0u;
[[gnu::always_inline]] inline unsigned next_runnable(const cooperative_block& b, unsigned from) {
  const unsigned n = b.size;
  const thread_state* state = b.state;
  // Mostly the thread after `from` can run: threads arrive at a barrier in
  // order, and a release readies all of them.
  unsigned i = from + 1 == n ? 0 : from + 1;
  if (i != from && state[i] <= thread_state::ready) return i;
  for (unsigned k = 2; k < n; ++k) {
    if (++i == n) i = 0;
    const thread_state s = state[i];
    if (s == thread_state::ready || s == thread_state::not_started) return i;
  }
  return npos;
}

// The running thread cannot go on: runs another. If none can run while some
// wait, the block is deadlocked and is abandoned. Returns once the caller
// may go on; on the executor's stack of an abandoned block it throws.
[[gnu::always_inline]] inline void wait_for_release(cooperative_block& b) {
  const unsigned next = next_runnable(b, b.running);
  if (next == npos) {
    abandon(b, cudaErrorLaunchFailure);  // every live thread waits, at barriers that cannot release
  } else {
    switch_to(b, next);
  }
  if (b.abandoned) leave_abandoned_block(b);
}

[[gnu::always_inline]] inline int barrier_result(barrier_kind kind, unsigned count, unsigned participants) {
  switch (kind) {
    case barrier_kind::count: return static_cast<int>(count);
    case barrier_kind::all: return count == participants;
    case barrier_kind::any: return count != 0;
    default: return 0;
  }
}

void release_block_barrier(cooperative_block& b) {
  b.released_count = b.count;
  b.released_participants = b.arrived;
  // Waiting threads become ready, eight states at a time (the states are
  // padded to a multiple of eight).
  constexpr std::uint64_t ones = 0x0101010101010101u, low7 = 0x7f7f7f7f7f7f7f7fu;
  constexpr auto waiting = static_cast<std::uint64_t>(thread_state::waiting_block);
  constexpr auto ready = static_cast<std::uint64_t>(thread_state::ready);
  thread_state* const state = b.state;
  for (std::size_t i = 0; i < b.states.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, state + i, 8);
    const std::uint64_t diff = word ^ (ones * waiting);
    const std::uint64_t is_waiting = ~(((diff & low7) + low7) | diff | low7) >> 7;  // 1 in each such byte
    word ^= is_waiting * (waiting ^ ready);
    std::memcpy(state + i, &word, 8);
  }
  b.arrived = 0;
  b.count = 0;
}

// The lane a shuffle of lane `lane` reads, or `lane` itself where the
// source would leave the lane's segment of `width` lanes.
[[gnu::always_inline]] inline unsigned shuffle_source(warp_op op, unsigned lane, int arg, unsigned width) {
  const unsigned segment = lane & ~(width - 1);
  const unsigned offset = static_cast<unsigned>(arg);  // deltas and lane masks as CUDA reads them
  switch (op) {
    case warp_op::shuffle_index: return segment + (offset & (width - 1));
    case warp_op::shuffle_up: return lane - segment >= offset ? lane - offset : lane;
    case warp_op::shuffle_down: return offset < width - (lane - segment) ? lane + offset : lane;
    case warp_op::shuffle_xor: {
      const unsigned x = lane ^ offset;
      return x - segment < width ? x : lane;
    }
    default: return lane;
  }
}

// Calls f(lane) for the lanes of `group` in order; a whole warp, the common
// case, by a plain count.
template <class F>
[[gnu::always_inline]] inline void for_each_lane(unsigned group, F f) {
  if (group == ~0u) {
    for (unsigned i = 0; i < 32; ++i) f(i);
  } else {
    for (unsigned bits = group; bits != 0; bits &= bits - 1) f(static_cast<unsigned>(__builtin_ctz(bits)));
  }
}

// Releases the operation with mask `mask` of warp `warp` if every live lane
// of the mask waits at one with that mask: computes every such lane's
// result and readies the lanes that wait. False if it cannot release yet.
bool release_warp_operation(cooperative_block& b, unsigned warp, unsigned mask) {
  warp_state& w = b.warps[warp];
  const unsigned group = mask & w.live;
  if ((group & ~w.waiting) != 0) return false;
  warp_lane* const lanes = b.lanes.data() + warp * 32;
  unsigned ballot = 0, other_masks = 0;
  for_each_lane(group, [&](unsigned i) {
    other_masks |= lanes[i].mask ^ mask;
    ballot |= static_cast<unsigned>(lanes[i].value != 0) << i;
  });
  if (other_masks != 0) return false;  // a lane of the mask waits at an operation with another mask
  thread_state* const state = b.state + warp * 32;
  for_each_lane(group, [&](unsigned i) {
    warp_lane& t = lanes[i];
    switch (t.op) {
      case warp_op::sync: break;
      case warp_op::ballot: t.result = ballot; break;
      case warp_op::all: t.result = ballot == group; break;
      default: {
        // From a lane outside the operation (not named, or returned): the
        // lane's own value.
        const unsigned src = shuffle_source(t.op, i, t.arg, t.width);
        t.result = src < 32 && (group >> src & 1u) != 0 ? lanes[src].value : t.value;
        break;
      }
    }
    if (state[i] == thread_state::waiting_warp) state[i] = thread_state::ready;
  });
  w.waiting &= ~group;
  return true;
}

// A lane of warp `warp` returned: the operations its other lanes wait at
// may now have all their live lanes.
void release_after_return(cooperative_block& b, unsigned warp) {
  const warp_lane* const lanes = b.lanes.data() + warp * 32;
  unsigned pending = b.warps[warp].waiting;
  while (pending != 0) {
    const unsigned mask = lanes[__builtin_ctz(pending)].mask;
    release_warp_operation(b, warp, mask);
    // Each operation once: drop the lanes that wait with this mask (those
    // of another mask that overlaps it get their own turn).
    for (unsigned bits = pending & mask; bits != 0; bits &= bits - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
      if (lanes[i].mask == mask) pending &= ~(1u << i);
    }
  }
}

// A thread returned: it counts as arrived at every barrier from now on.
[[gnu::always_inline]] inline void retire(cooperative_block& b, unsigned index) {
  b.state[index] = thread_state::done;
  --b.live;
  if (b.arrived > 0 && b.arrived == b.live) release_block_barrier(b);
  warp_state& w = b.warps[index / 32];
  w.live &= ~(1u << index % 32);
  if (w.waiting != 0) release_after_return(b, index / 32);
}

[[noreturn]] void fiber_entry(void* arg) {
  auto& b = *static_cast<cooperative_block*>(arg);
#if defined(DOVIDAD_FIBER_ASAN)
  const void* from_bottom = nullptr;
  std::size_t from_size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &from_bottom, &from_size);
  note_switched_from(b, b.native, from_bottom, from_size);
#endif
  const unsigned me = b.running;
  try {
    b.ctx->run_thread(b.ctx->job);
  } catch (const block_abandoned&) {
  } catch (...) {
    abandon(b, cudaErrorLaunchFailure);  // the executor reports the launch as failed
  }
  settle(b);
  retire(b, me);
  unsigned to = b.native;
  if (!b.abandoned && b.live > 0) {
    const unsigned next = next_runnable(b, me);
    if (next == npos) {
      abandon(b, cudaErrorLaunchFailure);
    } else if (b.state[next] != thread_state::not_started || prepare_thread(b, next)) {
      to = next;
    }
  }
  enter(b, to);
  resume_context(b.threads[to].context);  // a returned thread is never resumed
}

// Sizes a block record's arrays for the block of `ctx`; throws bad_alloc if
// memory is short, leaving a record that a later call can size again.
void size_records(cooperative_block& b, const block_context& ctx) {
  const unsigned n = ctx.threads;
  if (b.shape.x != ctx.block.x || b.shape.y != ctx.block.y || b.shape.z != ctx.block.z) {
    for (fiber_thread& t : b.thread_records) {
      if (t.stack != nullptr) {
        stacks.give_back(t.stack);
        t.stack = nullptr;
      }
    }
    b.shape = dim3{0, 0, 0};  // until the arrays below have their new sizes
    b.thread_records.assign(n, fiber_thread{});
    uint3 tid{0, 0, 0};
    for (fiber_thread& t : b.thread_records) {
      t.tid = tid;
      if (++tid.x == ctx.block.x) {
        tid.x = 0;
        if (++tid.y == ctx.block.y) {
          tid.y = 0;
          ++tid.z;
        }
      }
    }
    b.lanes.assign(n, warp_lane{});
    b.shape = ctx.block;
  }
  b.states.assign((n + 7) / 8 * 8, thread_state::done);  // padded for release_block_barrier
  b.warps.assign((n + 31) / 32, warp_state{});
}

// The record of a block whose first thread reached a barrier. A record
// stays among the spares until it is ready, so that none is lost when
// memory is short: the block then leaves by block_records_unavailable.
cooperative_block& make_cooperative(block_context& ctx) {
  try {
    if (spare_blocks.empty()) spare_blocks.push_back(std::make_unique<cooperative_block>());
    size_records(*spare_blocks.back(), ctx);
  } catch (const std::bad_alloc&) {
    throw block_records_unavailable{};
  }
  cooperative_block& b = *spare_blocks.back().release();
  spare_blocks.pop_back();
  const unsigned n = ctx.threads;
  const unsigned first = sequential_thread(ctx);
  b.ctx = &ctx;
  b.threads = b.thread_records.data();
  b.state = b.states.data();
  b.size = n;
  // Threads that kept a stack from an earlier block are ready at once: the
  // inline barrier can start them.
  for (unsigned i = first + 1; i < n; ++i) {
    fiber_thread& t = b.threads[i];
    if (t.stack != nullptr) {
#if defined(__x86_64__)
      rewind_context(t.context, t.stack_top);
#else
      lay_first_frame(b, t);
#endif
      b.state[i] = thread_state::ready;
    } else {
      b.state[i] = thread_state::not_started;
    }
  }
  for (unsigned w = 0; w < b.warps.size(); ++w) {
    const unsigned begin = std::max(w * 32, first), end = std::min(w * 32 + 32, n);
    const unsigned lanes = end > begin ? end - begin : 0;
    b.warps[w].live = lanes == 32 ? ~0u : lanes == 0 ? 0u : ((1u << lanes) - 1) << (begin - w * 32);
  }
  // The inline switch of block.hpp has no sanitizer hooks, and leaves out
  // the thread on the executor's stack.
  b.inline_first = first + 2;
#if defined(DOVIDAD_FIBER_ASAN) || defined(DOVIDAD_FIBER_TSAN)
  b.inline_count = 0;
#else
  b.inline_count = n > first + 2 ? n - (first + 2) : 0;
#endif
  b.native = first;
  b.running = first;
  b.unsettled_from = first;
  b.state[first] = thread_state::running;
  b.live = n - first;
  b.arrived = 0;
  b.count = 0;
  b.abandoned = false;
  b.failure = cudaSuccess;
  b.native_stack_bottom = nullptr;
  b.native_stack_size = 0;
#if defined(DOVIDAD_FIBER_TSAN)
  b.native_tsan_fiber = __tsan_get_current_fiber();
#endif
  ctx.cooperative = &b;
  current_cooperative = &b;
  return b;
}

void recycle(block_context& ctx) {
  cooperative_block* b = cooperative_of(ctx);
  ctx.cooperative = nullptr;
  current_cooperative = nullptr;
  if (!records_keep_stacks) {
    for (fiber_thread& t : b->thread_records) {
      if (t.stack != nullptr) {
        stacks.give_back(t.stack);
        t.stack = nullptr;
      }
    }
  }
  threadIdx = b->threads[b->native].tid;
  // No growth: the record came from among the spares (make_cooperative).
  spare_blocks.emplace_back(b);
}

[[gnu::always_inline]] inline cooperative_block* block_of_caller() {
  block_context* ctx = current_block;
  if (ctx == nullptr) return nullptr;  // host code outside a kernel: a block of one thread
  return ctx->cooperative != nullptr ? cooperative_of(*ctx) : &make_cooperative(*ctx);
}

// The running thread arrives at a warp operation with `mask` and offers
// `value`; returns its record, with the result, once the operation released.
warp_lane& warp_arrive(cooperative_block& b, unsigned mask, std::uint64_t value, warp_op op, int arg = 0,
                       unsigned width = 32) {
  settle(b);
  const unsigned me = b.running;
  const unsigned warp = me / 32, lane = me % 32;
  // Lanes past the block's last thread do not exist: a partial last warp
  // trims them from the mask.
  const unsigned lanes_in_warp = b.size - warp * 32;
  const unsigned existing = lanes_in_warp >= 32 ? ~0u : (1u << lanes_in_warp) - 1;
  mask = (mask | 1u << lane) & existing;
  warp_lane& t = b.lanes[me];
  t.value = value;
  t.mask = mask;
  t.arg = arg;
  t.op = op;
  t.width = static_cast<unsigned char>(width);
  warp_state& w = b.warps[warp];
  w.waiting |= 1u << lane;
  if ((mask & w.live & ~w.waiting) != 0 || !release_warp_operation(b, warp, mask)) {
    b.state[me] = thread_state::waiting_warp;
    wait_for_release(b);
  }
  return t;
}

}  // namespace

cudaError_t finish_cooperative_block(block_context& ctx) {
  cooperative_block& b = *cooperative_of(ctx);
  settle(b);
  retire(b, b.native);
  if (!b.abandoned && b.live > 0) {
    const unsigned next = next_runnable(b, b.native);
    if (next == npos) {
      abandon(b, cudaErrorLaunchFailure);
    } else {
      switch_to(b, next);  // back here when every thread has returned, or on abandon
    }
  }
  const cudaError_t failure = b.failure;
  recycle(ctx);
  return failure;
}

cudaError_t abandon_cooperative_block(block_context& ctx) {
  if (ctx.cooperative == nullptr) {
    // The exception being handled: an exception of the kernel's, or no
    // memory for the block's records.
    if (std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const block_records_unavailable&) {
        return cudaErrorMemoryAllocation;
      } catch (...) {
      }
    }
    return cudaErrorLaunchFailure;
  }
  const cooperative_block& b = *cooperative_of(ctx);
  const cudaError_t failure = b.abandoned ? b.failure : cudaErrorLaunchFailure;
  recycle(ctx);
  return failure;
}

void leave_abandoned_block(fiber_block& block) {
  cooperative_block& b = static_cast<cooperative_block&>(block);
  settle(b);
  if (b.running == b.native) throw block_abandoned{};
  switch_to(b, b.native);  // never returns: an abandoned block's fibers are not resumed
  std::abort();
}

int block_barrier(barrier_kind kind, int predicate) {
  cooperative_block* b = block_of_caller();
  if (b == nullptr) return barrier_result(kind, predicate != 0, 1);
  current_cooperative = b;  // again, after a launch from inside the kernel
  settle(*b);
  b->count += predicate != 0;
  if (++b->arrived == b->live) {
    release_block_barrier(*b);
  } else {
    b->state[b->running] = thread_state::waiting_block;
    wait_for_release(*b);
  }
  if (kind == barrier_kind::plain) return 0;
  return barrier_result(kind, b->released_count, b->released_participants);
}

std::uint64_t warp_shuffle(unsigned mask, std::uint64_t value, shuffle_kind kind, int arg, int width) {
  cooperative_block* b = block_of_caller();
  if (b == nullptr) return value;
  if (width < 1 || width > 32 || (width & (width - 1)) != 0) width = 32;
  warp_op op = warp_op::shuffle_index;
  switch (kind) {
    case shuffle_kind::index: op = warp_op::shuffle_index; break;
    case shuffle_kind::up: op = warp_op::shuffle_up; break;
    case shuffle_kind::down: op = warp_op::shuffle_down; break;
    case shuffle_kind::bitwise_xor: op = warp_op::shuffle_xor; break;
  }
  return warp_arrive(*b, mask, value, op, arg, static_cast<unsigned>(width)).result;
}

unsigned warp_ballot(unsigned mask, int predicate) {
  cooperative_block* b = block_of_caller();
  if (b == nullptr) return predicate != 0 ? 1u : 0u;
  return static_cast<unsigned>(warp_arrive(*b, mask, predicate != 0, warp_op::ballot).result);
}

int warp_all(unsigned mask, int predicate) {
  cooperative_block* b = block_of_caller();
  if (b == nullptr) return predicate != 0;
  return static_cast<int>(warp_arrive(*b, mask, predicate != 0, warp_op::all).result);
}

void warp_sync(unsigned mask) {
  cooperative_block* b = block_of_caller();
  if (b != nullptr) warp_arrive(*b, mask, 0, warp_op::sync);
}

unsigned active_lanes() {
  block_context* ctx = current_block;
  if (ctx == nullptr) return 1u;
  const unsigned me = ctx->cooperative != nullptr ? ctx->cooperative->running : sequential_thread(*ctx);
  const unsigned first = me / 32 * 32;
  const unsigned last = first + 32 < ctx->threads ? first + 32 : ctx->threads;
  unsigned mask = 0;
  for (unsigned i = first; i < last; ++i) {
    if (ctx->cooperative == nullptr || ctx->cooperative->state[i] != thread_state::done)
      mask |= 1u << (i - first);
  }
  return mask;
}

void* dynamic_shared_memory() { return current_block != nullptr ? current_block->dynamic_shared : nullptr; }

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
