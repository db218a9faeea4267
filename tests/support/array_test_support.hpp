// Helpers shared by the tests of the array units: building host arrays from
// values, reading them back, reading device copies as a kernel sees them, and
// an independent oracle of the random fills.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dovidad/davud_random.hpp"
#include "dovidad/detail/device_images.hpp"
#include "dovidad/korcuarray.hpp"
#include "dovidad/korcurarray.hpp"
#include "dovidad/runtime.hpp"

namespace array_test_support {

template <typename T>
dovidad::cuarray<T> make_array(const std::vector<T>& values) {
  dovidad::cuarray<T> a;
  a.resize(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  return a;
}

template <typename T>
std::vector<T> contents(const dovidad::cuarray<T>& a) {
  return a.data == nullptr ? std::vector<T>() : std::vector<T>(a.data, a.data + a.length);
}

// Device memory is read with plain copies, as a host sees what a kernel left.
template <typename T>
std::vector<T> from_device(const T* d, std::size_t n) {
  std::vector<T> v(n);
  EXPECT_EQ(cudaMemcpy(v.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
  return v;
}

// The object of a device copy, as plain data that owns nothing.
template <typename T>
dovidad::detail::cuarray_image<T> device_image(const dovidad::cuarray<T>* d) {
  static_assert(dovidad::detail::cuarray_image_matches<T>(), "cuarray_image<T> must lay out as cuarray<T>");
  dovidad::detail::cuarray_image<T> image{-1, nullptr};
  EXPECT_EQ(cudaMemcpy(&image, d, sizeof image, cudaMemcpyDeviceToHost), cudaSuccess);
  return image;
}

template <typename T>
dovidad::detail::curarray_image<T> device_image(const dovidad::curarray<T>* d) {
  static_assert(dovidad::detail::curarray_image_matches<T>(), "curarray_image<T> must lay out as curarray<T>");
  dovidad::detail::curarray_image<T> image{-2, nullptr, -1, nullptr, nullptr, nullptr};
  EXPECT_EQ(cudaMemcpy(&image, d, sizeof image, cudaMemcpyDeviceToHost), cudaSuccess);
  return image;
}

// The elements a cuarray device copy describes; an empty copy has no buffer.
template <typename T>
std::vector<T> device_elements(const dovidad::cuarray<T>* d) {
  const dovidad::detail::cuarray_image<T> image = device_image(d);
  if (image.length <= 0) {
    EXPECT_EQ(image.data, nullptr);
    return {};
  }
  return from_device(image.data, static_cast<std::size_t>(image.length));
}

// The per-thread seed table of the fills, derived as documented: each entry
// is the generator step applied to the previous entry plus j + 1.
inline std::vector<int> seed_table(int seed, int P) {
  std::vector<int> table(static_cast<std::size_t>(P));
  int s = seed;
  for (int j = 0; j < P; ++j) {
    s = static_cast<int>(static_cast<unsigned>(s) + static_cast<unsigned>(j) + 1u);
    dovidad::dpr32_nextseed(&s);
    table[j] = s;
  }
  return table;
}

// Element k of a fill: the (k / P + 1)-th draw of thread k % P.
template <typename Draw>
float grid_draw(const std::vector<int>& table, long long k, Draw draw) {
  const long long P = static_cast<long long>(table.size());
  int state = table[static_cast<std::size_t>(k % P)];
  float value = 0.0f;
  for (long long m = 0; m <= k / P; ++m) value = draw(&state);
  return value;
}

inline float uniform_draw(int* s) { return dovidad::dpr32_randf(s); }
inline float normal_draw(int* s) { return dovidad::dpr32_randnf(s); }

// A fresh temporary working directory for the length of a scope, optionally
// with the test_scripts/ folder that the fill self-check writes into; removed
// with the self-check's file at scope exit.
class scratch_directory {
 public:
  static constexpr const char* file = "test_scripts/test_dbuff_rand_dpr32.bin";

  explicit scratch_directory(bool with_test_scripts = false) {
    char name[] = "/tmp/dovidad_test_XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
    char here[4096];
    old_ = getcwd(here, sizeof here) != nullptr ? here : "";
    EXPECT_FALSE(path_.empty());
    EXPECT_EQ(chdir(path_.c_str()), 0);
    if (with_test_scripts) {
      EXPECT_EQ(mkdir("test_scripts", 0755), 0);
    }
  }
  ~scratch_directory() {
    EXPECT_EQ(chdir(old_.c_str()), 0);
    std::remove((path_ + "/" + file).c_str());
    rmdir((path_ + "/test_scripts").c_str());
    rmdir(path_.c_str());
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

 private:
  std::string path_, old_;
};

}  // namespace array_test_support
