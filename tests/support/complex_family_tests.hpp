// The contract that cucomp128 and cucomp64 share, as typed tests over a
// family traits struct (its types, its constructor function, its tolerances
// against std::complex<double> and its self-check). Each unit's test file
// instantiates them once and adds the cases whose values are its precision's
// own. Also the comparison helpers both files use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "dovidad/davud_comp128.hpp"
#include "dovidad/davud_comp64.hpp"
#include "dovidad/runtime.hpp"
#include "support/bit_pattern.hpp"
#include "support/printed.hpp"

namespace complex_test {

namespace cmp = dovidad::cmp;

struct double_complex {
  using C = cmp::cucomp128;
  using R = double;
  static C make(R re, R im) { return cmp::dtocomp(re, im); }
  // Componentwise, relative to max(1, |want|).
  static constexpr double tol = 1e-14;
  static constexpr double log_tol = 4e-15;
  static constexpr double pow_tol = 1e-13;
  static void self_check() { cmp::test_cucomp128_1(); }
  static constexpr const char* size_lines =
      "sizeof double=64\n"
      "sizeof double=64\n"
      "sizeof complex=128\n"
      "sizeof cucomp128=128\n";
};

struct float_complex {
  using C = cmp::cucomp64;
  using R = float;
  static C make(R re, R im) { return cmp::dtocomp64(re, im); }
  static constexpr double tol = 1e-5;
  static constexpr double log_tol = 1e-5;
  static constexpr double pow_tol = 1e-5;
  static void self_check() { cmp::test_cucomp64_1(); }
  static constexpr const char* size_lines =
      "sizeof float=32\n"
      "sizeof double=64\n"
      "sizeof complex=64\n"
      "sizeof cucomp64=64\n";
};

// The double nearest to pi (the platform's, not the library's one ulp above).
constexpr double kPlatformPi = 0x1.921fb54442d18p+1;

// Same bits, or both NaN.
using test_support::same_bits_or_both_nan;
template <class T>
inline bool same(T a, T b) { return same_bits_or_both_nan(a, b); }

template <class C>
using part_t = decltype(C::re);

// Both parts bit for bit (NaN matching any NaN).
template <class C>
::testing::AssertionResult parts_are(C z, typename std::common_type<part_t<C>>::type re,
                                     typename std::common_type<part_t<C>>::type im) {
  if (same(z.re, re) && same(z.im, im)) return ::testing::AssertionSuccess();
  char buf[160];
  std::snprintf(buf, sizeof buf, "got (%a, %a), want (%a, %a)", double(z.re), double(z.im), double(re), double(im));
  return ::testing::AssertionFailure() << buf;
}

// Against a double-precision reference: componentwise |got - want| <= tol * max(1, |want|).
template <class C>
::testing::AssertionResult close_to(C got, std::complex<double> want, double tol) {
  const double scale = std::max(1.0, std::abs(want));
  if (std::abs(got.re - want.real()) <= tol * scale && std::abs(got.im - want.imag()) <= tol * scale) {
    return ::testing::AssertionSuccess();
  }
  constexpr int digits = std::numeric_limits<part_t<C>>::max_digits10;
  char buf[200];
  std::snprintf(buf, sizeof buf, "got (%.*g, %.*g), want (%.*g, %.*g)", digits, double(got.re), digits,
                double(got.im), digits, want.real(), digits, want.imag());
  return ::testing::AssertionFailure() << buf;
}

template <class F>
class ComplexFamily : public ::testing::Test {};
TYPED_TEST_SUITE_P(ComplexFamily);

TYPED_TEST_P(ComplexFamily, ConstructionAndAssignment) {
  using F = TypeParam;
  using C = typename F::C;
  using R = typename F::R;
  const R inf = std::numeric_limits<R>::infinity();
  EXPECT_TRUE(parts_are(C(), 0, 0));
  EXPECT_TRUE(parts_are(C(R(2.5)), 2.5, 0));
  C z = F::make(1, 1);
  z = R(3);
  EXPECT_TRUE(parts_are(z, 3, 0));
  z = F::make(1, 1);
  R d = -4;
  z = d;  // non-const lvalue overload
  EXPECT_TRUE(parts_are(z, -4, 0));
  C src = F::make(7, -8);
  z = src;  // non-const lvalue copy assignment
  EXPECT_TRUE(parts_are(z, 7, -8));
  const C csrc = F::make(-R(0), inf);
  z = csrc;
  EXPECT_TRUE(parts_are(z, -R(0), inf));
  C copy(csrc);
  EXPECT_TRUE(parts_are(copy, -R(0), inf));
}

TYPED_TEST_P(ComplexFamily, IndexZeroIsRealEveryOtherIndexIsImaginary) {
  using F = TypeParam;
  using C = typename F::C;
  C z = F::make(1.5, -2.5);
  const C& cz = z;
  EXPECT_EQ(z[0], 1.5);
  EXPECT_EQ(cz[0], 1.5);
  for (int k : {1, -1, 2, 7, 1 << 30}) {
    EXPECT_EQ(z[k], -2.5) << k;
    EXPECT_EQ(cz[k], -2.5) << k;
  }
  z[0] = 9;
  z[3] = 10;  // a literal index
  EXPECT_TRUE(parts_are(z, 9, 10));
  int k = 5;
  z[k] = 11;  // a variable index
  EXPECT_TRUE(parts_are(z, 9, 11));
}

// Points away from the real axis, the poles of tan and tanh and overflow, in
// the type's precision; the reference sees the same inputs widened to double.
// Above the real axis log and pow agree with std::complex; below it the
// argument is lifted by the full turn, so log differs by 2*pi*i there.
TYPED_TEST_P(ComplexFamily, ElementaryFunctionsMatchClosedForms) {
  using F = TypeParam;
  using C = typename F::C;
  using R = typename F::R;
  const double tol = F::tol;
  for (double x0 : {-2.7, -1.0, -0.3, 0.2, 1.1, 3.0}) {
    for (double y0 : {-1.9, -0.6, 0.4, 1.3, 2.2}) {
      const R xr = static_cast<R>(x0), yr = static_cast<R>(y0);
      const double x = xr, y = yr;
      const C z = F::make(xr, yr);
      SCOPED_TRACE(::testing::Message() << "z = (" << x << ", " << y << ")");
      EXPECT_TRUE(close_to(cmp::exp(z), {std::exp(x) * std::cos(y), std::exp(x) * std::sin(y)}, tol));
      EXPECT_TRUE(close_to(cmp::sin(z), {std::sin(x) * std::cosh(y), std::cos(x) * std::sinh(y)}, tol));
      EXPECT_TRUE(close_to(cmp::cos(z), {std::cos(x) * std::cosh(y), -std::sin(x) * std::sinh(y)}, tol));
      EXPECT_TRUE(close_to(cmp::sinh(z), {std::sinh(x) * std::cos(y), std::cosh(x) * std::sin(y)}, tol));
      EXPECT_TRUE(close_to(cmp::cosh(z), {std::cosh(x) * std::cos(y), std::sinh(x) * std::sin(y)}, tol));
      const double dt = std::cos(2 * x) + std::cosh(2 * y);
      EXPECT_TRUE(close_to(cmp::tan(z), {std::sin(2 * x) / dt, std::sinh(2 * y) / dt}, tol));
      const double dh = std::cosh(2 * x) + std::cos(2 * y);
      EXPECT_TRUE(close_to(cmp::tanh(z), {std::sinh(2 * x) / dh, std::sin(2 * y) / dh}, tol));

      const std::complex<double> p(x, y);
      const std::complex<double> lifted = y < 0 ? std::complex<double>(0, 2 * kPlatformPi) : 0.0;
      EXPECT_TRUE(close_to(cmp::log(z), std::log(p) + lifted, F::log_tol));
      const std::complex<double> w(0.7, -0.4);
      EXPECT_TRUE(close_to(cmp::pow(z, F::make(R(0.7), R(-0.4))), std::exp(w * (std::log(p) + lifted)), F::pow_tol));
    }
  }
}

template <class C>
DOVIDAD_KERNEL void complex_ops_kf(C a, C b, C* out) {
  out[0] = a * b;
  out[1] = a / b;
  out[2] = cmp::exp(a);
  out[3] = cmp::log(b);
  out[4] = cmp::sin(a);
  out[5] = cmp::cos(a);
  out[6] = cmp::pow(a, b);
  out[7] = out[7] + a;
}

// Values cross to a kernel by value and come back through a device buffer.
TYPED_TEST_P(ComplexFamily, CrossesToAKernelByValueAndThroughDeviceBuffers) {
  using F = TypeParam;
  using C = typename F::C;
  using R = typename F::R;
  const C a = F::make(0.75, -1.5), b = F::make(-2.0, 0.25);
  C host[8];
  host[7] = F::make(10, 20);
  C* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof host), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d, host, sizeof host, cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(complex_ops_kf<C>, 1, 1)(a, b, d);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(host, d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(d);
  const C want[8] = {a * b,       a / b,       cmp::exp(a),     cmp::log(b),
                     cmp::sin(a), cmp::cos(a), cmp::pow(a, b), F::make(10.75, 18.5)};
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(parts_are(host[k], want[k].re, want[k].im)) << k;

  // The byte image is two parts, re first.
  const R raw[2] = {R(1.5), R(-2.5)};
  C z;
  std::memcpy(&z, raw, sizeof z);
  EXPECT_TRUE(parts_are(z, 1.5, -2.5));
}

TYPED_TEST_P(ComplexFamily, SelfCheckPrintsSizesAndResults) {
  using F = TypeParam;
  const std::string want = std::string(F::size_lines) +
                           "a=1.0000 + 1.0000i\n"
                           "b=1.0000 + -1.0000i\n"
                           "c=a+b: c=2.0000 + 0.0000i\n"
                           "c=a-b: c=0.0000 + 2.0000i\n"
                           "c=a*b: c=2.0000 + 0.0000i\n"
                           "c=a/b: c=0.0000 + 1.0000i\n"
                           "abs(a)=1.4142\n"
                           "arg(a)=0.2500 pi\n";
  EXPECT_EQ(printed(F::self_check), want);
}

REGISTER_TYPED_TEST_SUITE_P(ComplexFamily, ConstructionAndAssignment, IndexZeroIsRealEveryOtherIndexIsImaginary,
                            ElementaryFunctionsMatchClosedForms, CrossesToAKernelByValueAndThroughDeviceBuffers,
                            SelfCheckPrintsSizesAndResults);

}  // namespace complex_test
