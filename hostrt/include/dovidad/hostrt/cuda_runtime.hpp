// dovidad's host runtime: the subset of the CUDA runtime interface that
// dovidad and its users' host code need, executed on host threads.
//
// Device memory is ordinary host memory whose allocations are tracked, so a
// copy or free through a stray pointer is reported as an error instead of
// corrupting memory. Kernel launches run the whole grid on a persistent
// worker pool before they return. Every failing call stores its error as the
// calling thread's last error and returns it.
#pragma once

#include <cstddef>

#if defined(__CUDACC__)
#error "the dovidad host runtime is for plain C++ compilers; nvcc uses the real CUDA runtime"
#endif

#define DOVIDAD_HOST_RUNTIME 1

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
#ifndef __forceinline__
#define __forceinline__ inline __attribute__((always_inline))
#endif

// Error codes keep the numeric values of the CUDA runtime, so codes printed or
// stored by user code mean the same on both backends.
enum cudaError {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInsufficientDriver = 35,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchFailure = 719,
  cudaErrorUnknown = 999
};
typedef enum cudaError cudaError_t;

// Streams and events are opaque handles; 0 is the default stream.
typedef struct CUstream_st* cudaStream_t;
typedef struct CUevent_st* cudaEvent_t;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4
};

struct uint3 {
  unsigned int x, y, z;
};

struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
};

// Coordinates of the emulated GPU thread that the calling host thread is
// running; set by the launch executor around every kernel call. Defined
// inline with constant initializers, so that no translation unit needs a
// thread-local init wrapper to read them.
inline thread_local uint3 threadIdx = {0, 0, 0};
inline thread_local uint3 blockIdx = {0, 0, 0};
inline thread_local dim3 blockDim = dim3(1, 1, 1);
inline thread_local dim3 gridDim = dim3(1, 1, 1);

cudaError_t cudaMalloc(void** devptr, std::size_t bytes);
template <class T>
inline cudaError_t cudaMalloc(T** devptr, std::size_t bytes) {
  return cudaMalloc(reinterpret_cast<void**>(devptr), bytes);
}
cudaError_t cudaFree(void* devptr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* devptr, int value, std::size_t bytes);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaMemGetInfo(std::size_t* free_bytes, std::size_t* total_bytes);

#include "dovidad/hostrt/detail/hooks.hpp"
#include "dovidad/hostrt/detail/launch.hpp"
