// printed(f): what f prints on standard output while it runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename F>
std::string printed(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}
