// cucomp128: construction, indexing, arithmetic with its (+inf, +inf) rules,
// ordering, classification, the [0, 2*pi] argument and the elementary
// functions, a kernel round trip and the self-check text.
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

#include "dovidad/davud_comp128.hpp"
#include "dovidad/runtime.hpp"
#include "support/everyday_operators_tests.hpp"
#include "support/bit_pattern.hpp"

namespace {

using dovidad::cmp::cucomp128;
using dovidad::cmp::dtocomp;
namespace cmp = dovidad::cmp;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPlatformPi = 0x1.921fb54442d18p+1;  // the double nearest to pi
const double kFullTurn = 0x1.921fb54442d19p+2;    // the library's 2 * pi

using test_support::bits;

// Same bits, or both NaN.
bool same(double a, double b) { return (a != a && b != b) || bits(a) == bits(b); }

::testing::AssertionResult parts_are(cucomp128 z, double re, double im) {
  if (same(z.re, re) && same(z.im, im)) return ::testing::AssertionSuccess();
  char buf[160];
  std::snprintf(buf, sizeof buf, "got (%a, %a), want (%a, %a)", z.re, z.im, re, im);
  return ::testing::AssertionFailure() << buf;
}

// Componentwise |got - want| <= tol * max(1, |want|).
::testing::AssertionResult close_to(cucomp128 got, std::complex<double> want, double tol) {
  const double scale = std::max(1.0, std::abs(want));
  if (std::abs(got.re - want.real()) <= tol * scale && std::abs(got.im - want.imag()) <= tol * scale) {
    return ::testing::AssertionSuccess();
  }
  char buf[200];
  std::snprintf(buf, sizeof buf, "got (%.17g, %.17g), want (%.17g, %.17g)", got.re, got.im, want.real(), want.imag());
  return ::testing::AssertionFailure() << buf;
}

TEST(Cucomp128, ConstructionAndAssignment) {
  EXPECT_TRUE(parts_are(cucomp128(), 0.0, 0.0));
  EXPECT_TRUE(parts_are(cucomp128(2.5), 2.5, 0.0));
  cucomp128 z = dtocomp(1.0, 1.0);
  z = 3.0;
  EXPECT_TRUE(parts_are(z, 3.0, 0.0));
  z = dtocomp(1.0, 1.0);
  double d = -4.0;
  z = d;  // non-const lvalue overload
  EXPECT_TRUE(parts_are(z, -4.0, 0.0));
  cucomp128 src = dtocomp(7.0, -8.0);
  z = src;  // non-const lvalue copy assignment
  EXPECT_TRUE(parts_are(z, 7.0, -8.0));
  const cucomp128 csrc = dtocomp(-0.0, kInf);
  z = csrc;
  EXPECT_TRUE(parts_are(z, -0.0, kInf));
  cucomp128 copy(csrc);
  EXPECT_TRUE(parts_are(copy, -0.0, kInf));
}

TEST(Cucomp128, IndexZeroIsRealEveryOtherIndexIsImaginary) {
  cucomp128 z = dtocomp(1.5, -2.5);
  const cucomp128& cz = z;
  EXPECT_EQ(z[0], 1.5);
  EXPECT_EQ(cz[0], 1.5);
  for (int k : {1, -1, 2, 7, 1 << 30}) {
    EXPECT_EQ(z[k], -2.5) << k;
    EXPECT_EQ(cz[k], -2.5) << k;
  }
  z[0] = 9.0;
  int k = 5;
  z[k] = 10.0;
  EXPECT_TRUE(parts_are(z, 9.0, 10.0));
}

TEST(Cucomp128, ComplexArithmeticRoundsEachProductSeparately) {
  // a * a = 1 + 2^-26 + 2^-54 rounds to 1 + 2^-26, so the real part of
  // (a, a) * (a, a) is exactly 0 unless a product is fused with the subtraction.
  const double a = 1.0 + 0x1p-27;
  const double aa = 1.0 + 0x1p-26;
  const struct {
    cucomp128 z, w;
    char op;
    double re, im;
  } cases[] = {
      {dtocomp(1, 1), dtocomp(1, -1), '+', 2.0, 0.0},
      {dtocomp(1, 1), dtocomp(1, -1), '-', 0.0, 2.0},
      {dtocomp(1, 1), dtocomp(1, -1), '*', 2.0, 0.0},
      {dtocomp(1, 1), dtocomp(1, -1), '/', 0.0, 1.0},
      {dtocomp(3, 4), dtocomp(1, 2), '*', -5.0, 10.0},
      {dtocomp(3, 4), dtocomp(1, 2), '/', 11.0 / 5.0, -2.0 / 5.0},
      {dtocomp(a, a), dtocomp(a, a), '*', 0.0, 2.0 * aa},
      {dtocomp(a, a), dtocomp(a, -a), '/', 0.0, 1.0},
      // No scaling: the squared magnitude overflows or the numerator does.
      {dtocomp(1, 1), dtocomp(1e200, 0), '/', 0.0, 0.0},
      {dtocomp(1e300, 1e300), dtocomp(1e300, 1e300), '/', kNaN, kNaN},
  };
  for (const auto& c : cases) {
    cucomp128 z = c.z;
    const cucomp128 r = c.op == '+' ? z + c.w : c.op == '-' ? z - c.w : c.op == '*' ? z * c.w : z / c.w;
    EXPECT_TRUE(parts_are(r, c.re, c.im)) << "(" << c.z.re << ", " << c.z.im << ") " << c.op << " (" << c.w.re
                                          << ", " << c.w.im << ")";
  }
}

TEST(Cucomp128, DivisionByANonPositiveSquaredMagnitudeIsInfinite) {
  const cucomp128 divisors[] = {dtocomp(0, 0), dtocomp(-0.0, -0.0), dtocomp(1e-200, 0), dtocomp(0, -1e-170),
                                dtocomp(kNaN, 0), dtocomp(0, kNaN)};
  const cucomp128 dividends[] = {dtocomp(1, 1), dtocomp(0, 0), dtocomp(kNaN, kNaN), dtocomp(-kInf, 2)};
  for (const auto& w : divisors) {
    for (auto z : dividends) {
      EXPECT_TRUE(parts_are(z / w, kInf, kInf)) << w.re << ", " << w.im;
    }
  }
}

TEST(Cucomp128, RealOperands) {
  cucomp128 z = dtocomp(2, 4);
  EXPECT_TRUE(parts_are(z + 1.5, 3.5, 4.0));
  EXPECT_TRUE(parts_are(z - 1.5, 0.5, 4.0));
  EXPECT_TRUE(parts_are(z * -0.5, -1.0, -2.0));
  EXPECT_TRUE(parts_are(z / 2.0, 1.0, 2.0));
  EXPECT_TRUE(parts_are(z / 0.0, kInf, kInf));
  EXPECT_TRUE(parts_are(z / -0.0, kInf, kInf));
  EXPECT_TRUE(parts_are(z / kNaN, kNaN, kNaN));
  // The real divisor has its own rule: (NaN, 0) as a complex divisor is infinite.
  EXPECT_TRUE(parts_are(z / cucomp128(kNaN), kInf, kInf));
  EXPECT_TRUE(parts_are(z * 2, 4.0, 8.0));  // an int operand converts to double
}

TEST(Cucomp128, ComparisonsAreExactAndLexicographic) {
  const struct {
    cucomp128 a, b;
    bool eq, lt, gt;
  } cases[] = {
      {dtocomp(1, 5), dtocomp(2, 0), false, true, false},
      {dtocomp(2, 0), dtocomp(2, 1), false, true, false},
      {dtocomp(2, 0), dtocomp(1, 9), false, false, true},
      {dtocomp(2, 3), dtocomp(2, 3), true, false, false},
      {dtocomp(0.0, 1), dtocomp(-0.0, 1), true, false, false},
      {dtocomp(1, 1), dtocomp(1, 1 + 0x1p-52), false, true, false},
      {dtocomp(2, kNaN), dtocomp(2, 1), false, false, false},
      {dtocomp(kNaN, 0), dtocomp(kNaN, 0), false, false, false},
      {dtocomp(kNaN, 0), dtocomp(1, 0), false, false, false},
      {dtocomp(-kInf, 0), dtocomp(-1e308, 0), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.a.re << ", " << c.a.im << ") vs (" << c.b.re << ", " << c.b.im
                                      << ")");
    EXPECT_EQ(c.a == c.b, c.eq);
    EXPECT_EQ(c.a != c.b, !c.eq);
    EXPECT_EQ(c.a < c.b, c.lt);
    EXPECT_EQ(c.a > c.b, c.gt);
    EXPECT_EQ(c.a <= c.b, c.eq || c.lt);
    EXPECT_EQ(c.a >= c.b, c.eq || c.gt);
  }
}

TEST(Cucomp128, Classification) {
  const struct {
    cucomp128 z;
    bool nan, inf, real, imag, zero;
  } cases[] = {
      {dtocomp(0, 0), false, false, true, true, true},
      {dtocomp(-0.0, -0.0), false, false, true, true, true},
      {dtocomp(0, kNaN), true, false, false, true, false},
      {dtocomp(kInf, kNaN), true, true, false, false, false},
      {dtocomp(1, -kInf), false, true, false, false, false},
      {dtocomp(std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()), false, false, false, false,
       false},
      {dtocomp(2, 0), false, false, true, false, false},
      {dtocomp(0, 2), false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.z.re << ", " << c.z.im << ")");
    EXPECT_EQ(c.z.isnan(), c.nan);
    EXPECT_EQ(c.z.isinf(), c.inf);
    EXPECT_EQ(c.z.isreal(), c.real);
    EXPECT_EQ(c.z.isimag(), c.imag);
    EXPECT_EQ(c.z.iszero(), c.zero);
  }
}

TEST(Cucomp128, MagnitudeConjugateAndFreeAccessors) {
  EXPECT_EQ(dtocomp(3, 4).mag(), 5.0);
  EXPECT_EQ(cmp::abs(dtocomp(-3, 4)), 5.0);
  EXPECT_EQ(dtocomp(1e200, 0).mag(), kInf);  // no scaling
  EXPECT_EQ(dtocomp(1e-200, 0).mag(), 0.0);
  EXPECT_TRUE(parts_are(dtocomp(1, 0.0).conj(), 1.0, -0.0));
  EXPECT_TRUE(parts_are(cmp::conj(dtocomp(1, -2)), 1.0, 2.0));
  EXPECT_TRUE(parts_are(-dtocomp(0.0, -3), -0.0, 3.0));
  EXPECT_EQ(cmp::real(dtocomp(5, 6)), 5.0);
  EXPECT_EQ(cmp::imag(dtocomp(5, 6)), 6.0);
}

TEST(Cucomp128, ArgumentLiesInZeroToTheLibraryFullTurn) {
  const struct {
    cucomp128 z;
    double want;
  } cases[] = {
      {dtocomp(1, 0), 0.0},
      {dtocomp(1, -0.0), -0.0},  // atan2(-0, 1) is -0 and is not lifted
      {dtocomp(0, 1), 0x1.921fb54442d18p+0},
      {dtocomp(-1, 0), kPlatformPi},
      {dtocomp(1, 1), 0x1.921fb54442d18p-1},
      // Below the real axis the angle is lifted by 0x401921FB54442D19.
      {dtocomp(0, -1), 0x1.2d97c7f3321d3p+2},
      {dtocomp(-1, -0.0), 0x1.921fb54442d1ap+1},
      {dtocomp(4, -3), 0x1.68f095fdf593dp+2},
      {dtocomp(1, -1e-300), kFullTurn},
      // Zero length, underflowing squares and NaN parts give 0.
      {dtocomp(0, 0), 0.0},
      {dtocomp(1e-200, 1e-200), 0.0},
      {dtocomp(kNaN, 1), 0.0},
      {dtocomp(1, kNaN), 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(c.z.arg(), c.want)) << "(" << c.z.re << ", " << c.z.im << "): " << c.z.arg();
    EXPECT_TRUE(same(cmp::arg(c.z), c.want));
  }
}

TEST(Cucomp128, ExpAndLogSpecialValues) {
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp(0, kPlatformPi)), -1.0, 0x1.1a62633145c07p-53));
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp(kInf, 0)), kInf, kNaN));
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp(0, 0)), 1.0, 0.0));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(1, 0)), 0.0, 0.0));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(-1, 0)), 0.0, kPlatformPi));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(0, -1)), 0.0, 0x1.2d97c7f3321d3p+2));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(0, 0)), -kInf, 0.0));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(1, -1e-300)), 0.0, kFullTurn));
}

