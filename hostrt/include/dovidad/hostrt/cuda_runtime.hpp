// dovidad's host runtime: the subset of the CUDA runtime interface that
// ordinary host code and kernels use, executed on host threads.
//
// Device memory is ordinary host memory whose allocations are tracked, so a
// copy or free through a stray pointer is reported as an error instead of
// corrupting memory. Kernel launches run the whole grid on a persistent
// worker pool. Every failing call stores its error as the calling thread's
// last error and returns it; a kernel fault fails the device until
// cudaDeviceReset, as on a GPU.
//
// <cuda_runtime.h> resolves to this header on the host backend.
#pragma once

#include <cstddef>
#include <memory>  // before __noinline__ below: the standard library spells that attribute itself

#if defined(__CUDACC__)
#error "the dovidad host runtime is for plain C++ compilers; nvcc uses the real CUDA runtime"
#endif

#define DOVIDAD_HOST_RUNTIME 1  // defined wherever the host runtime stands in for CUDA's

// The CUDA qualifiers mean nothing on the host: every function is host code.
#ifndef __host__
#define __host__
#endif
#ifndef __device__
#define __device__
#endif
#ifndef __global__
#define __global__
#endif
#ifndef __constant__
#define __constant__
#endif
#ifndef __managed__
#define __managed__
#endif
#ifndef __forceinline__
#define __forceinline__ inline __attribute__((always_inline))
#endif
#ifndef __noinline__
#define __noinline__ __attribute__((noinline))
#endif
// __restrict__ is a keyword of g++ and clang already.

#include "dovidad/hostrt/detail/errors.hpp"
#include "dovidad/hostrt/detail/types.hpp"

// Streams and events are opaque handles; 0 is the default stream.
typedef struct CUstream_st* cudaStream_t;
typedef struct CUevent_st* cudaEvent_t;

// Coordinates of the emulated GPU thread that the calling host thread is
// running; set by the launch executor around every kernel call. Defined
// inline with constant initializers, so that no translation unit needs a
// thread-local init wrapper to read them.
inline thread_local uint3 threadIdx = {0, 0, 0};
inline thread_local uint3 blockIdx = {0, 0, 0};
inline thread_local dim3 blockDim = dim3(1, 1, 1);
inline thread_local dim3 gridDim = dim3(1, 1, 1);

#include "dovidad/hostrt/detail/api.hpp"
#include "dovidad/hostrt/detail/streams.hpp"
#include "dovidad/hostrt/detail/math.hpp"
#include "dovidad/hostrt/detail/atomics.hpp"
#include "dovidad/hostrt/detail/unsupported.hpp"

#include "dovidad/hostrt/detail/hooks.hpp"
#include "dovidad/hostrt/detail/launch.hpp"
