// Shared constants, the runtime error report and the entry point.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/bit_pattern.hpp"
#include "support/printed.hpp"

namespace {

using test_support::bits;

// Pins the shared constants bit for bit, then follows a runtime error from the failing call to the
// printed report. The error trap takes the calling thread's pending error, prints it after the
// given message, clears it and returns 1; with nothing pending it prints nothing and returns 0.
// Printing an error also sets a flag that the report tests read before and after. The last test
// runs the banner program as a child process.
TEST(SharedConstants, HaveTheirBitPatterns) {
  EXPECT_EQ(dovidad::davud_defnblocks, 256);
  EXPECT_EQ(dovidad::davud_defnthreads, 512);
  EXPECT_EQ(dovidad::davud_defcputhreads, 8);
  EXPECT_EQ(bits(dovidad::nan), 0x7FF8000000000000ULL);
  EXPECT_EQ(bits(dovidad::fnan), 0x7FC00000u);
  EXPECT_EQ(bits(dovidad::inf), 0x7FF0000000000000ULL);
  EXPECT_EQ(bits(dovidad::finf), 0x7F800000u);
  EXPECT_EQ(bits(dovidad::pi), 0x400921FB54442D19ULL);
  EXPECT_EQ(bits(dovidad::pif), 0x40490FDBu);
  // pi is one ulp above the double nearest to pi.
  EXPECT_EQ(bits(dovidad::pi) - 1, bits(3.141592653589793));
  EXPECT_EQ(bits(2.0 * dovidad::pi), 0x401921FB54442D19ULL);
}

// Returns the captured text and hands the trap's return value back through result, so one call
// checks both.
std::string trap_output(const char* msg, int* result) {
  return printed([&] { *result = dovidad::cuda_errortrap(msg); });
}

TEST(CudaErrortrap, ReportsAndClearsOnePendingError) {
  // Drops any error already pending, so that the first trap call finds none.
  cudaGetLastError();
  int r = -1;
  EXPECT_EQ(trap_output("dbg1", &r), "");
  EXPECT_EQ(r, 0);

  // Makes the next cudaMalloc fail, leaving an out-of-memory error pending.
  dovidad::hostrt::inject_fault(dovidad::hostrt::fault_site::malloc, 1);
  void* p = nullptr;
  ASSERT_NE(cudaMalloc(&p, 4), cudaSuccess);
  EXPECT_EQ(trap_output("curarray_push cuda error:", &r), "curarray_push cuda error: :out of memory\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(trap_output("dbg2", &r), "");
  EXPECT_EQ(r, 0);
}

TEST(CudaErrortrap, SeesOnlyTheCallingThreadsError) {
  cudaGetLastError();
  ASSERT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
  int other = -1;
  std::string other_text;
  // The join must come before other is read, or the two threads would race on it.
  std::thread([&] { other = dovidad::cuda_errortrap("elsewhere"); }).join();
  EXPECT_EQ(other, 0);
  int r = -1;
  // The message must come out literally: its %d is text, not a conversion.
  EXPECT_EQ(trap_output("%d dbg %d", &r), "%d dbg %d :invalid device ordinal\n");
  EXPECT_EQ(r, 1);
}

TEST(RuntimeErrorReport, IsNotedOnceAnyErrorMessageIsPrinted) {
  // Each test runs in a process of its own: nothing was reported before.
  cudaGetLastError();
  EXPECT_FALSE(dovidad::runtime_error_reported());
  int r = -1;
  EXPECT_EQ(trap_output("dbg1", &r), "");
  EXPECT_FALSE(dovidad::runtime_error_reported());
  // A direct print sets the flag too, without any pending runtime error.
  EXPECT_EQ(printed([] { dovidad::print_runtime_error("davud::%s error: %s\n", "dbuff_sum", "out of memory"); }),
            "davud::dbuff_sum error: out of memory\n");
  EXPECT_TRUE(dovidad::runtime_error_reported());
}

TEST(RuntimeErrorReport, IsNotedByCudaErrortrap) {
  cudaGetLastError();
  EXPECT_FALSE(dovidad::runtime_error_reported());
  ASSERT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
  int r = -1;
  EXPECT_EQ(trap_output("dbg2", &r), "dbg2 :invalid device ordinal\n");
  EXPECT_TRUE(dovidad::runtime_error_reported());
}

TEST(EntryPoint, PrintsTheBannerAndExitsWithZero) {
  FILE* p = popen(DOVIDAD_BANNER_PATH, "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // pclose returns a wait status, so WEXITSTATUS has meaning only when WIFEXITED holds.
  const int status = pclose(p);
  EXPECT_EQ(out, "RODIZUDO2: Cuda Library Tests.\n");
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
