// Private to the host runtime: memory, device and error calls of the CUDA
// runtime interface.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <cstddef>

// Declares the CUDA-named calls with which host code manages emulated devices, memory, errors,
// kernel attributes and symbols, along with the enums and structs they take. Calls report through
// a returned cudaError_t and hand results back through pointer arguments. The inline templates
// reduce a typed pointer, a kernel or a variable to an untyped address, with the variable's size
// for symbol copies, and forward to a non-template function that does the work. A typical caller
// allocates, copies in, launches, copies back, which waits for the default stream, and frees.
enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4
};

// Flags of cudaMallocHost/cudaHostAlloc and cudaMallocManaged; the host
// runtime accepts them and treats every variant alike.
#define cudaHostAllocDefault 0x00
// Separate bits, so callers can combine them with |: portable and mapped together are 0x03.
#define cudaHostAllocPortable 0x01
#define cudaHostAllocMapped 0x02
#define cudaHostAllocWriteCombined 0x04
// These belong to cudaMallocManaged alone. Their values overlap the host flags above (0x01 is also
// cudaHostAllocPortable), so the compiler cannot notice a flag passed to the wrong call.
#define cudaMemAttachGlobal 0x01
#define cudaMemAttachHost 0x02

// The fields of CUDA's device description that code commonly reads, under
// CUDA's names. Unlisted fields of the real structure are absent.
struct cudaDeviceProp {
  char name[256];
  std::size_t totalGlobalMem;
  std::size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  std::size_t memPitch;
  int maxThreadsPerBlock;
  // Limits per axis in x, y, z order, as in maxGridSize; maxThreadsPerBlock bounds the product of
  // the three block dimensions as well.
  int maxThreadsDim[3];
  int maxGridSize[3];
  std::size_t totalConstMem;
  int major;
  int minor;
  std::size_t textureAlignment;
  int multiProcessorCount;
  int integrated;
  int canMapHostMemory;
  int concurrentKernels;
  int ECCEnabled;
  int pciBusID;
  int pciDeviceID;
  int pciDomainID;
  int asyncEngineCount;
  int unifiedAddressing;
  int memoryBusWidth;
  int l2CacheSize;
  int maxThreadsPerMultiProcessor;
  std::size_t sharedMemPerMultiprocessor;
  int regsPerMultiprocessor;
  int managedMemory;
  int isMultiGpuBoard;
  int concurrentManagedAccess;
  int cooperativeLaunch;
  std::size_t sharedMemPerBlockOptin;
  int maxBlocksPerMultiProcessor;
};

// The numbers are explicit and have gaps (12 is followed by 16, 19 by 31), so give a new entry its
// own value instead of letting it count on from its neighbour.
enum cudaDeviceAttr {
  cudaDevAttrMaxThreadsPerBlock = 1,
  cudaDevAttrMaxBlockDimX = 2,
  cudaDevAttrMaxBlockDimY = 3,
  cudaDevAttrMaxBlockDimZ = 4,
  cudaDevAttrMaxGridDimX = 5,
  cudaDevAttrMaxGridDimY = 6,
  cudaDevAttrMaxGridDimZ = 7,
  cudaDevAttrMaxSharedMemoryPerBlock = 8,
  cudaDevAttrTotalConstantMemory = 9,
  cudaDevAttrWarpSize = 10,
  cudaDevAttrMaxPitch = 11,
  cudaDevAttrMaxRegistersPerBlock = 12,
  cudaDevAttrMultiProcessorCount = 16,
  cudaDevAttrIntegrated = 18,
  cudaDevAttrCanMapHostMemory = 19,
  cudaDevAttrConcurrentKernels = 31,
  cudaDevAttrL2CacheSize = 38,
  cudaDevAttrMaxThreadsPerMultiProcessor = 39,
  cudaDevAttrUnifiedAddressing = 41,
  cudaDevAttrComputeCapabilityMajor = 75,
  cudaDevAttrComputeCapabilityMinor = 76,
  cudaDevAttrMaxSharedMemoryPerMultiprocessor = 81,
  cudaDevAttrManagedMemory = 83,
  cudaDevAttrConcurrentManagedAccess = 89,
  cudaDevAttrMaxSharedMemoryPerBlockOptin = 97
};

