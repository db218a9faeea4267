// cuvect4 / cumat4: index rules, vector algebra, products, and the closed-form
// determinant and inverse against the written-out expansions and Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>

#include "dovidad/cuvect4.hpp"
#include "support/mat4_listing.hpp"
#include "support/everyday_operators_tests.hpp"
#include "support/bit_pattern.hpp"

namespace {

using dovidad::cumat4;
using dovidad::cuvect4;

using test_support::bits;

// Compares bit patterns, so +0 and -0 count as different, yet lets two NaNs match. The
// special-value test needs both: == would reject every NaN and would hide a wrong zero sign.
bool same_value(double a, double b) { return test_support::same_bits_or_both_nan(a, b); }

// Copies e[k] straight into dat[k], so the list is read column by column: e[1] is row 1, column 0.
// A shorter braced list also binds to the array reference, and its missing entries become zero.
cumat4 from_storage(const double (&e)[16]) {
  cumat4 m;
  for (int k = 0; k < 16; ++k) m.dat[k] = e[k];
  return m;
}

// Relies on the default constructor zeroing the other twelve elements. The offsets are i + 4i,
// hence 0, 5, 10 and 15.
cumat4 diagonal(double a, double b, double c, double d) {
  cumat4 m;
  m.dat[0] = a, m.dat[5] = b, m.dat[10] = c, m.dat[15] = d;
  return m;
}

// Eigen's Matrix4d is column-major by default, like dat, so the map needs no transpose. Returning
// a Matrix4d copies the elements, so the result does not depend on the lifetime of m.
Eigen::Matrix4d to_eigen(const cumat4& m) { return Eigen::Map<const Eigen::Matrix4d>(m.dat); }

// Diagonally dominant: well conditioned, determinant far from the threshold.
cumat4 random_well_conditioned(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  cumat4 m;
  // k % 5 == 0 picks the diagonal, which lands in about [3, 5]. The three other entries of a row
  // add up to at most 3 in absolute value.
  for (int k = 0; k < 16; ++k) m.dat[k] = u(gen) + (k % 5 == 0 ? 4.0 : 0.0);
  return m;
}

// Looks at bits rather than values, so a -0 left behind by a division or a negated cofactor fails
// too.
void expect_all_zero(const cumat4& m) {
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bits(m.dat[k]), 0u) << "dat[" << k << "]";
}

// Operands pass by value, as the interface states.
static_assert(std::is_same<decltype(&cuvect4::operator+), cuvect4 (cuvect4::*)(cuvect4) const>::value, "");
// The const is part of the compared type. Taking the address with no target type also needs a
// single overload of the name: adding a second one stops these assertions from compiling.
static_assert(std::is_same<decltype(&cumat4::transpose), cumat4 (cumat4::*)() const>::value, "");
static_assert(std::is_same<decltype(&dovidad::minverse), cumat4 (*)(cumat4)>::value, "");
static_assert(std::is_same<decltype(&dovidad::cuvect4_dot), double (*)(cuvect4, cuvect4)>::value, "");

TEST(Cuvect4, IndexSelectsComponentAndFallsBackToX) {
  cuvect4 v(1, 2, 3, 4);
  const struct {
    int k;
    double expected;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {-1, 1}, {INT_MAX, 1}, {INT_MIN, 1}};
  // The cases cover the four valid indices, the first one on either side of them, and the extreme
  // ints. Each out-of-range index has to read x, which is 1.
  for (const auto& c : cases) {
    EXPECT_EQ(v[c.k], c.expected) << c.k;
    // The cast selects the const overload, which could otherwise drift from the non-const one
    // unnoticed.
    EXPECT_EQ(static_cast<const cuvect4&>(v)[c.k], c.expected) << c.k;
  }
  v[2] = 30;
  v[7] = 10;  // lands on x
  EXPECT_EQ(v.x, 10);
  EXPECT_EQ(v.y, 2);
  EXPECT_EQ(v.z, 30);
  EXPECT_EQ(v.w, 4);
}

