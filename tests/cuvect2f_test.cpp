// cuvect2f, cumat2f and the mat2f_ raw routines (single precision): the
// contract shared with the double family (support/vect2_family_tests.hpp),
// then the cases of this precision.
#include "dovidad/cuvect2f.hpp"
#include "support/bit_pattern.hpp"
#include "support/everyday_operators_tests.hpp"
#include "support/vect2_family_tests.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>

namespace vect2_test {
// The Float prefix keeps these test names apart from the Double instance of the same shared suite.
INSTANTIATE_TYPED_TEST_SUITE_P(Float, Vect2Family, float_family);
}  // namespace vect2_test

namespace {

using dovidad::cumat2f;
using dovidad::cuvect2f;

using RowMajor2f = Eigen::Matrix<float, 2, 2, Eigen::RowMajor>;

using test_support::bits;

// The single-precision pattern has 8 exponent bits, all ones, above 23 clear fraction bits. The
// 32-bit type matches the width of a float.
constexpr std::uint32_t kInfBits = 0x7F800000u;
constexpr std::uint32_t kNegZeroBits = 0x80000000u;

// The storage helpers of support/vect2_family_tests.hpp, for cumat2f.
constexpr auto from_storage = &vect2_test::from_storage<cumat2f>;
// As in the double test, Eigen's default column-major order lets dat[k] be compared with data()[k]
// directly.
constexpr auto eigen_of = &vect2_test::eigen_of<Eigen::Matrix2f, cumat2f>;
// The engine type is fixed here, so the generators in this file have to be std::mt19937.
constexpr auto random_matrix = &vect2_test::random_matrix<cumat2f, std::mt19937>;
using vect2_test::expect_near_rel;
using vect2_test::expect_storage;

// ---------------------------------------------------------------- vectors

TEST(Cuvect2f, ArithmeticInFloat) {
  const cuvect2f a(1.5f, -2), b(0.25f, 4);
  const cuvect2f s = a + b, d = a - b, m = a * 2.0f, q = a / 4.0f;
  EXPECT_TRUE(s.x == 1.75f && s.y == 2);
  EXPECT_TRUE(d.x == 1.25f && d.y == -6);
  EXPECT_TRUE(m.x == 3 && m.y == -4);
  EXPECT_TRUE(q.x == 0.375f && q.y == -0.5f);

  // True divisions: k * (1/d) rounds differently from k / d for these.
  volatile float ten = 10.0f, seven = 7.0f;
  // A numerator that exposes a reciprocal has to be found for each divisor: 9 does so for 10, and
  // 3 for 7. Without these asserts the equality checks could pass for either way of computing.
  ASSERT_NE(9.0f * (1.0f / ten), 9.0f / 10.0f);
  ASSERT_NE(3.0f * (1.0f / seven), 3.0f / 7.0f);
  const float tenth_divisor = ten;
  const cuvect2f t = cuvect2f(9, 3) / tenth_divisor;
  EXPECT_TRUE(t.x == 9.0f / 10.0f && t.y == 3.0f / 10.0f);
  cuvect2f u(3, 6);
  // The scalar of the compound operators is read through a reference, as the aliasing test shows,
  // and a reference to a plain float cannot bind to a volatile one. The copy removes the
  // qualifier.
  const float seventh_divisor = seven;
  u /= seventh_divisor;
  EXPECT_TRUE(u.x == 3.0f / 7.0f && u.y == 6.0f / 7.0f);

  // Float throughout: (1+2^-23)(1+2^-22) rounds to 1+3*2^-23 in float; in
  // double the dot product would keep the extra 2^-45.
  const float p = 1 + std::ldexp(1.0f, -23), r = 1 + std::ldexp(1.0f, -22);
  // The second component contributes -1, which cancels the leading 1 and leaves 3 * 2^-23. Fusing
  // the first product into the sum would also keep the 2^-45, so a build that contracts the
  // expression that way fails here.
  EXPECT_EQ(dovidad::cuvect2f_dot(cuvect2f(p, 1), cuvect2f(r, -1)), std::ldexp(3.0f, -23));
  EXPECT_EQ(dovidad::cuvect2f_cross(cuvect2f(p, 1), cuvect2f(1, r)), std::ldexp(3.0f, -23));
  // A double result would convert without notice in the other checks, so the return type is pinned
  // at compile time.
  static_assert(std::is_same<decltype(dovidad::cuvect2f_norm(cuvect2f())), float>::value, "float norm");
}

TEST(Cuvect2f, CompoundOperatorsAndAliasing) {
  cuvect2f v(1, 2);
  v += cuvect2f(0.5f, -1);
  EXPECT_TRUE(v.x == 1.5f && v.y == 1);
  v -= cuvect2f(1, 1);
  EXPECT_TRUE(v.x == 0.5f && v.y == 0);
  v *= 4.0f;
  EXPECT_TRUE(v.x == 2 && v.y == 0);

  cuvect2f w(3, -2);
  // Each component reads its own old value alone, so the vector can be its own operand.
  w += w;
  EXPECT_TRUE(w.x == 6 && w.y == -4);
  w -= w;
  EXPECT_TRUE(w.x == 0 && w.y == 0);

  // A scalar that is a component is read again after x changes.
  cuvect2f s(3, 2);
  // First x = 3*3 = 9, then y = 2*9 = 18. A scalar taken by value would give 6, so the expected
  // numbers fix the pass by reference.
  s *= s.x;
  EXPECT_TRUE(s.x == 9 && s.y == 18);
  cuvect2f t(3, 6);
  t /= t.x;  // x becomes 1, then y is divided by 1
  EXPECT_TRUE(t.x == 1 && t.y == 6);
  cuvect2f y(3, 2);
  y *= y[1];  // y is updated last, so x sees the old y
  EXPECT_TRUE(y.x == 6 && y.y == 4);
}

TEST(Cuvect2f, NormNormalizeProject) {
  EXPECT_EQ(dovidad::cuvect2f_norm(cuvect2f(3, -4)), 5);
  EXPECT_EQ(bits(dovidad::cuvect2f_norm(cuvect2f(1, 1))), 0x3FB504F3u);  // sqrtf(2)
  // 1e20 squared is 1e40, above the float maximum of about 3.4e38, so the sum of squares is
  // already infinite before the root.
  EXPECT_EQ(bits(dovidad::cuvect2f_norm(cuvect2f(1e20f, 0))), kInfBits);  // no rescaling

  const cuvect2f n = dovidad::cuvect2f_normalize(cuvect2f(3, 4));
  EXPECT_TRUE(n.x == 0.6f && n.y == 0.8f);
  // The NaN entry needs a guard that also fails on unordered comparisons, and results are checked
  // by bits so that a -0 would not pass.
  const cuvect2f degenerate[] = {{0, 0}, {dovidad::fnan, 1}, {-0.0f, 0}};
  for (auto const& d : degenerate) {
    const cuvect2f z = dovidad::cuvect2f_normalize(d);
    EXPECT_TRUE(bits(z.x) == 0 && bits(z.y) == 0) << d.x << "," << d.y;
    const cuvect2f p = dovidad::cuvect2f_proj(cuvect2f(2, 3), d);
    EXPECT_TRUE(bits(p.x) == 0 && bits(p.y) == 0) << d.x << "," << d.y;
  }
  const cuvect2f p = dovidad::cuvect2f_proj(cuvect2f(2, 3), cuvect2f(5, 0));
  EXPECT_TRUE(p.x == 2 && p.y == 0);
}

TEST(Cuvect2f, UnaryMinus) {
  // A bit check is needed for the first component because -0.0f == 0.0f, so an unchanged zero
  // would otherwise pass.
  const cuvect2f n = -cuvect2f(0.0f, -1.5f);
  EXPECT_EQ(bits(n.x), kNegZeroBits);
  EXPECT_EQ(n.y, 1.5f);
}

// ---------------------------------------------------------------- matrices

TEST(Cumat2f, ConstructorOrders) {
  const cumat2f z;
  for (float e : z.dat) EXPECT_EQ(bits(e), 0u);

  // Four numbers: row by row. Pointer: storage (column-major) order.
  const cumat2f rows(1, 2, 3, 4);
  expect_storage(rows, 1, 3, 2, 4);
  EXPECT_EQ(rows(0, 1), 2);
  EXPECT_EQ(rows(1, 0), 3);
  const float p[4] = {1, 2, 3, 4};
  // The same four numbers through the pointer give the transpose of rows. Switching between the
  // two constructors silently transposes a matrix.
  const cumat2f stored(p);
  expect_storage(stored, 1, 2, 3, 4);
  EXPECT_EQ(stored(0, 1), 3);
  EXPECT_EQ(stored(1, 0), 2);
  // A null pointer yields the zero matrix.
  expect_storage(cumat2f(static_cast<float const*>(nullptr)), 0, 0, 0, 0);

  EXPECT_EQ(rows.data(), &rows.dat[0]);
  cumat2f w;
  // data() points into the matrix itself, so this write shows up as element (0, 1).
  w.data()[2] = 5;
  EXPECT_EQ(w(0, 1), 5);
}

TEST(Cumat2f, WorkedExample) {
  // These arguments are rows, whereas the double test builds its worked example from storage
  // order. The two matrices are transposes of each other.
  const cumat2f m(1, 2, 3, 4);
  EXPECT_EQ(m.det(), -2);
  expect_storage(m.transpose(), 1, 2, 3, 4);
  const cumat2f inv = m.inverse();
  expect_storage(inv, -2, 1.5f, 1, -0.5f);  // rows (-2, 1) and (1.5, -0.5)
  expect_storage(m * inv, 1, 0, 0, 1);
  expect_storage(inv * m, 1, 0, 0, 1);
  const cuvect2f v = m * cuvect2f(1, -1);  // (1 - 2, 3 - 4)
  EXPECT_TRUE(v.x == -1 && v.y == -1);

  const cumat2f a(1, 2, 3, 4), b(0.5f, -1, 8, 0);
  // The stored operands are 1, 3, 2, 4 and 0.5, 8, -1, 0, hence the sums 1.5, 11, 1, 4.
  expect_storage(a + b, 1.5f, 11, 1, 4);
  expect_storage(a - b, 0.5f, -5, 3, 4);
  expect_storage(a * 2.0f, 2, 6, 4, 8);
  expect_storage(a / 4.0f, 0.25f, 0.75f, 0.5f, 1);

  const cumat2f n = -cumat2f(0.0f, -0.0f, 2, -3);
  EXPECT_EQ(bits(n.dat[0]), kNegZeroBits);
  // The second argument, -0.0f, is element (0, 1) and so sits in dat[2], not dat[1].
  EXPECT_EQ(bits(n.dat[2]), 0u);
  EXPECT_EQ(n.dat[1], -2);
  EXPECT_EQ(n.dat[3], 3);
}

TEST(Cumat2f, AgreesWithEigen) {
  std::mt19937 rng(314159);
  for (int n = 0; n < 300; ++n) {
    const cumat2f a = random_matrix(rng), b = random_matrix(rng);
    const Eigen::Matrix2f ea = eigen_of(a), eb = eigen_of(b);
    const cuvect2f v(eb(0, 0), eb(1, 1) - ea(0, 1));

    const Eigen::Matrix2f ep = ea * eb;
    const cumat2f p = a * b;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.dat[k], ep.data()[k], 5e-5f) << "product " << k;
    cumat2f q = a;
    q *= b;
    // The in-place product has to match a * b exactly, with no tolerance, so both forms must round
    // alike.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(q.dat[k], p.dat[k]) << "in-place product " << k;
    const Eigen::Vector2f eav = ea * Eigen::Vector2f(v.x, v.y);
    const cuvect2f av = a * v;
    EXPECT_NEAR(av.x, eav(0), 5e-5f);
    EXPECT_NEAR(av.y, eav(1), 5e-5f);

    const Eigen::Matrix2f et = ea.transpose();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.transpose().dat[k], et.data()[k]) << "transpose " << k;

