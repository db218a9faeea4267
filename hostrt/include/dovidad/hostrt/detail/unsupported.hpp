// Private to the host runtime: well-known CUDA calls it does not offer. Each
// is declared so that a call fails to compile with a message naming it,
// instead of an unknown-identifier error or a wrong overload.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

namespace dovidad {
namespace hostrt {
namespace detail {
template <class...>
constexpr bool unsupported_call = false;
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

#define DOVIDAD_HOSTRT_UNSUPPORTED(name, what)                                                     \
  template <class... Args>                                                                         \
  inline cudaError_t name(Args&&...) {                                                             \
    static_assert(::dovidad::hostrt::detail::unsupported_call<Args...>,                            \
                  #name ": " what " not supported by the dovidad host runtime (see docs/host-runtime.md)"); \
    return cudaErrorNotSupported;                                                                  \
  }

DOVIDAD_HOSTRT_UNSUPPORTED(tex1Dfetch, "textures are")
DOVIDAD_HOSTRT_UNSUPPORTED(tex1D, "textures are")
DOVIDAD_HOSTRT_UNSUPPORTED(tex2D, "textures are")
DOVIDAD_HOSTRT_UNSUPPORTED(tex3D, "textures are")
DOVIDAD_HOSTRT_UNSUPPORTED(surf2Dread, "surfaces are")
DOVIDAD_HOSTRT_UNSUPPORTED(surf2Dwrite, "surfaces are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaCreateTextureObject, "texture objects are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaCreateSurfaceObject, "surface objects are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaMallocArray, "CUDA arrays are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaMalloc3DArray, "CUDA arrays are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaGraphCreate, "graphs are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaGraphInstantiate, "graphs are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaGraphLaunch, "graphs are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaStreamBeginCapture, "stream capture (graphs) is")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaStreamEndCapture, "stream capture (graphs) is")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaLaunchCooperativeKernel, "cooperative launches are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaLaunchKernel, "launches other than DOVIDAD_LAUNCH are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaDeviceEnablePeerAccess, "peer access is")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaMemcpyPeer, "peer copies are")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaHostRegister, "registering host memory is")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaMallocAsync, "stream-ordered allocation is")
DOVIDAD_HOSTRT_UNSUPPORTED(cudaFreeAsync, "stream-ordered allocation is")

#undef DOVIDAD_HOSTRT_UNSUPPORTED

// Texture, surface and graph handles have CUDA's types, and stream capture
// its modes, so that code holding them compiles as far as the call that
// uses them and fails there with that call's message.
typedef unsigned long long cudaTextureObject_t;
typedef unsigned long long cudaSurfaceObject_t;
typedef struct CUgraph_st* cudaGraph_t;
typedef struct CUgraphExec_st* cudaGraphExec_t;
enum cudaStreamCaptureMode {
  cudaStreamCaptureModeGlobal = 0,
  cudaStreamCaptureModeThreadLocal = 1,
  cudaStreamCaptureModeRelaxed = 2
};
