// cuvect4f / cumat4f: constructors, guarded element access, compound
// operators with aliasing, products, and the reciprocal-scaled inverse with
// its +infinity result for determinants within 1e-7 of zero.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>

#include "dovidad/cuvect4f.hpp"
#include "support/mat4_listing.hpp"
#include "support/everyday_operators_tests.hpp"
#include "support/bit_pattern.hpp"

namespace {

using dovidad::cumat4f;
using dovidad::cuvect4f;

using test_support::bits;

// Needed because overflowing products end in NaN sums, which never compare equal, and because a
// zero of the wrong sign has to fail.
bool same_value(float a, float b) { return test_support::same_bits_or_both_nan(a, b); }

cumat4f diagonal(float a, float b, float c, float d) {
  cumat4f m;
  m.dat[0] = a, m.dat[5] = b, m.dat[10] = c, m.dat[15] = d;
  return m;
}

// Goes through the array constructor, so dat[k] is k and element (i, j) is i + 4j. Index mistakes
// then show up as a wrong number.
cumat4f counting() {
  float e[16];
  for (int k = 0; k < 16; ++k) e[k] = static_cast<float>(k);
  return cumat4f(e);
}

// The pattern is +infinity, so -infinity, NaN and large finite values all fail.
void expect_all_infinite(const cumat4f& m) {
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bits(m.dat[k]), 0x7F800000u) << "dat[" << k << "]";
}

// The interface's operand passing: members by const reference, free vector
// functions by plain reference (so not on temporaries or const vectors).
static_assert(std::is_same<decltype(&cumat4f::inverse), cumat4f (cumat4f::*)() const>::value, "");
// A plain reference binds only to a modifiable lvalue. This is why the tests below keep the
// operands of these functions in named, non-const variables.
static_assert(std::is_invocable<decltype(&dovidad::cuvect4f_dot), cuvect4f&, cuvect4f&>::value, "");
static_assert(!std::is_invocable<decltype(&dovidad::cuvect4f_dot), const cuvect4f&, cuvect4f&>::value, "");
static_assert(!std::is_invocable<decltype(&dovidad::cuvect4f_normalize), cuvect4f>::value, "");

TEST(Cuvect4f, IndexSelectsComponentAndFallsBackToX) {
  cuvect4f v(1, 2, 3, 4);
  const struct {
    int k;
    float expected;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {-1, 1}, {INT_MAX, 1}, {INT_MIN, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(v[c.k], c.expected) << c.k;
    // Reads through a const reference so that the const overload follows the same fallback.
    EXPECT_EQ(static_cast<const cuvect4f&>(v)[c.k], c.expected) << c.k;
  }
  const cuvect4f z;
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.w, 0.0f);
}

TEST(Cuvect4f, ArithmeticAndCompoundOperators) {
  const cuvect4f a(1, 2, 3, 4), b(0.5f, -1, 8, 2);
  const cuvect4f s = a + b, d = a - b, m = a * 3.0f, q = a / 4.0f, n = -b;
  EXPECT_EQ(s.x, 1.5f); EXPECT_EQ(s.z, 11.0f);
  EXPECT_EQ(d.y, 3.0f); EXPECT_EQ(d.w, 2.0f);
  EXPECT_EQ(m.x, 3.0f); EXPECT_EQ(m.w, 12.0f);
  EXPECT_EQ(q.x, 0.25f); EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(n.x, -0.5f); EXPECT_EQ(n.y, 1.0f);
  // Expects the correctly rounded quotient of the binary operator. The matrix's in-place division
  // further down has a different rule.
  EXPECT_EQ((cuvect4f(0.1f, 0, 0, 0) / 10.0f).x, 0.1f / 10.0f);

  cuvect4f v = a;
  // The steps build on each other: z goes 3, 11, 3, then the vector is doubled and divided by 4,
  // taking w to 8 and y to 4 / 4 = 1. All values are exact in float.
  v += b;
  EXPECT_EQ(v.z, 11.0f);
  v -= b;
  EXPECT_EQ(v.z, 3.0f);
  v *= 2.0f;
  EXPECT_EQ(v.w, 8.0f);
  v /= 4.0f;
  EXPECT_EQ(v.y, 1.0f);
  cuvect4f self(1, 2, 3, 4);
  const cuvect4f& alias = self;  // the operand is the vector itself
  self += alias;
  EXPECT_EQ(self.x, 2.0f); EXPECT_EQ(self.w, 8.0f);
  // Each component must be read before it is overwritten, and only its own operand component may
  // be used. Every difference is then x - x = 0.
  self -= alias;
  EXPECT_EQ(self.x, 0.0f); EXPECT_EQ(self.w, 0.0f);
}