TEST(Cuvect4, DefaultIsZeroAndArithmeticIsComponentWise) {
  const cuvect4 z;
  EXPECT_EQ(z.x, 0.0);
  EXPECT_EQ(z.w, 0.0);
  const cuvect4 a(1, 2, 3, 4), b(0.5, -1, 8, 2);
  const cuvect4 s = a + b, d = a - b, m = a * 3.0, q = a / 4.0;
  EXPECT_EQ(s.x, 1.5); EXPECT_EQ(s.y, 1); EXPECT_EQ(s.z, 11); EXPECT_EQ(s.w, 6);
  EXPECT_EQ(d.x, 0.5); EXPECT_EQ(d.y, 3); EXPECT_EQ(d.z, -5); EXPECT_EQ(d.w, 2);
  EXPECT_EQ(m.x, 3); EXPECT_EQ(m.y, 6); EXPECT_EQ(m.z, 9); EXPECT_EQ(m.w, 12);
  EXPECT_EQ(q.x, 0.25); EXPECT_EQ(q.y, 0.5); EXPECT_EQ(q.z, 0.75); EXPECT_EQ(q.w, 1);
  // True divisions, not multiplications by 1/s: for these quotients the two
  // round differently.
  volatile double three = 3.0;
  // Guards the check that follows: if both expressions rounded alike for 5 and 3, the comparison
  // could not tell a division from a multiplication by the reciprocal.
  ASSERT_NE(5.0 * (1.0 / three), 5.0 / 3.0);
  const cuvect4 thirds = cuvect4(5, 5, 5, 5) / three;
  EXPECT_TRUE(thirds.x == 5.0 / 3.0 && thirds.y == 5.0 / 3.0 && thirds.z == 5.0 / 3.0 && thirds.w == 5.0 / 3.0);
  // 0.1 / 10.0 gives 0.01, while 0.1 * 0.1 rounds to 0.010000000000000002, so a reciprocal would
  // show here as well.
  EXPECT_EQ((cuvect4(0.1, 0, 0, 0) / 10.0).x, 0.1 / 10.0);
  const cuvect4 by_zero = a / 0.0;  // no test of the divisor
  EXPECT_TRUE(std::isinf(by_zero.x));
  const cuvect4 n = -cuvect4(1, 0, -2, 0);
  EXPECT_EQ(n.x, -1);
  // -0.0 == 0.0 holds, so only the bits show that the sign was flipped. Negating by computing 0 -
  // y would give +0 and fail.
  EXPECT_EQ(bits(n.y), bits(-0.0));
  EXPECT_EQ(n.z, 2);
}

TEST(Cuvect4, DotSumsLeftToRight) {
  // ((1e16 + 1) - 1e16) + 1: the first 1 is absorbed, so only left-to-right gives 1.
  EXPECT_EQ(dovidad::cuvect4_dot(cuvect4(1e16, 1, -1e16, 1), cuvect4(1, 1, 1, 1)), 1.0);
  EXPECT_EQ(dovidad::cuvect4_dot(cuvect4(1, 2, 3, 4), cuvect4(5, 6, 7, 8)), 70.0);
}