    const float d = a.det();
    EXPECT_NEAR(d, ea.determinant(), 5e-5f);
    // The zero determinant has its own test, where the result is a fill of infinities and not a
    // quotient.
    if (d == 0.0f) continue;
    const Eigen::Matrix2f ei = ea.inverse();
    const cumat2f inv = a.inverse();
    // 4e-7 is a little over three float epsilons of 2^-23, taken relative to the size of the
    // element.
    for (int k = 0; k < 4; ++k) expect_near_rel(inv.dat[k], ei.data()[k], 4e-7f, "inverse", k);
  }
}

TEST(Cumat2f, InverseDividesAndFillsFloatInfinityOnlyAtZero) {
  volatile float three = 3.0f;
  ASSERT_NE(5.0f * (1.0f / three), 5.0f / 3.0f);
  const cumat2f m(5, 2, 1, 1);
  // det = 5*1 - 2*1 is exact, as are the cofactors 1, -1, -2, 5 in storage order, so each element
  // is rounded once.
  ASSERT_EQ(m.det(), 3);
  expect_storage(m.inverse(), 1.0f / 3.0f, -1.0f / 3.0f, -2.0f / 3.0f, 5.0f / 3.0f);

  // e * e = 2^-150 is a tie between 0 and the smallest positive float, 2^-149, and rounds to 0.
  // Since 149 is odd, no power of two squares to that value, so the case just off the edge uses e
  // and 2*e. Subnormals have to be enabled for it to stay invertible.
  const float e = std::ldexp(1.0f, -75);
  struct Case {
    const char* name;
    cumat2f m;
    bool singular;
  } const cases[] = {
      {"zero", cumat2f(), true},
      {"all ones", cumat2f(1, 1, 1, 1), true},
      {"product underflows to zero", cumat2f(e, 0, 0, e), true},
      {"product is the least subnormal", cumat2f(e, 0, 0, 2 * e), false},
      {"det 2^-23", cumat2f(1, 1, 1, 1 + std::ldexp(1.0f, -23)), false},
  };
  for (auto const& c : cases) {
    const cumat2f inv = c.m.inverse();
    for (int k = 0; k < 4; ++k) {
      if (c.singular) {
        EXPECT_EQ(bits(inv.dat[k]), kInfBits) << c.name << " " << k;
      } else {
        EXPECT_TRUE(std::isfinite(inv.dat[k])) << c.name << " " << k;
      }
    }
  }
  // The first element is 2^-74 / 2^-149 = 2^75 and the last 2^-75 / 2^-149 = 2^74. Forming the
  // reciprocal 2^149 first would overflow a float.
  expect_storage(cumat2f(e, 0, 0, 2 * e).inverse(), std::ldexp(1.0f, 75), 0, 0, std::ldexp(1.0f, 74));
  const float big = std::ldexp(1.0f, 23);
  // The determinant is 2^-23, and (1 + 2^-23) * 2^23 = 2^23 + 1 still fits the 24-bit significand.
  expect_storage(cumat2f(1, 1, 1, 1 + std::ldexp(1.0f, -23)).inverse(), big + 1, -big, -big, big);

  const cumat2f nan_inv = cumat2f(dovidad::fnan, 0, 0, 1).inverse();
  // The determinant is NaN, and any cofactor divided by NaN is NaN, including the zeros off the
  // diagonal.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isnan(nan_inv.dat[k])) << k;

  // In float: the determinant keeps none of the 2^-45 a double would.
  const float p = 1 + std::ldexp(1.0f, -23), r = 1 + std::ldexp(1.0f, -22);
  EXPECT_EQ(cumat2f(p, 1, 1, r).det(), std::ldexp(3.0f, -23));
  // Accumulated from +0: 0*(-1) - 0*0 is +0.
  EXPECT_EQ(bits(cumat2f(0, 0, 0, -1).det()), 0u);
}

