// Memory, errors, devices and fault injection of the host runtime.
#include <unistd.h>

#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/hostrt/cuda_runtime.hpp"


namespace dovidad {
namespace hostrt {
namespace {

// Device allocations are aligned like cudaMalloc's.
constexpr std::size_t device_alignment = 256;

struct allocation {
  std::size_t bytes;
  int device;
};

struct memory_registry {
  std::mutex lock;
  std::map<std::uintptr_t, allocation> blocks;  // keyed by start address
  std::array<std::size_t, max_devices> used{};
  std::size_t total_bytes = 0;
};

memory_registry& registry() {
  static memory_registry* r = new memory_registry;  // outlives static destructors
  return *r;
}

int emulated_devices = 1;
std::mutex device_lock;

thread_local cudaError_t last_error = cudaSuccess;
thread_local int current_device = 0;
thread_local int kernel_depth = 0;

constexpr std::size_t site_count = static_cast<std::size_t>(fault_site::count_);

struct pending_fault {
  std::uint64_t at_call;  // absolute call number that fails
  cudaError_t error;
};

struct fault_plan {
  std::array<std::uint64_t, site_count> calls{};
  std::multimap<std::uint64_t, cudaError_t> pending[site_count];
};
thread_local fault_plan faults;

cudaError_t fail(cudaError_t e) {
  last_error = e;
  return e;
}

// Counts a call at `site`; returns the injected error for it, or success.
cudaError_t consume_fault(fault_site site) {
  const auto i = static_cast<std::size_t>(site);
  const std::uint64_t n = ++faults.calls[i];
  auto& pend = faults.pending[i];
  auto it = pend.find(n);
  if (it == pend.end()) return cudaSuccess;
  const cudaError_t e = it->second;
  pend.erase(it);
  return e;
}

cudaError_t default_fault_error(fault_site site) {
  switch (site) {
    case fault_site::malloc: return cudaErrorMemoryAllocation;
    case fault_site::free: return cudaErrorInvalidDevicePointer;
    case fault_site::memcpy:
    case fault_site::memset: return cudaErrorInvalidValue;
    case fault_site::launch:
    case fault_site::synchronize: return cudaErrorLaunchFailure;
    case fault_site::set_device: return cudaErrorInvalidDevice;
    default: return cudaErrorUnknown;
  }
}

std::size_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return std::size_t(4) << 30;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
}

// True if [p, p + bytes) lies inside one live allocation. Caller holds the lock.
bool inside_allocation(const memory_registry& r, const void* p, std::size_t bytes) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  auto it = r.blocks.upper_bound(a);
  if (it == r.blocks.begin()) return false;
  --it;
  const std::uintptr_t start = it->first;
  const std::size_t offset = a - start;
  return offset <= it->second.bytes && bytes <= it->second.bytes - offset;
}

}  // namespace

bool set_device_count(int count) {
  if (count < 1 || count > max_devices) return false;
  std::lock_guard<std::mutex> g(device_lock);
  emulated_devices = count;
  return true;
}

int device_count() {
  std::lock_guard<std::mutex> g(device_lock);
  return emulated_devices;
}

void inject_fault(fault_site site, int nth, cudaError_t error) {
  const auto i = static_cast<std::size_t>(site);
  if (i >= site_count || nth < 1) return;
  faults.pending[i].emplace(faults.calls[i] + static_cast<std::uint64_t>(nth), error);
}

void inject_fault(fault_site site, int nth) { inject_fault(site, nth, default_fault_error(site)); }

void clear_faults() {
  for (auto& p : faults.pending) p.clear();
}

std::uint64_t call_count(fault_site site) {
  const auto i = static_cast<std::size_t>(site);
  return i < site_count ? faults.calls[i] : 0;
}

std::size_t live_allocations() {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.blocks.size();
}

std::size_t live_bytes() {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.total_bytes;
}

std::size_t device_capacity() {
  static const std::size_t capacity = physical_memory() / 2;
  return capacity;
}

bool in_kernel() { return kernel_depth > 0; }