// Kernel attributes, read and tuned through the kernel's address.
enum cudaFuncAttribute {
  cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
  cudaFuncAttributePreferredSharedMemoryCarveout = 9,
  cudaFuncAttributeClusterDimMustBeSet = 10,
  cudaFuncAttributeRequiredClusterWidth = 11,
  cudaFuncAttributeRequiredClusterHeight = 12,
  cudaFuncAttributeRequiredClusterDepth = 13,
  cudaFuncAttributeNonPortableClusterSizeAllowed = 14,
  cudaFuncAttributeClusterSchedulingPolicyPreference = 15,
  // Has no initializer, so it is one more than the entry before it: 16. It marks the end of the
  // range and must stay last.
  cudaFuncAttributeMax
};

// Filled in by cudaFuncGetAttributes. Some fields, such as maxDynamicSharedSizeBytes and
// preferredShmemCarveout, are the readable side of values that cudaFuncSetAttribute takes by
// enumerator.
struct cudaFuncAttributes {
  std::size_t sharedSizeBytes;
  std::size_t constSizeBytes;
  std::size_t localSizeBytes;
  int maxThreadsPerBlock;
  int numRegs;
  int ptxVersion;
  int binaryVersion;
  int cacheModeCA;
  int maxDynamicSharedSizeBytes;
  int preferredShmemCarveout;
  int clusterDimMustBeSet;
  int requiredClusterWidth;
  int requiredClusterHeight;
  int requiredClusterDepth;
  int clusterSchedulingPolicyPreference;
  int nonPortableClusterSizeAllowed;
  int reserved[16];
};

// Unified-memory hints.
enum cudaMemoryAdvise {
  cudaMemAdviseSetReadMostly = 1,
  cudaMemAdviseUnsetReadMostly = 2,
  cudaMemAdviseSetPreferredLocation = 3,
  cudaMemAdviseUnsetPreferredLocation = 4,
  cudaMemAdviseSetAccessedBy = 5,
  cudaMemAdviseUnsetAccessedBy = 6
};
// Invalid and None are both 0, so a switch cannot have a case for each, and a zero-initialized
// cudaMemLocation has this type.
enum cudaMemLocationType {
  cudaMemLocationTypeInvalid = 0,
  cudaMemLocationTypeNone = 0,
  cudaMemLocationTypeDevice = 1,
  cudaMemLocationTypeHost = 2,
  cudaMemLocationTypeHostNuma = 3,
  cudaMemLocationTypeHostNumaCurrent = 4
};
// The meaning of id depends on type: a device number for Device, a NUMA node for HostNuma.
struct cudaMemLocation {
  cudaMemLocationType type;
  int id;
};
// Negative, so neither constant can collide with a device number, which counts from 0.
#define cudaCpuDeviceId ((int)-1)
#define cudaInvalidDeviceId ((int)-2)

// Errors.
cudaError_t cudaGetLastError();
// Leaves the stored error in place, whereas cudaGetLastError resets it to cudaSuccess; use this
// one to look without hiding the error from a later check.
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);

// Devices.
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaDeviceReset();
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
cudaError_t cudaMemGetInfo(std::size_t* free_bytes, std::size_t* total_bytes);

// Device, pinned host and managed memory.
cudaError_t cudaMalloc(void** devptr, std::size_t bytes);
cudaError_t cudaFree(void* devptr);
cudaError_t cudaMallocHost(void** ptr, std::size_t bytes);
cudaError_t cudaHostAlloc(void** ptr, std::size_t bytes, unsigned int flags);
// Takes pointers from cudaMallocHost and cudaHostAlloc; device and managed memory goes back
// through cudaFree.
cudaError_t cudaFreeHost(void* ptr);
cudaError_t cudaMallocManaged(void** devptr, std::size_t bytes, unsigned int flags = cudaMemAttachGlobal);
// width is in bytes, and the call chooses a pitch of at least that. Row i starts i * *pitch bytes
// after *devptr, so code must step by the pitch and not by width.
cudaError_t cudaMallocPitch(void** devptr, std::size_t* pitch, std::size_t width, std::size_t height);

