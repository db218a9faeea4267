// Memory tracking, errors, devices and fault injection of the host runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/leak_checked_test.hpp"

namespace {

using dovidad::hostrt::fault_site;

// Device and host leaks and a pending error fail every test.
using HostRuntime = LeakCheckedTest;

TEST_F(HostRuntime, AllocationsAreTrackedAndAligned) {
  float* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 1000 * sizeof(float)), cudaSuccess);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 256, 0u);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_ + 1);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
}

TEST_F(HostRuntime, StrayAndDoubleFreeAreReportedNotExecuted) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  EXPECT_EQ(cudaFree(d + 1), cudaErrorInvalidDevicePointer);  // inside, but not the start
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidDevicePointer);  // double free
  int host_value = 0;
  EXPECT_EQ(cudaFree(&host_value), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // cleared by the read
}

TEST_F(HostRuntime, CopiesMustStayInsideOneLiveAllocation) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
  int host[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(cudaMemcpy(d, host, 4 * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d + 1, host, 3 * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);

  struct bad_copy {
    void* dst;
    const void* src;
    std::size_t bytes;
    cudaMemcpyKind kind;
  };
  int back[5] = {9, 9, 9, 9, 9};
  const bad_copy cases[] = {
      {d, host, 5 * sizeof(int), cudaMemcpyHostToDevice},      // one past the end
      {d + 1, host, 4 * sizeof(int), cudaMemcpyHostToDevice},  // offset pushes it past the end
      {host, host + 1, sizeof(int), cudaMemcpyHostToDevice},   // destination is host memory
      {back, d, 5 * sizeof(int), cudaMemcpyDeviceToHost},      // read past the end
      {back, host, sizeof(int), cudaMemcpyDeviceToHost},       // source is host memory
      {nullptr, host, sizeof(int), cudaMemcpyHostToDevice},
      {back, nullptr, sizeof(int), cudaMemcpyDeviceToHost},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.bytes, c.kind), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  }
  for (int v : back) EXPECT_EQ(v, 9) << "a refused copy wrote to the host";
  EXPECT_EQ(cudaMemcpy(back, d, 4 * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 1);
  EXPECT_EQ(back[3], 3);
  EXPECT_EQ(cudaMemcpy(back, d, 0, cudaMemcpyDeviceToHost), cudaSuccess);  // empty copy
  EXPECT_EQ(cudaMemcpy(back, d, 4, static_cast<cudaMemcpyKind>(7)), cudaErrorInvalidMemcpyDirection);
  cudaGetLastError();
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(back, d, sizeof(int), cudaMemcpyDeviceToHost), cudaErrorInvalidValue)
      << "copy from a freed allocation";
  cudaGetLastError();
}

TEST_F(HostRuntime, FailedAllocationSetsTheLastErrorAndLeavesNothing) {
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(cudaMalloc(&p, dovidad::hostrt::device_capacity() + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 16), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  void* z = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(cudaMalloc(&z, 0), cudaSuccess);
  EXPECT_EQ(z, nullptr);
}

TEST_F(HostRuntime, InjectedFaultsHitTheNthCallOnly) {
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  dovidad::hostrt::inject_fault(fault_site::malloc, 2);
  EXPECT_EQ(cudaMalloc(&a, 8), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&b, 8), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(&c, 8), cudaSuccess);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_ + 2);

  int v = 5;
  const auto copies_before = dovidad::hostrt::call_count(fault_site::memcpy);
  dovidad::hostrt::inject_fault(fault_site::memcpy, 1, cudaErrorLaunchFailure);
  EXPECT_EQ(cudaMemcpy(a, &v, sizeof v, cudaMemcpyHostToDevice), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(dovidad::hostrt::call_count(fault_site::memcpy), copies_before + 1);

  dovidad::hostrt::inject_fault(fault_site::free, 1);
  EXPECT_NE(cudaFree(a), cudaSuccess);
  cudaGetLastError();
  EXPECT_EQ(cudaFree(a), cudaSuccess) << "a failed free must leave the allocation live";
  EXPECT_EQ(cudaFree(c), cudaSuccess);

  dovidad::hostrt::inject_fault(fault_site::synchronize, 1);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

TEST_F(HostRuntime, LastErrorBelongsToTheCallingThread) {
  EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x10)), cudaErrorInvalidDevicePointer);
  cudaError_t seen_elsewhere = cudaErrorUnknown;
  std::thread([&] { seen_elsewhere = cudaGetLastError(); }).join();
  EXPECT_EQ(seen_elsewhere, cudaSuccess);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
}

