// The contract that cuvect3/cumat3 and cuvect3f/cumat3f share, as typed
// tests over a family traits struct (vect3_test_support.hpp). Each family's
// test file instantiates them once and adds its own cases.
#pragma once

#include <climits>
#include <limits>
#include <vector>

#include "support/vect3_test_support.hpp"

namespace vect3_test {

// Pins down how 3-vectors and 3x3 matrices store, index and combine their elements, for whichever
// scalar type the traits type F supplies. Hand-picked inputs whose results are exact in T are
// compared with ==, and random inputs are compared with Eigen, within a multiple of F::tol where
// rounding may differ. The traits type also supplies the free operations, such as dot, cross and
// proj, so the bodies stay the same for both precisions. Each random case seeds its own generator,
// so the tests share no state and can run in any order.
template <class F>
class Vect3Family : public ::testing::Test {};
// Must come before the first TYPED_TEST_P, which relies on the suite state declared here.
TYPED_TEST_SUITE_P(Vect3Family);

TYPED_TEST_P(Vect3Family, DefaultsAreZero) {
  using F = TypeParam;
  // A const object without an initialiser compiles only if the type initialises its own members,
  // so this declaration is itself part of the check.
  const typename F::V v;
  EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
  const typename F::M m;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.dat[k], 0) << k;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(F::zeros().dat[k], 0) << k;
  // The diagonal sits at dat[0], dat[4] and dat[8], hence k % 4.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(F::eye().dat[k], (k % 4 == 0) ? 1 : 0) << k;
}

TYPED_TEST_P(Vect3Family, NineNumberConstructorTakesRowsAndStoresColumns) {
  using F = TypeParam;
  using T = typename F::T;
  const typename F::M m(T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8), T(9));
  // Element (i, j) is at dat[i + 3j]: the second argument, 2, is row 0, column 1, and so lands in
  // dat[3].
  const T storage[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.dat[k], storage[k]) << k;
  EXPECT_EQ(m(0, 1), 2);
  EXPECT_EQ(m(1, 0), 4);
  // Argument n lands in row n / 3, column n % 3, read through Eigen's (i, j).
  const typename F::EM e = to_eigen<F>(m);
  for (int n = 0; n < 9; ++n) EXPECT_EQ(e(n / 3, n % 3), T(n + 1)) << n;
  const typename F::V v(T(1), T(2), T(3));
  EXPECT_TRUE(v.x == 1 && v.y == 2 && v.z == 3);
}

TYPED_TEST_P(Vect3Family, OutOfRangeIndicesSelectTheFirstElement) {
  using F = TypeParam;
  using T = typename F::T;
  typename F::V v(T(1), T(2), T(3));
  const typename F::V& cv = v;
  EXPECT_EQ(&v[0], &v.x);
  EXPECT_EQ(&v[1], &v.y);
  EXPECT_EQ(&v[2], &v.z);
  // Addresses are compared rather than values, so an accessor that returned another element
  // holding an equal number would still fail.
  for (int i : {-1, 3, 4, 100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(&v[i], &v.x) << i;
    EXPECT_EQ(&cv[i], &v.x) << i;
  }
  v[7] = T(42);
  EXPECT_TRUE(v.x == 42 && v.y == 2 && v.z == 3);

  typename F::M m;
  const typename F::M& cm = m;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(&m[k], &m.dat[k]) << k;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(&m(i, j), &m.dat[i + 3 * j]);
      EXPECT_EQ(&m.at(i, j), &m.dat[i + 3 * j]);
    }
  }
  for (int k : {-1, 9, 10, INT_MIN, INT_MAX}) {
    EXPECT_EQ(&m[k], &m.dat[0]) << k;
    EXPECT_EQ(&cm[k], &m.dat[0]) << k;
  }
  // (-1, 1) and (4, -1) would land inside the array if only i + 3 j were checked.
  const int bad_pairs[][2] = {{3, 0}, {0, 3}, {-1, 1}, {4, -1}, {-3, 3}, {1, -1}, {INT_MIN, 0}, {0, INT_MAX}};
  // {-3, 3} would also land inside, at -3 + 9 = 6, while {1, -1} would give -2, before the array.
  // For INT_MAX the product 3j overflows int, so i and j have to be range-checked before the
  // offset is formed.
  for (auto const& p : bad_pairs) {
    EXPECT_EQ(&m(p[0], p[1]), &m.dat[0]) << p[0] << "," << p[1];
    EXPECT_EQ(&m.at(p[0], p[1]), &m.dat[0]) << p[0] << "," << p[1];
    EXPECT_EQ(&cm(p[0], p[1]), &m.dat[0]) << p[0] << "," << p[1];
    EXPECT_EQ(&cm.at(p[0], p[1]), &m.dat[0]) << p[0] << "," << p[1];
  }
  // Both stray writes hit dat[0] of a zero matrix: 5 is stored, then 1 is added, giving the 6
  // expected below.
  m(-1, 1) = T(5);
  m[9] += T(1);
  EXPECT_EQ(m.dat[0], 6);
  for (int k = 1; k < 9; ++k) EXPECT_EQ(m.dat[k], 0) << k;
  EXPECT_EQ(m.data(), &m.dat[0]);
  EXPECT_EQ(cm.data(), &m.dat[0]);
}

