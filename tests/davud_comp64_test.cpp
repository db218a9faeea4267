// cucomp64: the contract it shares with cucomp128 (construction, indexing,
// the elementary functions, a kernel round trip, the self-check text; see
// support/complex_family_tests.hpp), then its own float cases: arithmetic
// with the (+inf, +inf) rules, float overflow and underflow limits, the
// argument computed in double and rounded to float, and the special values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "dovidad/davud_comp64.hpp"
#include "dovidad/runtime.hpp"
#include "support/bit_pattern.hpp"
#include "support/complex_family_tests.hpp"
#include "support/everyday_operators_tests.hpp"

namespace complex_test {
INSTANTIATE_TYPED_TEST_SUITE_P(Cucomp64, ComplexFamily, float_complex);
}  // namespace complex_test

namespace {

using dovidad::cmp::cucomp64;
using dovidad::cmp::dtocomp64;
namespace cmp = dovidad::cmp;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using complex_test::close_to;
using complex_test::parts_are;
using complex_test::same;
using test_support::bits;
using test_support::float_from_bits;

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

}  // namespace

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cucomp64, EverydayOperators, ::testing::Types<dovidad::cmp::cucomp64>);
}  // namespace everyday_test