TEST_F(HostRuntime, EveryErrorCodeHasItsOwnDescription) {
  const cudaError_t codes[] = {cudaSuccess,
                               cudaErrorInvalidValue,
                               cudaErrorMemoryAllocation,
                               cudaErrorInitializationError,
                               cudaErrorInvalidConfiguration,
                               cudaErrorInvalidDevicePointer,
                               cudaErrorInvalidMemcpyDirection,
                               cudaErrorInsufficientDriver,
                               cudaErrorNoDevice,
                               cudaErrorInvalidDevice,
                               cudaErrorIllegalAddress,
                               cudaErrorLaunchFailure,
                               cudaErrorUnknown};
  std::set<std::string> texts;
  for (cudaError_t c : codes) texts.insert(cudaGetErrorString(c));
  EXPECT_EQ(texts.size(), sizeof(codes) / sizeof(codes[0]));
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
  // The CUDA runtime names an unknown code with the same text.
  EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

TEST_F(HostRuntime, DevicesArePerThreadAndBadOrdinalsFail) {
  ASSERT_TRUE(dovidad::hostrt::set_device_count(2));
  int n = 0;
  EXPECT_EQ(cudaGetDeviceCount(&n), cudaSuccess);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(cudaSetDevice(1), cudaSuccess);
  int dev = -1;
  EXPECT_EQ(cudaGetDevice(&dev), cudaSuccess);
  EXPECT_EQ(dev, 1);
  int other = -1;
  std::thread([&] { cudaGetDevice(&other); }).join();
  EXPECT_EQ(other, 0);
  for (int bad : {-1, 2, 100}) {
    EXPECT_EQ(cudaSetDevice(bad), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  }
  cudaGetDevice(&dev);
  EXPECT_EQ(dev, 1) << "a failed switch must keep the current device";
  EXPECT_EQ(cudaGetDevice(nullptr), cudaErrorInvalidValue);
  cudaGetLastError();
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_FALSE(dovidad::hostrt::set_device_count(0));
  EXPECT_FALSE(dovidad::hostrt::set_device_count(dovidad::hostrt::max_devices + 1));
  ASSERT_TRUE(dovidad::hostrt::set_device_count(1));
}

__global__ void tuned_kernel(float* out, int n) {
  DOVIDAD_DYNAMIC_SHARED(float, staged);
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  staged[threadIdx.x] = i < n ? static_cast<float>(i) : 0.0f;
  __syncthreads();
  if (i < n) out[i] = staged[threadIdx.x] * 2.0f;
}
__global__ void untouched_kernel(int*) {}

TEST_F(HostRuntime, KernelAttributesReadBackWhatWasSet) {
  cudaFuncAttributes a;
  ASSERT_EQ(cudaFuncGetAttributes(&a, untouched_kernel), cudaSuccess);
  EXPECT_EQ(a.maxThreadsPerBlock, 1024);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024);
  EXPECT_EQ(a.preferredShmemCarveout, -1);
  EXPECT_EQ(a.sharedSizeBytes, 0u);

  ASSERT_EQ(cudaFuncSetAttribute(tuned_kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, 16 * 1024), cudaSuccess);
  ASSERT_EQ(cudaFuncSetAttribute(tuned_kernel, cudaFuncAttributePreferredSharedMemoryCarveout, 50), cudaSuccess);
  ASSERT_EQ(cudaFuncGetAttributes(&a, tuned_kernel), cudaSuccess);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 16 * 1024);
  EXPECT_EQ(a.preferredShmemCarveout, 50);
  ASSERT_EQ(cudaFuncGetAttributes(&a, untouched_kernel), cudaSuccess);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024) << "a setting reached another kernel";

  // The limit bounds the occupancy the kernel is given.
  int resident = -1;
  EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&resident, tuned_kernel, 256, 16 * 1024), cudaSuccess);
  EXPECT_EQ(resident, 1);
  EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&resident, tuned_kernel, 256, 16 * 1024 + 1), cudaSuccess);
  EXPECT_EQ(resident, 0);

  // A reset forgets the settings, as a new CUDA context has none.
  EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  ASSERT_EQ(cudaFuncGetAttributes(&a, tuned_kernel), cudaSuccess);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024);
  EXPECT_EQ(a.preferredShmemCarveout, -1);
}

