// Private to the host runtime: what kernels see of their block — shared
// memory, block barriers and warp operations — and the block context the
// thread-major executor keeps for them.
//
// A block runs on one OS thread. Its threads run one after another on that
// thread's own stack until one of them reaches a barrier or a warp operation;
// from then on the block is cooperative: the remaining threads run on fibers,
// each until it arrives at a barrier or returns (hostrt/src/block.cpp).
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

// Static shared memory: one copy per OS thread, and a block runs on one OS
// thread, so the threads of a block share it and blocks on other workers do
// not. (At block scope thread_local implies static.)
#ifndef __shared__
#define __shared__ thread_local
#endif
#ifndef __launch_bounds__
#define __launch_bounds__(...)
#endif

// Dynamic shared memory sized by the launch. Standard C++ cannot take CUDA's
// `extern __shared__ T name[];` unchanged (the name would need a definition),
// so kernels write DOVIDAD_DYNAMIC_SHARED(T, name); under nvcc that is
// exactly the extern declaration. Aligned to 16 bytes.
#define DOVIDAD_DYNAMIC_SHARED(T, name) T* const name = static_cast<T*>(::dovidad::hostrt::detail::dynamic_shared_memory())

constexpr int warpSize = 32;

namespace dovidad {
namespace hostrt {
namespace detail {

enum class thread_state : unsigned char { not_started, ready, running, waiting_block, waiting_warp, done };

#if defined(__x86_64__)
// Where a suspended thread resumes: stack pointer, resumption address and
// frame pointer.
struct machine_context {
  void* sp = nullptr;
  const void* resume = nullptr;
  void* rbp = nullptr;
};

// Switches from the running thread to `to`; returns when `from` is resumed.
// The switch declares every register but the stack and frame pointers
// clobbered, so the compiler keeps only what is live across it (in the frame
// it has already saved), and stores no more than where to resume, in the
// thread's record and not on its stack. Resuming is an indirect jump, not a
// return, so that the return predictor stays in step with the calls. Every
// switch and the start of a fiber (block.cpp) leave the resumed thread's
// context in %rsi.
// The floating-point environment (the SSE and x87 control words) is not
// switched: like errno it belongs to the OS thread, and the threads of a
// block share it, as they do when the block runs sequentially. (Reading
// MXCSR at every switch would cost a fifth of a barrier-bound kernel.)
[[gnu::always_inline]] inline void switch_context(machine_context& from, machine_context& to) {
  machine_context* f = &from;
  machine_context* t = &to;
  asm volatile(
      "movq %%rbp, 16(%0)\n\t"
      "leaq 1f(%%rip), %%rax\n\t"
      "movq %%rax, 8(%0)\n\t"
      "movq %%rsp, (%0)\n\t"
      "movq (%1), %%rsp\n\t"
      "jmpq *8(%1)\n"
      "1:\n\t"
      "movq 16(%1), %%rbp\n\t"
      : "+D"(f), "+S"(t)
      :
      : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "xmm0", "xmm1", "xmm2",
        "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",
        "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5",
        "mm6", "mm7", "memory", "cc");
}
#define DOVIDAD_HOSTRT_INLINE_BARRIER 1
#else
// Elsewhere: the portable (slower) ucontext switch, in block.cpp.
struct machine_context {
  ucontext_t uc;
};
#endif

struct fiber_stack;
struct block_context;

// One emulated thread of a cooperative block, as a switch sees it: one cache
// line, in an array by linear thread index.
struct alignas(64) fiber_thread {
  machine_context context;
  uint3 tid{0, 0, 0};
  fiber_stack* stack = nullptr;  // kept from block to block; null until the thread first ran on a fiber
  char* stack_top = nullptr;     // where its first frame goes
  void* asan_fake_stack = nullptr;
};

// A block after a thread reached a barrier; the part that __syncthreads()
// reads on its inline path (block.cpp holds the rest).
//
// The inline switch writes nothing but `running`: the threads from
// `unsettled_from` up to the running one have arrived at the block barrier
// that way, and their states and `arrived` do not show it yet. Every other
// path brings them up to date first (settle() in block.cpp).
struct fiber_block {
  const block_context* ctx = nullptr;  // of the launch item running the block
  fiber_thread* threads = nullptr;
  thread_state* state = nullptr;  // packed: a release reads 256 bytes, not 256 records
  unsigned running = 0;
  unsigned unsettled_from = 0;
  unsigned arrived = 0;      // at the block barrier, this phase
  unsigned live = 0;         // threads that have not returned
  // The inline path switches to a thread `next` only if next - inline_first
  // < inline_count: from any thread but the one on the executor's stack, to
  // one of the block (none where every switch must call the sanitizers'
  // fiber hooks).
  unsigned inline_first = 0;
  unsigned inline_count = 0;
  bool abandoned = false;    // a deadlock, an exception or no memory for a stack
};

// The block that the calling OS thread is running. The executor fills it in;
// a thread-major launch has one per pool item.
struct block_context {
  void (*run_thread)(const void* job);  // one kernel call with the current coordinates
  const void* job;
  dim3 block;
  unsigned threads;       // threads in the block
  void* dynamic_shared;   // the launch's dynamic shared memory, or null
  fiber_block* cooperative;  // set once a thread reached a barrier
};

inline thread_local block_context* current_block = nullptr;
// The block that last became cooperative on this OS thread, or null: one
// load for the inline barrier, not two dependent ones. It is
// current_block->cooperative only while its ctx is current_block: a launch
// made from inside a kernel sets current_block alone, and after it the
// outer block's next barrier takes block_barrier, which sets this again.
inline thread_local fiber_block* current_cooperative = nullptr;

// After the thread on the executor's own stack returned from a cooperative
// block: runs the block's other threads to their end. Returns the error that
// made the block stop early: cudaErrorLaunchFailure for a deadlock or an
// exception in one of its threads, cudaErrorMemoryAllocation if no stack was
// left; cudaSuccess if every thread returned.
cudaError_t finish_cooperative_block(block_context& ctx);
// Releases the fibers of a block that an exception left on the executor's
// stack; returns the error to report for it.
cudaError_t abandon_cooperative_block(block_context& ctx);

enum class barrier_kind { plain, count, all, any };
// __syncthreads and its reducing forms: arrives at the block's barrier and
// returns when every live thread of the block has arrived.
int block_barrier(barrier_kind kind, int predicate);
// The resumed thread of an abandoned block leaves it: by an exception on the
// executor's stack, by never running again on a fiber.
[[noreturn]] void leave_abandoned_block(fiber_block& b);

// The plain barrier's common step, inline in the kernel: the next thread in
// order is ready, so it has yet to arrive and this arrival cannot release
// the barrier; the thread switches there without a call. Anything else (the
// first barrier of a block, the last arrival, a thread to start or skip, the
// thread on the executor's stack) takes block_barrier.
//
// Once a block is abandoned, only the thread on the executor's stack is
// resumed, to leave the block by an exception; it never switches here, so
// a thread resumed here goes on without testing for that.
[[gnu::always_inline]] inline void plain_barrier() {
#if defined(DOVIDAD_HOSTRT_INLINE_BARRIER)
  fiber_block* const b = current_cooperative;
  if (b != nullptr && b->ctx == current_block) {
    const unsigned me = b->running;
    const unsigned next = me + 1;
    if (next - b->inline_first < b->inline_count && b->state[next] == thread_state::ready) {
      b->running = next;
      fiber_thread* const t = b->threads;
      // The thread after the one after `next` resumes soon: fetch its stack
      // top meanwhile (two ahead: the load of its record is then early too).
      if (next + 2 - b->inline_first < b->inline_count) __builtin_prefetch(t[next + 2].context.sp);
      threadIdx = t[next].tid;
      switch_context(t[me].context, t[next].context);
      return;
    }
  }
#endif
  block_barrier(barrier_kind::plain, 0);
}

enum class shuffle_kind { index, up, down, bitwise_xor };
// Warp operations take the lanes named by `mask`, trimmed to the lanes the
// block has, and always the calling lane. One completes once every lane of
// its mask that has not returned has arrived at an operation with the same
// mask; lanes outside it go on meanwhile (at a barrier, at another warp
// operation with a disjoint mask, or returning).
//
// A warp exchange: every lane of the mask offers `value`; returns the value
// of the lane chosen by `kind` and `arg` within segments of `width` lanes,
// or its own value if that lane does not exist, is not in the mask or has
// returned.
std::uint64_t warp_shuffle(unsigned mask, std::uint64_t value, shuffle_kind kind, int arg, int width);
// The mask of the lanes taking part whose predicate is nonzero.
unsigned warp_ballot(unsigned mask, int predicate);
// Nonzero if the predicate of every lane taking part is nonzero.
int warp_all(unsigned mask, int predicate);
void warp_sync(unsigned mask);
unsigned active_lanes();

void* dynamic_shared_memory();

template <class T>
inline T shuffle_as(unsigned mask, T var, shuffle_kind kind, int arg, int width) {
  static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= 8,
                "warp shuffles move values of at most 8 bytes that are trivially copyable");
  std::uint64_t bits = 0;
  std::memcpy(&bits, &var, sizeof(T));
  bits = warp_shuffle(mask, bits, kind, arg, width);
  T out;
  std::memcpy(&out, &bits, sizeof(T));
  return out;
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

inline void __syncthreads() { ::dovidad::hostrt::detail::plain_barrier(); }
inline int __syncthreads_count(int predicate) {
  return ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::count, predicate);
}
inline int __syncthreads_and(int predicate) {
  return ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::all, predicate);
}
inline int __syncthreads_or(int predicate) {
  return ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::any, predicate);
}

