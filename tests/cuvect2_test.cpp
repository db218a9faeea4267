// cuvect2, cumat2 and the mat2_ raw routines (double precision): the contract
// shared with the float family (support/vect2_family_tests.hpp), then the
// cases of this precision.
#include "dovidad/cuvect2.hpp"
#include "support/bit_pattern.hpp"
#include "support/everyday_operators_tests.hpp"
#include "support/vect2_family_tests.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <random>

namespace vect2_test {
// The macro expands to names that the suite's registration created, so it has to stand in the
// suite's own namespace. The Double prefix becomes part of the test names.
INSTANTIATE_TYPED_TEST_SUITE_P(Double, Vect2Family, double_family);
}  // namespace vect2_test

namespace {

using dovidad::cumat2;
using dovidad::cuvect2;

using RowMajor2d = Eigen::Matrix<double, 2, 2, Eigen::RowMajor>;

using test_support::bits;

// Positive infinity: exponent field all ones, sign and fraction clear. Comparing bits rejects
// negative infinity and NaN along with finite results.
constexpr std::uint64_t kInfBits = 0x7FF0000000000000ull;
// The sign bit alone, which is -0.0. Because -0.0 == 0.0 holds, tests on the sign of a zero have
// to compare bits.
constexpr std::uint64_t kNegZeroBits = 0x8000000000000000ull;

// The storage helpers of support/vect2_family_tests.hpp, for cumat2.
constexpr auto from_storage = &vect2_test::from_storage<cumat2>;
// Eigen::Matrix2d is column-major by default, like the storage of cumat2, so dat[k] and data()[k]
// name the same element in the loops below.
constexpr auto eigen_of = &vect2_test::eigen_of<Eigen::Matrix2d, cumat2>;
constexpr auto random_matrix = &vect2_test::random_matrix<cumat2, std::mt19937_64>;
using vect2_test::expect_near_rel;
using vect2_test::expect_storage;

// ---------------------------------------------------------------- vectors

TEST(Cuvect2, ConstructorsAndArithmetic) {
  // The bit test also rules out -0.0, which a comparison with 0 would let through.
  const cuvect2 z;
  EXPECT_EQ(bits(z.x), 0u);
  EXPECT_EQ(bits(z.y), 0u);

  // The operands are sums of powers of two and the results fit a double exactly, so == is the
  // right comparison here.
  const cuvect2 a(1.5, -2), b(0.25, 4);
  const cuvect2 s = a + b, d = a - b, m = a * 2.0, q = a / 4.0;
  EXPECT_TRUE(s.x == 1.75 && s.y == 2);
  EXPECT_TRUE(d.x == 1.25 && d.y == -6);
  EXPECT_TRUE(m.x == 3 && m.y == -4);
  EXPECT_TRUE(q.x == 0.375 && q.y == -0.5);

  // True divisions: k * (1/10) rounds differently from k / 10 for these.
  volatile double ten = 10.0;
  // The volatile divisor keeps the reciprocal a run-time operation. These asserts are
  // preconditions: if 7 * (1/10) happened to equal 0.7, the check on t could not tell a division
  // from a multiplication by the reciprocal.
  ASSERT_NE(7.0 * (1.0 / ten), 0.7);
  ASSERT_NE(3.0 * (1.0 / ten), 0.3);
  const cuvect2 t = cuvect2(7, 3) / ten;
  EXPECT_TRUE(t.x == 0.7 && t.y == 0.3);

  // No test of the divisor.
  const cuvect2 inf = cuvect2(1, -1) / 0.0;
  // isinf accepts either sign, so the sign is tested as well: 1/0.0 is +inf and -1/0.0 is -inf.
  EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0 && std::isinf(inf.y) && inf.y < 0);
}

