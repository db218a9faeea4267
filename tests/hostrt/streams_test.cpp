// Streams and events: order, queries, timing, deferred work and many host
// threads each with a stream of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/leak_checked_test.hpp"

namespace {

using dovidad::hostrt::fault_site;

// Device and host leaks and a pending error fail every test, and so does
// stream deferral left on.
class HostStreams : public LeakCheckedTest {
 protected:
  // A guard still in force would delay work in later tests, so the flag is checked for each test.
  // EXPECT rather than ASSERT lets the base teardown and its leak checks run even when this check
  // fails.
  void TearDown() override {
    EXPECT_FALSE(dovidad::hostrt::stream_deferral()) << "a test left stream deferral on";
    LeakCheckedTest::TearDown();
  }
};

// Stream c is created right after a is destroyed, when a reused slot or address would be most
// likely to give the old value back. A stale handle can only be told from a live one if values are
// not recycled.
TEST_F(HostStreams, HandlesAreCheckedAndNeverReused) {
  cudaStream_t a = nullptr, b = nullptr;
  ASSERT_EQ(cudaStreamCreate(&a), cudaSuccess);
  ASSERT_EQ(cudaStreamCreateWithFlags(&b, cudaStreamNonBlocking), cudaSuccess);
  EXPECT_NE(a, b);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(cudaStreamQuery(a), cudaSuccess);
  // The default stream needs no creation: both 0 and cudaStreamLegacy name it.
  EXPECT_EQ(cudaStreamSynchronize(0), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(cudaStreamLegacy), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(a), cudaSuccess);
  cudaStream_t c = nullptr;
  ASSERT_EQ(cudaStreamCreate(&c), cudaSuccess);
  EXPECT_NE(c, a) << "a destroyed handle was handed out again";
  // The loop covers both kinds of bad handle: one that was valid once and one that no create call
  // returned. Each entry point has to refuse it without dereferencing it.
  const cudaStream_t bogus = reinterpret_cast<cudaStream_t>(0x12345);
  for (cudaStream_t s : {a, bogus}) {
    EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamQuery(s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(s), cudaErrorInvalidResourceHandle);
    // Both pointers and the size are valid, so the stream is the only argument that can cause the
    // refusal.
    int x = 0, y = 0;
    EXPECT_EQ(cudaMemcpyAsync(&x, &y, sizeof x, cudaMemcpyHostToHost, s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(dovidad::hostrt::detail::check_stream(s), cudaErrorInvalidResourceHandle);
  }
  // The default stream can be synchronised but not destroyed.
  EXPECT_EQ(cudaStreamDestroy(0), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaStreamCreateWithFlags(&a, 0x8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaStreamCreate(nullptr), cudaErrorInvalidValue);
  // The last failure wins: the null-pointer create replaces the handle errors before it. Reading
  // the error also clears it, which the fixture needs because a pending error fails the test.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaStreamDestroy(b), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(c), cudaSuccess);
}

// With deferral off, each call has done its work by the time it returns, so out is read without
// any synchronisation.
TEST_F(HostStreams, AsynchronousWorkRunsAtOnceByDefault) {
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
  const int in[4] = {1, 2, 3, 4};
  int out[4] = {};
  ASSERT_EQ(cudaMemcpyAsync(d, in, sizeof in, cudaMemcpyHostToDevice, s), cudaSuccess);
  // This clears only the fourth element, between the copy in and the copy out. The result {1, 2,
  // 3, 0} therefore shows that all three calls ran in the order they were issued.
  ASSERT_EQ(cudaMemsetAsync(d + 3, 0, sizeof(int), s), cudaSuccess);
  ASSERT_EQ(cudaMemcpyAsync(out, d, sizeof out, cudaMemcpyDeviceToHost, s), cudaSuccess);
  EXPECT_EQ(cudaStreamQuery(s), cudaSuccess);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0);
  // Bad copies are refused when issued, as by the GPU runtime.
  EXPECT_EQ(cudaMemcpyAsync(d, in, 5 * sizeof(int), cudaMemcpyHostToDevice, s), cudaErrorInvalidValue);
  // Five ints are 20 bytes, against the 16 allocated at d.
  EXPECT_EQ(cudaMemsetAsync(d, 0, 5 * sizeof(int), s), cudaErrorInvalidValue);
  // The kind 9 is none of the copy directions, and it has an error code of its own, distinct from
  // that for a bad size.
  EXPECT_EQ(cudaMemcpyAsync(d, in, sizeof(int), static_cast<cudaMemcpyKind>(9), s), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(HostStreams, DeferredWorkWaitsForSynchronisation) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof(int)), cudaSuccess);
  // This synchronous fill runs before deferral starts, so a later 0 in *d means that the queued
  // copy has not run yet.
  ASSERT_EQ(cudaMemset(d, 0, sizeof(int)), cudaSuccess);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  int value = 7;
  {
    // Deferral lasts as long as this object. The inner block ends it before the teardown check,
    // while s and d live on outside.
    dovidad::hostrt::scoped_stream_deferral defer(true);
    ASSERT_EQ(cudaMemcpyAsync(d, &value, sizeof value, cudaMemcpyHostToDevice, s), cudaSuccess);
    EXPECT_EQ(*d, 0) << "deferred work ran before any synchronisation";
    EXPECT_EQ(cudaStreamQuery(s), cudaErrorNotReady);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "not ready is not an error";
    ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
    EXPECT_EQ(*d, 7);
    EXPECT_EQ(cudaStreamQuery(s), cudaSuccess);

    // The copy reads its source when it runs, not when it is issued.
    value = 8;
    ASSERT_EQ(cudaMemcpyAsync(d, &value, sizeof value, cudaMemcpyHostToDevice, s), cudaSuccess);
    value = 9;
    // Synchronising the device also drains s, without naming it. The value was 8 when the copy was
    // issued and is 9 when it runs, so 9 arrives.
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(*d, 9);

    // A synchronous copy waits for blocking streams, not for non-blocking ones.
    cudaStream_t nb = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&nb, cudaStreamNonBlocking), cudaSuccess);
    int* e = nullptr;
    ASSERT_EQ(cudaMalloc(&e, sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(e, 0, sizeof(int)), cudaSuccess);
    // Queued copies read these when they run, so both must outlive their copies; for two, that is
    // until nb is destroyed.
    const int one = 1, two = 2;
    ASSERT_EQ(cudaMemcpyAsync(d, &one, sizeof one, cudaMemcpyHostToDevice, s), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(e, &two, sizeof two, cudaMemcpyHostToDevice, nb), cudaSuccess);
    int back_d = 0, back_e = 0;
    // This copy first makes s run, so it reads 1. The next one leaves the queue of nb alone and
    // reads the 0 from the fill, although the write of 2 was issued earlier.
    ASSERT_EQ(cudaMemcpy(&back_d, d, sizeof back_d, cudaMemcpyDeviceToHost), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(&back_e, e, sizeof back_e, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back_d, 1);
    EXPECT_EQ(back_e, 0) << "a non-blocking stream waited for the default stream";
    EXPECT_EQ(cudaStreamQuery(nb), cudaErrorNotReady);
    ASSERT_EQ(cudaStreamDestroy(nb), cudaSuccess);  // its queued work still completes
    EXPECT_EQ(*e, 2);

    // Work on the default stream is deferred too, and ordered after blocking streams.
    const int three = 3, four = 4;
    // Both copies write the same int, so the final value tells the order: 4 if the default stream
    // ran last, 3 if the copy on s did.
    ASSERT_EQ(cudaMemcpyAsync(d, &three, sizeof three, cudaMemcpyHostToDevice, s), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(d, &four, sizeof four, cudaMemcpyHostToDevice, 0), cudaSuccess);
    EXPECT_EQ(cudaStreamQuery(0), cudaErrorNotReady);
    ASSERT_EQ(cudaStreamSynchronize(0), cudaSuccess);
    EXPECT_EQ(*d, 4) << "the default stream ran before earlier work on a blocking stream";
    ASSERT_EQ(cudaFree(e), cudaSuccess);
  }
  ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
  ASSERT_EQ(cudaFree(d), cudaSuccess);
}

// Each thread writes its own index across the whole grid. The guard is needed because a grid is
// made of whole blocks and can have more threads than elements.
__global__ void store_index(int* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = i;
}

TEST_F(HostStreams, DeferredLaunchesRunInStreamOrder) {
  constexpr int n = 300;
  int* d = nullptr;
  ASSERT_EQ(cudaMallocManaged(&d, n * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemset(d, 0, n * sizeof(int)), cudaSuccess);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  {
    dovidad::hostrt::scoped_stream_deferral defer(true);
    // Three blocks of 128 give 384 threads for 300 elements, so the last 84 write nothing. No
    // stream is named, so the launch goes to the default stream.
    DOVIDAD_LAUNCH(store_index, 3, 128)(d, n);
    EXPECT_EQ(d[n - 1], 0) << "a deferred launch ran before synchronisation";
    int last = -1;
    ASSERT_EQ(cudaMemcpy(&last, d + n - 1, sizeof last, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(last, n - 1) << "a synchronous copy did not wait for the launch";

    // A fill queued on a stream, then a launch on it: the launch sees the fill.
    ASSERT_EQ(cudaMemsetAsync(d, 0xFF, n * sizeof(int), s), cudaSuccess);
    // With n = 100 only elements 0 to 99 are rewritten. Element 150 keeps 150 from the first
    // launch until the fill makes it -1, and element 5 ends as 5 only if the launch follows the
    // fill.
    DOVIDAD_LAUNCH(store_index, 1, 128, 0, s)(d, 100);
    EXPECT_EQ(d[150], 150) << "the deferred fill ran before synchronisation";
    EXPECT_EQ(cudaStreamSynchronize(s), cudaSuccess);
    EXPECT_EQ(d[5], 5);
    EXPECT_EQ(d[150], -1);
  }
  ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
  ASSERT_EQ(cudaFree(d), cudaSuccess);
}

// An exception leaving the kernel body is how the test makes a launch fault.
__global__ void throwing_kernel() { throw std::runtime_error("kernel fault"); }

// Deferred work runs on its stream's device, whichever thread runs it: a
// kernel that faults there fails that device, not the synchronising thread's.
TEST_F(HostStreams, DeferredFaultFailsTheStreamsOwnDevice) {
  // A second device is needed to tell the stream's device from that of the synchronising thread.
  ASSERT_TRUE(dovidad::hostrt::set_device_count(2));
  // A stream belongs to the device that is current when it is created, so s is on device 1.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  {
    dovidad::hostrt::scoped_stream_deferral defer(true);
    DOVIDAD_LAUNCH(throwing_kernel, 1, 1, 0, s)();
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    // The queued kernel runs and throws here, while this thread's current device is 0.
    cudaStreamSynchronize(s);
  }
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 4), cudaSuccess) << "the fault failed the synchronising thread's device";
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  // Clears whatever error the fault left pending, so that it cannot be mistaken for a later one.
  cudaGetLastError();
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  // A launch failure sticks to its device: even a plain allocation is refused until the device is
  // reset. The reset acts on the current device, so it has to come before the switch back to 0.
  EXPECT_EQ(cudaMalloc(&p, 4), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  dovidad::hostrt::set_device_count(1);
}

TEST_F(HostStreams, EventsCompleteWhenTheStreamReachesThem) {
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  cudaEvent_t first = nullptr, second = nullptr;
  ASSERT_EQ(cudaEventCreate(&first), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&second), cudaSuccess);
  EXPECT_EQ(cudaEventQuery(first), cudaSuccess);  // never recorded
  float ms = -1.0f;
  // Neither event has been recorded, so there is no time to subtract, although both handles are
  // valid.
  EXPECT_EQ(cudaEventElapsedTime(&ms, first, second), cudaErrorInvalidResourceHandle);
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 2 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemset(d, 0, 2 * sizeof(int)), cudaSuccess);
  const int a = 5, b = 6;
  {
    dovidad::hostrt::scoped_stream_deferral defer(true);
    // The queue holds copy, first, copy, second. Waiting for an event runs the queue only up to
    // that event, so after the first wait d is {5, 0} and after the second {5, 6}.
    ASSERT_EQ(cudaMemcpyAsync(d, &a, sizeof a, cudaMemcpyHostToDevice, s), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(first, s), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(d + 1, &b, sizeof b, cudaMemcpyHostToDevice, s), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(second, s), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(first), cudaErrorNotReady);
    EXPECT_EQ(cudaEventElapsedTime(&ms, first, second), cudaErrorNotReady);
    ASSERT_EQ(cudaEventSynchronize(first), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(first), cudaSuccess);
    EXPECT_EQ(d[0], 5);
    EXPECT_EQ(d[1], 0) << "work after the event ran with it";
    EXPECT_EQ(cudaEventQuery(second), cudaErrorNotReady);
    ASSERT_EQ(cudaEventSynchronize(second), cudaSuccess);
    EXPECT_EQ(d[1], 6);
  }
  EXPECT_EQ(cudaEventElapsedTime(&ms, first, second), cudaSuccess);
  EXPECT_GE(ms, 0.0f);
  EXPECT_EQ(cudaGetLastError(), cudaErrorNotReady);  // from the early elapsed-time query

  // Elapsed time measures the time between the events' execution.
  ASSERT_EQ(cudaEventRecord(first, 0), cudaSuccess);
  // Deferral is off by now, so each record takes its time when it is called and the sleep falls
  // between them. The lower bound of 29 leaves a millisecond for clock rounding, and the high
  // upper bound tolerates a busy machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(cudaEventRecord(second, 0), cudaSuccess);
  ASSERT_EQ(cudaEventSynchronize(second), cudaSuccess);
  ASSERT_EQ(cudaEventElapsedTime(&ms, first, second), cudaSuccess);
  EXPECT_GE(ms, 29.0f);
  EXPECT_LT(ms, 5000.0f);

  // An event without timing can still be recorded and waited for; only the elapsed-time query
  // refuses it.
  cudaEvent_t untimed = nullptr;
  ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(untimed, s), cudaSuccess);
  EXPECT_EQ(cudaStreamWaitEvent(0, untimed, 0), cudaSuccess);
  EXPECT_EQ(cudaEventElapsedTime(&ms, first, untimed), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventElapsedTime(nullptr, first, second), cudaErrorInvalidValue);
  // The refused create must leave untimed as it was, since the next line destroys the event
  // through that same variable.
  EXPECT_EQ(cudaEventCreateWithFlags(&untimed, 0x40), cudaErrorInvalidValue);
  ASSERT_EQ(cudaEventDestroy(untimed), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(untimed), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventRecord(untimed, s), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventSynchronize(untimed), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  ASSERT_EQ(cudaEventDestroy(first), cudaSuccess);
  ASSERT_EQ(cudaEventDestroy(second), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
  ASSERT_EQ(cudaFree(d), cudaSuccess);
}

// A count of 1 makes the next call that reaches the site fail, and only that one: the creates fail
// once each, then succeed with the same arguments.
TEST_F(HostStreams, InjectedFaultsReachTheNewCalls) {
  struct site_case {
    fault_site site;
    cudaError_t want;
  };
  cudaStream_t s = nullptr;
  cudaEvent_t e = nullptr;
  dovidad::hostrt::inject_fault(fault_site::stream, 1);
  EXPECT_EQ(cudaStreamCreate(&s), cudaErrorMemoryAllocation);
  dovidad::hostrt::inject_fault(fault_site::event, 1);
  EXPECT_EQ(cudaEventCreate(&e), cudaErrorMemoryAllocation);
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
  dovidad::hostrt::inject_fault(fault_site::event, 1);
  // Recording shares its site with event creation, just as stream and event waits below share
  // synchronize.
  EXPECT_EQ(cudaEventRecord(e, s), cudaErrorMemoryAllocation);
  dovidad::hostrt::inject_fault(fault_site::synchronize, 1);
  // Unlike a kernel that throws, this injected launch failure does not stick to the device: later
  // calls fail only where a fault is injected, and the final destroys succeed.
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorLaunchFailure);
  dovidad::hostrt::inject_fault(fault_site::synchronize, 1);
  EXPECT_EQ(cudaEventSynchronize(e), cudaErrorLaunchFailure);
  void* p = nullptr;
  dovidad::hostrt::inject_fault(fault_site::malloc, 1);
  EXPECT_EQ(cudaMallocHost(&p, 8), cudaErrorMemoryAllocation);
  dovidad::hostrt::inject_fault(fault_site::malloc, 1);
  EXPECT_EQ(cudaMallocManaged(&p, 8), cudaErrorMemoryAllocation);
  int x = 0, y = 0;
  dovidad::hostrt::inject_fault(fault_site::memcpy, 1);
  EXPECT_EQ(cudaMemcpyAsync(&x, &y, sizeof x, cudaMemcpyHostToHost, s), cudaErrorInvalidValue);
  dovidad::hostrt::inject_fault(fault_site::stream, 1);
  // A destroy that fails leaves the stream alive, so the same handle can be destroyed successfully
  // afterwards.
  EXPECT_EQ(cudaStreamDestroy(s), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
}

// Several host threads, each with its own stream and buffer, as a server
// handling requests would run them.
TEST_F(HostStreams, ManyHostThreadsEachWithTheirOwnStream) {
  constexpr int threads = 8, n = 4096, rounds = 20;
  // One int per thread, because std::vector<bool> packs its elements into shared words and
  // neighbouring writes would race. Starting at 0 makes a thread that returns early count as
  // failed.
  std::vector<int> ok(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    pool.emplace_back([t, &ok] {
      cudaStream_t s = nullptr;
      int* d = nullptr;
      // Odd threads use non-blocking streams and even ones blocking streams, so both kinds run
      // side by side.
      if (cudaStreamCreateWithFlags(&s, t % 2 ? cudaStreamNonBlocking : cudaStreamDefault) != cudaSuccess) return;
      if (cudaMalloc(&d, n * sizeof(int)) != cudaSuccess) return;
      std::vector<int> in(n), out(n);
      bool good = true;
      for (int r = 0; r < rounds; ++r) {
        // Thread 2, round 3, element 5 gives 2003005. Each element differs between rounds and
        // between threads, so stale or foreign data shows up in the comparison. The largest value,
        // 7023095, fits an int.
        for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = t * 1000000 + r * 1000 + i;
        good = good && cudaMemcpyAsync(d, in.data(), n * sizeof(int), cudaMemcpyHostToDevice, s) == cudaSuccess;
        good = good && cudaMemcpyAsync(out.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost, s) == cudaSuccess;
        // The comparison comes after the synchronisation, since out is complete only then. It also
        // ends the round before in is overwritten.
        good = good && cudaStreamSynchronize(s) == cudaSuccess && out == in;
      }
      good = good && cudaFree(d) == cudaSuccess && cudaStreamDestroy(s) == cudaSuccess;
      ok[static_cast<std::size_t>(t)] = good;
    });
  }
  // Joining first makes each thread's write to ok visible here, and keeps ok alive while they use
  // it.
  for (auto& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_TRUE(ok[static_cast<std::size_t>(t)]) << "thread " << t;
}

}  // namespace