// Points away from the real axis, the poles of tan and tanh and overflow.
std::vector<std::complex<double>> sample_points() {
  std::vector<std::complex<double>> pts;
  for (double x : {-2.7, -1.0, -0.3, 0.2, 1.1, 3.0}) {
    for (double y : {-1.9, -0.6, 0.4, 1.3, 2.2}) pts.emplace_back(x, y);
  }
  return pts;
}

cucomp128 from_std(std::complex<double> z) { return dtocomp(z.real(), z.imag()); }

TEST(Cucomp128, ElementaryFunctionsMatchClosedForms) {
  const double tol = 1e-14;
  for (auto p : sample_points()) {
    const double x = p.real(), y = p.imag();
    const cucomp128 z = from_std(p);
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
  }
}

// The imaginary part is a zero whose sign follows sin x (-0 when it is negative).
TEST(Cucomp128, SineOfARealNumberIsReal) {
  for (double x : {0.0, 0.5, -1.25, 3.0, 100.0}) {
    const cucomp128 s = cmp::sin(cucomp128(x));
    EXPECT_TRUE(same(s.re, std::sin(x))) << x;
    EXPECT_EQ(s.im, 0.0) << x;
  }
}

TEST(Cucomp128, OverflowingExponentialsGiveNonFiniteParts) {
  for (cucomp128 z : {cmp::sin(dtocomp(0.5, 800)), cmp::cos(dtocomp(0.5, -800)), cmp::sinh(dtocomp(800, 0.5)),
                      cmp::cosh(dtocomp(-800, 0.5))}) {
    EXPECT_TRUE(z.isinf() || z.isnan()) << z.re << ", " << z.im;
  }
}

