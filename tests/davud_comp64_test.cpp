// cucomp64: float arithmetic with the (+inf, +inf) rules, float overflow and
// underflow limits, the argument computed in double and rounded to float, the
// elementary functions, a kernel round trip and the self-check text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dovidad/davud_comp64.hpp"
#include "dovidad/runtime.hpp"
#include "support/everyday_operators_tests.hpp"
#include "support/bit_pattern.hpp"

namespace {

using dovidad::cmp::cucomp64;
using dovidad::cmp::dtocomp64;
namespace cmp = dovidad::cmp;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kPlatformPi = 0x1.921fb54442d18p+1;

using test_support::bits;
using test_support::float_from_bits;

bool same(float a, float b) { return (a != a && b != b) || bits(a) == bits(b); }

::testing::AssertionResult parts_are(cucomp64 z, float re, float im) {
  if (same(z.re, re) && same(z.im, im)) return ::testing::AssertionSuccess();
  char buf[160];
  std::snprintf(buf, sizeof buf, "got (%a, %a), want (%a, %a)", double(z.re), double(z.im), double(re), double(im));
  return ::testing::AssertionFailure() << buf;
}

// Against a double-precision reference: |got - want| <= tol * max(1, |want|).
::testing::AssertionResult close_to(cucomp64 got, std::complex<double> want, double tol) {
  const double scale = std::max(1.0, std::abs(want));
  if (std::abs(got.re - want.real()) <= tol * scale && std::abs(got.im - want.imag()) <= tol * scale) {
    return ::testing::AssertionSuccess();
  }
  char buf[200];
  std::snprintf(buf, sizeof buf, "got (%.9g, %.9g), want (%.9g, %.9g)", double(got.re), double(got.im), want.real(),
                want.imag());
  return ::testing::AssertionFailure() << buf;
}

TEST(Cucomp64, ConstructionAssignmentAndIndexing) {
  EXPECT_TRUE(parts_are(cucomp64(), 0.0f, 0.0f));
  EXPECT_TRUE(parts_are(cucomp64(2.5f), 2.5f, 0.0f));
  cucomp64 z = dtocomp64(1, 1);
  z = 3.0f;
  EXPECT_TRUE(parts_are(z, 3.0f, 0.0f));
  float d = -4.0f;
  z = d;
  EXPECT_TRUE(parts_are(z, -4.0f, 0.0f));
  z = dtocomp64(1.5f, -2.5f);
  const cucomp64& cz = z;
  EXPECT_EQ(z[0], 1.5f);
  for (int k : {1, -1, 2, 7}) {
    EXPECT_EQ(z[k], -2.5f) << k;
    EXPECT_EQ(cz[k], -2.5f) << k;
  }
  z[0] = 9.0f;
  z[3] = 10.0f;
  EXPECT_TRUE(parts_are(z, 9.0f, 10.0f));
}

TEST(Cucomp64, FloatArithmeticAndDivisionRules) {
  // a * a = 1 + 2^-12 + 2^-26 rounds to 1 + 2^-12 in float; a fused
  // multiply-subtract would leave 2^-26 in the real part.
  const float a = 1.0f + 0x1p-13f;
  const float aa = 1.0f + 0x1p-12f;
  cucomp64 one_one = dtocomp64(1, 1);
  EXPECT_TRUE(parts_are(one_one * dtocomp64(1, -1), 2.0f, 0.0f));
  EXPECT_TRUE(parts_are(one_one / dtocomp64(1, -1), 0.0f, 1.0f));
  EXPECT_TRUE(parts_are(one_one + dtocomp64(1, -1), 2.0f, 0.0f));
  EXPECT_TRUE(parts_are(one_one - dtocomp64(1, -1), 0.0f, 2.0f));
  EXPECT_TRUE(parts_are(dtocomp64(a, a) * dtocomp64(a, a), 0.0f, 2.0f * aa));
  EXPECT_TRUE(parts_are(dtocomp64(3, 4) / dtocomp64(1, 2), 11.0f / 5.0f, -2.0f / 5.0f));
  // Squared magnitudes not above zero in float: (1e-30)^2 underflows.
  for (cucomp64 w : {dtocomp64(0, 0), dtocomp64(1e-30f, 0), dtocomp64(0, -1e-23f), dtocomp64(kNaN, 0)}) {
    EXPECT_TRUE(parts_are(one_one / w, kInf, kInf)) << w.re << ", " << w.im;
  }
  // No scaling: (1e20)^2 overflows float.
  EXPECT_TRUE(parts_are(one_one / dtocomp64(1e20f, 0), 0.0f, 0.0f));
  EXPECT_TRUE(parts_are(one_one / 0.0f, kInf, kInf));
  EXPECT_TRUE(parts_are(one_one / -0.0f, kInf, kInf));
  EXPECT_TRUE(parts_are(one_one / kNaN, kNaN, kNaN));
  EXPECT_TRUE(parts_are(dtocomp64(2, 4) / 2.0f, 1.0f, 2.0f));
  EXPECT_TRUE(parts_are(dtocomp64(2, 4) * 0.5f + 1.0f - 0.25f, 1.75f, 2.0f));
}

TEST(Cucomp64, ComparisonsAndClassification) {
  EXPECT_TRUE(dtocomp64(1, 5) < dtocomp64(2, 0));
  EXPECT_TRUE(dtocomp64(2, 0) < dtocomp64(2, 1));
  EXPECT_TRUE(dtocomp64(2, 0) > dtocomp64(1, 9));
  EXPECT_TRUE(dtocomp64(2, 1) >= dtocomp64(2, 1));
  EXPECT_TRUE(dtocomp64(2, 1) <= dtocomp64(2, 1));
  EXPECT_FALSE(dtocomp64(2, kNaN) < dtocomp64(2, 1));
  EXPECT_FALSE(dtocomp64(2, kNaN) > dtocomp64(2, 1));
  EXPECT_TRUE(dtocomp64(0.0f, 1) == dtocomp64(-0.0f, 1));
  EXPECT_FALSE(dtocomp64(kNaN, 0) == dtocomp64(kNaN, 0));
  EXPECT_TRUE(dtocomp64(kNaN, 0) != dtocomp64(kNaN, 0));

  const float fmax = std::numeric_limits<float>::max();  // 3.4028235e38
  EXPECT_FALSE(dtocomp64(fmax, -fmax).isinf());
  EXPECT_TRUE(dtocomp64(kInf, 0).isinf());
  EXPECT_TRUE(dtocomp64(0, -kInf).isinf());
  EXPECT_TRUE(dtocomp64(kInf, kNaN).isnan());
  EXPECT_TRUE(dtocomp64(0, kNaN).isimag());
  EXPECT_FALSE(dtocomp64(0, kNaN).isreal());
  EXPECT_TRUE(dtocomp64(0, 0).iszero() && dtocomp64(0, 0).isreal() && dtocomp64(0, 0).isimag());
}

TEST(Cucomp64, MagnitudeOverflowsAndUnderflowsInFloat) {
  EXPECT_EQ(dtocomp64(3, 4).mag(), 5.0f);
  EXPECT_EQ(cmp::abs(dtocomp64(3, -4)), 5.0f);
  EXPECT_EQ(dtocomp64(1e20f, 0).mag(), kInf);
  EXPECT_EQ(dtocomp64(1e-30f, 1e-30f).mag(), 0.0f);
  EXPECT_TRUE(parts_are(cmp::conj(dtocomp64(1, 0.0f)), 1.0f, -0.0f));
  EXPECT_TRUE(parts_are(-dtocomp64(0.0f, -3), -0.0f, 3.0f));
  EXPECT_EQ(cmp::real(dtocomp64(5, 6)), 5.0f);
  EXPECT_EQ(cmp::imag(dtocomp64(5, 6)), 6.0f);
}

// Expected bits: the double angle of the widened parts (lifted by the double
// full turn 0x401921FB54442D19 below the axis), rounded to float.
TEST(Cucomp64, ArgumentIsTheDoubleAngleRoundedToFloat) {
  const struct {
    cucomp64 z;
    std::uint32_t want;
  } cases[] = {
      {dtocomp64(1, 0), 0x00000000u},
      {dtocomp64(1, -0.0f), 0x80000000u},
      {dtocomp64(0, 1), 0x3FC90FDBu},
      {dtocomp64(-1, 0), 0x40490FDBu},
      {dtocomp64(0, -1), 0x4096CBE4u},
      {dtocomp64(3, -4), 0x40AB6374u},
      {dtocomp64(1, -1e-30f), 0x40C90FDBu},  // the largest argument, 6.2831855
      // The squares are taken in double: no float underflow to angle 0.
      {dtocomp64(1e-30f, 1e-30f), 0x3F490FDBu},
      {dtocomp64(0, 0), 0x00000000u},
      {dtocomp64(kNaN, 1), 0x00000000u},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(c.z.arg(), float_from_bits(c.want))) << "(" << c.z.re << ", " << c.z.im << "): " << c.z.arg();
    EXPECT_TRUE(same(cmp::arg(c.z), float_from_bits(c.want)));
  }
}