TYPED_TEST_P(Vect3Family, VectorArithmeticAndScalarsReadOnce) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  // These components and the results below are exact in binary, so == is a fair comparison in
  // float as well as double.
  const V a(T(1), T(2), T(3)), b(T(0.5), T(-4), T(8));
  const V sum = a + b, diff = a - b, scaled = a * T(-2), halved = a / T(2);
  EXPECT_TRUE(sum.x == T(1.5) && sum.y == -2 && sum.z == 11);
  EXPECT_TRUE(diff.x == T(0.5) && diff.y == 6 && diff.z == -5);
  EXPECT_TRUE(scaled.x == -2 && scaled.y == -4 && scaled.z == -6);
  EXPECT_TRUE(halved.x == T(0.5) && halved.y == 1 && halved.z == T(1.5));
  V c = a;
  c += b;
  EXPECT_TRUE(c.x == sum.x && c.y == sum.y && c.z == sum.z);
  // c holds a + b here, so b has to be subtracted twice to reach a - b: y goes from -2 to 2 to 6.
  c -= b;
  c -= b;
  EXPECT_TRUE(c.x == diff.x && c.y == diff.y && c.z == diff.z);

  // Division by zero gives the IEEE results.
  const V q = V(T(1), T(-1), T(0)) / T(0);
  // isinf accepts either sign, so the sign is tested separately; 0 / 0 gives NaN.
  EXPECT_TRUE(std::isinf(q.x) && q.x > 0 && std::isinf(q.y) && q.y < 0 && std::isnan(q.z));

  // A scalar that is a component of the target is taken at its value on entry.
  V d(T(2), T(6), T(-8));
  // If d.x were read again after becoming 1, y would stay 6 instead of becoming 3.
  d /= d.x;
  EXPECT_TRUE(d.x == 1 && d.y == 3 && d.z == -4);
  V e(T(2), T(3), T(4));
  // The scalar is the middle component: read again after y became 9, it would make z 36 instead of
  // 12.
  e *= e.y;
  EXPECT_TRUE(e.x == 6 && e.y == 9 && e.z == 12);
  V s(T(1), T(2), T(3));
  s += s;
  EXPECT_TRUE(s.x == 2 && s.y == 4 && s.z == 6);

  typename F::M m(T(2), T(4), T(6), T(8), T(10), T(12), T(14), T(16), T(18));
  m /= m[0];
  // Dividing by the initial 2 leaves 1 to 9 in row order; k = 5 is row 2, column 1, so 1 + 6 + 1 =
  // 8. A divisor read again after dat[0] became 1 would leave the other elements undivided.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.dat[k], T(1 + (k % 3) * 3 + k / 3)) << k;
  // The factor lives at dat[4], so reading it again after its own update would scale the elements
  // behind it by 25.
  m *= m(1, 1);  // 5
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.dat[k], T(5 * (1 + (k % 3) * 3 + k / 3))) << k;
}