TEST(Cuvect2, UnaryMinusFlipsEverySign) {
  // Negation has to flip the sign bit and not subtract from zero: 0.0 - 0.0 is +0, which would
  // fail the first check.
  const cuvect2 n = -cuvect2(0.0, -0.0);
  EXPECT_EQ(bits(n.x), kNegZeroBits);
  EXPECT_EQ(bits(n.y), 0u);
  const cuvect2 m = -cuvect2(dovidad::nan, 2.5);
  // NaN compares unequal to itself, hence the bits. The OR expects the sign of dovidad::nan to be
  // clear beforehand and its payload to survive the negation.
  EXPECT_EQ(bits(m.x), bits(dovidad::nan) | kNegZeroBits);
  EXPECT_EQ(m.y, -2.5);
}

TEST(Cuvect2, DotCrossNorm) {
  EXPECT_EQ(dovidad::cuvect2_dot(cuvect2(2, 3), cuvect2(-4, 5)), 7);
  // The cross product is a.x*b.y - a.y*b.x. Swapping the operands negates it (1 and -1), parallel
  // vectors give 2*6 - 3*4 = 0, and the last case is 2*5 - 3*(-1) = 13.
  struct Case {
    cuvect2 a, b;
    double want;
  } const cross_cases[] = {
      {{1, 0}, {0, 1}, 1}, {{0, 1}, {1, 0}, -1}, {{2, 3}, {4, 6}, 0}, {{2, 3}, {-1, 5}, 13}};
  for (auto const& c : cross_cases) EXPECT_EQ(dovidad::cuvect2_cross(c.a, c.b), c.want) << c.a.x << "," << c.a.y;

  EXPECT_EQ(dovidad::cuvect2_norm(cuvect2(3, -4)), 5);
  EXPECT_EQ(bits(dovidad::cuvect2_norm(cuvect2(1, 1))), 0x3FF6A09E667F3BCDull);  // sqrt(2)
  // No rescaling: the squared length overflows.
  EXPECT_EQ(bits(dovidad::cuvect2_norm(cuvect2(1e200, 0))), kInfBits);
}

TEST(Cuvect2, NormalizeAndProjectGiveZeroForDegenerateDirections) {
  const cuvect2 n = dovidad::cuvect2_normalize(cuvect2(3, 4));
  // The literals are the rounded quotients 3/5 and 4/5. Scaling by a rounded 1/5 would give 3 *
  // 0.2 = 0.6000000000000001 and fail.
  EXPECT_TRUE(n.x == 0.6 && n.y == 0.8);
  // NaN fails every ordering test, so a guard of the form "length > 0" rejects it while "length ==
  // 0" would let it pass. The -0.0 case squares to +0 and must also come back as +0.
  const cuvect2 degenerate[] = {{0, 0}, {dovidad::nan, 1}, {1, dovidad::nan}, {-0.0, 0}};
  for (auto const& d : degenerate) {
    const cuvect2 z = dovidad::cuvect2_normalize(d);
    EXPECT_TRUE(bits(z.x) == 0 && bits(z.y) == 0) << d.x << "," << d.y;
    // The second argument is the direction. Its squared length, the divisor of a projection, is 0
    // or NaN in these cases, yet the result has to be exactly +0 in both components.
    const cuvect2 p = dovidad::cuvect2_proj(cuvect2(2, 3), d);
    EXPECT_TRUE(bits(p.x) == 0 && bits(p.y) == 0) << d.x << "," << d.y;
  }
  // Projection on (5, 0): the dot product is 10 and the squared length 25, so x = 10/25 * 5 = 2.
  // The length of the direction cancels out.
  const cuvect2 p = dovidad::cuvect2_proj(cuvect2(2, 3), cuvect2(5, 0));
  EXPECT_TRUE(p.x == 2 && p.y == 0);
  // Reversing the direction changes nothing: the dot product -21 and the component -7 are both
  // negative, so y is still +3.
  const cuvect2 q = dovidad::cuvect2_proj(cuvect2(2, 3), cuvect2(0, -7));
  EXPECT_TRUE(q.x == 0 && q.y == 3);
}

// ---------------------------------------------------------------- matrices