template <class T>
inline cudaError_t cudaMalloc(T** devptr, std::size_t bytes) {
  // The cast argument is a void**, for which overload resolution prefers the non-template function
  // to this template with T = void, so the call does not recurse. bytes is passed on unscaled:
  // 1000 floats need 4000, not 1000.
  return cudaMalloc(reinterpret_cast<void**>(devptr), bytes);
}
template <class T>
inline cudaError_t cudaMallocHost(T** ptr, std::size_t bytes) {
  return cudaMallocHost(reinterpret_cast<void**>(ptr), bytes);
}
template <class T>
inline cudaError_t cudaHostAlloc(T** ptr, std::size_t bytes, unsigned int flags) {
  return cudaHostAlloc(reinterpret_cast<void**>(ptr), bytes, flags);
}
// The default for flags is repeated because a template does not inherit the default arguments of
// the overload it forwards to; keep the two the same.
template <class T>
inline cudaError_t cudaMallocManaged(T** devptr, std::size_t bytes, unsigned int flags = cudaMemAttachGlobal) {
  return cudaMallocManaged(reinterpret_cast<void**>(devptr), bytes, flags);
}
template <class T>
inline cudaError_t cudaMallocPitch(T** devptr, std::size_t* pitch, std::size_t width, std::size_t height) {
  return cudaMallocPitch(reinterpret_cast<void**>(devptr), pitch, width, height);
}

// Unified-memory hints: the host runtime checks them and has nothing to
// move, all memory being the host's.
cudaError_t cudaMemPrefetchAsync(const void* devptr, std::size_t count, cudaMemLocation location, unsigned int flags,
                                 cudaStream_t stream = 0);
cudaError_t cudaMemAdvise(const void* devptr, std::size_t count, cudaMemoryAdvise advice, cudaMemLocation location);

// Kernel attributes and occupancy. Kernels are known by their address; the
// emulated device runs one block per multiprocessor at a time, so occupancy
// is bounded by the block's threads and shared memory alone.
namespace dovidad {
namespace hostrt {
namespace detail {
cudaError_t function_attributes(cudaFuncAttributes* attributes, const void* kernel);
cudaError_t set_function_attribute(const void* kernel, cudaFuncAttribute attribute, int value);
cudaError_t max_active_blocks(int* blocks, const void* kernel, int block_size, std::size_t dynamic_shared_bytes,
                              unsigned int flags);
cudaError_t max_potential_block_size(int* min_grid_size, int* block_size, const void* kernel,
                                     std::size_t dynamic_shared_bytes, int block_size_limit);
// Kernel is deduced as the function's type when a kernel is passed by name. An overloaded name or
// a bare template name cannot be deduced; name the instantiation, as in kernel<float>.
template <class Kernel>
inline const void* kernel_address(Kernel* kernel) {
  // No implicit conversion or static_cast leads from a function pointer to const void*, so this
  // needs reinterpret_cast.
  return reinterpret_cast<const void*>(kernel);
}
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

#define cudaOccupancyDefault 0x00
#define cudaOccupancyDisableCachingOverride 0x01

template <class Kernel>
inline cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, Kernel* kernel) {
  return dovidad::hostrt::detail::function_attributes(attributes, dovidad::hostrt::detail::kernel_address(kernel));
}
template <class Kernel>
inline cudaError_t cudaFuncSetAttribute(Kernel* kernel, cudaFuncAttribute attribute, int value) {
  // Goes through the same kernel_address as the getter and the occupancy queries, so they all
  // identify a kernel by the same value.
  return dovidad::hostrt::detail::set_function_attribute(dovidad::hostrt::detail::kernel_address(kernel), attribute,
                                                         value);
}
template <class Kernel>
inline cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, Kernel* kernel, int block_size,
                                                                 std::size_t dynamic_shared_bytes) {
  // Same query as the WithFlags form below, with the flags fixed to the default.
  return dovidad::hostrt::detail::max_active_blocks(blocks, dovidad::hostrt::detail::kernel_address(kernel),
                                                    block_size, dynamic_shared_bytes, cudaOccupancyDefault);
}
template <class Kernel>
inline cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* blocks, Kernel* kernel, int block_size,
                                                                          std::size_t dynamic_shared_bytes,
                                                                          unsigned int flags) {
  return dovidad::hostrt::detail::max_active_blocks(blocks, dovidad::hostrt::detail::kernel_address(kernel),
                                                    block_size, dynamic_shared_bytes, flags);
}
template <class Kernel>
inline cudaError_t cudaOccupancyMaxPotentialBlockSize(int* min_grid_size, int* block_size, Kernel* kernel,
                                                      std::size_t dynamic_shared_bytes = 0,
                                                      int block_size_limit = 0) {
  return dovidad::hostrt::detail::max_potential_block_size(
      min_grid_size, block_size, dovidad::hostrt::detail::kernel_address(kernel), dynamic_shared_bytes,
      block_size_limit);
}