TYPED_TEST_P(Vect3Family, DotSumsLeftToRightInItsOwnPrecision) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  // 2^p + 1 rounds back to 2^p in the family's precision (p = its mantissa
  // width), so left to right gives 0 where the exact sum, or a sum in wider
  // precision, is 1.
  const T big = std::ldexp(T(1), std::numeric_limits<T>::digits);
  EXPECT_EQ(F::dot(V(big, T(1), -big), V(T(1), T(1), T(1))), T(0));
  EXPECT_EQ(F::dot(V(T(1), T(2), T(3)), V(T(4), T(-5), T(6))), T(12));
}

TYPED_TEST_P(Vect3Family, CrossProductIsRightHanded) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  const V z = F::cross(V(T(1), T(0), T(0)), V(T(0), T(1), T(0)));
  EXPECT_TRUE(z.x == 0 && z.y == 0 && z.z == 1);
  const V a(T(1), T(0), T(1)), b(T(0), T(1), T(-1));
  const V c = F::cross(a, b);
  // The orthogonality checks that follow also hold for the negated vector, so only these signs fix
  // the handedness.
  EXPECT_TRUE(c.x == -1 && c.y == 1 && c.z == 1);
  EXPECT_EQ(F::dot(c, a), 0);
  EXPECT_EQ(F::dot(c, b), 0);
  std::mt19937_64 rng(7);
  for (int n = 0; n < 100; ++n) {
    const V p = random_vector<F>(rng), q = random_vector<F>(rng);
    EXPECT_TRUE(near_all(to_eigen<F>(F::cross(p, q)), to_eigen<F>(p).cross(to_eigen<F>(q)), F::tol));
  }
}

TYPED_TEST_P(Vect3Family, NormalizeAndProjectDegenerateInputs) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  const T qnan = std::numeric_limits<T>::quiet_NaN();
  const T big = std::numeric_limits<T>::max() / T(4);
  struct row {
    V in;
    V out;
  };
  const row rows[] = {
      {V(), V()},                  // zero length
      {V(qnan, T(0), T(0)), V()},  // NaN length
      {V(T(1), qnan, T(1)), V()},
      {V(T(0), T(0), T(5)), V(T(0), T(0), T(1))},
      {V(T(-3), T(0), T(4)), V(T(-0.6), T(0), T(0.8))},            // exact quotients of 5
      {V(big, T(0), T(0)), V()},                                   // squared length overflows: +inf norm
      {V(std::numeric_limits<T>::denorm_min(), T(0), T(0)), V()},  // squared length underflows to 0
  };
  for (auto const& r : rows) {
    const V n = F::normalize(r.in);
    // A NaN component compares unequal to everything, so this also shows that NaN inputs do not
    // leak into the result.
    EXPECT_TRUE(n.x == r.out.x && n.y == r.out.y && n.z == r.out.z)
        << r.in.x << "," << r.in.y << "," << r.in.z << " -> " << n.x << "," << n.y << "," << n.z;
  }
  // The vector is finite but its norm is not: components are squared without being scaled down
  // first, and normalize depends on that result for its zero answer.
  EXPECT_TRUE(std::isinf(F::norm(V(big, T(0), T(0)))));
  EXPECT_EQ(F::norm(V(T(3), T(4), T(0))), T(5));

  const V p0 = F::proj(V(T(1), T(2), T(3)), V());
  EXPECT_TRUE(p0.x == 0 && p0.y == 0 && p0.z == 0);
  const V pn = F::proj(V(T(1), T(2), T(3)), V(qnan, T(1), T(0)));
  EXPECT_TRUE(pn.x == 0 && pn.y == 0 && pn.z == 0);
  // The second argument gives the direction, and its length cancels: a.b = 21, b.b = 49, and 7 *
  // 21 / 49 = 3.
  const V p = F::proj(V(T(1), T(2), T(3)), V(T(0), T(0), T(7)));
  EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 3);
  std::mt19937_64 rng(11);
  for (int n = 0; n < 100; ++n) {
    const V a = random_vector<F>(rng), b = random_vector<F>(rng);
    const typename F::EV eb = to_eigen<F>(b);
    const typename F::EV expected = eb * (to_eigen<F>(a).dot(eb) / eb.squaredNorm());
    EXPECT_TRUE(near_all(to_eigen<F>(F::proj(a, b)), expected, T(4) * F::tol));
    EXPECT_NEAR(F::norm(F::normalize(b)), T(1), F::tol);
  }
}