TEST(Cuvect4f, ScalarThatIsAComponentIsReadAgain) {
  // x, y, z, w in turn: components after y see y's new value.
  cuvect4f v(2, 3, 4, 5);
  // The trace is 2 * 3 = 6, 3 * 3 = 9, 4 * 9 = 36 and 5 * 9 = 45. Taking the scalar by value would
  // leave z at 12 and w at 15, so that change would be visible to callers.
  v *= v.y;
  EXPECT_EQ(v.x, 6.0f); EXPECT_EQ(v.y, 9.0f); EXPECT_EQ(v.z, 36.0f); EXPECT_EQ(v.w, 45.0f);
  cuvect4f u(2, 4, 8, 16);
  // With a copied scalar the result would be 1, 2, 4, 8 instead.
  u /= u.x;  // x becomes 1, the rest are divided by 1
  EXPECT_EQ(u.x, 1.0f); EXPECT_EQ(u.y, 4.0f); EXPECT_EQ(u.z, 8.0f); EXPECT_EQ(u.w, 16.0f);
}

TEST(Cuvect4f, DotNormNormalizeProjection) {
  cuvect4f a(1e8f, 1, -1e8f, 1), ones(1, 1, 1, 1);
  EXPECT_EQ(dovidad::cuvect4f_dot(a, ones), 1.0f);  // left to right: the first 1 is absorbed
  EXPECT_EQ(dovidad::cuvect4f_norm(ones), 2.0f);
  // 1e20 fits in a float but its square does not, so the norm is expected to overflow rather than
  // rescale or compute in double.
  cuvect4f big(1e20f, 0, 0, 0);
  EXPECT_EQ(dovidad::cuvect4f_norm(big), std::numeric_limits<float>::infinity());
  cuvect4f two(2, 0, 0, 0);
  const cuvect4f e = dovidad::cuvect4f_normalize(two);
  EXPECT_EQ(e.x, 1.0f); EXPECT_EQ(e.y, 0.0f); EXPECT_EQ(e.z, 0.0f); EXPECT_EQ(e.w, 0.0f);
  cuvect4f zero, with_nan(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0), p(1, 2, 3, 4), dir(0, 0, 2, 0);
  // The loop goes over pointers because elements of an initializer list are const, and the
  // functions called here accept only non-const references.
  for (cuvect4f* degenerate : {&zero, &with_nan}) {
    const cuvect4f n = dovidad::cuvect4f_normalize(*degenerate);
    EXPECT_EQ(n.x, 0.0f); EXPECT_EQ(n.y, 0.0f); EXPECT_EQ(n.z, 0.0f); EXPECT_EQ(n.w, 0.0f);
    const cuvect4f pr = dovidad::cuvect4f_proj(p, *degenerate);
    EXPECT_EQ(pr.x, 0.0f); EXPECT_EQ(pr.y, 0.0f); EXPECT_EQ(pr.z, 0.0f); EXPECT_EQ(pr.w, 0.0f);
  }
  // The dot product is 6 and the squared length of dir is 4, so z is 6 / 4 * 2 = 3.
  const cuvect4f pr = dovidad::cuvect4f_proj(p, dir);
  EXPECT_EQ(pr.x, 0.0f); EXPECT_EQ(pr.y, 0.0f); EXPECT_EQ(pr.z, 3.0f); EXPECT_EQ(pr.w, 0.0f);
  EXPECT_EQ(p.z, 3.0f);  // arguments are left unchanged
  EXPECT_EQ(dir.z, 2.0f);
}