// Warp operations: the lanes named by `mask` take part (see warp_shuffle).
inline void __syncwarp(unsigned mask = 0xffffffffu) { ::dovidad::hostrt::detail::warp_sync(mask); }
inline unsigned __activemask() { return ::dovidad::hostrt::detail::active_lanes(); }
inline unsigned __ballot_sync(unsigned mask, int predicate) {
  return ::dovidad::hostrt::detail::warp_ballot(mask, predicate);
}
inline int __any_sync(unsigned mask, int predicate) {
  return ::dovidad::hostrt::detail::warp_ballot(mask, predicate) != 0;
}
inline int __all_sync(unsigned mask, int predicate) { return ::dovidad::hostrt::detail::warp_all(mask, predicate); }

template <class T>
inline T __shfl_sync(unsigned mask, T var, int src_lane, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(mask, var, ::dovidad::hostrt::detail::shuffle_kind::index, src_lane,
                                               width);
}
template <class T>
inline T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(mask, var, ::dovidad::hostrt::detail::shuffle_kind::up,
                                               static_cast<int>(delta), width);
}
template <class T>
inline T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(mask, var, ::dovidad::hostrt::detail::shuffle_kind::down,
                                               static_cast<int>(delta), width);
}
template <class T>
inline T __shfl_xor_sync(unsigned mask, T var, int lane_mask, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(mask, var, ::dovidad::hostrt::detail::shuffle_kind::bitwise_xor,
                                               lane_mask, width);
}
