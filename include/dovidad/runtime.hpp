// The one seam between dovidad and the GPU runtime.
//
// Library code calls the CUDA runtime names it needs (cudaMalloc, cudaMemcpy,
// ...) and launches kernels only through DOVIDAD_LAUNCH or
// dovidad::launch_grid_stride. Only this header knows which backend is in use:
//   * cuda: the real runtime; launches are <<<grid, block>>>.
//   * host: dovidad's host runtime, which runs kernels on host threads.
#pragma once

#include "dovidad/config.hpp"

#if defined(DOVIDAD_BACKEND_CUDA)
#include <cuda_runtime.h>
#else
#include "dovidad/hostrt/cuda_runtime.hpp"
#endif

// DOVIDAD_CAN_LAUNCH is 1 where this unit can launch kernels: units compiled
// by nvcc, and every unit of the host backend. (Under the cuda backend a
// plain host-compiler unit cannot: launches belong in units nvcc compiles.)
#if defined(DOVIDAD_NVCC) || defined(DOVIDAD_HOST_RUNTIME)
#define DOVIDAD_CAN_LAUNCH 1
#else
#define DOVIDAD_CAN_LAUNCH 0
#endif

// DOVIDAD_LAUNCH(kernel, grid, block)(args...) launches `kernel` with `grid`
// blocks of `block` threads, like kernel<<<grid, block>>>(args...);
// DOVIDAD_LAUNCH(kernel, grid, block, shared_bytes[, stream]) also gives the
// block's dynamic shared memory in bytes and the stream. `kernel` may be a
// kernel's name or a pointer to a kernel.
#if defined(DOVIDAD_NVCC)
#define DOVIDAD_LAUNCH(kernel, ...) kernel<<<__VA_ARGS__>>>
#elif defined(DOVIDAD_HOST_RUNTIME)
// The forwarder names the kernel at the launch site, so that a named kernel
// is called directly (and inlines) in the executor.
#define DOVIDAD_LAUNCH(kernel, ...)                                                                   \
  ::dovidad::hostrt::make_launcher(                                                                   \
      (kernel), [&](const auto&... dovidad_launch_args_) { (kernel)(dovidad_launch_args_...); }, __VA_ARGS__)
#endif

// DOVIDAD_DYNAMIC_SHARED(T, name) declares the block's dynamic shared memory
// (its size is the launch's shared_bytes) as `name`, an array of T aligned to
// 16 bytes. Under nvcc it is exactly `extern __shared__ T name[]`; the host
// runtime gives a pointer to the block's buffer, since standard C++ cannot
// take the extern declaration unchanged (the name would need a definition).
#if defined(DOVIDAD_NVCC)
#define DOVIDAD_DYNAMIC_SHARED(T, name) extern __shared__ T name[]
#endif

namespace dovidad {

// Grid-stride kernels are written once as a body with a per-thread state:
//
//   struct fill_body {
//     using state_type = int;                    // what one GPU thread keeps
//     float* buf; int n;
//     DOVIDAD_HOSTDEVICE int count() const { return n; }
//     DOVIDAD_HOSTDEVICE int start(int thread) const { return 0; }
//     DOVIDAD_HOSTDEVICE void visit(int& s, int k) const { buf[k] = 1.0f; }
//     DOVIDAD_HOSTDEVICE void finish(int& s, int thread) const {}
//   };
//
// Thread I (blockIdx.x * blockDim.x + threadIdx.x) calls start(I), then
// visit() for I, I + S, I + 2S, ... below count() (S = threads in the grid),
// then finish(I). On a GPU that is the usual grid-stride loop; the host
// runtime makes the same per-thread calls element-major for locality. A body
// may also offer `void prefetch(int first, int last) const`: a hint, given
// two rounds ahead, of the elements a run of threads will visit; GPUs ignore
// it.

#if defined(DOVIDAD_NVCC) || defined(DOVIDAD_HOST_RUNTIME)
// The per-thread loop, for use inside a __global__ kernel (device code only
// under nvcc; on the host backend it reads the emulated thread coordinates).
template <class Body>
DOVIDAD_DEVICE inline void grid_stride_thread(const Body& body) {
  const int thread = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  const long long n = body.count();
  typename Body::state_type state = body.start(thread);
  for (long long k = thread; k < n; k += stride) body.visit(state, static_cast<int>(k));
  body.finish(state, thread);
}
#endif

namespace detail {
// The grids a grid-stride launch takes, on either backend: nblocks blocks of
// nthreads threads within CUDA's limits (a block of at most 1024 threads, at
// most 2^31 - 1 blocks), and at most INT_MAX threads in all, since thread
// indices are ints.
DOVIDAD_HD_INLINE bool grid_stride_shape_ok(long long nblocks, long long nthreads) {
  return nblocks >= 1 && nthreads >= 1 && nthreads <= 1024 && nblocks <= 2147483647LL &&
         nblocks * nthreads <= 2147483647LL;
}
}  // namespace detail

#if defined(DOVIDAD_NVCC)
template <class Body>
__global__ void grid_stride_kf(Body body) {
  grid_stride_thread(body);
}

// Launches a grid-stride body on a 1-D grid of nblocks blocks of nthreads;
// a grid it cannot index is refused as the host runtime refuses it.
template <class Body>
inline void launch_grid_stride(int nblocks, int nthreads, const Body& body) {
  if (!detail::grid_stride_shape_ok(nblocks, nthreads)) {
    // Make the runtime itself refuse it, so that the error is its own.
    grid_stride_kf<Body><<<dim3(1), dim3(0)>>>(body);
    return;
  }
  grid_stride_kf<Body><<<nblocks, nthreads>>>(body);
}
#elif defined(DOVIDAD_HOST_RUNTIME)
// The same on the host runtime, which visits the elements element-major on its worker pool.
template <class Body>
inline void launch_grid_stride(int nblocks, int nthreads, const Body& body) {
  ::dovidad::hostrt::launch_grid_stride(dim3(static_cast<unsigned>(nblocks)), dim3(static_cast<unsigned>(nthreads)), body);
}
#endif

namespace detail {
// True while the code runs as GPU code: always in nvcc's device pass, and on
// the host backend while a host thread executes an emulated GPU thread.
DOVIDAD_HD_INLINE bool in_device_code() {
#if defined(DOVIDAD_DEVICE_PASS)
  return true;
#elif defined(DOVIDAD_HOST_RUNTIME)
  return ::dovidad::hostrt::in_kernel();
#else
  return false;
#endif
}
}  // namespace detail

}  // namespace dovidad