TEST(Cumat2, ElementwiseOperatorsAndUnaryMinus) {
  // from_storage and expect_storage both list elements in storage order, so the elementwise checks
  // can be read position by position without thinking of rows.
  const cumat2 a = from_storage(1, 2, 3, 4), b = from_storage(0.5, -1, 8, 0);
  expect_storage(a + b, 1.5, 1, 11, 4);
  expect_storage(a - b, 0.5, 3, -5, 4);
  expect_storage(a * -2.0, -2, -4, -6, -8);
  volatile double ten = 10.0;
  // One telling element is enough to expose a reciprocal: 3 * (1/10) is 0.30000000000000004, which
  // differs from the second expected element.
  ASSERT_NE(3.0 * (1.0 / ten), 0.3);
  expect_storage(from_storage(7, 3, 6, 1) / ten, 0.7, 0.3, 0.6, 0.1);

  const cumat2 n = -from_storage(0.0, -0.0, 2, -3);
  EXPECT_EQ(bits(n.dat[0]), kNegZeroBits);
  EXPECT_EQ(bits(n.dat[1]), 0u);
  EXPECT_EQ(n.dat[2], -2);
  EXPECT_EQ(n.dat[3], 3);
}

TEST(Cumat2, WorkedExample) {
  const cumat2 m = from_storage(1, 2, 3, 4);  // rows (1, 3) and (2, 4)
  EXPECT_EQ(m.det(), -2);
  expect_storage(m.transpose(), 1, 3, 2, 4);
  // The adjugate has rows (4, -3) and (-2, 1). Divided by -2 this gives rows (-2, 1.5) and (1,
  // -0.5), stored column by column as -2, 1, 1.5, -0.5. Every step is exact.
  const cumat2 inv = m.inverse();
  expect_storage(inv, -2, 1, 1.5, -0.5);
  expect_storage(m * inv, 1, 0, 0, 1);
  expect_storage(inv * m, 1, 0, 0, 1);
  expect_storage(m, 1, 2, 3, 4);  // none of the above changes m

  const cuvect2 v = m * cuvect2(1, -1);  // (1 - 3, 2 - 4)
  EXPECT_TRUE(v.x == -2 && v.y == -2);
  const cumat2 b = from_storage(0, 1, 1, 0);  // swaps columns on the right
  expect_storage(m * b, 3, 4, 1, 2);
  // On the left the same matrix swaps the rows, so each stored column is reversed. The pair of
  // checks would catch a product that takes its operands in the wrong order.
  expect_storage(b * m, 2, 1, 4, 3);
}

TEST(Cumat2, ProductsDeterminantTransposeAndInverseAgreeWithEigen) {
  // The fixed seed makes a failure repeatable with the same matrices.
  std::mt19937_64 rng(20240521);
  for (int n = 0; n < 300; ++n) {
    const cumat2 a = random_matrix(rng), b = random_matrix(rng);
    const Eigen::Matrix2d ea = eigen_of(a), eb = eigen_of(b);
    const cuvect2 v(ea(0, 0) - eb(1, 1), eb(0, 1) * 0.5);
    const Eigen::Vector2d ev(v.x, v.y);

    const Eigen::Matrix2d ep = ea * eb;
    const cumat2 p = a * b;
    // The bound is absolute because cancellation can bring a sum close to zero, where a relative
    // bound would be too strict.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.dat[k], ep.data()[k], 1e-13) << "product " << k;
    const Eigen::Vector2d eav = ea * ev;
    const cuvect2 av = a * v;
    EXPECT_NEAR(av.x, eav(0), 1e-13);
    EXPECT_NEAR(av.y, eav(1), 1e-13);

    const Eigen::Matrix2d et = ea.transpose();
    const cumat2 t = a.transpose();
    // A transpose moves values without arithmetic, so equality is exact.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t.dat[k], et.data()[k]) << "transpose " << k;

    const double d = a.det();
    EXPECT_NEAR(d, ea.determinant(), 1e-12);
    // A zero determinant makes cumat2::inverse fill in infinities, which InverseAtTheSingularEdge
    // covers. There is nothing to compare with Eigen for such a draw.
    if (d == 0.0) continue;
    const Eigen::Matrix2d ei = ea.inverse();
    const cumat2 inv = a.inverse();
    // Relative this time, because a small determinant makes the elements of the inverse large.
    for (int k = 0; k < 4; ++k) expect_near_rel(inv.dat[k], ei.data()[k], 1e-15, "inverse", k);
  }
}