TEST(Cumat4f, ValueConstructorTakesRowsArrayConstructorTakesStorageOrder) {
  const cumat4f rows(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const cumat4f storage = counting();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The sixteen values are listed row by row, so (i, j) holds 4i + j, while the same counting
      // sequence in storage order puts i + 4j there. Mixing up the two constructors therefore
      // transposes the matrix.
      EXPECT_EQ(rows(i, j), static_cast<float>(4 * i + j)) << i << "," << j;
      EXPECT_EQ(storage.dat[i + 4 * j], static_cast<float>(i + 4 * j));
    }
  }
  EXPECT_EQ(rows(0, 1), 1.0f);
  EXPECT_EQ(rows(1, 0), 4.0f);
  EXPECT_EQ(rows.dat[1], 4.0f);
  EXPECT_EQ(rows.dat[4], 1.0f);
  // Offset 12 is row 0, column 3, the fourth value in the argument list.
  EXPECT_EQ(rows.dat[12], 3.0f);
  // A null array is a defined input: it yields sixteen +0 elements and is not read.
  const cumat4f none(static_cast<const float*>(nullptr));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bits(none.dat[k]), 0u);
  const cumat4f zero;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bits(zero.dat[k]), 0u);
}

TEST(Cumat4f, ElementAccessGuardsTheStorageIndex) {
  cumat4f m = counting();
  const cumat4f& cm = m;
  const struct {
    int i, j, k;
  } pairs[] = {{1, 2, 9},   {3, 3, 15}, {4, 0, 4},       {0, 4, 0},       {-1, 0, 0},      {-1, 1, 3},
               {15, 0, 15}, {16, 0, 0}, {INT_MAX, 0, 0}, {0, INT_MIN, 0}, {INT_MIN, 1, 0}, {INT_MAX, INT_MAX, 0}};
  // Only the combined index i + 4j is guarded, not the row and column. {4, 0} therefore reaches
  // dat[4], which is element (0, 1), and {15, 0} reaches the last element, while {0, 4} gives 16
  // and falls back to dat[0].
  for (const auto& p : pairs) {
    EXPECT_EQ(&m(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
    EXPECT_EQ(&m.at(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
    EXPECT_EQ(&cm(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
    EXPECT_EQ(&cm.at(p.i, p.j), &m.dat[p.k]) << p.i << "," << p.j;
  }
  for (int k : {0, 7, 15}) EXPECT_EQ(&m[k], &m.dat[k]);
  for (int k : {-1, 16, INT_MAX, INT_MIN}) {
    EXPECT_EQ(&m[k], &m.dat[0]) << k;
    EXPECT_EQ(&cm[k], &m.dat[0]) << k;
  }
}

TEST(Cumat4f, ElementWiseOperatorsAndTranspose) {
  const cumat4f a = counting(), b = diagonal(1, 2, 3, 4);
  const cumat4f s = a + b, d = a - b, m = a * 2.0f, q = a / 4.0f, n = -a;
  cumat4f acc = a;
  acc += b;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(s.dat[k], k + b.dat[k]);
    // Ties the compound operator to the binary one, so that the two cannot diverge.
    EXPECT_EQ(acc.dat[k], s.dat[k]);
    EXPECT_EQ(d.dat[k], k - b.dat[k]);
    EXPECT_EQ(m.dat[k], 2.0f * k);
    EXPECT_EQ(q.dat[k], k / 4.0f);
    EXPECT_EQ(bits(n.dat[k]), bits(-static_cast<float>(k)));
  }
  acc -= b;
  // Small integers add and subtract without rounding, so the original values must come back
  // exactly.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(acc.dat[k], a.dat[k]);
  const cumat4f& alias = acc;  // the operand is the matrix itself
  acc += alias;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(acc.dat[k], 2.0f * k);
  acc -= alias;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(acc.dat[k], 0.0f);
  const cumat4f t = a.transpose();
  EXPECT_EQ(t.dat[1], 4.0f);
  EXPECT_EQ(t.dat[4], 1.0f);
  const cumat4f tt = t.transpose();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(tt.dat[k], a.dat[k]);
}

TEST(Cumat4f, DivisionInPlaceUsesOneReciprocal) {
  cumat4f fives;
  for (float& e : fives.dat) e = 5.0f;
  const cumat4f divided = fives / 3.0f;
  cumat4f in_place = fives;
  // Unlike operator/, this multiplies by a reciprocal rounded once. The two forms can differ in
  // the last bit and are not interchangeable where exact results matter.
  in_place /= 3.0f;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(bits(divided.dat[k]), 0x3FD55555u) << k;  // 5/3 correctly rounded
    EXPECT_EQ(bits(in_place.dat[k]), 0x3FD55556u) << k;  // 5 * (1/3), one unit above
  }
  // The scalar is read once, before any element changes.
  cumat4f m = counting();
  m.dat[0] = 2.0f;
  // The reciprocal of 2 is 0.5, giving k * 0.5. If the scalar were read again after dat[0] had
  // become 1, the remaining elements would stay at k. The loop starts at 1 because dat[0] was
  // replaced.
  m /= m.dat[0];
  for (int k = 1; k < 16; ++k) EXPECT_EQ(m.dat[k], k * 0.5f);
}

TEST(Cumat4f, ScalingInPlaceVisitsRowsAndRereadsTheScalar) {
  // s is element (0, 1): row by row, (0, 0) is scaled by 3, (0, 1) squares
  // to 9, and every later element, also (1, 0) to (3, 0) which precede (0, 1)
  // in storage, is scaled by 9.
  cumat4f m;
  for (float& e : m.dat) e = 1.0f;
  m(0, 1) = 3.0f;
  // A walk in storage order would reach (1, 0), (2, 0) and (3, 0) before (0, 1) and leave them at
  // 3, so the loop order is part of the result.
  m *= m(0, 1);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m(i, j), (i == 0 && j == 0) ? 3.0f : 9.0f) << i << "," << j;
  // The documented case: a reference to element (0, 0) squares it first.
  cumat4f n = counting();
  n.dat[0] = 2.0f;
  // Element (0, 0) becomes 2 * 2 = 4 and the rest are scaled by 4, not by 2. In-place division
  // behaves differently, since it reads its scalar once.
  n *= n(0, 0);
  EXPECT_EQ(n.dat[0], 4.0f);
  for (int k = 1; k < 16; ++k) EXPECT_EQ(n.dat[k], 4.0f * k);
}

TEST(Cumat4f, ProductsWithIntegerOracleAndInPlaceSquare) {
  int ai[4][4], bi[4][4], vi[4];
  cumat4f a, b;
  for (int i = 0; i < 4; ++i) {
    vi[i] = 3 - 2 * i;
    for (int j = 0; j < 4; ++j) {
      // Entries lie within -3..3 and -2..2, so every sum is a small integer that float holds
      // exactly and == is a fair test.
      ai[i][j] = (2 * i + 3 * j) % 7 - 3;
      bi[i][j] = (i + j * j) % 5 - 2;
      a(i, j) = static_cast<float>(ai[i][j]);
      b(i, j) = static_cast<float>(bi[i][j]);
    }
  }
  const cumat4f c = a * b;
  cuvect4f v(static_cast<float>(vi[0]), static_cast<float>(vi[1]), static_cast<float>(vi[2]), static_cast<float>(vi[3]));
  const cuvect4f r = a * v;
  cumat4f times = a;
  times *= b;
  cumat4f square = a;
  // Operand and target are the same object. Storing elements while others are still being computed
  // would mix new values into later sums, so the product has to be complete before it is written
  // back.
  square *= square;
  for (int i = 0; i < 4; ++i) {
    int ri = 0;
    for (int j = 0; j < 4; ++j) {
      int cij = 0, sij = 0;
      for (int k = 0; k < 4; ++k) cij += ai[i][k] * bi[k][j], sij += ai[i][k] * ai[k][j];
      EXPECT_EQ(c(i, j), static_cast<float>(cij)) << i << "," << j;
      EXPECT_EQ(times(i, j), static_cast<float>(cij)) << i << "," << j;
      EXPECT_EQ(square(i, j), static_cast<float>(sij)) << i << "," << j;
      ri += ai[i][j] * vi[j];
    }
    EXPECT_EQ(r[i], static_cast<float>(ri)) << i;
  }
}

TEST(Cumat4f, VectorProductSumsItsFourProductsLeftToRight) {
  cumat4f a;
  // Floats near 1e8 are 8 apart, so the first 1 is lost and the sum is 0 + 1 = 1. Other groupings
  // can give 0 or 2.
  a(0, 0) = 1e8f, a(0, 1) = 1, a(0, 2) = -1e8f, a(0, 3) = 1;
  EXPECT_EQ((a * cuvect4f(1, 1, 1, 1)).x, 1.0f);
  // Four -0 products and no starting 0: the sum stays -0.
  cumat4f minus;
  for (float& e : minus.dat) e = -1.0f;
  EXPECT_EQ(bits((minus * cuvect4f()).x), 0x80000000u);
}

TEST(Cumat4f, DeterminantAndInverseRoundExactlyAsWritten) {
  std::mt19937_64 gen(43);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n = 0; n < 20000; ++n) {
    cumat4f m;
    // The exponent runs from -3 to 3, scaling entries by 1/8 up to 8, so that a changed order of
    // operations shows in the last bits.
    for (float& e : m.dat) e = std::ldexp(u(gen), static_cast<int>(gen() % 7) - 3);
    const float d = mat4_listing::evaluate(mat4_listing::det, m.dat);
    ASSERT_EQ(bits(m.det()), bits(d)) << n;
    ASSERT_EQ(bits(dovidad::detail::mat4_det_scalar(m.dat)), bits(d)) << n;
    float adj[16];
    dovidad::detail::mat4_adjugate_scalar(m.dat, adj);
    // At or below the threshold inverse() returns infinities, and the expectation c * r would not
    // apply.
    ASSERT_GT(std::fabs(static_cast<double>(d)), 1e-7) << n;
    // Each element is the cofactor times this one rounded reciprocal. The double version divides
    // each cofactor by d, so its expectation cannot be copied here.
    const float r = 1.0f / d;
    const cumat4f inv = m.inverse();
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const float c = mat4_listing::evaluate(mat4_listing::adjugate[i][j], m.dat);
        ASSERT_EQ(bits(adj[i + 4 * j]), bits(c)) << n;
        ASSERT_EQ(bits(inv(i, j)), bits(c * r)) << n << " (" << i << "," << j << ")";
      }
    }
  }
}

