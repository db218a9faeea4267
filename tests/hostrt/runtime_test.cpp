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
  // The count is compared with the fixture's own starting count rather than with zero, so blocks
  // that were live before the test do not disturb it.
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_ + 1);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
}

TEST_F(HostRuntime, StrayAndDoubleFreeAreReportedNotExecuted) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  // A block is released only by its start address. The refusal must also leave it live, or the
  // proper free two lines down would fail.
  EXPECT_EQ(cudaFree(d + 1), cudaErrorInvalidDevicePointer);  // inside, but not the start
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidDevicePointer);  // double free
  int host_value = 0;
  EXPECT_EQ(cudaFree(&host_value), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
  // Two frees have failed since the previous read, yet one read is enough to get back to success:
  // the thread holds a single last error, not a queue.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // cleared by the read
}

TEST_F(HostRuntime, CopiesMustStayInsideOneLiveAllocation) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
  int host[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(cudaMemcpy(d, host, 4 * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  // Writes 1, 2, 3 over elements 1 to 3, so the block holds 1, 1, 2, 3, which is what the read
  // back below looks for.
  EXPECT_EQ(cudaMemcpy(d + 1, host, 3 * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);

  struct bad_copy {
    void* dst;
    const void* src;
    std::size_t bytes;
    cudaMemcpyKind kind;
  };
  int back[5] = {9, 9, 9, 9, 9};
  // The host array has five ints, so the oversized writes stay inside it and only the device block
  // is overrun: 20 bytes into 16, or 16 bytes starting at byte 4. The other rows give a host or
  // null pointer where device memory is due, or a null on the host side.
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
  // Pointers and size are valid, which leaves the unknown kind as the only reason to refuse.
  EXPECT_EQ(cudaMemcpy(back, d, 4, static_cast<cudaMemcpyKind>(7)), cudaErrorInvalidMemcpyDirection);
  // The value is dropped on purpose: the read clears the error, which would otherwise fail the
  // test in the fixture.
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
  // Starts from a non-null marker, so the null check shows that a zero-byte allocation really
  // stores null and does not just leave the pointer alone.
  void* z = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(cudaMalloc(&z, 0), cudaSuccess);
  EXPECT_EQ(z, nullptr);
}

TEST_F(HostRuntime, InjectedFaultsHitTheNthCallOnly) {
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  // The number counts calls from this point on: the first allocation passes, the second fails and
  // the third passes again, which leaves two live blocks.
  dovidad::hostrt::inject_fault(fault_site::malloc, 2);
  EXPECT_EQ(cudaMalloc(&a, 8), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&b, 8), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(&c, 8), cudaSuccess);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_ + 2);

  int v = 5;
  const auto copies_before = dovidad::hostrt::call_count(fault_site::memcpy);
  // The optional last argument chooses the error to return. Without it, the malloc site above
  // gives an allocation error and the synchronize site below a launch failure.
  dovidad::hostrt::inject_fault(fault_site::memcpy, 1, cudaErrorLaunchFailure);
  EXPECT_EQ(cudaMemcpy(a, &v, sizeof v, cudaMemcpyHostToDevice), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  // A call that fails by injection still counts as a call.
  EXPECT_EQ(dovidad::hostrt::call_count(fault_site::memcpy), copies_before + 1);

  dovidad::hostrt::inject_fault(fault_site::free, 1);
  EXPECT_NE(cudaFree(a), cudaSuccess);
  cudaGetLastError();
  EXPECT_EQ(cudaFree(a), cudaSuccess) << "a failed free must leave the allocation live";
  EXPECT_EQ(cudaFree(c), cudaSuccess);

  dovidad::hostrt::inject_fault(fault_site::synchronize, 1);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  // The injected failure is used up by one call. Unlike a sticky device error, it needs no reset
  // before the device works again.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

TEST_F(HostRuntime, LastErrorBelongsToTheCallingThread) {
  EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x10)), cudaErrorInvalidDevicePointer);
  // Starts from a code other than success, so the success seen later must have come from the other
  // thread's own call.
  cudaError_t seen_elsewhere = cudaErrorUnknown;
  std::thread([&] { seen_elsewhere = cudaGetLastError(); }).join();
  EXPECT_EQ(seen_elsewhere, cudaSuccess);
  // Peeking leaves the error in place, which is why the read after it still finds the same code.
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
  // A set drops duplicates, so two codes that share a text would make it smaller than the list of
  // 13.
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
  // A new thread starts on device 0 although this one has already switched to device 1.
  std::thread([&] { cudaGetDevice(&other); }).join();
  EXPECT_EQ(other, 0);
  // With two devices the valid ordinals are 0 and 1, so -1 and 2 are the nearest invalid values on
  // either side.
  for (int bad : {-1, 2, 100}) {
    EXPECT_EQ(cudaSetDevice(bad), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  }
  cudaGetDevice(&dev);
  EXPECT_EQ(dev, 1) << "a failed switch must keep the current device";
  EXPECT_EQ(cudaGetDevice(nullptr), cudaErrorInvalidValue);
  cudaGetLastError();
  // The thread goes back to device 0 before the count drops to one, so that it is not left on an
  // ordinal that no longer exists.
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_FALSE(dovidad::hostrt::set_device_count(0));
  EXPECT_FALSE(dovidad::hostrt::set_device_count(dovidad::hostrt::max_devices + 1));
  ASSERT_TRUE(dovidad::hostrt::set_device_count(1));
}

}  // namespace