TYPED_TEST_P(Vect3Family, DeterminantMatchesEigenAndSumsLeftToRight) {
  using F = TypeParam;
  using T = typename F::T;
  using M = typename F::M;
  EXPECT_EQ(F::eye().det(), T(1));
  // The products are small integers and therefore exact: 45 + 84 + 96 - 105 - 72 - 48 = 0, with no
  // rounding residue.
  EXPECT_EQ(M(T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8), T(9)).det(), T(0));
  // Terms +2^p, +1, 0, -0, -2^p, -0: the exact determinant is 1, but the
  // Sarrus sum taken left to right loses the 1 against 2^p.
  const T big = std::ldexp(T(1), std::numeric_limits<T>::digits);
  const M cancel(big, T(1), T(0), T(0), T(1), T(1), T(1), T(1), T(1));
  // Eigen's cofactor expansion cancels 1 * 1 - 1 * 1 before multiplying by 2^p, so it keeps the 1.
  // This shows that the matrix really separates the two orders of evaluation.
  EXPECT_EQ(to_eigen<F>(cancel).determinant(), T(1));
  EXPECT_EQ(cancel.det(), T(0));
  // Terms 2^p, 0, 0, then -2^p, -1/2, -0: subtracting 2^p before 1/2 keeps
  // the exact -1/2 (the other order, and Eigen's expansion, round it away).
  const M halves(T(1), T(0), big, T(0), T(1), T(0.5), T(1), T(1), big);
  EXPECT_EQ(halves.det(), T(-0.5));
  // Eigen forms 2^p - 1/2 first, which lies halfway between two representable values and rounds to
  // 2^p, so the half is gone before 2^p is subtracted.
  EXPECT_EQ(to_eigen<F>(halves).determinant(), T(0));
  std::mt19937_64 rng(3);
  for (int n = 0; n < 200; ++n) {
    const M m = random_well_conditioned<F>(rng);
    const T expected = to_eigen<F>(m).determinant();
    // The bound scales with the determinant, so it would be too strict near zero, where
    // cancellation dominates; the generator has to supply matrices away from singular.
    EXPECT_NEAR(m.det(), expected, F::tol * std::abs(expected) * T(8));
  }
}

TYPED_TEST_P(Vect3Family, InverseMatchesEigen) {
  using F = TypeParam;
  using T = typename F::T;
  using M = typename F::M;
  const M id = F::eye().inverse();
  // EXPECT_EQ treats -0 and 0 as equal, so the signs of zero cofactors do not matter here.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(id.dat[k], F::eye().dat[k]) << k;
  std::mt19937_64 rng(5);
  for (int n = 0; n < 200; ++n) {
    const M m = random_well_conditioned<F>(rng);
    const M inv = m.inverse();
    EXPECT_TRUE(near_all(to_eigen<F>(inv), to_eigen<F>(m).inverse().eval(), T(8) * F::tol));
    // Multiplying back tests the inverse without relying on Eigen's own inverse.
    EXPECT_TRUE(near_all(to_eigen<F>(m * inv), F::EM::Identity().eval(), T(8) * F::tol));
  }
}