TEST(Cumat4f, SpecialValuesRoundAsWritten) {
  const float pool[] = {0.0f, -0.0f, 1.5f, -3.0f, 0x1p-140f, -0x1p-130f, 1e30f, -1e30f, 0.1f, 7.0f};
  std::mt19937_64 gen(4);
  for (int n = 0; n < 20000; ++n) {
    cumat4f m;
    // The pool holds zeros of both signs, subnormals and values whose products overflow. Drawing
    // with repetition also makes many matrices exactly singular.
    for (float& e : m.dat) e = pool[gen() % 10];
    const float d = mat4_listing::evaluate(mat4_listing::det, m.dat);
    ASSERT_TRUE(same_value(m.det(), d)) << n;
    // Written as a negated > so that a NaN determinant counts as singular; with <= it would not.
    // The comparison is made in double because the limit 1e-7 is a double.
    const bool singular = !(std::fabs(static_cast<double>(d)) > 1e-7);
    const float r = 1.0f / d;
    const cumat4f inv = m.inverse();
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const float c = mat4_listing::evaluate(mat4_listing::adjugate[i][j], m.dat);
        // An infinite determinant is not singular: r is then 0, so a finite cofactor gives a zero
        // and an infinite one gives NaN.
        ASSERT_TRUE(same_value(inv(i, j), singular ? std::numeric_limits<float>::infinity() : c * r)) << n;
      }
    }
  }
}