TEST(Cumat2f, CompoundOperatorsAndAliasing) {
  cumat2f m(1, 2, 3, 4);
  m += cumat2f(1, 1, 1, 1);
  expect_storage(m, 2, 4, 3, 5);
  // The arguments are rows (2, 3) and (4, 5), stored as 2, 4, 3, 5, which is exactly what m holds
  // at this point.
  m -= cumat2f(2, 3, 4, 5);
  expect_storage(m, 0, 0, 0, 0);

  // In place by itself: sum, difference and square.
  cumat2f a(1, 2, 3, 4);
  a += a;
  expect_storage(a, 2, 6, 4, 8);
  a -= a;
  expect_storage(a, 0, 0, 0, 0);
  cumat2f sq = from_storage(1, 2, 3, 4);  // rows (1, 3), (2, 4); square rows (7, 15), (10, 22)
  // The old elements have to stay readable until the whole product is formed. If dat[0] became 7
  // first, dat[1] would be 2*7 + 4*2 = 22 where 10 is right.
  sq *= sq;
  expect_storage(sq, 7, 10, 15, 22);
  cumat2f b = from_storage(1, 2, 3, 4);
  b *= from_storage(0, 1, 1, 0);  // B on the right swaps the columns
  expect_storage(b, 3, 4, 1, 2);

  // Scalars that are elements of the matrix are read again, in storage order.
  struct Case {
    int k;  // the element used as the scalar
    bool divide;
    float want[4];
  } const cases[] = {
      {0, false, {4, 12, 16, 20}},   // 2*2, then 3, 4, 5 times the new 4
      {2, false, {8, 12, 16, 80}},   // 2, 3, 4 times 4, then 5 times the new 16
      {3, false, {10, 15, 20, 25}},  // the scalar element is updated last
      {0, true, {1, 3, 4, 5}},       // 2/2, then the rest divided by the new 1
      {1, true, {2.0f / 3, 1, 4, 5}},
  };
  for (auto const& c : cases) {
    // Rebuilt for each case because the operator changes the matrix, including the element that
    // serves as scalar. In the last case 2 is divided by the old 3, that 3 then becomes 1, and 4
    // and 5 are divided by 1.
    cumat2f x = from_storage(2, 3, 4, 5);
    if (c.divide) {
      x /= x[c.k];
    } else {
      x *= x[c.k];
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(x.dat[k], c.want[k]) << "scalar element " << c.k << ", " << k;
  }
  cumat2f plain = from_storage(9, 3, 6, 1);
  volatile float ten = 10.0f;
  ASSERT_NE(9.0f * (1.0f / ten), 9.0f / 10.0f);
  const float divisor = ten;
  plain /= divisor;
  expect_storage(plain, 9.0f / 10, 3.0f / 10, 6.0f / 10, 1.0f / 10);
}

// ---------------------------------------------------------------- rotation and raw arrays

TEST(Cumat2f, RotationSenses) {
  const float half_pi = dovidad::pif / 2;
  const cumat2f r = dovidad::cumat2f_rot_from_angle(half_pi);
  // Stored by columns, so the rows are (cos, -sin) and (sin, cos), the counter-clockwise rotation.
  // The entries have to equal the float library functions exactly.
  expect_storage(r, ::cosf(half_pi), ::sinf(half_pi), -::sinf(half_pi), ::cosf(half_pi));
  const cuvect2f ccw = r * cuvect2f(1, 0);
  EXPECT_NEAR(ccw.x, 0, 1e-7f);
  EXPECT_NEAR(ccw.y, 1, 1e-7f);

  float raw[4];
  dovidad::mat2f_rot_from_angle(half_pi, raw);
  // Both functions produce the same four numbers. The opposite turns below come from the readers:
  // cumat2f takes them by columns, mat2f_mult by rows.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(raw[k], r.dat[k]) << k;
  const cuvect2f cw = dovidad::mat2f_mult(raw, cuvect2f(1, 0));
  EXPECT_NEAR(cw.x, 0, 1e-7f);
  EXPECT_NEAR(cw.y, -1, 1e-7f);

  const cuvect2f g = dovidad::cumat2f_rot_from_angle(0.3f) * cuvect2f(2, 0);
  EXPECT_NEAR(g.x, 2 * std::cos(0.3f), 1e-6f);
  EXPECT_NEAR(g.y, 2 * std::sin(0.3f), 1e-6f);
}

TEST(Mat2fRaw, CopyInverseAndNulls) {
  const float src[4] = {1, 2, 3, 4};
  float dst[4] = {};
  dovidad::mat2f_copy(dst, src);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], src[k]);

  dovidad::mat2f_inverse(dst);
  // Read as rows (1, 2) and (3, 4) with determinant -2, the cofactors 4, -2, -3, 1 give these
  // exact quotients.
  EXPECT_TRUE(dst[0] == -2 && dst[1] == 1 && dst[2] == 1.5f && dst[3] == -0.5f);
  float ones[4] = {1, 1, 1, 1};
  dovidad::mat2f_inverse(ones);  // no test of the determinant
  EXPECT_TRUE(ones[0] == dovidad::finf && ones[1] == -dovidad::finf && ones[2] == -dovidad::finf &&
              ones[3] == dovidad::finf);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-5.0f, 5.0f);
  for (int n = 0; n < 100; ++n) {
    float r[4] = {u(rng), u(rng), u(rng), u(rng)};
    // The reference is evaluated first because mat2f_inverse writes over the array that the map
    // looks at.
    const Eigen::Matrix2f ei = Eigen::Map<const RowMajor2f>(r).inverse();
    dovidad::mat2f_inverse(r);
    const RowMajor2f got = Eigen::Map<const RowMajor2f>(r);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) expect_near_rel(got(i, j), ei(i, j), 4e-7f, "raw inverse", 2 * i + j);
  }

  float keep[4] = {9, 9, 9, 9};
  dovidad::mat2f_copy(keep, nullptr);
  dovidad::mat2f_copy(nullptr, src);
  dovidad::mat2f_inverse(nullptr);
  dovidad::mat2f_rot_from_angle(1.0f, nullptr);
  // A null source must not disturb the destination, while a null matrix in the product below
  // counts as zero.
  for (float e : keep) EXPECT_EQ(e, 9);
  const cuvect2f z = dovidad::mat2f_mult(nullptr, cuvect2f(1, 2));
  EXPECT_TRUE(z.x == 0 && z.y == 0);
}