TYPED_TEST_P(Vect3Family, InverseOfAZeroDeterminantIsAllPlusInfinity) {
  using F = TypeParam;
  using T = typename F::T;
  using M = typename F::M;
  std::mt19937_64 rng(13);
  M zero_row = random_well_conditioned<F>(rng);
  // Every determinant term takes one factor from each row and each column, so a zeroed row or
  // column makes the sum exactly 0 whatever the other elements are.
  for (int j = 0; j < 3; ++j) zero_row(1, j) = T(0);
  M zero_column = random_well_conditioned<F>(rng);
  for (int i = 0; i < 3; ++i) zero_column(i, 2) = T(0);
  // Nonsingular, but the product of three tiny pivots underflows to 0.
  const T tiny = std::sqrt(std::numeric_limits<T>::denorm_min());
  // For double, tiny is 2^-537: the first product, 2^-1074, is still representable, and the third
  // factor takes it to 0. The fifth matrix has proportional rows, so all its cofactors are 0 as
  // well.
  const M singular[] = {
      M(),
      zero_row,
      zero_column,
      M(T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8), T(9)),
      M(T(1), T(2), T(3), T(2), T(4), T(6), T(3), T(6), T(9)),
      M(tiny, T(0), T(0), T(0), tiny, T(0), T(0), T(0), tiny),
  };
  for (std::size_t n = 0; n < sizeof singular / sizeof singular[0]; ++n) {
    // An assertion that stops the test, because the infinities below are promised only for a
    // determinant that is exactly 0.
    ASSERT_EQ(singular[n].det(), T(0)) << n;
    const M inv = singular[n].inverse();
    // Plain division by 0 would give infinities of both signs, and NaN where a cofactor is 0, so a
    // uniform +inf needs a branch of its own.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(inv.dat[k]), F::inf_bits) << "matrix " << n << " element " << k;
  }
  // The smallest non-zero determinant is inverted as it is: no tolerance.
  const M barely(T(1), T(0), T(0), T(0), T(1), T(0), T(0), T(0), std::numeric_limits<T>::denorm_min());
  const M binv = barely.inverse();
  // Each cofactor must be divided by the determinant itself. The reciprocal of denorm_min
  // overflows to infinity, and multiplying by it would turn this 1 into infinity and the zero at
  // (0, 1) into NaN.
  EXPECT_EQ(binv(0, 0), T(1));
  EXPECT_EQ(binv(1, 1), T(1));
  EXPECT_TRUE(std::isinf(binv(2, 2)) && binv(2, 2) > 0);
  EXPECT_EQ(binv(0, 1), T(0));
  // A NaN determinant is not zero: the quotients are NaN, not infinities.
  M with_nan = F::eye();
  with_nan(2, 1) = std::numeric_limits<T>::quiet_NaN();
  const M ninv = with_nan.inverse();
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(ninv.dat[k])) << k;
}