TEST(Cucomp64, SpecialValuesOfLogExpAndPow) {
  EXPECT_TRUE(parts_are(cmp::log(dtocomp64(-1, 0)), 0.0f, float_from_bits(0x40490FDBu)));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp64(0, 0)), -kInf, 0.0f));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp64(1, -1e-30f)), 0.0f, float_from_bits(0x40C90FDBu)));
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp64(kInf, 0)), kInf, kNaN));
  EXPECT_TRUE(parts_are(cmp::pow(dtocomp64(0, 0), dtocomp64(0, 0)), 0.0f, 0.0f));
  EXPECT_TRUE(parts_are(cmp::pow(dtocomp64(0, 0), dtocomp64(-1, 0)), 0.0f, 0.0f));
  EXPECT_TRUE(parts_are(cmp::pow(dtocomp64(kNaN, 0), dtocomp64(1, 0)), 0.0f, 0.0f));
  // A float magnitude of zero gives (0, 0) even though the angle is defined.
  EXPECT_TRUE(parts_are(cmp::pow(dtocomp64(1e-30f, 1e-30f), dtocomp64(0.5f, 0)), 0.0f, 0.0f));
  EXPECT_TRUE(parts_are(cmp::pow(dtocomp64(-3, 5), dtocomp64(0, 0)), 1.0f, 0.0f));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp64(2, 0), dtocomp64(2, 0)), 4.0, 1e-6));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp64(-1, 0), dtocomp64(0.5f, 0)), {0.0, 1.0}, 1e-6));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp64(4, -1e-30f), dtocomp64(0.5f, 0)), -2.0, 1e-6));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp64(4, 1e-30f), dtocomp64(0.5f, 0)), 2.0, 1e-6));
  // e^re overflows float beyond about 88.72.
  for (cucomp64 z : {cmp::sin(dtocomp64(0.5f, 100)), cmp::cos(dtocomp64(0.5f, -100)), cmp::sinh(dtocomp64(100, 0.5f)),
                     cmp::tanh(dtocomp64(-100, 0.5f))}) {
    EXPECT_TRUE(z.isinf() || z.isnan()) << z.re << ", " << z.im;
  }
}