TEST(Mat2fRaw, ProductReadsRowMajorAndToleratesAliasing) {
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  const float ab[4] = {19, 22, 43, 50};
  float out[4];
  dovidad::mat2f_mult(a, b, out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], ab[k]) << k;
  float x[4] = {1, 2, 3, 4};
  // Output and first input are the same array, so a correct result requires the inputs to be read
  // before elements are stored.
  dovidad::mat2f_mult(x, b, x);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(x[k], ab[k]) << "out is a, " << k;
  float y[4] = {5, 6, 7, 8};
  dovidad::mat2f_mult(a, y, y);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(y[k], ab[k]) << "out is b, " << k;
  float untouched[4] = {-1, -1, -1, -1};
  dovidad::mat2f_mult(nullptr, b, untouched);
  dovidad::mat2f_mult(a, nullptr, untouched);
  dovidad::mat2f_mult(a, b, nullptr);
  // With any one of the three arrays null the product is skipped and the output is not cleared.
  for (float e : untouched) EXPECT_EQ(e, -1);

  // data() handed to the raw routine stands for the transpose.
  const cumat2f m(1, 2, 3, 4);
  // data() holds 1, 3, 2, 4, which the raw routine reads as rows (1, 3) and (2, 4). The result is
  // (1 - 3, 2 - 4) = (-2, -2), whereas m times the same vector is (-1, -1).
  const cuvect2f mt = dovidad::mat2f_mult(m.data(), cuvect2f(1, -1));
  const cuvect2f want = m.transpose() * cuvect2f(1, -1);
  EXPECT_TRUE(mt.x == want.x && mt.y == want.y);
  std::mt19937 rng(5);
  for (int n = 0; n < 50; ++n) {
    const cumat2f ma = random_matrix(rng), mb = random_matrix(rng);
    float raw[4];
    dovidad::mat2f_mult(mb.data(), ma.data(), raw);  // B^T A^T = (A B)^T
    const cumat2f p = ma * mb;
    // The two routines add the same products, so the results agree without a tolerance.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(raw[k], p.dat[k]) << k;
  }
}

}  // namespace

namespace everyday_test {
INSTANTIATE_TYPED_TEST_SUITE_P(cuvect2f, EverydayOperators, ::testing::Types<dovidad::cuvect2f>);
}  // namespace everyday_test