TEST(Cumat4f, DeterminantAndInverseAgreeWithEigen) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n = 0; n < 2000; ++n) {
    cumat4f m;
    for (int k = 0; k < 16; ++k) m.dat[k] = u(gen) + (k % 5 == 0 ? 4.0f : 0.0f);
    // The conversion to double is exact, so Eigen works on the same matrix with far smaller
    // rounding errors, and the difference measured is essentially that of the float code.
    const Eigen::Matrix4d e = Eigen::Map<const Eigen::Matrix4f>(m.dat).cast<double>();
    const double d = e.determinant();
    EXPECT_NEAR(m.det(), d, 8e-6 * std::abs(d));  // a few float roundings
    const cumat4f inv = m.inverse();
    const Eigen::Matrix4d ei = e.inverse();
    // Errors are judged against the largest element, because small elements can lose relative
    // accuracy through cancellation.
    const double scale = ei.cwiseAbs().maxCoeff();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(inv(i, j), ei(i, j), 8e-6 * scale);
  }
  EXPECT_EQ(diagonal(1, 1, 1, 1).det(), 1.0f);
  const cumat4f id = diagonal(1, 1, 1, 1).inverse();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(id.dat[k], (k % 5 == 0) ? 1.0f : 0.0f);
  const cumat4f tenth = diagonal(0.1f, 0.1f, 0.1f, 0.1f).inverse();  // det about 1e-4
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(tenth(i, j), i == j ? 10.0f : 0.0f, 1e-4f);
}