// Above the real axis log and pow agree with std::complex; below it the
// argument is lifted by the full turn, so log differs by 2*pi*i there.
TEST(Cucomp128, LogAndPowOnTheZeroToTwoPiBranch) {
  const double tol = 4e-15;
  const std::complex<double> w(0.7, -0.4);
  for (auto p : sample_points()) {
    const cucomp128 z = from_std(p);
    SCOPED_TRACE(::testing::Message() << "z = (" << p.real() << ", " << p.imag() << ")");
    const std::complex<double> lifted = p.imag() < 0 ? std::complex<double>(0, 2 * kPlatformPi) : 0.0;
    EXPECT_TRUE(close_to(cmp::log(z), std::log(p) + lifted, tol));
    EXPECT_TRUE(close_to(cmp::pow(z, from_std(w)), std::exp(w * (std::log(p) + lifted)), 1e-13));
  }
}

TEST(Cucomp128, PowSpecialValuesAndTheCut) {
  const struct {
    cucomp128 z, w;
    double re, im;
  } cases[] = {
      {dtocomp(2, 0), dtocomp(2, 0), 4.0, 0.0},
      {dtocomp(0, 0), dtocomp(0, 0), 0.0, 0.0},
      {dtocomp(0, 0), dtocomp(-1, 0), 0.0, 0.0},
      {dtocomp(-0.0, 0), dtocomp(-2, 3), 0.0, 0.0},
      {dtocomp(1e-200, 0), dtocomp(-1, 0), 0.0, 0.0},
      {dtocomp(kNaN, 0), dtocomp(1, 0), 0.0, 0.0},
      {dtocomp(-3, 5), dtocomp(0, 0), 1.0, 0.0},
      {dtocomp(-1, 0), dtocomp(0.5, 0), 0x1.1a62633145c07p-54, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(parts_are(cmp::pow(c.z, c.w), c.re, c.im)) << "(" << c.z.re << ", " << c.z.im << ")";
  }
  // Square roots of 4 on either side of the cut along the positive real axis.
  const cucomp128 half(0.5);
  EXPECT_TRUE(close_to(cmp::pow(dtocomp(4, 1e-300), half), 2.0, 1e-15));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp(4, -1e-300), half), -2.0, 1e-15));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp(4, -0.0), half), 2.0, 1e-15));
}