TEST(Cumat2, InverseDividesByTheDeterminant) {
  // det = 3; multiplying by a rounded 1/3 would miss 5/3 in the last bit.
  volatile double three = 3.0;
  ASSERT_NE(5.0 * (1.0 / three), 5.0 / 3.0);
  const cumat2 m = from_storage(5, 1, 2, 1);  // rows (5, 2) and (1, 1)
  // The determinant 5*1 - 2*1 and the cofactors 1, -1, -2, 5 are exact integers, so each expected
  // element comes from a single rounded division.
  ASSERT_EQ(m.det(), 3);
  expect_storage(m.inverse(), 1.0 / 3.0, -1.0 / 3.0, -2.0 / 3.0, 5.0 / 3.0);
}

TEST(Cumat2, InverseAtTheSingularEdge) {
  // e * e = 2^-1074 is the smallest positive double, while e * 2^-538 = 2^-1075 is a tie that
  // rounds to even, that is to 0. The two cases sit on either side of the singularity test and
  // need subnormals enabled. Dividing e by 2^-1074 gives 2^537, whereas the reciprocal of that
  // determinant would overflow.
  const double e = std::ldexp(1.0, -537);
  struct Case {
    const char* name;
    cumat2 m;
    bool singular;
  } const cases[] = {
      {"zero", from_storage(0, 0, 0, 0), true},
      {"all ones", from_storage(1, 1, 1, 1), true},
      {"rank one", from_storage(2, -4, 3, -6), true},
      {"product underflows to zero", from_storage(e, 0, 0, std::ldexp(1.0, -538)), true},
      {"product is the least subnormal", from_storage(e, 0, 0, e), false},
      {"det 2^-52", from_storage(1, 1, 1, 1 + std::ldexp(1.0, -52)), false},
  };
  for (auto const& c : cases) {
    const cumat2 inv = c.m.inverse();
    for (int k = 0; k < 4; ++k) {
      if (c.singular) {
        // A singular matrix gives +inf in all four places, whatever the signs of the cofactors.
        EXPECT_EQ(bits(inv.dat[k]), kInfBits) << c.name << " " << k;
      } else {
        EXPECT_TRUE(std::isfinite(inv.dat[k])) << c.name << " " << k;
      }
    }
  }
  // Exact values just off the edge.
  expect_storage(from_storage(e, 0, 0, e).inverse(), std::ldexp(1.0, 537), 0, 0, std::ldexp(1.0, 537));
  // 1 + 2^-52 is the next double after 1, so the determinant is 2^-52. Dividing by it multiplies
  // by 2^52: the first element is (1 + 2^-52) * 2^52 = 2^52 + 1.
  const double big = std::ldexp(1.0, 52);
  expect_storage(from_storage(1, 1, 1, 1 + std::ldexp(1.0, -52)).inverse(), big + 1, -big, -big, big);

  // A NaN determinant is not zero: the divisions run and give NaN.
  const cumat2 nan_inv = from_storage(dovidad::nan, 0, 0, 1).inverse();
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isnan(nan_inv.dat[k])) << k;
}

TEST(Cumat2, SumsAccumulateFromZero) {
  // Each sum starts at +0, so products that are all -0 give +0.
  EXPECT_EQ(bits(from_storage(0, 0, 0, -1).det()), 0u);   // 0*(-1) - 0*0
  // Written as a plain difference, (-0) - (+0) would be -0. Starting from +0, 0 + (-0) is already
  // +0 and stays so.
  EXPECT_EQ(bits(from_storage(-0.0, 0, 0, 0).det()), 0u);  // -0*0 - 0*0
  const cuvect2 v = cumat2() * cuvect2(-1, -1);
  EXPECT_EQ(bits(v.x), 0u);
  EXPECT_EQ(bits(v.y), 0u);
  const cumat2 p = cumat2() * from_storage(-1, -1, -1, -1);
  for (double e : p.dat) EXPECT_EQ(bits(e), 0u);
}

