// dovidad::last_error(): the outcome of the calling thread's last operation,
// kept after the operation has printed and consumed the runtime's error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "dovidad/korcurarray.hpp"
#include "dovidad/last_error.hpp"
#include "support/printed.hpp"

namespace {

using dovidad::hostrt::fault_site;
using dovidad::hostrt::inject_fault;

// Drives the dbuff operations and a curarray push into injected runtime faults, then checks what
// last_error() holds for the calling thread. The fixture gives each test a zeroed device buffer
// and an empty error record. Tests arm a fault, run an operation with its output captured, and
// read the record; several then run a clean operation to see the record reset. Two tests loop over
// the shared operations() table, so an entry added there is covered by both.
class LastError : public ::testing::Test {
 protected:
  static constexpr int n = 1000;
  void SetUp() override {
    ASSERT_EQ(cudaMalloc(&buf_, n * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMemset(buf_, 0, n * sizeof(float)), cudaSuccess);
    // The record outlives an operation, so an error left on this thread by an earlier test would
    // otherwise still be visible here.
    dovidad::clear_last_error();
  }
  void TearDown() override {
    // Disarms any fault a test left unused, so it cannot fire in a later test.
    dovidad::hostrt::clear_faults();
    cudaFree(buf_);
  }
  float* buf_ = nullptr;
};

struct operation_case {
  const char* name;  // as in the operation's message
  std::function<void(float*, int)> run;
};

// Built once, on the first call. The last two entries share a name because dbuff_rand_dpr32n is
// expected to report itself as dbuff_rand_dpr32.
const std::vector<operation_case>& operations() {
  static const std::vector<operation_case> cases = {
      {"dbuff_sum", [](float* d, int k) { (void)dovidad::dbuff_sum(d, k); }},
      {"dbuff_minmax", [](float* d, int k) { float lo, hi; dovidad::dbuff_minmax(d, k, &lo, &hi); }},
      {"dbuff_setall", [](float* d, int k) { dovidad::dbuff_setall(d, k, 1.0f, 4, 32); }},
      {"dbuff_rand_dpr32", [](float* d, int k) { int s = 3; dovidad::dbuff_rand_dpr32(d, k, &s, 4, 32); }},
      {"dbuff_rand_dpr32", [](float* d, int k) { int s = 3; dovidad::dbuff_rand_dpr32n(d, k, &s, 4, 32); }},
  };
  return cases;
}

TEST_F(LastError, FailedLaunchIsKeptAfterTheRuntimeErrorIsConsumed) {
  for (const operation_case& op : operations()) {
    SCOPED_TRACE(op.name);
    inject_fault(fault_site::launch, 1, cudaErrorLaunchFailure);
    const std::string out = printed([&] { op.run(buf_, n); });
    EXPECT_EQ(out, std::string("davud::") + op.name + " error: " + cudaGetErrorString(cudaErrorLaunchFailure) + "\n")
        << "the message stays as it was";
    // cudaGetLastError() also resets the runtime's error, so the record read next cannot be coming
    // from there.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the operation consumed the runtime's error";
    const dovidad::operation_error e = dovidad::last_error();
    EXPECT_TRUE(static_cast<bool>(e));
    EXPECT_EQ(e.code, cudaErrorLaunchFailure);
    EXPECT_STREQ(e.operation, op.name);
  }
}

TEST_F(LastError, SucceedingOrNoOpOperationClearsIt) {
  for (const operation_case& op : operations()) {
    SCOPED_TRACE(op.name);
    inject_fault(fault_site::synchronize, 1, cudaErrorIllegalAddress);
    testing::internal::CaptureStdout();
    op.run(buf_, n);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(dovidad::last_error().code, cudaErrorIllegalAddress);

    // No fault is armed again: the first run used up the injected one, so this run must succeed
    // and empty the record.
    op.run(buf_, n);
    EXPECT_FALSE(static_cast<bool>(dovidad::last_error()));
    EXPECT_STREQ(dovidad::last_error().operation, "");

    // Records a fresh error; without it the null call below would find the record already clear
    // and prove nothing.
    inject_fault(fault_site::synchronize, 1, cudaErrorIllegalAddress);
    testing::internal::CaptureStdout();
    op.run(buf_, n);
    testing::internal::GetCapturedStdout();
    op.run(nullptr, n);  // a quiet no-op is an operation that succeeded
    EXPECT_EQ(dovidad::last_error().code, cudaSuccess);
  }
}

TEST_F(LastError, FailedTableAllocationIsReportedAsOutOfMemory) {
  inject_fault(fault_site::malloc, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dovidad::dbuff_sum(buf_, n), 0.0f);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dovidad::last_error().code, cudaErrorMemoryAllocation);
  EXPECT_STREQ(dovidad::last_error().operation, "dbuff_sum");
}

TEST_F(LastError, BelongsToTheThreadThatRanTheOperation) {
  inject_fault(fault_site::launch, 1, cudaErrorLaunchFailure);
  testing::internal::CaptureStdout();
  dovidad::dbuff_setall(buf_, n, 2.0f, 4, 32);
  testing::internal::GetCapturedStdout();
  // Starts as neither expected code, so the check for success passes only if the other thread
  // really wrote its own result.
  cudaError_t seen_elsewhere = cudaErrorUnknown;
  std::thread other([&] { seen_elsewhere = dovidad::last_error().code; });
  // Joining first makes the other thread's write to seen_elsewhere visible and finished before it
  // is read.
  other.join();
  EXPECT_EQ(seen_elsewhere, cudaSuccess);
  EXPECT_EQ(dovidad::last_error().code, cudaErrorLaunchFailure);
  dovidad::clear_last_error();
  EXPECT_EQ(dovidad::last_error().code, cudaSuccess);
}

TEST_F(LastError, CurarrayTransferRecordsWhatItsReportPrinted) {
  dovidad::curarray<int> a;
  a.resize(2);
  a.resize_subarray(0, 3);
  a.resize_subarray(1, 5);
  // The device copy is made before the fault is armed, so the failing memcpy belongs to the push.
  ASSERT_EQ(dovidad::curarray_device_new(&a), 1);
  inject_fault(fault_site::memcpy, 1, cudaErrorInvalidValue);
  const std::string out = printed([&] { dovidad::curarray_push(&a); });
  const dovidad::operation_error e = dovidad::last_error();
  EXPECT_EQ(e.code, cudaErrorInvalidValue);
  EXPECT_NE(out.find(e.operation), std::string::npos) << "the recorded name is the printed one: " << out;
  // An empty name would be found in any output, so the search above needs this length check.
  EXPECT_GT(std::strlen(e.operation), 0u);

  dovidad::curarray_push(&a);
  EXPECT_EQ(dovidad::last_error().code, cudaSuccess);
  dovidad::curarray_device_delete(&a);
}

}  // namespace