TEST_F(HostRuntime, OccupancyFollowsTheEmulatedDevicesLimits) {
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  struct case_ {
    int block_size;
    std::size_t shared;
    int resident;
  };
  // One block at a time per multiprocessor, of up to 1024 threads and 48 KiB.
  const case_ cases[] = {{1, 0, 1}, {256, 0, 1}, {1024, 0, 1}, {1025, 0, 0}, {64, 48 * 1024, 1}, {64, 48 * 1024 + 1, 0}};
  for (const auto& c : cases) {
    int resident = -1;
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&resident, untouched_kernel, c.block_size, c.shared),
              cudaSuccess);
    EXPECT_EQ(resident, c.resident) << c.block_size << " threads, " << c.shared << " bytes";
    EXPECT_LE(resident, prop.maxBlocksPerMultiProcessor);
  }
  struct potential {
    std::size_t shared;
    int limit, block_size, grid_per_sm;
  };
  const potential sizes[] = {
      {0, 0, 1024, 1}, {0, 256, 256, 1}, {0, 100, 96, 1}, {0, 20, 20, 1}, {0, 4096, 1024, 1}, {48 * 1024 + 1, 0, 0, 0},
  };
  for (const auto& c : sizes) {
    int min_grid = -1, block = -1;
    EXPECT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, untouched_kernel, c.shared, c.limit), cudaSuccess);
    EXPECT_EQ(block, c.block_size) << "limit " << c.limit;
    EXPECT_EQ(min_grid, c.grid_per_sm * prop.multiProcessorCount) << "limit " << c.limit;
  }
}

