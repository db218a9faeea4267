// The element types beyond float that the containers and buffer operations
// are instantiated for, against serial loops over the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dovidad/korcuarray.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "dovidad/korcurarray.hpp"
#include "support/array_test_support.hpp"

namespace {

// Returns a new device copy of v that the caller must release with cudaFree. The checks are EXPECT
// because ASSERT returns without a value and so cannot be used in a function that returns one.
template <typename T>
T* to_device(const std::vector<T>& v) {
  T* d = nullptr;
  EXPECT_EQ(cudaMalloc(&d, v.size() * sizeof(T)), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
  return d;
}

using array_test_support::device_elements;
using array_test_support::from_device;

TEST(Instantiations, DoubleSumOfExactValuesIsTheClosedForm) {
  // 0.5 * k is exact and every partial sum stays below 2^53: any order gives
  // 0.5 * n (n - 1) / 2.
  const int n = 20011;
  std::vector<double> v(n);
  for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = 0.5 * k;
  double* d = to_device(v);
  // For n = 20011 this is 100105027.5, compared exactly and without a tolerance.
  EXPECT_EQ(dovidad::dbuff_sum(d, n), 0.5 * (static_cast<double>(n) * (n - 1) / 2));
  cudaFree(d);
}

TEST(Instantiations, MinmaxAndSetallOfIntAndDouble) {
  const int n = 5003;
  std::vector<int> vi(n);
  // Scatters the values between -5000 and 5006, so the extremes are not simply at the ends: k = 1
  // gives 2919 and k = 2 gives 831.
  for (int k = 0; k < n; ++k) vi[static_cast<std::size_t>(k)] = (k * 7919) % 10007 - 5000;
  int* di = to_device(vi);
  int lo = 0, hi = 0;
  dovidad::dbuff_minmax(di, n, &lo, &hi);
  EXPECT_EQ(lo, *std::min_element(vi.begin(), vi.end()));
  EXPECT_EQ(hi, *std::max_element(vi.begin(), vi.end()));
  dovidad::dbuff_setall(di, n, -3, 7, 64);
  EXPECT_EQ(from_device(di, n), std::vector<int>(n, -3));
  cudaFree(di);

  std::vector<double> vd(n);
  // The multiplier runs through all the integers from -50 to 50, as 5003 elements cover every
  // remainder of 101. The products are far beyond the range of float, so a narrowing step would
  // show.
  for (int k = 0; k < n; ++k) vd[static_cast<std::size_t>(k)] = 1e300 * ((k * 31) % 101 - 50);
  double* dd = to_device(vd);
  double dlo = 0, dhi = 0;
  dovidad::dbuff_minmax(dd, n, &dlo, &dhi);
  EXPECT_EQ(dlo, -50e300);
  EXPECT_EQ(dhi, 50e300);
  // 0.1 has no exact binary form, so a value that passed through float would compare unequal.
  dovidad::dbuff_setall(dd, n, 0.1, 7, 64);
  EXPECT_EQ(from_device(dd, n), std::vector<double>(n, 0.1));
  cudaFree(dd);
}

TEST(Instantiations, CuarrayOfDoubleSendsItsElements) {
  dovidad::cuarray<double> a;
  a.resize(5);
  // The values run from 1/3 to 1/7.
  for (int k = 0; k < 5; ++k) a.data[k] = 1.0 / (k + 3);
  dovidad::cuarray<double>* dev = nullptr;
  ASSERT_EQ(a.device_send(&dev), 1);
  EXPECT_EQ(device_elements(dev), std::vector<double>(a.data, a.data + 5));
  // Takes the address of dev so that it can also set the pointer to null.
  a.device_free(&dev);
  EXPECT_EQ(dev, nullptr);
}

TEST(Instantiations, CurarrayOfFloatAndDoubleRoundTrip) {
  // The argument serves only to carry the element type.
  auto round_trip = [](auto zero) {
    using T = decltype(zero);
    dovidad::curarray<T> a;
    a.resize(3);
    // The empty subarray sits between two filled ones, so its neighbours show any slip in offsets.
    const int lengths[3] = {4, 0, 9};
    for (int j = 0; j < 3; ++j) {
      a.resize_subarray(j, lengths[j]);
      // Quarters are exact in both types, and no two elements share a value: the last one, j = 2
      // and i = 8, is 7.
      for (int i = 0; i < lengths[j]; ++i) a.hostarrays[j][i] = static_cast<T>(0.25 * (10 * j + i));
    }
    ASSERT_EQ(dovidad::curarray_device_new(&a), 1);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < lengths[j]; ++i) a.hostarrays[j][i] = T(-1);
    // The host elements were just overwritten with -1, which no original value equals, so only
    // data fetched from the device can pass the checks below.
    ASSERT_EQ(dovidad::curarray_pull(&a), 1);
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(a.Narr[j], lengths[j]);
      for (int i = 0; i < lengths[j]; ++i) EXPECT_EQ(a.hostarrays[j][i], static_cast<T>(0.25 * (10 * j + i)));
    }
    EXPECT_EQ(dovidad::curarray_device_delete(&a), 1);
  };
  round_trip(0.0f);
  round_trip(0.0);
}

}  // namespace