TYPED_TEST_P(Vect3Family, ProductsTransposeAndElementwiseOpsMatchEigen) {
  using F = TypeParam;
  using T = typename F::T;
  using M = typename F::M;
  std::mt19937_64 rng(17);
  for (int n = 0; n < 100; ++n) {
    const M a = random_well_conditioned<F>(rng), b = random_well_conditioned<F>(rng);
    const typename F::V v = random_vector<F>(rng);
    const typename F::EM ea = to_eigen<F>(a), eb = to_eigen<F>(b);
    // Runs from 0.75 to 99.75 and is exact in both precisions, so a / s does not divide by zero.
    const T s = T(0.75) + T(n);
    // Each element sums three products, and the order of the additions affects the rounding, so
    // products get a tolerance, unlike the single operations below.
    EXPECT_TRUE(near_all(to_eigen<F>(a * b), (ea * eb).eval(), F::tol));
    EXPECT_TRUE(near_all(to_eigen<F>(a * v), (ea * to_eigen<F>(v)).eval(), F::tol));
    // One IEEE operation per element: identical to Eigen's bits.
    EXPECT_EQ(to_eigen<F>(a.transpose()), ea.transpose());
    EXPECT_EQ(to_eigen<F>(a + b), ea + eb);
    EXPECT_EQ(to_eigen<F>(a - b), ea - eb);
    EXPECT_EQ(to_eigen<F>(a * s), ea * s);
    EXPECT_EQ(to_eigen<F>(a / s), ea / s);
    EXPECT_EQ(to_eigen<F>(-a), -ea);
    M c = a;
    c += b;
    EXPECT_EQ(to_eigen<F>(c), ea + eb);
    // c is reset to a before each compound operator, so that each is measured with one rounding
    // and must match its binary form exactly.
    c = a;
    c -= b;
    EXPECT_EQ(to_eigen<F>(c), ea - eb);
    c = a;
    c *= s;
    EXPECT_EQ(to_eigen<F>(c), ea * s);
    c = a;
    c /= s;
    EXPECT_EQ(to_eigen<F>(c), ea / s);
  }
}

TYPED_TEST_P(Vect3Family, InPlaceProductReadsBothOperandsFirst) {
  using F = TypeParam;
  using M = typename F::M;
  std::mt19937_64 rng(19);
  for (int n = 0; n < 20; ++n) {
    const M a = random_well_conditioned<F>(rng), b = random_well_conditioned<F>(rng);
    M sq = a;
    // Writing results straight into sq would make later elements read overwritten ones. The exact
    // comparison with a * a catches that, and the Eigen comparison then checks a * a itself.
    sq *= sq;
    EXPECT_EQ(to_eigen<F>(sq), to_eigen<F>(a * a));
    EXPECT_TRUE(near_all(to_eigen<F>(sq), (to_eigen<F>(a) * to_eigen<F>(a)).eval(), F::tol));
    M ab = a;
    ab *= b;  // on the right: a * b, not b * a
    EXPECT_EQ(to_eigen<F>(ab), to_eigen<F>(a * b));
    EXPECT_TRUE(near_all(to_eigen<F>(ab), (to_eigen<F>(a) * to_eigen<F>(b)).eval(), F::tol));
  }
}

TYPED_TEST_P(Vect3Family, HodgeDualBothWays) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  const V v(T(1), T(2), T(3));
  const typename F::M h = hodge_dual(v);
  // Stored by columns: the first column, (0, -3, 2), is the x unit vector crossed with v.
  const T storage[9] = {0, -3, 2, 3, 0, -1, -2, 1, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(h.dat[k], storage[k]) << k;
  std::mt19937_64 rng(23);
  for (int n = 0; n < 100; ++n) {
    const V p = random_vector<F>(rng), w = random_vector<F>(rng);
    const typename F::M hp = hodge_dual(p);
    // H w = w x p = -(p x w).
    EXPECT_TRUE(near_all(to_eigen<F>(hp * w), (-to_eigen<F>(p).cross(to_eigen<F>(w))).eval(), F::tol));
    // The overload taking a matrix undoes the one taking a vector, and the round trip has to be
    // exact.
    const V back = hodge_dual(hp);
    EXPECT_TRUE(back.x == p.x && back.y == p.y && back.z == p.z);
    // Only the antisymmetric part counts.
    const typename F::M sym = random_well_conditioned<F>(rng);
    // sym is not symmetric by itself; adding its transpose makes it so. Elements (i, j) and (j, i)
    // are then the same two numbers added in either order, hence identical, and their difference
    // is exactly 0.
    const V none = hodge_dual(sym + sym.transpose());
    EXPECT_TRUE(none.x == 0 && none.y == 0 && none.z == 0);
    // Here the sum is rounded twice, and differently at (i, j) and (j, i), so the symmetric part
    // cancels only to within the tolerance.
    const V kept = hodge_dual(hp + sym + sym.transpose());
    EXPECT_TRUE(near_all(to_eigen<F>(kept), to_eigen<F>(p), F::tol));
  }
}

