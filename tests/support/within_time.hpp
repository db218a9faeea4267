// A guard for tests of code that could hang (a deadlocked launch, a barrier
// that never releases): the test fails instead of stalling the suite.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace test_support {

// Runs `fn` on another thread and ends the process with a failure if it does
// not finish within `limit` (a hung thread cannot be joined).
template <class Fn>
void within(std::chrono::seconds limit, const char* what, Fn fn) {
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not finish within %d s: hung\n", what, static_cast<int>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  done.get();
}

}  // namespace test_support
