// A device buffer of floats between two guard elements, for tests that must
// see any write below or past the elements an operation is given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "dovidad/runtime.hpp"

class guarded_device_buffer {
 public:
  static constexpr float guard = -12345.0f;

  explicit guarded_device_buffer(const std::vector<float>& values) : n_(values.size()) {
    std::vector<float> all(n_ + 2, guard);
    std::copy(values.begin(), values.end(), all.begin() + 1);
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&base_), bytes()), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(base_, all.data(), bytes(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  ~guarded_device_buffer() { cudaFree(base_); }
  guarded_device_buffer(const guarded_device_buffer&) = delete;
  guarded_device_buffer& operator=(const guarded_device_buffer&) = delete;

  // The elements an operation may touch, between the guards.
  float* get() const { return base_ + 1; }
  int size() const { return static_cast<int>(n_); }

  // The inner elements; fails the test if a guard was overwritten.
  std::vector<float> read() const {
    std::vector<float> all(n_ + 2);
    EXPECT_EQ(cudaMemcpy(all.data(), base_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(all.front(), guard) << "written below the buffer";
    EXPECT_EQ(all.back(), guard) << "written past the buffer";
    return std::vector<float>(all.begin() + 1, all.end() - 1);
  }

 private:
  std::size_t bytes() const { return (n_ + 2) * sizeof(float); }
  float* base_ = nullptr;
  std::size_t n_;
};
