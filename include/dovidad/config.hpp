// Compile-time configuration shared by every dovidad header.
//
// Two separate questions are answered here:
//   * which backend the library was built for (DOVIDAD_BACKEND_CUDA or
//     DOVIDAD_BACKEND_HOST, set by the build through the dovidad target), and
//   * whether the current pass is device code (DOVIDAD_DEVICE_PASS, only ever
//     true inside nvcc's device compilation).
// Under a plain host compiler the qualifier macros expand to nothing.
#pragma once

#if !defined(DOVIDAD_BACKEND_CUDA) && !defined(DOVIDAD_BACKEND_HOST)
#if defined(__CUDACC__)
#define DOVIDAD_BACKEND_CUDA 1
#else
#define DOVIDAD_BACKEND_HOST 1
#endif
#endif

#if defined(DOVIDAD_BACKEND_CUDA) && defined(DOVIDAD_BACKEND_HOST)
#error "dovidad: DOVIDAD_BACKEND_CUDA and DOVIDAD_BACKEND_HOST are exclusive"
#endif

#if defined(DOVIDAD_BACKEND_HOST) && defined(__CUDACC__)
#error "dovidad: the host backend is built with a plain C++ compiler, not nvcc"
#endif

#if defined(__CUDACC__)
#define DOVIDAD_NVCC 1
#define DOVIDAD_HOSTDEVICE __host__ __device__
#define DOVIDAD_DEVICE __device__
#define DOVIDAD_KERNEL __global__
#else
#define DOVIDAD_HOSTDEVICE  // __host__ __device__ under nvcc: host and device code
#define DOVIDAD_DEVICE      // __device__ under nvcc: device code only
#define DOVIDAD_KERNEL      // __global__ under nvcc: a kernel, launched from host code
#endif

#if defined(__CUDA_ARCH__)
#define DOVIDAD_DEVICE_PASS 1
#endif

// Function qualifier for inline value code callable from host and device: the
// one spelling for header functions (never DOVIDAD_HOSTDEVICE inline).
#define DOVIDAD_HD_INLINE DOVIDAD_HOSTDEVICE inline