TEST(Cucomp64, ElementaryFunctionsMatchClosedForms) {
  const double tol = 1e-5;
  for (double x : {-2.7, -1.0, -0.3, 0.2, 1.1, 3.0}) {
    for (double y : {-1.9, -0.6, 0.4, 1.3, 2.2}) {
      const float xf = static_cast<float>(x), yf = static_cast<float>(y);
      const double xd = xf, yd = yf;  // the reference sees the same float inputs
      const cucomp64 z = dtocomp64(xf, yf);
      SCOPED_TRACE(::testing::Message() << "z = (" << xf << ", " << yf << ")");
      EXPECT_TRUE(close_to(cmp::exp(z), {std::exp(xd) * std::cos(yd), std::exp(xd) * std::sin(yd)}, tol));
      EXPECT_TRUE(close_to(cmp::sin(z), {std::sin(xd) * std::cosh(yd), std::cos(xd) * std::sinh(yd)}, tol));
      EXPECT_TRUE(close_to(cmp::cos(z), {std::cos(xd) * std::cosh(yd), -std::sin(xd) * std::sinh(yd)}, tol));
      EXPECT_TRUE(close_to(cmp::sinh(z), {std::sinh(xd) * std::cos(yd), std::cosh(xd) * std::sin(yd)}, tol));
      EXPECT_TRUE(close_to(cmp::cosh(z), {std::cosh(xd) * std::cos(yd), std::sinh(xd) * std::sin(yd)}, tol));
      const double dt = std::cos(2 * xd) + std::cosh(2 * yd);
      EXPECT_TRUE(close_to(cmp::tan(z), {std::sin(2 * xd) / dt, std::sinh(2 * yd) / dt}, tol));
      const double dh = std::cosh(2 * xd) + std::cos(2 * yd);
      EXPECT_TRUE(close_to(cmp::tanh(z), {std::sinh(2 * xd) / dh, std::sin(2 * yd) / dh}, tol));
      // log on the [0, 2*pi] branch: std::log plus 2*pi*i below the real axis.
      const std::complex<double> p(xd, yd);
      const std::complex<double> lifted = yd < 0 ? std::complex<double>(0, 2 * kPlatformPi) : 0.0;
      EXPECT_TRUE(close_to(cmp::log(z), std::log(p) + lifted, tol));
      const std::complex<double> w(0.7, -0.4);
      EXPECT_TRUE(close_to(cmp::pow(z, dtocomp64(0.7f, -0.4f)), std::exp(w * (std::log(p) + lifted)), 1e-5));
    }
  }
}