// ---------------------------------------------------------------- raw arrays

TEST(Mat2Raw, CopyAndTranspose) {
  const double src[4] = {1, 2, 3, 4};
  double dst[4] = {0, 0, 0, 0};
  dovidad::mat2_copy(dst, src);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], src[k]);
  dovidad::mat2_transpose(dst);
  EXPECT_TRUE(dst[0] == 1 && dst[1] == 3 && dst[2] == 2 && dst[3] == 4);

  // Null arrays are skipped.
  double keep[4] = {9, 9, 9, 9};
  // keep must hold its nines after this call: a null source leaves the destination alone.
  dovidad::mat2_copy(keep, nullptr);
  dovidad::mat2_copy(nullptr, src);
  dovidad::mat2_transpose(nullptr);
  dovidad::mat2_inverse(nullptr);
  dovidad::mat2_rot_from_angle(1.0, nullptr);
  for (double e : keep) EXPECT_EQ(e, 9);
  // A null matrix acts as the zero matrix, so the result is a zero vector.
  const cuvect2 z = dovidad::mat2_mult(nullptr, cuvect2(1, 2));
  EXPECT_TRUE(z.x == 0 && z.y == 0);
}

TEST(Mat2Raw, InverseInPlaceFromEntryValues) {
  // Read row by row this is the transpose of the matrix in Cumat2.WorkedExample. Inversion
  // commutes with transposition, so the same four numbers come out.
  double a[4] = {1, 2, 3, 4};
  dovidad::mat2_inverse(a);
  EXPECT_TRUE(a[0] == -2 && a[1] == 1 && a[2] == 1.5 && a[3] == -0.5);
  double d[4] = {2, 0, 0, 4};
  dovidad::mat2_inverse(d);
  EXPECT_TRUE(d[0] == 0.5 && d[1] == 0 && d[2] == 0 && d[3] == 0.25);

  // No test of the determinant: plain IEEE division.
  double ones[4] = {1, 1, 1, 1};
  dovidad::mat2_inverse(ones);
  // The cofactors 1, -1, -1, 1 over a +0 determinant keep their signs, unlike the uniform +inf of
  // cumat2::inverse.
  EXPECT_TRUE(ones[0] == dovidad::inf && ones[1] == -dovidad::inf && ones[2] == -dovidad::inf &&
              ones[3] == dovidad::inf);
  double zero[4] = {0, 0, 0, 0};
  dovidad::mat2_inverse(zero);
  for (double e : zero) EXPECT_TRUE(std::isnan(e));

  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  for (int n = 0; n < 100; ++n) {
    double r[4] = {u(rng), u(rng), u(rng), u(rng)};
    // Eigen's inverse has to be taken before the next call, since the map is a view of r and
    // mat2_inverse overwrites r. Both results are then compared by (i, j), so their different
    // storage orders do not matter.
    const Eigen::Matrix2d ei = Eigen::Map<const RowMajor2d>(r).inverse();
    dovidad::mat2_inverse(r);
    const RowMajor2d got = Eigen::Map<const RowMajor2d>(r);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) expect_near_rel(got(i, j), ei(i, j), 1e-15, "raw inverse", 2 * i + j);
  }
}