TEST(Cumat4f, DeterminantWithin1em7OfZeroGivesInfinities) {
  // det(0.01 I) = 1e-8: invertible in exact arithmetic, yet infinities.
  expect_all_infinite(diagonal(0.01f, 0.01f, 0.01f, 0.01f).inverse());
  expect_all_infinite(cumat4f().inverse());
  cumat4f with_nan = diagonal(1, 2, 3, 4);
  with_nan(3, 0) = std::numeric_limits<float>::quiet_NaN();
  expect_all_infinite(with_nan.inverse());

  // diag(d, 1, 1, 1) has determinant exactly d. The float nearest 1e-7,
  // 0x1.ad7f2ap-24, lies above 1e-7 and inverts; the float below it does not.
  const float below = 0x1.ad7f28p-24f, nearest = 0x1.ad7f2ap-24f;
  // Ties the hexadecimal constant to the literal 1e-7f. The next two assertions compare in double,
  // where the neighbouring floats fall on opposite sides of 1e-7.
  ASSERT_EQ(nearest, 1e-7f);
  ASSERT_LE(static_cast<double>(below), 1e-7);
  ASSERT_GT(static_cast<double>(nearest), 1e-7);
  for (float sign : {1.0f, -1.0f}) {
    expect_all_infinite(diagonal(sign * below, 1, 1, 1).inverse());
    const cumat4f inv = diagonal(sign * nearest, 1, 1, 1).inverse();
    const float r = 1.0f / (sign * nearest);
    EXPECT_EQ(inv(0, 0), r);                  // cofactor 1 times 1/d
    // The product of d and its rounded reciprocal need not be exactly 1, so the test repeats the
    // multiplication instead of expecting 1.0f.
    EXPECT_EQ(inv(1, 1), (sign * nearest) * r);  // cofactor d times 1/d
    EXPECT_EQ(inv(0, 1), 0.0f);
  }
  // The source is left unchanged.
  const cumat4f m = diagonal(2, 4, 8, 16);
  const cumat4f inv = m.inverse();
  EXPECT_EQ(m.dat[0], 2.0f);
  // The determinant is 2 * 4 * 8 * 16 = 1024 and the cofactor is 2 * 4 * 8 = 64, so the element is
  // 64 / 1024 = 0.0625, exact because only powers of two occur.
  EXPECT_EQ(inv(3, 3), 0.0625f);
}

}  // namespace

namespace everyday_test {
// Runs the shared operator suite on this type. The prefix keeps its test names apart from the
// other instantiations of the same suite.
INSTANTIATE_TYPED_TEST_SUITE_P(cuvect4f, EverydayOperators, ::testing::Types<dovidad::cuvect4f>);
}  // namespace everyday_test