// Copies and fills on the default stream: they wait for earlier work on it
// and on blocking streams, and are complete when they return.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind);
// width is in bytes and height in rows, while the pitches are the distances between row starts.
// With width 10, height 3 and pitch 16, bytes 0-9, 16-25 and 32-41 are copied and the padding
// between them is left out.
cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind);
// Sets bytes, not elements: value 1 turns each int into 0x01010101 (16843009). Values such as 0
// and -1, whose bytes are all alike, fill integers as expected.
cudaError_t cudaMemset(void* devptr, int value, std::size_t bytes);
cudaError_t cudaMemset2D(void* devptr, std::size_t pitch, int value, std::size_t width, std::size_t height);

// __device__ and __constant__ variables are ordinary variables on the host;
// a symbol copy checks that it stays inside the variable.
namespace dovidad {
namespace hostrt {
namespace detail {
// symbol_bytes is the variable's whole size, and offset counts bytes from its start. For an int[4]
// of 16 bytes, offset 8 leaves room for 8 bytes; a copy of 12 would end at 20, outside the
// variable.
cudaError_t copy_to_symbol(void* symbol, std::size_t symbol_bytes, const void* src, std::size_t bytes,
                           std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async);
cudaError_t copy_from_symbol(void* dst, const void* symbol, std::size_t symbol_bytes, std::size_t bytes,
                             std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async);
cudaError_t symbol_query(const void* symbol);
}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

// Taking the symbol by reference keeps an array's type, so sizeof(T) is the size of the whole
// array. Passing a pointer variable instead would describe only the pointer itself.
template <class T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, std::size_t bytes, std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  // const T& also binds to non-const variables, and the const_cast takes the added const off again
  // for writing. A variable defined const must not be a target. The last two arguments select the
  // default stream and a synchronous copy.
  return dovidad::hostrt::detail::copy_to_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), src,
                                                 bytes, offset, kind, nullptr, false);
}
template <class T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, std::size_t bytes, std::size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
  return dovidad::hostrt::detail::copy_from_symbol(dst, &symbol, sizeof(T), bytes, offset, kind, nullptr, false);
}
template <class T>
inline cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, std::size_t bytes, std::size_t offset = 0,
                                           cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = 0) {
  // The copy may still be queued on return, so src has to stay alive and unchanged until the
  // stream is synchronised.
  return dovidad::hostrt::detail::copy_to_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), src,
                                                 bytes, offset, kind, stream, true);
}
template <class T>
inline cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, std::size_t bytes, std::size_t offset = 0,
                                             cudaMemcpyKind kind = cudaMemcpyDeviceToHost, cudaStream_t stream = 0) {
  // dst may hold old data, and must not be freed, until the stream is synchronised.
  return dovidad::hostrt::detail::copy_from_symbol(dst, &symbol, sizeof(T), bytes, offset, kind, stream, true);
}
template <class T>
inline cudaError_t cudaGetSymbolAddress(void** devptr, const T& symbol) {
  // The query is given the output pointer, not the symbol's address, and comes before the write:
  // on an error *devptr keeps its old value.
  const cudaError_t e = dovidad::hostrt::detail::symbol_query(devptr);
  if (e == cudaSuccess) *devptr = const_cast<void*>(static_cast<const void*>(&symbol));
  return e;
}
template <class T>
inline cudaError_t cudaGetSymbolSize(std::size_t* bytes, const T&) {
  const cudaError_t e = dovidad::hostrt::detail::symbol_query(bytes);
  // Only the type of the symbol matters here, hence the unnamed parameter; an int[4] gives 16.
  if (e == cudaSuccess) *bytes = sizeof(T);
  return e;
}
