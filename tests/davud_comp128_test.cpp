// cucomp128: the contract it shares with cucomp64 (construction, indexing,
// the elementary functions, a kernel round trip, the self-check text; see
// support/complex_family_tests.hpp), then its own double-precision cases:
// arithmetic with its (+inf, +inf) rules, ordering, classification, the
// [0, 2*pi] argument and the special values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dovidad/davud_comp128.hpp"
#include "dovidad/runtime.hpp"
#include "support/complex_family_tests.hpp"
#include "support/everyday_operators_tests.hpp"

namespace complex_test {
// Feeds complex operands to the operators and elementary functions and compares the real and
// imaginary parts with worked-out values, mostly exactly. Squared magnitudes are formed without
// scaling, so parts near 1e-200 underflow to zero length and parts near 1e200 overflow, which
// shapes the division, magnitude, argument and power cases. The argument, lifted to a positive
// angle below the real axis, supplies the imaginary part of the logarithm and decides which root a
// power returns. The tests share only constants, so their order is free.
INSTANTIATE_TYPED_TEST_SUITE_P(Cucomp128, ComplexFamily, double_complex);
}  // namespace complex_test

namespace {

using dovidad::cmp::cucomp128;
using dovidad::cmp::dtocomp;
namespace cmp = dovidad::cmp;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// One ulp above the double nearest to 2 * pi. The argument and logarithm expectations below depend
// on that last bit, so twice kPlatformPi cannot stand in for it.
const double kFullTurn = 0x1.921fb54442d19p+2;  // the library's 2 * pi

using complex_test::close_to;
using complex_test::kPlatformPi;
using complex_test::parts_are;
using complex_test::same;

TEST(Cucomp128, ComplexArithmeticRoundsEachProductSeparately) {
  // a * a = 1 + 2^-26 + 2^-54 rounds to 1 + 2^-26, so the real part of
  // (a, a) * (a, a) is exactly 0 unless a product is fused with the subtraction.
  const double a = 1.0 + 0x1p-27;
  // The rounded a * a. The imaginary part of (a, a) * (a, a) adds two such products, and doubling
  // is exact, so 2.0 * aa is expected to the bit.
  const double aa = 1.0 + 0x1p-26;
  // A quotient is z times the conjugate of w over the squared magnitude of w: (3, 4) / (1, 2) has
  // the numerators 3 + 8 = 11 and 4 - 6 = -2 over 1 + 4 = 5. With w = (1e200, 0) the denominator
  // is infinite and finite numerators give 0. With 1e300 in every part, the real part is inf / inf
  // and the imaginary numerator is inf - inf, so both are NaN.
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
    // Division is the fallback for any op other than '+', '-' and '*', so a new operator in the
    // table needs its own branch here.
    const cucomp128 r = c.op == '+' ? z + c.w : c.op == '-' ? z - c.w : c.op == '*' ? z * c.w : z / c.w;
    EXPECT_TRUE(parts_are(r, c.re, c.im)) << "(" << c.z.re << ", " << c.z.im << ") " << c.op << " (" << c.w.re
                                          << ", " << c.w.im << ")";
  }
}

TEST(Cucomp128, DivisionByANonPositiveSquaredMagnitudeIsInfinite) {
  // The squares of 1e-200 and 1e-170 lie below the smallest subnormal double, about 4.9e-324, and
  // become 0. A NaN magnitude lands here too, because NaN > 0 is false.
  const cucomp128 divisors[] = {dtocomp(0, 0), dtocomp(-0.0, -0.0), dtocomp(1e-200, 0), dtocomp(0, -1e-170),
                                dtocomp(kNaN, 0), dtocomp(0, kNaN)};
  // The dividend has no influence on the result: even zero, NaN and -inf parts must give (+inf,
  // +inf).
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
  // -0.0 compares equal to 0.0, so the divisor's sign is dropped; a plain IEEE division would give
  // -inf here.
  EXPECT_TRUE(parts_are(z / -0.0, kInf, kInf));
  EXPECT_TRUE(parts_are(z / kNaN, kNaN, kNaN));
  // The real divisor has its own rule: (NaN, 0) as a complex divisor is infinite.
  EXPECT_TRUE(parts_are(z / cucomp128(kNaN), kInf, kInf));
  EXPECT_TRUE(parts_are(z * 2, 4.0, 8.0));  // an int operand converts to double
}

