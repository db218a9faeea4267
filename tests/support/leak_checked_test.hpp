// A fixture for tests of code that calls the runtime: every test starts with
// no pending error or injected fault, and fails if it leaks device memory or
// host arrays, or leaves an error pending. Its tests check what code prints
// with printed(f), which comes with it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/nothrow_new_tracker.hpp"
#include "support/printed.hpp"

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cudaGetLastError();
    dovidad::hostrt::clear_faults();
    device_live_ = dovidad::hostrt::live_allocations();
    host_live_ = nothrow_new_tracker::live();
  }
  void TearDown() override {
    dovidad::hostrt::clear_faults();
    nothrow_new_tracker::fail_nth(0);
    if (expect_no_pending_error_) {
      EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "an error was left pending";
    }
    cudaGetLastError();
    EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_) << "device allocations leaked";
    EXPECT_EQ(nothrow_new_tracker::live(), host_live_) << "host arrays leaked";
  }
  bool expect_no_pending_error_ = true;
  std::size_t device_live_ = 0;
  std::size_t host_live_ = 0;
};