TEST(Cuvect4, NormNormalizeAndProjection) {
  EXPECT_EQ(dovidad::cuvect4_norm(cuvect4(1, 1, 1, 1)), 2.0);
  // The square of 1e200 exceeds the double range. The expected infinity pins down that the norm
  // does not rescale its components first.
  EXPECT_EQ(dovidad::cuvect4_norm(cuvect4(1e200, 0, 0, 0)), std::numeric_limits<double>::infinity());
  const cuvect4 h = dovidad::cuvect4_normalize(cuvect4(1, 1, 1, 1));
  EXPECT_EQ(h.x, 0.5); EXPECT_EQ(h.y, 0.5); EXPECT_EQ(h.z, 0.5); EXPECT_EQ(h.w, 0.5);
  const cuvect4 w = dovidad::cuvect4_normalize(cuvect4(0, 0, 0, -3));
  EXPECT_EQ(w.w, -1.0);
  const double q = std::numeric_limits<double>::quiet_NaN();
  // A zero length and a NaN length must both end in the zero vector. NaN fails every ordered
  // comparison, so a guard written as "length <= 0" would let it through.
  for (const cuvect4& degenerate : {cuvect4(), cuvect4(q, 1, 1, 1)}) {
    const cuvect4 n = dovidad::cuvect4_normalize(degenerate);
    EXPECT_EQ(n.x, 0.0); EXPECT_EQ(n.y, 0.0); EXPECT_EQ(n.z, 0.0); EXPECT_EQ(n.w, 0.0);
    const cuvect4 p = dovidad::cuvect4_proj(cuvect4(1, 2, 3, 4), degenerate);
    EXPECT_EQ(p.x, 0.0); EXPECT_EQ(p.y, 0.0); EXPECT_EQ(p.z, 0.0); EXPECT_EQ(p.w, 0.0);
  }
  // The dot product is 3 * 2 = 6 and the squared length of the direction is 4, so z is 6 / 4 * 2 =
  // 3. The length of the direction cancels out.
  const cuvect4 p = dovidad::cuvect4_proj(cuvect4(1, 2, 3, 4), cuvect4(0, 0, 2, 0));
  EXPECT_EQ(p.x, 0.0); EXPECT_EQ(p.y, 0.0); EXPECT_EQ(p.z, 3.0); EXPECT_EQ(p.w, 0.0);
}