TEST(Cucomp128, ComparisonsAreExactAndLexicographic) {
  // The real parts decide first and the imaginary parts only break a tie. There is no tolerance: 1
  // + 2^-52 is the next double after 1 and already orders above it.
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
    // Built from eq and lt, not from !gt: when a NaN leaves a pair unordered, ==, < and > are all
    // false, and <= and >= must be false as well.
    EXPECT_EQ(c.a <= c.b, c.eq || c.lt);
    EXPECT_EQ(c.a >= c.b, c.eq || c.gt);
  }
}

TEST(Cucomp128, Classification) {
  // The flags are independent. (0, NaN) counts as imaginary because its real part equals 0, but
  // not as real, since NaN is not 0; (inf, NaN) is both infinite and NaN. The largest finite
  // double must not count as infinite.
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
  // Conjugation flips the sign even of a zero, so 0.0 becomes -0.0.
  EXPECT_TRUE(parts_are(dtocomp(1, 0.0).conj(), 1.0, -0.0));
  EXPECT_TRUE(parts_are(cmp::conj(dtocomp(1, -2)), 1.0, 2.0));
  EXPECT_TRUE(parts_are(-dtocomp(0.0, -3), -0.0, 3.0));
  EXPECT_EQ(cmp::real(dtocomp(5, 6)), 5.0);
  EXPECT_EQ(cmp::imag(dtocomp(5, 6)), 6.0);
}

TEST(Cucomp128, ArgumentLiesInZeroToTheLibraryFullTurn) {
  // The angle is atan2(im, re), with the full turn added when it is negative: (0, -1) gives -pi/2
  // + 2 * pi, about 4.712. For (1, -1e-300) the tiny angle vanishes in the sum, so the full turn
  // itself is a possible result and the range is closed at the top.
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
  // The imaginary part is the sine of the double nearest to pi, about 1.22e-16, not 0.
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp(0, kPlatformPi)), -1.0, 0x1.1a62633145c07p-53));
  // The imaginary part is inf * sin(0), that is inf * 0, which is NaN.
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp(kInf, 0)), kInf, kNaN));
  EXPECT_TRUE(parts_are(cmp::exp(dtocomp(0, 0)), 1.0, 0.0));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(1, 0)), 0.0, 0.0));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(-1, 0)), 0.0, kPlatformPi));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(0, -1)), 0.0, 0x1.2d97c7f3321d3p+2));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(0, 0)), -kInf, 0.0));
  EXPECT_TRUE(parts_are(cmp::log(dtocomp(1, -1e-300)), 0.0, kFullTurn));
}

// The imaginary part is a zero whose sign follows sin x (-0 when it is negative).
TEST(Cucomp128, SineOfARealNumberIsReal) {
  for (double x : {0.0, 0.5, -1.25, 3.0, 100.0}) {
    const cucomp128 s = cmp::sin(cucomp128(x));
    EXPECT_TRUE(same(s.re, std::sin(x))) << x;
    // EXPECT_EQ compares with ==, so a zero of either sign passes.
    EXPECT_EQ(s.im, 0.0) << x;
  }
}

TEST(Cucomp128, OverflowingExponentialsGiveNonFiniteParts) {
  // e^800 is beyond the double range, which ends near e^709.78. Only the presence of a non-finite
  // part is required, not which part or which kind.
  for (cucomp128 z : {cmp::sin(dtocomp(0.5, 800)), cmp::cos(dtocomp(0.5, -800)), cmp::sinh(dtocomp(800, 0.5)),
                      cmp::cosh(dtocomp(-800, 0.5))}) {
    EXPECT_TRUE(z.isinf() || z.isnan()) << z.re << ", " << z.im;
  }
}

TEST(Cucomp128, PowSpecialValuesAndTheCut) {
  // A base whose magnitude is not above zero gives (0, 0) whatever the exponent, so 0^0 and 0^-1
  // are both 0, as are an underflowing and a NaN base. Otherwise a zero exponent gives 1. For
  // (-1)^0.5 the angle is pi/2, whose cosine in double is about 6.1e-17.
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
  // Halving the angle picks the root: just above the axis it is near 0 and gives 2, just below it
  // is near 2 * pi, and half of that, pi, gives -2. An imaginary part of -0.0 is not lifted, so it
  // stays on the +2 side.
  EXPECT_TRUE(close_to(cmp::pow(dtocomp(4, 1e-300), half), 2.0, 1e-15));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp(4, -1e-300), half), -2.0, 1e-15));
  EXPECT_TRUE(close_to(cmp::pow(dtocomp(4, -0.0), half), 2.0, 1e-15));
}

}  // namespace

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cucomp128, EverydayOperators, ::testing::Types<dovidad::cmp::cucomp128>);
}  // namespace everyday_test