DOVIDAD_KERNEL void complex64_ops_kf(cucomp64 a, cucomp64 b, cucomp64* out) {
  out[0] = a * b;
  out[1] = a / b;
  out[2] = cmp::cos(a);
  out[3] = cmp::pow(a, b);
}

TEST(Cucomp64, CrossesToAKernelByValueAndThroughDeviceBuffers) {
  const cucomp64 a = dtocomp64(0.75f, -1.5f), b = dtocomp64(-2.0f, 0.25f);
  cucomp64 host[4];
  cucomp64* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof host), cudaSuccess);
  DOVIDAD_LAUNCH(complex64_ops_kf, 1, 1)(a, b, d);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(host, d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(d);
  const cucomp64 want[4] = {a * b, a / b, cmp::cos(a), cmp::pow(a, b)};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(parts_are(host[k], want[k].re, want[k].im)) << k;

  const float raw[2] = {1.5f, -2.5f};
  cucomp64 z;
  std::memcpy(&z, raw, sizeof z);
  EXPECT_TRUE(parts_are(z, 1.5f, -2.5f));
}

TEST(Cucomp64, SelfCheckPrintsSizesAndResults) {
  const std::string want =
      "sizeof float=32\n"
      "sizeof double=64\n"
      "sizeof complex=64\n"
      "sizeof cucomp64=64\n"
      "a=1.0000 + 1.0000i\n"
      "b=1.0000 + -1.0000i\n"
      "c=a+b: c=2.0000 + 0.0000i\n"
      "c=a-b: c=0.0000 + 2.0000i\n"
      "c=a*b: c=2.0000 + 0.0000i\n"
      "c=a/b: c=0.0000 + 1.0000i\n"
      "abs(a)=1.4142\n"
      "arg(a)=0.2500 pi\n";
  testing::internal::CaptureStdout();
  cmp::test_cucomp64_1();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

}  // namespace

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cucomp64, EverydayOperators, ::testing::Types<dovidad::cmp::cucomp64>);
}  // namespace everyday_test