TEST(Mat2Raw, ProductReadsRowMajorAndToleratesAliasing) {
  const double a[4] = {1, 2, 3, 4};  // rows (1, 2) and (3, 4)
  const double b[4] = {5, 6, 7, 8};  // rows (5, 6) and (7, 8)
  // rows (1*5 + 2*7, 1*6 + 2*8) and (3*5 + 4*7, 3*6 + 4*8)
  const double ab[4] = {19, 22, 43, 50};
  double out[4];
  dovidad::mat2_mult(a, b, out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], ab[k]) << k;

  double x[4] = {1, 2, 3, 4};
  // The inputs have to be read before the output is written. Storing 19 in x[0] too early would
  // turn x[1] into 19*6 + 2*8 = 130, not 22.
  dovidad::mat2_mult(x, b, x);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(x[k], ab[k]) << "out is a, " << k;
  double y[4] = {5, 6, 7, 8};
  dovidad::mat2_mult(a, y, y);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(y[k], ab[k]) << "out is b, " << k;
  double s[4] = {1, 2, 3, 4};
  const double a2[4] = {7, 10, 15, 22};
  dovidad::mat2_mult(s, s, s);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s[k], a2[k]) << "all three alike, " << k;

  double untouched[4] = {-1, -1, -1, -1};
  // A null argument leaves the output as it was. The 3x3 routine mat3f_mult differs: with a null
  // first input it writes zeros.
  dovidad::mat2_mult(a, nullptr, untouched);
  dovidad::mat2_mult(nullptr, b, untouched);
  dovidad::mat2_mult(a, b, nullptr);
  for (double e : untouched) EXPECT_EQ(e, -1);

  const cuvect2 v = dovidad::mat2_mult(a, cuvect2(1, -1));
  EXPECT_TRUE(v.x == -1 && v.y == -1);

  // A cumat2's storage read row-major is its transpose: B^T A^T = (A B)^T,
  // whose row-major storage is the column-major storage of A B.
  std::mt19937_64 rng(99);
  for (int n = 0; n < 50; ++n) {
    const cumat2 ma = random_matrix(rng), mb = random_matrix(rng);
    double raw[4];
    dovidad::mat2_mult(mb.dat, ma.dat, raw);
    const cumat2 p = ma * mb;
    // Exact equality is possible because both sides add the same two products. The +0 start of the
    // cumat2 sums can alter just the sign of a zero, which == ignores.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(raw[k], p.dat[k]) << k;
  }
}

TEST(Mat2Raw, RotationTurnsClockwiseUnderTheRawReading) {
  const double half_pi = dovidad::pi / 2;
  double r[4];
  dovidad::mat2_rot_from_angle(half_pi, r);
  // cos of the rounded pi/2 is tiny but not zero, so the entries are compared with the library
  // functions and not with 0 and 1.
  EXPECT_EQ(r[0], std::cos(half_pi));
  EXPECT_EQ(r[1], std::sin(half_pi));
  EXPECT_EQ(r[2], -std::sin(half_pi));
  EXPECT_EQ(r[3], std::cos(half_pi));

  const cuvect2 raw_turn = dovidad::mat2_mult(r, cuvect2(1, 0));
  EXPECT_NEAR(raw_turn.x, 0, 1e-15);
  EXPECT_NEAR(raw_turn.y, -1, 1e-15);

  // The same numbers as a cumat2's storage turn counter-clockwise.
  cumat2 m;
  // The copy makes cumat2 read the same four numbers by columns, which is the transpose. The
  // transpose of a rotation is its inverse, hence the opposite turn.
  dovidad::mat2_copy(m.dat, r);
  const cuvect2 ccw = m * cuvect2(1, 0);
  EXPECT_NEAR(ccw.x, 0, 1e-15);
  EXPECT_NEAR(ccw.y, 1, 1e-15);

  // A general angle: clockwise by 0.3 rad.
  dovidad::mat2_rot_from_angle(0.3, r);
  const cuvect2 w = dovidad::mat2_mult(r, cuvect2(2, 0));
  EXPECT_NEAR(w.x, 2 * std::cos(0.3), 1e-15);
  EXPECT_NEAR(w.y, -2 * std::sin(0.3), 1e-15);
}

TEST(Mat2Raw, RawSumsArePlainTwoTermSums) {
  // Unlike the cumat2 sums these do not start from +0: two -0 products give -0.
  const double z[4] = {0, 0, 0, 0};
  const cuvect2 v = dovidad::mat2_mult(z, cuvect2(-1, -1));
  EXPECT_EQ(bits(v.x), kNegZeroBits);
  EXPECT_EQ(bits(v.y), kNegZeroBits);
}

}  // namespace

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cuvect2, EverydayOperators, ::testing::Types<dovidad::cuvect2>);
}  // namespace everyday_test