namespace detail {

void enter_kernel() { ++kernel_depth; }
void leave_kernel() { --kernel_depth; }

cudaError_t launch_precondition() { return cudaSuccess; }
void set_last_error(cudaError_t e) { fail(e); }
void set_sticky_error(cudaError_t e) { fail(e); }
cudaError_t check_stream(cudaStream_t) { return cudaSuccess; }
bool stream_defers(cudaStream_t) { return false; }
void stream_enqueue(cudaStream_t, std::function<cudaError_t()> work) {
  const cudaError_t e = work();
  if (e != cudaSuccess) fail(e);
}
std::size_t shared_memory_per_block() { return 48 * 1024; }

bool begin_launch(const dim3& grid, const dim3& block) {
  const unsigned long long threads = 1ULL * block.x * block.y * block.z;
  const bool block_ok = block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= 1024 && block.y <= 1024 &&
                        block.z <= 64 && threads <= 1024;
  const bool grid_ok = grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && grid.x <= 2147483647u && grid.y <= 65535u &&
                       grid.z <= 65535u;
  if (!block_ok || !grid_ok) {
    fail(cudaErrorInvalidConfiguration);
    return false;
  }
  const cudaError_t injected = consume_fault(fault_site::launch);
  if (injected != cudaSuccess) {
    fail(injected);
    return false;
  }
  return true;
}

bool begin_grid_stride_launch(const dim3& grid, const dim3& block) {
  if (grid.y != 1 || grid.z != 1 || block.y != 1 || block.z != 1 ||
      1ULL * grid.x * block.x > 2147483647ULL) {
    fail(cudaErrorInvalidConfiguration);
    return false;
  }
  return begin_launch(grid, block);
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

using namespace dovidad::hostrt;

cudaError_t cudaMalloc(void** devptr, std::size_t bytes) {
  if (devptr == nullptr) return fail(cudaErrorInvalidValue);
  const cudaError_t injected = consume_fault(fault_site::malloc);
  if (injected != cudaSuccess) return fail(injected);
  if (bytes == 0) {
    *devptr = nullptr;
    return cudaSuccess;
  }
  auto& r = registry();
  const int dev = current_device;
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (bytes > device_capacity() - r.used[static_cast<std::size_t>(dev)]) return fail(cudaErrorMemoryAllocation);
    r.used[static_cast<std::size_t>(dev)] += bytes;  // reserve before allocating outside the lock
  }
  void* p = ::operator new(bytes, std::align_val_t(device_alignment), std::nothrow);
  std::lock_guard<std::mutex> g(r.lock);
  if (p == nullptr) {
    r.used[static_cast<std::size_t>(dev)] -= bytes;
    return fail(cudaErrorMemoryAllocation);
  }
  r.blocks.emplace(reinterpret_cast<std::uintptr_t>(p), allocation{bytes, dev});
  r.total_bytes += bytes;
  *devptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devptr) {
  const cudaError_t injected = consume_fault(fault_site::free);
  if (injected != cudaSuccess) return fail(injected);
  if (devptr == nullptr) return cudaSuccess;
  auto& r = registry();
  {
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(devptr));
    if (it == r.blocks.end()) return fail(cudaErrorInvalidDevicePointer);
    r.used[static_cast<std::size_t>(it->second.device)] -= it->second.bytes;
    r.total_bytes -= it->second.bytes;
    r.blocks.erase(it);
  }
  ::operator delete(devptr, std::align_val_t(device_alignment));
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  const cudaError_t injected = consume_fault(fault_site::memcpy);
  if (injected != cudaSuccess) return fail(injected);
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return fail(cudaErrorInvalidMemcpyDirection);
  if (bytes == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
  auto& r = registry();
  {
    std::lock_guard<std::mutex> g(r.lock);
    const bool dst_on_device = inside_allocation(r, dst, bytes);
    const bool src_on_device = inside_allocation(r, src, bytes);
    bool ok = true;
    switch (kind) {
      case cudaMemcpyHostToDevice: ok = dst_on_device; break;
      case cudaMemcpyDeviceToHost: ok = src_on_device; break;
      case cudaMemcpyDeviceToDevice: ok = dst_on_device && src_on_device; break;
      default: break;  // host to host and inferred direction: any valid memory
    }
    if (!ok) return fail(cudaErrorInvalidValue);
  }
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* devptr, int value, std::size_t bytes) {
  const cudaError_t injected = consume_fault(fault_site::memset);
  if (injected != cudaSuccess) return fail(injected);
  if (bytes == 0) return cudaSuccess;
  auto& r = registry();
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (!inside_allocation(r, devptr, bytes)) return fail(cudaErrorInvalidValue);
  }
  std::memset(devptr, value, bytes);
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  // Launches complete before they return; only an injected fault can fail here.
  const cudaError_t injected = consume_fault(fault_site::synchronize);
  if (injected != cudaSuccess) return fail(injected);
  return cudaSuccess;
}

cudaError_t cudaGetLastError() {
  const cudaError_t e = last_error;
  last_error = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError() { return last_error; }

const char* cudaGetErrorName(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorInitializationError: return "cudaErrorInitializationError";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidDevicePointer: return "cudaErrorInvalidDevicePointer";
    case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorInsufficientDriver: return "cudaErrorInsufficientDriver";
    case cudaErrorNoDevice: return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
    case cudaErrorUnknown: return "cudaErrorUnknown";
  }
  return "cudaErrorUnrecognized";
}

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver: return "driver version is insufficient for runtime version";
    case cudaErrorNoDevice: return "no GPU device is available";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorUnknown: return "unknown error";
  }
  return "unrecognized error code";
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return fail(cudaErrorInvalidValue);
  *count = device_count();
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return fail(cudaErrorInvalidValue);
  *device = current_device;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  const cudaError_t injected = consume_fault(fault_site::set_device);
  if (injected != cudaSuccess) return fail(injected);
  if (device < 0 || device >= device_count()) return fail(cudaErrorInvalidDevice);
  current_device = device;
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free_bytes, std::size_t* total_bytes) {
  if (free_bytes == nullptr || total_bytes == nullptr) return fail(cudaErrorInvalidValue);
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  *total_bytes = device_capacity();
  *free_bytes = device_capacity() - r.used[static_cast<std::size_t>(current_device)];
  return cudaSuccess;
}
