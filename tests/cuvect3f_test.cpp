// cuvect3f and cumat3f: the shared 3-D contract in float, and the cases only
// the float family has (the storage-order pointer constructor, float
// overflow and underflow limits).
#include <gtest/gtest.h>

#include "support/vect3_family_tests.hpp"
#include "support/everyday_operators_tests.hpp"

namespace vect3_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Float, Vect3Family, float_family);

namespace {

using dovidad::cumat3f;
using dovidad::cuvect3f;

TEST(Cuvect3f, PointerConstructorCopiesStorageOrder) {
  const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const cumat3f from_array(p);
  const cumat3f from_rows(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(from_array(0, 1), 4);
  EXPECT_EQ(from_rows(0, 1), 2);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(from_array.dat[k], p[k]) << k;
  // The two constructors read the same nine numbers as transposes of each other.
  EXPECT_EQ(to_eigen<float_family>(from_array), to_eigen<float_family>(from_rows).transpose());
  // A matrix's own storage rebuilds it exactly.
  const cumat3f again(from_rows.data());
  EXPECT_EQ(std::memcmp(&again, &from_rows, sizeof again), 0);
  // A null pointer gives the zero matrix instead of a fault.
  const cumat3f from_null(static_cast<float const*>(nullptr));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(from_null.dat[k], 0.0f) << k;
}

TEST(Cuvect3f, DivisionsAreTrueDivisions) {
  volatile float ten = 10.0f;
  const float numerators[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float tenths[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
  int reciprocal_differs = 0;
  for (int k = 0; k < 9; ++k) reciprocal_differs += numerators[k] * (1.0f / ten) != tenths[k];
  ASSERT_GT(reciprocal_differs, 0);

  cumat3f m(numerators);
  const cumat3f mq = m / 10.0f;
  m /= 10.0f;
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(mq.dat[k], tenths[k]) << k;
    EXPECT_EQ(m.dat[k], tenths[k]) << k;
  }
  for (int k = 0; k < 9; k += 3) {
    const cuvect3f q = cuvect3f(numerators[k], numerators[k + 1], numerators[k + 2]) / 10.0f;
    EXPECT_TRUE(q.x == tenths[k] && q.y == tenths[k + 1] && q.z == tenths[k + 2]) << k;
    cuvect3f r(numerators[k], numerators[k + 1], numerators[k + 2]);
    r /= 10.0f;
    EXPECT_TRUE(r.x == tenths[k] && r.y == tenths[k + 1] && r.z == tenths[k + 2]) << k;
  }
}

TEST(Cuvect3f, FloatRangeLimitsOfTheNorm) {
  EXPECT_EQ(dovidad::cuvect3f_norm(cuvect3f(3, 4, 0)), 5.0f);
  // 1e20 squared overflows float (but not double): the norm is +inf and the
  // normalised vector is zero.
  EXPECT_EQ(bits(dovidad::cuvect3f_norm(cuvect3f(1e20f, 0, 0))), 0x7F800000u);
  const cuvect3f big = dovidad::cuvect3f_normalize(cuvect3f(1e20f, 0, 0));
  EXPECT_TRUE(big.x == 0 && big.y == 0 && big.z == 0);
  // 1e-30 squared underflows float to zero.
  const cuvect3f small = dovidad::cuvect3f_normalize(cuvect3f(1e-30f, 0, 0));
  EXPECT_TRUE(small.x == 0 && small.y == 0 && small.z == 0);
  const cuvect3f fine = dovidad::cuvect3f_normalize(cuvect3f(1e-18f, 0, 0));
  EXPECT_EQ(fine.x, 1.0f);
}

TEST(Cuvect3f, SingularInverseUsesFloatInfinity) {
  cumat3f m(1, 2, 3, 0, 0, 0, 7, 8, 9);
  const cumat3f inv = m.inverse();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(inv.dat[k]), 0x7F800000u) << k;
}

TEST(Cuvect3f, RotationByAQuarterTurnInFloat) {
  const cuvect3f turned = dovidad::rotmat_from_axisangle(cuvect3f(0, 0, 1), dovidad::pif / 2.0f) * cuvect3f(1, 0, 0);
  EXPECT_NEAR(turned.x, 0.0f, 1e-7f);
  EXPECT_NEAR(turned.y, -1.0f, 1e-7f);
  EXPECT_NEAR(turned.z, 0.0f, 1e-7f);
}

}  // namespace
}  // namespace vect3_test

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cuvect3f, EverydayOperators, ::testing::Types<dovidad::cuvect3f>);
}  // namespace everyday_test
