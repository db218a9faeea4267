// Kernels that fail: exceptions thrown by emulated threads, blocks whose
// barriers can never release, and grids too large to run to their end.
// A failed kernel fails the device as on a GPU, so each case starts from a
// reset device.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/within_time.hpp"

namespace {

using test_support::within;

__global__ void throw_at_kf(unsigned thrower, int* ran) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  __atomic_fetch_add(ran, 1, __ATOMIC_RELAXED);
  if (i == thrower) throw std::runtime_error("kernel failure");
}

// A failed kernel fails the device until it is reset, as on a GPU: every
// case starts on a working device.
class HostKernelFailure : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cudaDeviceReset(), cudaSuccess); }
  void TearDown() override { cudaDeviceReset(); }
};

// Wherever the throwing thread runs (the launching thread or a worker), the
// launch reports a launch failure and the process goes on.
TEST_F(HostKernelFailure, ExceptionFailsTheLaunchOnAnyWorker) {
  const unsigned blocks = 64, threads = 64;
  for (unsigned thrower : {0u, 1u, 64u * 17 + 3, 64u * 40, 64u * 63 + 63}) {
    int ran = 0;
    cudaError_t launch = cudaSuccess;
    within(std::chrono::seconds(60), "a throwing kernel", [&] {
      DOVIDAD_LAUNCH(throw_at_kf, blocks, threads)(thrower, &ran);
      launch = cudaGetLastError();
    });
    EXPECT_EQ(launch, cudaErrorLaunchFailure) << "thrower " << thrower;
    EXPECT_GE(ran, 1);
    EXPECT_FALSE(dovidad::hostrt::in_kernel());
    // The failure stays until the device is reset, as on a GPU.
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

__global__ void throw_after_barrier_kf(unsigned thrower, int* after) {
  __shared__ int s[64];
  s[threadIdx.x] = 1;
  __syncthreads();
  if (threadIdx.x == thrower) throw std::runtime_error("kernel failure");
  __syncthreads();
  __atomic_fetch_add(after, s[63 - threadIdx.x], __ATOMIC_RELAXED);
}

// In a cooperative block: thrown on the executor's own stack (thread 0, the
// first to reach the barrier) or on a fiber.
TEST_F(HostKernelFailure, ExceptionInACooperativeBlockFailsTheLaunch) {
  for (unsigned thrower : {0u, 1u, 31u, 63u}) {
    int after = 0;
    cudaError_t launch = cudaSuccess;
    within(std::chrono::seconds(60), "a throwing cooperative block", [&] {
      DOVIDAD_LAUNCH(throw_after_barrier_kf, 1, 64)(thrower, &after);
      launch = cudaGetLastError();
    });
    EXPECT_EQ(launch, cudaErrorLaunchFailure) << "thrower " << thrower;
    // The failing block stopped: no thread got past the second barrier.
    EXPECT_EQ(after, 0) << "thrower " << thrower;
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  }
}

// Lane 0 waits at the block barrier, the rest of its warp at a warp barrier:
// neither can release.
__global__ void divergent_barrier_kf(int* passed) {
  if (threadIdx.x == 0) {
    __syncthreads();
  } else {
    __syncwarp();
  }
  __atomic_fetch_add(passed, 1, __ATOMIC_RELAXED);
}

TEST_F(HostKernelFailure, BarrierThatCannotReleaseFailsTheLaunch) {
  int passed = 0;
  cudaError_t launch = cudaSuccess;
  within(std::chrono::seconds(60), "a deadlocked block", [&] {
    DOVIDAD_LAUNCH(divergent_barrier_kf, 4, 32)(&passed);
    launch = cudaGetLastError();
  });
  EXPECT_EQ(launch, cudaErrorLaunchFailure);
  EXPECT_EQ(passed, 0);
}

__global__ void flag_and_fail_kf(int* flag) {
  if (blockIdx.x == 0 && blockIdx.y == 0 && blockIdx.z == 0 && threadIdx.x == 0) {
    *flag = 1;
    throw std::runtime_error("stop the grid");
  }
}

// (2^30, 2^15, 2^15) x 1024 holds 2^70 threads, more than 64 bits count;
// the grid is legal, so it runs, from its first block: the first thread
// fails it, which stops the grid.
TEST_F(HostKernelFailure, GridBeyondSixtyFourBitsOfThreadsRuns) {
  int flag = 0;
  cudaError_t launch = cudaSuccess;
  within(std::chrono::seconds(60), "a 2^70-thread grid", [&] {
    DOVIDAD_LAUNCH(flag_and_fail_kf, dim3(1u << 30, 1u << 15, 1u << 15), 1024)(&flag);
    launch = cudaGetLastError();
  });
  EXPECT_EQ(flag, 1) << "the grid ran nothing";
  EXPECT_EQ(launch, cudaErrorLaunchFailure);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // they reserve the address space
__global__ void wide_barrier_kf(int* out) {
  __shared__ int s[1024];
  s[threadIdx.x] = static_cast<int>(threadIdx.x);
  __syncthreads();
  out[blockIdx.x * blockDim.x + threadIdx.x] = s[1023 - threadIdx.x];
}

// With the address space nearly used up, the fibers of a block at a barrier
// cannot be had: the launch reports cudaErrorMemoryAllocation instead of
// crashing. The child process runs on one CPU (a pool of one: every block on
// the launching thread), and a small barrier launch first lets that thread
// set up its thread-local bookkeeping: glibc aborts the process if it cannot
// record a thread-local destructor, whatever the runtime does.
TEST(HostKernelFailureDeathTest, OutOfMemoryForFibersIsAnAllocationError) {
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        std::vector<int> out(64 * 1024, 0);
        DOVIDAD_LAUNCH(wide_barrier_kf, 1, 32)(out.data());
        if (cudaGetLastError() != cudaSuccess) std::_Exit(2);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (48u << 20);
        setrlimit(RLIMIT_AS, &limit);
        DOVIDAD_LAUNCH(wide_barrier_kf, 64, 1024)(out.data());
        const cudaError_t e = cudaGetLastError();
        std::fprintf(stderr, "launch error %d\n", static_cast<int>(e));
        std::_Exit(e == cudaErrorMemoryAllocation ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "launch error 2");
}
#endif

struct throwing_body {
  using state_type = int;
  int n;
  int count() const { return n; }
  int start(int) const { return 0; }
  void visit(int&, int k) const {
    if (k == n - 1) throw std::runtime_error("body failure");
  }
  void finish(int&, int) const {}
};

TEST_F(HostKernelFailure, ExceptionInAGridStrideBodyFailsTheLaunch) {
  cudaError_t launch = cudaSuccess;
  within(std::chrono::seconds(60), "a throwing grid-stride body", [&] {
    dovidad::launch_grid_stride(64, 64, throwing_body{100000});
    launch = cudaGetLastError();
  });
  EXPECT_EQ(launch, cudaErrorLaunchFailure);
}

}  // namespace
