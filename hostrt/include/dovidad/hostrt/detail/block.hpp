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

struct cooperative_block;

// The block that the calling OS thread is running. The executor fills it in;
// a thread-major launch has one per pool item.
struct block_context {
  void (*run_thread)(const void* job);  // one kernel call with the current coordinates
  const void* job;
  dim3 block;
  unsigned threads;       // threads in the block
  void* dynamic_shared;   // the launch's dynamic shared memory, or null
  cooperative_block* cooperative;  // set once a thread reached a barrier
};

inline thread_local block_context* current_block = nullptr;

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

enum class shuffle_kind { index, up, down, bitwise_xor };
// A warp exchange: every live lane of the warp offers `value`; returns the
// value of the lane chosen by `kind` and `arg` within segments of `width`
// lanes (its own value if that lane does not exist or has returned).
std::uint64_t warp_shuffle(std::uint64_t value, shuffle_kind kind, int arg, int width);
// The mask of live lanes of the warp whose predicate is nonzero.
unsigned warp_ballot(int predicate);
// Nonzero if the predicate of every live lane is nonzero.
int warp_all(int predicate);
void warp_sync();
unsigned active_lanes();

void* dynamic_shared_memory();

template <class T>
inline T shuffle_as(T var, shuffle_kind kind, int arg, int width) {
  static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= 8,
                "warp shuffles move values of at most 8 bytes that are trivially copyable");
  std::uint64_t bits = 0;
  std::memcpy(&bits, &var, sizeof(T));
  bits = warp_shuffle(bits, kind, arg, width);
  T out;
  std::memcpy(&out, &bits, sizeof(T));
  return out;
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

inline void __syncthreads() {
  ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::plain, 0);
}
inline int __syncthreads_count(int predicate) {
  return ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::count, predicate);
}
inline int __syncthreads_and(int predicate) {
  return ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::all, predicate);
}
inline int __syncthreads_or(int predicate) {
  return ::dovidad::hostrt::detail::block_barrier(::dovidad::hostrt::detail::barrier_kind::any, predicate);
}

// Warp operations take the participating lanes' mask as CUDA does; every
// live lane of the warp takes part (full masks).
inline void __syncwarp(unsigned /*mask*/ = 0xffffffffu) { ::dovidad::hostrt::detail::warp_sync(); }
inline unsigned __activemask() { return ::dovidad::hostrt::detail::active_lanes(); }
inline unsigned __ballot_sync(unsigned /*mask*/, int predicate) {
  return ::dovidad::hostrt::detail::warp_ballot(predicate);
}
inline int __any_sync(unsigned /*mask*/, int predicate) {
  return ::dovidad::hostrt::detail::warp_ballot(predicate) != 0;
}
inline int __all_sync(unsigned /*mask*/, int predicate) {
  return ::dovidad::hostrt::detail::warp_all(predicate);
}

template <class T>
inline T __shfl_sync(unsigned /*mask*/, T var, int src_lane, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(var, ::dovidad::hostrt::detail::shuffle_kind::index, src_lane, width);
}
template <class T>
inline T __shfl_up_sync(unsigned /*mask*/, T var, unsigned delta, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(var, ::dovidad::hostrt::detail::shuffle_kind::up,
                                               static_cast<int>(delta), width);
}
template <class T>
inline T __shfl_down_sync(unsigned /*mask*/, T var, unsigned delta, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(var, ::dovidad::hostrt::detail::shuffle_kind::down,
                                               static_cast<int>(delta), width);
}
template <class T>
inline T __shfl_xor_sync(unsigned /*mask*/, T var, int lane_mask, int width = warpSize) {
  return ::dovidad::hostrt::detail::shuffle_as(var, ::dovidad::hostrt::detail::shuffle_kind::bitwise_xor, lane_mask,
                                               width);
}