TEST(Cumat4, ElementAccessIsColumnMajorAndGuarded) {
  cumat4 m;
  for (int k = 0; k < 16; ++k) m.dat[k] = 100 + k;
  // Row 1, column 2 is stored at 1 + 4 * 2 = 9. Comparing addresses proves that a reference to the
  // element itself is returned, not a copy.
  EXPECT_EQ(&m(1, 2), &m.dat[9]);
  EXPECT_EQ(&m.at(1, 2), &m.dat[9]);
  EXPECT_EQ(&m[9], &m.dat[9]);
  // A stray index reaches element 0 rather than memory outside the matrix;
  // a pair whose storage index i + 4j is in range reaches that element.
  const struct {
    int i, j, k;
  } pairs[] = {{0, 0, 0},  {3, 3, 15}, {3, 0, 3},       {0, 3, 12},        {4, 0, 4},       {0, 4, 0},
               {-1, 0, 0}, {-1, 1, 3}, {INT_MAX, 0, 0}, {0, INT_MAX, 0},   {INT_MIN, 0, 0}, {1, INT_MIN, 0},
               {16, 0, 0}, {5, -1, 1}, {INT_MAX, INT_MAX, 0}};
  const cumat4& cm = m;
  // The pair {-1, 1} gives -1 + 4 = 3, which is in range although the row is not. For {1,
  // INT_MIN}, a sum wrapped to 32 bits would be 1 + 0 = 1 and select dat[1], but the table demands
  // dat[0], so the index arithmetic must not wrap.
  for (const auto& p : pairs) {
    EXPECT_EQ(&m(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
    EXPECT_EQ(&m.at(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
    EXPECT_EQ(&cm(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
    EXPECT_EQ(&cm.at(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
  }
  for (int k : {-1, 16, INT_MAX, INT_MIN}) {
    EXPECT_EQ(&m[k], &m.dat[0]) << k;
    EXPECT_EQ(&cm[k], &m.dat[0]) << k;
  }
  const cumat4 id = diagonal(1, 1, 1, 1);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(id.dat[k], (k == 0 || k == 5 || k == 10 || k == 15) ? 1.0 : 0.0);
  const cumat4 zero;
  expect_all_zero(zero);
}

TEST(Cumat4, ElementWiseOperatorsAndTranspose) {
  double e[16];
  for (int k = 0; k < 16; ++k) e[k] = k;
  const cumat4 a = from_storage(e), b = diagonal(1, 2, 3, 4);
  const cumat4 s = a + b, d = a - b, m = a * 2.0, q = a / 4.0, n = -a;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(s.dat[k], k + b.dat[k]);
    EXPECT_EQ(d.dat[k], k - b.dat[k]);
    EXPECT_EQ(m.dat[k], 2.0 * k);
    EXPECT_EQ(q.dat[k], k / 4.0);
    // For k = 0 the expected value is -0, which only a comparison of bits can tell from +0.
    EXPECT_EQ(bits(n.dat[k]), bits(-static_cast<double>(k)));
  }
  // The braced list sets dat[0] and zeroes the rest. As for the vector, multiplying by a rounded
  // 1/10 would miss the expected quotient by a rounding step.
  EXPECT_EQ((from_storage({0.1}) / 10.0).dat[0], 0.1 / 10.0);
  const cumat4 t = a.transpose();
  // dat[1] of the transpose is element (1, 0), which comes from a(0, 1), stored at 0 + 4 * 1 = 4.
  EXPECT_EQ(t.dat[1], 4.0);
  EXPECT_EQ(t.dat[4], 1.0);
  EXPECT_EQ(a.dat[1], 1.0);  // the source is unchanged
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t(i, j), a(j, i));
  const cumat4 tt = t.transpose();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(tt.dat[k], a.dat[k]);
}

TEST(Cumat4, ProductsWithIntegerOracle) {
  // Small integers: every product and sum is exact, so the expected values
  // follow from the definition of the product alone.
  int ai[4][4], bi[4][4], vi[4];
  cumat4 a, b;
  for (int i = 0; i < 4; ++i) {
    vi[i] = 2 * i - 3;
    for (int j = 0; j < 4; ++j) {
      // Entries of a stay within -3..3 and those of b within -2..2, so no sum exceeds 24 in
      // magnitude. The matrices are not symmetric, so swapped indices change the result.
      ai[i][j] = (3 * i + 5 * j) % 7 - 3;
      bi[i][j] = (i * i + 2 * j + 1) % 5 - 2;
      a(i, j) = ai[i][j];
      b(i, j) = bi[i][j];
    }
  }
  const cumat4 c = a * b;
  const cuvect4 r = a * cuvect4(vi[0], vi[1], vi[2], vi[3]);
  for (int i = 0; i < 4; ++i) {
    int ri = 0;
    for (int j = 0; j < 4; ++j) {
      int cij = 0;
      for (int k = 0; k < 4; ++k) cij += ai[i][k] * bi[k][j];
      EXPECT_EQ(c(i, j), cij) << i << "," << j;
      ri += ai[i][j] * vi[j];
    }
    EXPECT_EQ(r[i], ri) << i;
  }
}

TEST(Cumat4, ProductSumsStartFromZeroInIncreasingOrder) {
  cumat4 a;
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16. Left to right the row sums to
  // 0 + 1 = 1; adding the two ones together first would give 2.
  a(0, 0) = 1e16, a(0, 1) = 1, a(0, 2) = -1e16, a(0, 3) = 1;
  const cuvect4 r = a * cuvect4(1, 1, 1, 1);
  EXPECT_EQ(r.x, 1.0);
  cumat4 ones;
  for (int k = 0; k < 16; ++k) ones.dat[k] = 1;
  EXPECT_EQ((a * ones)(0, 2), 1.0);
  // Every product -0: a sum started from 0 is +0.
  cumat4 minus;
  for (int k = 0; k < 16; ++k) minus.dat[k] = -1;
  // The vector product of cumat4f has no starting zero and keeps -0 in the same situation, so the
  // two families cannot share this code without changing a result.
  EXPECT_EQ(bits((minus * cuvect4()).x), bits(0.0));
  EXPECT_EQ(bits((minus * cumat4()).dat[7]), bits(0.0));
}

TEST(Cumat4, DeterminantOfKnownMatrices) {
  EXPECT_EQ(diagonal(1, 1, 1, 1).det(), 1.0);
  EXPECT_EQ(diagonal(2, 3, 4, 5).det(), 120.0);
  // Rows 1 and 3 equal: the 24 integer terms cancel exactly.
  cumat4 twin;
  const int rows[4][4] = {{2, -1, 3, 5}, {1, 4, -2, 7}, {6, 0, 1, -3}, {1, 4, -2, 7}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) twin(i, j) = rows[i][j];
  EXPECT_EQ(twin.det(), 0.0);
  // A permutation matrix: the sign of the permutation (0 2 1 3) -> odd.
  cumat4 p;
  // Exchanging rows 1 and 2 is one transposition. A diagonal matrix has a single nonzero term and
  // would not reveal a wrong sign on this one.
  p(0, 0) = 1, p(1, 2) = 1, p(2, 1) = 1, p(3, 3) = 1;
  EXPECT_EQ(p.det(), -1.0);
}

TEST(Cumat4, DeterminantAndInverseRoundExactlyAsWritten) {
  std::mt19937_64 gen(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 0; n < 20000; ++n) {
    cumat4 m;
    // The exponent runs from -4 to 4, scaling entries by 1/16 up to 16. Mixed magnitudes make the
    // rounding sensitive to the order of the terms, which is what the bitwise comparisons check.
    for (int k = 0; k < 16; ++k) m.dat[k] = std::ldexp(u(gen), static_cast<int>(gen() % 9) - 4);
    const double d = mat4_listing::evaluate(mat4_listing::det, m.dat);
    ASSERT_EQ(bits(m.det()), bits(d)) << n;
    // The device evaluates the scalar reference; it must round identically.
    ASSERT_EQ(bits(dovidad::detail::mat4_det_scalar(m.dat)), bits(d)) << n;
    double adj[16];
    dovidad::detail::mat4_adjugate_scalar(m.dat, adj);
    // A determinant at or below the threshold would make minverse return zeros, and c / d would be
    // the wrong expectation. The assertion stops the test if a sample ever falls there.
    ASSERT_GT(d * d, 1e-30) << n;
    const cumat4 inv = dovidad::minverse(m);
    const cumat4 inv2 = m.inverse();
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const double c = mat4_listing::evaluate(mat4_listing::adjugate[i][j], m.dat);
        // The scalar routine writes its result in storage order, i + 4j, while the listing is
        // indexed by row and column.
        ASSERT_EQ(bits(adj[i + 4 * j]), bits(c)) << n;
        // One true division per element.
        ASSERT_EQ(bits(inv(i, j)), bits(c / d)) << n << " (" << i << "," << j << ")";
        ASSERT_EQ(bits(inv2(i, j)), bits(c / d)) << n;
      }
    }
  }
}

TEST(Cumat4, SpecialValuesRoundAsWritten) {
  // Zeros of both signs, subnormals, and products that overflow into
  // infinities and NaN sums: every lane of the host code must match.
  const double pool[] = {0.0, -0.0, 1.5, -3.0, 0x1p-1070, -0x1p-1060, 1e300, -1e300, 0.1, 7.0};
  std::mt19937_64 gen(3);
  for (int n = 0; n < 20000; ++n) {
    cumat4 m;
    for (double& e : m.dat) e = pool[gen() % 10];
    const double d = mat4_listing::evaluate(mat4_listing::det, m.dat);
    ASSERT_TRUE(same_value(m.det(), d)) << n;
    // The NaN test is separate because NaN <= 1e-30 is false. An infinite determinant is not
    // singular: the elements are then c / d, giving a signed zero for finite c and NaN for
    // infinite c.
    const bool singular = d * d <= 1e-30 || std::isnan(d);
    const cumat4 inv = dovidad::minverse(m);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const double c = mat4_listing::evaluate(mat4_listing::adjugate[i][j], m.dat);
        ASSERT_TRUE(same_value(inv(i, j), singular ? 0.0 : c / d)) << n << " (" << i << "," << j << ")";
      }
    }
  }
}

TEST(Cumat4, DeterminantAndInverseAgreeWithEigen) {
  std::mt19937_64 gen(7);
  for (int n = 0; n < 2000; ++n) {
    const cumat4 m = random_well_conditioned(gen);
    const Eigen::Matrix4d e = to_eigen(m);
    const double d = e.determinant();
    EXPECT_NEAR(m.det(), d, 1e-13 * std::abs(d));
    const cumat4 inv = dovidad::minverse(m);
    const Eigen::Matrix4d ei = e.inverse();
    // The tolerance follows the largest element of the inverse, since small elements result from
    // cancellation and carry errors on the scale of the large ones.
    const double scale = ei.cwiseAbs().maxCoeff();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(inv(i, j), ei(i, j), 1e-14 * scale);
    // Checks the inverse through its defining property as well, independently of Eigen's result.
    const cumat4 id = m * inv;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(id(i, j), i == j ? 1.0 : 0.0, 1e-14);
  }
  // The source matrix is a copy: inverse() leaves it alone.
  cumat4 m = diagonal(2, 4, 5, 10);
  const cumat4 inv = m.inverse();
  EXPECT_EQ(m.dat[0], 2.0);
  // The determinant is 2 * 4 * 5 * 10 = 400 and the diagonal cofactors are 200, 100, 80 and 40.
  // Each quotient is rounded once, so it equals the literal exactly.
  const double expected[4] = {0.5, 0.25, 0.2, 0.1};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(inv(i, j), i == j ? expected[i] : 0.0);
}

TEST(Cumat4, SingularMatricesInvertToZero) {
  // det(1e-3 I) = 1e-12, square 1e-24: inverted. det(1e-4 I) = 1e-16: zero.
  const cumat4 big = dovidad::minverse(diagonal(1e-3, 1e-3, 1e-3, 1e-3));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(big(i, j), i == j ? 1e3 : 0.0, 1e-9);
  expect_all_zero(dovidad::minverse(diagonal(1e-4, 1e-4, 1e-4, 1e-4)));
  // The threshold is absolute, also for a perfectly conditioned matrix.
  expect_all_zero(diagonal(1e-8, 1e-8, 1, 1).inverse());

  // diag(d, 1, 1, 1) has determinant exactly d. 0x1.203af9ee75616p-50 is the
  // largest double whose square rounds to at most 1e-30 (it is 1e-15).
  const double edge = 0x1.203af9ee75616p-50;
  // The next double up, so the pair straddles the threshold with nothing between. The two
  // assertions confirm that before the inverses are judged.
  const double above = std::nextafter(edge, 1.0);
  ASSERT_LE(edge * edge, 1e-30);
  ASSERT_GT(above * above, 1e-30);
  // The threshold is applied to the square, so a negative determinant must switch at the same
  // magnitude.
  for (double sign : {1.0, -1.0}) {
    expect_all_zero(dovidad::minverse(diagonal(sign * edge, 1, 1, 1)));
    const cumat4 inv = dovidad::minverse(diagonal(sign * above, 1, 1, 1));
    EXPECT_EQ(inv(0, 0), 1.0 / (sign * above));
    EXPECT_EQ(inv(1, 1), 1.0);  // cofactor d divided by d
  }
  // A square that underflows, NaN and exact singularity.
  expect_all_zero(dovidad::minverse(diagonal(1e-200, 1, 1, 1)));
  expect_all_zero(dovidad::minverse(cumat4()));
  cumat4 with_nan = diagonal(1, 2, 3, 4);
  // An off-diagonal NaN is enough: NaN times zero is still NaN, so it reaches the determinant even
  // though the other factors of its terms vanish.
  with_nan(2, 1) = std::numeric_limits<double>::quiet_NaN();
  expect_all_zero(dovidad::minverse(with_nan));
  expect_all_zero(with_nan.inverse());
}

}  // namespace

namespace everyday_test {
// The shared suite has to be instantiated in the namespace that defines it. The first argument
// prefixes the test names and must differ from that of any other instantiation.
INSTANTIATE_TYPED_TEST_SUITE_P(cuvect4, EverydayOperators, ::testing::Types<dovidad::cuvect4>);
}  // namespace everyday_test