DOVIDAD_KERNEL void complex_ops_kf(cucomp128 a, cucomp128 b, cucomp128* out) {
  out[0] = a * b;
  out[1] = a / b;
  out[2] = cmp::exp(a);
  out[3] = cmp::log(b);
  out[4] = cmp::sin(a);
  out[5] = cmp::pow(a, b);
  out[6] = out[6] + a;
}

// Values cross to a kernel by value and come back through a device buffer.
TEST(Cucomp128, CrossesToAKernelByValueAndThroughDeviceBuffers) {
  const cucomp128 a = dtocomp(0.75, -1.5), b = dtocomp(-2.0, 0.25);
  cucomp128 host[7];
  host[6] = dtocomp(10, 20);
  cucomp128* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof host), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d, host, sizeof host, cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(complex_ops_kf, 1, 1)(a, b, d);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(host, d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(d);
  const cucomp128 want[7] = {a * b,         a / b,         cmp::exp(a),          cmp::log(b),
                             cmp::sin(a),   cmp::pow(a, b), dtocomp(10.75, 18.5)};
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(parts_are(host[k], want[k].re, want[k].im)) << k;

  // The byte image is two doubles, re first.
  const double raw[2] = {1.5, -2.5};
  cucomp128 z;
  std::memcpy(&z, raw, sizeof z);
  EXPECT_TRUE(parts_are(z, 1.5, -2.5));
}

TEST(Cucomp128, SelfCheckPrintsSizesAndResults) {
  const std::string want =
      "sizeof double=64\n"
      "sizeof double=64\n"
      "sizeof complex=128\n"
      "sizeof cucomp128=128\n"
      "a=1.0000 + 1.0000i\n"
      "b=1.0000 + -1.0000i\n"
      "c=a+b: c=2.0000 + 0.0000i\n"
      "c=a-b: c=0.0000 + 2.0000i\n"
      "c=a*b: c=2.0000 + 0.0000i\n"
      "c=a/b: c=0.0000 + 1.0000i\n"
      "abs(a)=1.4142\n"
      "arg(a)=0.2500 pi\n";
  testing::internal::CaptureStdout();
  cmp::test_cucomp128_1();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

}  // namespace

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cucomp128, EverydayOperators, ::testing::Types<dovidad::cmp::cucomp128>);
}  // namespace everyday_test