TEST_F(HostRuntime, KernelAndMemoryHintCallsRefuseBadArguments) {
  float* managed = nullptr;
  float* device = nullptr;
  ASSERT_EQ(cudaMallocManaged(&managed, 64 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&device, 64 * sizeof(float)), cudaSuccess);
  void (*no_kernel)(float*, int) = nullptr;
  cudaFuncAttributes a;
  int v = 0, w = 0;
  const cudaMemLocation gpu0{cudaMemLocationTypeDevice, 0}, gpu1{cudaMemLocationTypeDevice, 1};
  const cudaMemLocation host{cudaMemLocationTypeHost, 0}, nowhere{cudaMemLocationTypeInvalid, 0};
  const auto bogus_stream = reinterpret_cast<cudaStream_t>(0x1234);
  struct bad_call {
    const char* what;
    cudaError_t expected;
    cudaError_t got;
  };
  const bad_call calls[] = {
      {"attributes into null", cudaErrorInvalidValue, cudaFuncGetAttributes(nullptr, tuned_kernel)},
      {"attributes of no kernel", cudaErrorInvalidDeviceFunction, cudaFuncGetAttributes(&a, no_kernel)},
      {"set on no kernel", cudaErrorInvalidDeviceFunction,
       cudaFuncSetAttribute(no_kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, 0)},
      {"shared above 48 KiB", cudaErrorInvalidValue,
       cudaFuncSetAttribute(tuned_kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024)},
      {"negative shared", cudaErrorInvalidValue,
       cudaFuncSetAttribute(tuned_kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, -1)},
      {"carveout above 100", cudaErrorInvalidValue,
       cudaFuncSetAttribute(tuned_kernel, cudaFuncAttributePreferredSharedMemoryCarveout, 101)},
      {"cluster attribute", cudaErrorNotSupported,
       cudaFuncSetAttribute(tuned_kernel, cudaFuncAttributeRequiredClusterWidth, 2)},
      {"unknown attribute", cudaErrorInvalidValue,
       cudaFuncSetAttribute(tuned_kernel, static_cast<cudaFuncAttribute>(3), 1)},
      {"occupancy into null", cudaErrorInvalidValue,
       cudaOccupancyMaxActiveBlocksPerMultiprocessor(nullptr, tuned_kernel, 32, 0)},
      {"occupancy of no kernel", cudaErrorInvalidDeviceFunction,
       cudaOccupancyMaxActiveBlocksPerMultiprocessor(&v, no_kernel, 32, 0)},
      {"occupancy of no threads", cudaErrorInvalidValue,
       cudaOccupancyMaxActiveBlocksPerMultiprocessor(&v, tuned_kernel, 0, 0)},
      {"occupancy with unknown flags", cudaErrorInvalidValue,
       cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&v, tuned_kernel, 32, 0, 4u)},
      {"block size into null", cudaErrorInvalidValue,
       cudaOccupancyMaxPotentialBlockSize(&v, static_cast<int*>(nullptr), tuned_kernel)},
      {"block size of no kernel", cudaErrorInvalidDeviceFunction,
       cudaOccupancyMaxPotentialBlockSize(&v, &w, no_kernel)},
      {"prefetch of null", cudaErrorInvalidValue, cudaMemPrefetchAsync(nullptr, 4, gpu0, 0)},
      {"prefetch of nothing", cudaErrorInvalidValue, cudaMemPrefetchAsync(managed, 0, gpu0, 0)},
      {"prefetch of device memory", cudaErrorInvalidValue, cudaMemPrefetchAsync(device, 4, gpu0, 0)},
      {"prefetch past the block", cudaErrorInvalidValue,
       cudaMemPrefetchAsync(managed + 1, 64 * sizeof(float), gpu0, 0)},
      {"prefetch to a missing device", cudaErrorInvalidDevice, cudaMemPrefetchAsync(managed, 4, gpu1, 0)},
      {"prefetch to nowhere", cudaErrorInvalidValue, cudaMemPrefetchAsync(managed, 4, nowhere, 0)},
      {"prefetch with flags", cudaErrorInvalidValue, cudaMemPrefetchAsync(managed, 4, host, 1u)},
      {"prefetch on a bad stream", cudaErrorInvalidResourceHandle,
       cudaMemPrefetchAsync(managed, 4, gpu0, 0, bogus_stream)},
      {"advice on null", cudaErrorInvalidValue, cudaMemAdvise(nullptr, 4, cudaMemAdviseSetReadMostly, gpu0)},
      {"advice on device memory", cudaErrorInvalidValue,
       cudaMemAdvise(device, 4, cudaMemAdviseSetPreferredLocation, gpu0)},
      {"unknown advice", cudaErrorInvalidValue, cudaMemAdvise(managed, 4, static_cast<cudaMemoryAdvise>(7), gpu0)},
      {"advice for a missing device", cudaErrorInvalidDevice,
       cudaMemAdvise(managed, 4, cudaMemAdviseSetAccessedBy, gpu1)},
  };
  for (const auto& c : calls) {
    EXPECT_EQ(c.got, c.expected) << c.what;
  }
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice) << "the last failure is the last error";

  // The sound forms pass.
  EXPECT_EQ(cudaMemPrefetchAsync(managed, 64 * sizeof(float), gpu0, 0), cudaSuccess);
  EXPECT_EQ(cudaMemPrefetchAsync(managed + 8, 8 * sizeof(float), host, 0), cudaSuccess);
  EXPECT_EQ(cudaMemAdvise(managed, 64 * sizeof(float), cudaMemAdviseSetReadMostly, nowhere), cudaSuccess);
  EXPECT_EQ(cudaMemAdvise(managed, 64 * sizeof(float), cudaMemAdviseSetPreferredLocation, gpu0), cudaSuccess);
  EXPECT_EQ(cudaMemAdvise(managed, 4, cudaMemAdviseSetAccessedBy, {cudaMemLocationTypeDevice, cudaCpuDeviceId}),
            cudaErrorInvalidDevice);
  cudaGetLastError();
  EXPECT_EQ(cudaFree(device), cudaSuccess);
  EXPECT_EQ(cudaFree(managed), cudaSuccess);
}

TEST_F(HostRuntime, KernelAndMemoryHintCallsReportAFailedDevice) {
  float* managed = nullptr;
  ASSERT_EQ(cudaMallocManaged(&managed, 16 * sizeof(float)), cudaSuccess);
  dovidad::hostrt::inject_fault(fault_site::device_query, 1);
  int v = 0, w = 0;
  EXPECT_EQ(cudaOccupancyMaxPotentialBlockSize(&v, &w, tuned_kernel), cudaErrorInvalidDevice);
  dovidad::hostrt::inject_fault(fault_site::memcpy, 1);
  EXPECT_EQ(cudaMemPrefetchAsync(managed, 4, {cudaMemLocationTypeDevice, 0}, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(managed), cudaSuccess);
}

}  // namespace