TYPED_TEST_P(Vect3Family, RotationTurnsByMinusAngle) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  using M = typename F::M;
  // The axis has length 2 to show that it is normalised first. A quarter turn by minus the angle
  // takes x to -y; the halved pi is rounded, so its cosine is not exactly 0.
  const M r = rotmat_from_axisangle(V(T(0), T(0), T(2)), F::pi / T(2));
  const V turned = r * V(T(1), T(0), T(0));
  EXPECT_NEAR(turned.x, T(0), F::tol);
  EXPECT_NEAR(turned.y, T(-1), F::tol);
  EXPECT_NEAR(turned.z, T(0), F::tol);
  // An axis without a usable direction gives the exact identity, although the angle is not zero.
  for (const V& degenerate : {V(), V(std::numeric_limits<T>::quiet_NaN(), T(1), T(0))}) {
    const M id = rotmat_from_axisangle(degenerate, T(1));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(id.dat[k], F::eye().dat[k]) << k;
  }
  std::mt19937_64 rng(29);
  // The range reaches beyond a full turn, about 6.28, in both directions.
  std::uniform_real_distribution<T> angle(T(-7), T(7));
  for (int n = 0; n < 100; ++n) {
    const V axis = random_vector<F>(rng);
    const T a = angle(rng);
    const M rot = rotmat_from_axisangle(axis, a);
    // Eigen's AngleAxis turns by +angle; this matrix is its transpose.
    const typename F::EM expected =
        Eigen::AngleAxis<T>(a, to_eigen<F>(axis).normalized()).toRotationMatrix().transpose();
    EXPECT_TRUE(near_all(to_eigen<F>(rot), expected, T(4) * F::tol));
    EXPECT_TRUE(near_all(to_eigen<F>(rot.transpose() * rot), F::EM::Identity().eval(), T(4) * F::tol));
    // A reflection would also pass the orthogonality check; a determinant of +1 rules it out.
    EXPECT_NEAR(rot.det(), T(1), T(4) * F::tol);
  }
}

TYPED_TEST_P(Vect3Family, QueriesWorkOnConstObjectsAndChangeNothing) {
  using F = TypeParam;
  using T = typename F::T;
  std::mt19937_64 rng(31);
  const typename F::M m = random_well_conditioned<F>(rng);
  const typename F::M before = m;
  const typename F::V v(T(1), T(2), T(3));
  (void)m.det();
  (void)m.inverse();
  (void)m.transpose();
  (void)(m * m);
  (void)(m * v);
  (void)(m + m);
  (void)(v + v);
  (void)(v * T(2));
  // Comparing bytes also catches a change that == would hide, such as 0 becoming -0.
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

// Every test defined above must be listed here, or GoogleTest reports an error; a new TYPED_TEST_P
// needs its name added.
REGISTER_TYPED_TEST_SUITE_P(Vect3Family, DefaultsAreZero, NineNumberConstructorTakesRowsAndStoresColumns,
                            OutOfRangeIndicesSelectTheFirstElement, VectorArithmeticAndScalarsReadOnce,
                            DotSumsLeftToRightInItsOwnPrecision, CrossProductIsRightHanded,
                            NormalizeAndProjectDegenerateInputs, DeterminantMatchesEigenAndSumsLeftToRight,
                            InverseMatchesEigen, InverseOfAZeroDeterminantIsAllPlusInfinity,
                            ProductsTransposeAndElementwiseOpsMatchEigen, InPlaceProductReadsBothOperandsFirst,
                            HodgeDualBothWays, RotationTurnsByMinusAngle, QueriesWorkOnConstObjectsAndChangeNothing);

}  // namespace vect3_test
