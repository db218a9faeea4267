// cuvect3 and cumat3: the shared 3-D contract in double, and the cases that
// depend on double literals.
#include <gtest/gtest.h>

#include "support/vect3_family_tests.hpp"
#include "support/everyday_operators_tests.hpp"

namespace vect3_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Double, Vect3Family, double_family);

namespace {

using dovidad::cumat3;
using dovidad::cuvect3;

// Multiplying by the rounded reciprocal would give a different last bit for
// these quotients; the decimal literals are the correctly rounded values.
TEST(Cuvect3, DivisionsAreTrueDivisions) {
  volatile double ten = 10.0;
  ASSERT_NE(3.0 * (1.0 / ten), 0.3);
  ASSERT_NE(7.0 * (1.0 / ten), 0.7);

  const cuvect3 q = cuvect3(7.0, 3.0, 9.0) / 10.0;
  EXPECT_TRUE(q.x == 0.7 && q.y == 0.3 && q.z == 0.9);
  cuvect3 r(7.0, 3.0, 9.0);
  r /= 10.0;
  EXPECT_TRUE(r.x == 0.7 && r.y == 0.3 && r.z == 0.9);

  const double tenths[9] = {0.1, 0.4, 0.7, 0.2, 0.5, 0.8, 0.3, 0.6, 0.9};
  cumat3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  const cumat3 mq = m / 10.0;
  m /= 10.0;
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(mq.dat[k], tenths[k]) << k;
    EXPECT_EQ(m.dat[k], tenths[k]) << k;
  }

  // det = 3 and integer cofactors: each element is the correctly rounded
  // fraction, which 5 * (1/3) is not.
  ASSERT_NE(5.0 * (1.0 / (ten - 7.0)), 5.0 / 3.0);
  const cumat3 inv = cumat3(5, 2, 0, 1, 1, 0, 0, 0, 1).inverse();
  const double expected[9] = {1.0 / 3.0, -1.0 / 3.0, 0, -2.0 / 3.0, 5.0 / 3.0, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(inv.dat[k], expected[k]) << k;
}

TEST(Cuvect3, NormIsTheCorrectlyRoundedSquareRoot) {
  EXPECT_EQ(bits(dovidad::cuvect3_norm(cuvect3(1, 0, 1))), 0x3FF6A09E667F3BCDull);  // sqrt(2)
  EXPECT_EQ(dovidad::cuvect3_norm(cuvect3(2, 3, 6)), 7.0);
  // Small but with an exactly representable squared length.
  const cuvect3 n = dovidad::cuvect3_normalize(cuvect3(0, std::ldexp(3.0, -500), std::ldexp(4.0, -500)));
  EXPECT_EQ(n.y, 0.6);
  EXPECT_EQ(n.z, 0.8);
}

TEST(Cuvect3, SingularInverseUsesDoubleInfinity) {
  const cumat3 inv = cumat3().inverse();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(inv.dat[k]), bits(dovidad::inf)) << k;
}

}  // namespace
}  // namespace vect3_test

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cuvect3, EverydayOperators, ::testing::Types<dovidad::cuvect3>);
}  // namespace everyday_test
