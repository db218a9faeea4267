// The raw 3x3 routines (mat3f_*) in both precisions, and the printed output
// of the two 3-D self-checks.
#include "dovidad/cuvect3f_legacy.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/printed.hpp"
#include "support/vect3_test_support.hpp"

namespace vect3_test {
namespace {

// An empty fixture whose parameter bundles the types and tolerances of one precision: scalar T,
// vector V, matrix M and Eigen matrix EM. The raw routines share one set of names for both
// precisions, and the element type of the arguments decides which one runs.
template <class F>
class Raw3 : public ::testing::Test {};
using Families = ::testing::Types<double_family, float_family>;
// The order sets the suffix in the test names: /0 is double and /1 is float.
TYPED_TEST_SUITE(Raw3, Families);

// Nine consecutive values, small enough to be exact in both precisions, so a misplaced element is
// easy to spot.
template <class T>
std::vector<T> iota9(T first) {
  std::vector<T> v(9);
  for (int k = 0; k < 9; ++k) v[k] = first + T(k);
  return v;
}

TYPED_TEST(Raw3, TransposeExchangesOffDiagonalPairs) {
  using T = typename TypeParam::T;
  std::vector<T> m = iota9(T(0));
  dovidad::mat3f_transpose(m.data());
  // The extra parentheses are needed because the preprocessor would split the macro argument at
  // the commas inside the braces. Element 3*i + j changes places with 3*j + i, so 1, 2 and 5 swap
  // with 3, 6 and 7.
  EXPECT_EQ(m, (std::vector<T>{0, 3, 6, 1, 4, 7, 2, 5, 8}));
  dovidad::mat3f_transpose(m.data());
  EXPECT_EQ(m, iota9(T(0)));
}

TYPED_TEST(Raw3, CopyIgnoresNullArrays) {
  using T = typename TypeParam::T;
  const std::vector<T> src = iota9(T(1));
  // The -1 fill differs from every source value, so the test can see both that a null source
  // writes nothing and that the later copy writes all nine.
  std::vector<T> dst(9, T(-1));
  dovidad::mat3f_copy(dst.data(), nullptr);
  EXPECT_EQ(dst, std::vector<T>(9, T(-1)));
  dovidad::mat3f_copy(static_cast<T*>(nullptr), src.data());
  EXPECT_EQ(src, iota9(T(1)));
  dovidad::mat3f_copy(dst.data(), src.data());
  EXPECT_EQ(dst, src);
}

TYPED_TEST(Raw3, DeterminantMatchesEigen) {
  using F = TypeParam;
  using T = typename F::T;
  EXPECT_EQ(dovidad::mat3f_det(F::eye().data()), T(1));
  EXPECT_EQ(dovidad::mat3f_det(iota9(T(1)).data()), T(0));
  // Same six products as cumat3::det, subtracted in another order: here the
  // matrix type keeps the exact -1/2 and the raw routine, subtracting the
  // 1/2 against 2^p first, rounds it away.
  const T big = std::ldexp(T(1), std::numeric_limits<T>::digits);
  // The nonzero products are 2^p, -2^p and -1/2. Cancelling the large pair first leaves -1/2.
  // Taking 2^p - 1/2 first is a tie that rounds back to 2^p, and the result is 0. Reordering the
  // terms in either routine would therefore break one of the two checks.
  const typename F::M halves(T(1), T(0), big, T(0), T(1), T(0.5), T(1), T(1), big);
  EXPECT_EQ(halves.det(), T(-0.5));
  EXPECT_EQ(dovidad::mat3f_det(halves.data()), T(0));
  std::mt19937_64 rng(41);
  for (int n = 0; n < 200; ++n) {
    const typename F::M m = random_well_conditioned<F>(rng);
    const T expected = to_eigen<F>(m).determinant();
    // The bound scales with the expected determinant, so it is relative. Well-conditioned draws
    // keep cancellation from using it up.
    EXPECT_NEAR(dovidad::mat3f_det(m.data()), expected, T(8) * F::tol * std::abs(expected));
  }
}

TYPED_TEST(Raw3, InverseInPlace) {
  using F = TypeParam;
  using T = typename F::T;
  typename F::M id = F::eye();
  dovidad::mat3f_inverse(id.data());
  // == treats -0 and +0 as equal, so the sign of the zero cofactors does not matter here.
  EXPECT_EQ(to_eigen<F>(id), F::EM::Identity());
  // The determinant is 64 and the diagonal cofactors are 32, 16 and 8. Powers of two divide
  // exactly, which permits an exact comparison.
  std::vector<T> diag{2, 0, 0, 0, 4, 0, 0, 0, 8};
  dovidad::mat3f_inverse(diag.data());
  EXPECT_EQ(diag, (std::vector<T>{0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}));
  std::mt19937_64 rng(43);
  for (int n = 0; n < 200; ++n) {
    const typename F::M m = random_well_conditioned<F>(rng);
    // A working copy, since the routine overwrites its argument and m is still needed for Eigen's
    // reference.
    typename F::M inv = m;
    dovidad::mat3f_inverse(inv.data());
    EXPECT_TRUE(near_all(to_eigen<F>(inv), to_eigen<F>(m).inverse().eval(), T(8) * F::tol));
  }
}

// No singularity test: each element is its cofactor over zero.
TYPED_TEST(Raw3, InverseOfASingularArrayHasNoFiniteElement) {
  using F = TypeParam;
  using T = typename F::T;
  std::vector<T> counting = iota9(T(1));
  dovidad::mat3f_inverse(counting.data());
  // The adjugate of 1..9 is -3, 6, -3 / 6, -12, 6 / -3, 6, -3: signed
  // infinities over a +0 determinant, not the all-+inf fill of cumat3.
  const T inf = std::numeric_limits<T>::infinity();
  // The negative cofactors sit at the even positions, including the -12 in the middle. The
  // adjugate is symmetric, so the check holds for either storage order.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(counting[k], k % 2 == 0 ? -inf : inf) << k;
  std::vector<T> zero(9, T(0));
  dovidad::mat3f_inverse(zero.data());
  // Here the cofactors are zero too, and 0/0 is NaN.
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(zero[k])) << k;
}

TYPED_TEST(Raw3, ProductMayWriteOverEitherInput) {
  using F = TypeParam;
  using T = typename F::T;
  std::mt19937_64 rng(47);
  for (int n = 0; n < 20; ++n) {
    const typename F::M a = random_well_conditioned<F>(rng), b = random_well_conditioned<F>(rng);
    // The result with a separate output serves as reference for the aliased calls below.
    T separate[9];
    dovidad::mat3f_mult(a.data(), b.data(), separate);
    EXPECT_TRUE(near_all(Eigen::Map<const typename F::EM>(separate), (to_eigen<F>(a) * to_eigen<F>(b)).eval(), F::tol));
    typename F::M over_a = a, over_b = b;
    dovidad::mat3f_mult(over_a.data(), b.data(), over_a.data());
    dovidad::mat3f_mult(a.data(), over_b.data(), over_b.data());
    // Compared byte for byte: aliasing must change neither the rounding nor the sign of a zero.
    // sizeof gives all nine elements because separate is an array, not a pointer.
    EXPECT_EQ(std::memcmp(over_a.dat, separate, sizeof separate), 0);
    EXPECT_EQ(std::memcmp(over_b.dat, separate, sizeof separate), 0);
    T square[9];
    dovidad::mat3f_mult(a.data(), a.data(), square);
    typename F::M same = a;
    // All three arguments are one array. square was computed from the untouched a beforehand.
    dovidad::mat3f_mult(same.data(), same.data(), same.data());
    EXPECT_EQ(std::memcmp(same.dat, square, sizeof square), 0);
    // The same products as cumat3 * cumat3.
    EXPECT_EQ(Eigen::Map<const typename F::EM>(separate), to_eigen<F>(a * b));
  }
}

TYPED_TEST(Raw3, MatrixTimesVectorAgreesWithTheMatrixType) {
  using F = TypeParam;
  std::mt19937_64 rng(53);
  for (int n = 0; n < 50; ++n) {
    const typename F::M m = random_well_conditioned<F>(rng);
    const typename F::V v = random_vector<F>(rng);
    // m.data() goes in without a transpose and gives m * v, so the raw 3x3 routines read arrays in
    // the storage order of the matrix type. The 2x2 ones read by rows instead and would give the
    // transpose.
    const typename F::V raw = dovidad::mat3f_mult(m.data(), v);
    const typename F::V typed = m * v;
    // Exact equality demands the same products summed with the same rounding as in the matrix
    // type. The Eigen check below has a tolerance because its order of operations may differ.
    EXPECT_TRUE(raw.x == typed.x && raw.y == typed.y && raw.z == typed.z);
    EXPECT_TRUE(near_all(to_eigen<F>(raw), (to_eigen<F>(m) * to_eigen<F>(v)).eval(), F::tol));
  }
}

TYPED_TEST(Raw3, HodgeDualRoundTrip) {
  using F = TypeParam;
  using T = typename F::T;
  std::mt19937_64 rng(59);
  for (int n = 0; n < 20; ++n) {
    const typename F::V v = random_vector<F>(rng);
    T m[9];
    dovidad::mat3f_hodgedual(v, m);
    EXPECT_EQ(std::memcmp(m, hodge_dual(v).dat, sizeof m), 0);
    // Filled with nines so that a component the call fails to write would show up.
    typename F::V w(T(9), T(9), T(9));
    dovidad::mat3f_hodgedual(m, w);
    EXPECT_TRUE(w.x == v.x && w.y == v.y && w.z == v.z);
    // The antisymmetric part of any array, as hodge_dual of a matrix.
    const typename F::M any = random_well_conditioned<F>(rng);
    // A general matrix also has a symmetric part, which must not leak into the vector. The
    // overload that returns a vector serves as reference.
    dovidad::mat3f_hodgedual(any.data(), w);
    const typename F::V typed = hodge_dual(any);
    EXPECT_TRUE(w.x == typed.x && w.y == typed.y && w.z == typed.z);
  }
}

TYPED_TEST(Raw3, RotationMatchesTheMatrixType) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  // The axis has length 3 on purpose: a quarter turn must come out the same as for a unit axis, so
  // the routine has to normalize it.
  const V axis(T(0), T(0), T(3));
  T r[9];
  dovidad::mat3f_rot_from_axisangle(axis, F::pi / T(2), r);
  EXPECT_TRUE(axis.x == 0 && axis.y == 0 && axis.z == 3);
  const V turned = dovidad::mat3f_mult(r, V(T(1), T(0), T(0)));
  EXPECT_NEAR(turned.x, T(0), F::tol);
  // The x axis goes to -y, a clockwise turn seen from the tip of the axis.
  EXPECT_NEAR(turned.y, T(-1), F::tol);
  EXPECT_NEAR(turned.z, T(0), F::tol);
  // A zero axis has no direction, so the angle is ignored and the result is exactly the identity.
  dovidad::mat3f_rot_from_axisangle(V(), T(2), r);
  EXPECT_EQ(Eigen::Map<const typename F::EM>(r), F::EM::Identity());
  std::mt19937_64 rng(61);
  // The range reaches past a full turn of about 6.28 in both directions.
  std::uniform_real_distribution<T> angle(T(-7), T(7));
  for (int n = 0; n < 100; ++n) {
    const V a = random_vector<F>(rng);
    const T t = angle(rng);
    dovidad::mat3f_rot_from_axisangle(a, t, r);
    EXPECT_TRUE(near_all(Eigen::Map<const typename F::EM>(r), to_eigen<F>(rotmat_from_axisangle(a, t)), F::tol));
  }
}

// Null arrays: outputs are left alone, inputs read as the zero matrix.
TYPED_TEST(Raw3, NullArraysAreNeverDereferenced) {
  using F = TypeParam;
  using T = typename F::T;
  using V = typename F::V;
  // A typed pointer is needed because a bare nullptr would not say which precision to call.
  T* const null = nullptr;
  dovidad::mat3f_transpose(null);
  dovidad::mat3f_inverse(null);
  EXPECT_EQ(dovidad::mat3f_det(null), T(0));
  const V p = dovidad::mat3f_mult(null, V(T(1), T(2), T(3)));
  EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0);
  std::vector<T> out(9, T(7));
  const std::vector<T> a = iota9(T(1));
  dovidad::mat3f_mult(a.data(), a.data(), null);
  // The null input counts as a zero matrix, so the sevens are overwritten with zeros. A null
  // output, as in the call above, is skipped.
  dovidad::mat3f_mult(null, a.data(), out.data());
  EXPECT_EQ(out, std::vector<T>(9, T(0)));
  dovidad::mat3f_hodgedual(V(T(1), T(2), T(3)), null);
  // Starts out nonzero so that the zeros expected below must have been written by the call.
  V w(T(1), T(2), T(3));
  dovidad::mat3f_hodgedual(static_cast<T const*>(nullptr), w);
  EXPECT_TRUE(w.x == 0 && w.y == 0 && w.z == 0);
  dovidad::mat3f_rot_from_axisangle(V(T(1), T(0), T(0)), T(1), null);
}

// ---- self-checks ----

std::vector<std::string> lines_of(std::string const& text) {
  // getline drops the newline, and a newline at the very end adds no empty line. The caller checks
  // that last newline separately, because the line count would be the same without it.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Formats a value with three decimals, the form the self-check prints, so the draws can be
// compared as text.
std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The fixed-vector half of the output (steps after the random matrix),
// written out by hand.
const char* const kFixedVectorLines =
    "a[0] = 1.000, b[0] = 0.000, c[0] = 1.000\n"
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000\n"
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000\n"
    "a[0] = 1.000, b[0] = 0.000, c[0] = 0.500\n"
    "a[1] = 0.000, b[1] = 1.000, c[1] = 0.500\n"
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000\n"
    "a[0] = 1.000, b[0] = 0.000, c[0] = -1.000\n"
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000\n"
    "a[2] = 1.000, b[2] = -1.000, c[2] = 1.000\n"
    "c dot a = 0.000, c dot b = 0.000\n"
    "norm(a)=1.414, norm(b)=1.414, norm(c)=1.732\n"
    "a[0] = 0.707, b[0] = 0.000, c[0] = -0.577\n"
    "a[1] = 0.000, b[1] = 0.707, c[1] = 0.577\n"
    "a[2] = 0.707, b[2] = -0.707, c[2] = 0.577\n"
    "c dot a = 0.000, c dot b = 0.000\n"
    "norm(a)=1.000, norm(b)=1.000, norm(c)=1.000\n";

// Runs one self-check after srand(seed) and checks its 47 lines against ma
// (the nine draws, row by row), Eigen's inverse of ma and their product.
template <class F>
void check_selfcheck_output(void (*selfcheck)(), typename F::EM const& ma, unsigned seed, int next_rand) {
  using T = typename F::T;
  // The product of the norms of ma and its inverse bounds the growth of rounding errors. A nearly
  // singular draw could push the printed inverse outside the tolerance used below.
  ASSERT_LT(ma.norm() * ma.inverse().norm(), T(100)) << "pick a seed with a well-conditioned draw";
  // Has to repeat the seed of draws_after directly before the run, so that the self-check receives
  // the same nine numbers that ma was built from.
  std::srand(seed);
  const std::string out = printed(selfcheck);
  // Has to be the first draw after the run. It equals the tenth number of the sequence if exactly
  // nine were consumed; one more or one fewer would shift it.
  EXPECT_EQ(std::rand(), next_rand) << "the self-check draws exactly nine numbers";

  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  const std::vector<std::string> lines = lines_of(out);
  // One title, 27 matrix elements, 3 lines for a and b, and 16 fixed lines make 47. The indices
  // below depend on this layout.
  ASSERT_EQ(lines.size(), 47u) << out;
  EXPECT_EQ(lines[0], "3 dim vector and matrix functional tests on host side");

  const typename F::EM expected[3] = {ma, ma.inverse(), F::EM::Identity()};
  const char* const names[3] = {"ma", "mb", "mc"};
  // Exactly three decimals are required. The optional minus also accepts -0.000, which rounding
  // can produce in the product.
  const std::regex element(R"(^(m[abc])\[(\d),(\d)\] = (-?\d+\.\d{3})$)");
  for (int m = 0; m < 3; ++m) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const std::string& line = lines[1 + 9 * m + 3 * i + j];
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, element)) << line;
        EXPECT_EQ(match[1].str(), names[m]);
        EXPECT_EQ(match[2].str(), std::to_string(i));
        EXPECT_EQ(match[3].str(), std::to_string(j));
        const double want = static_cast<double>(expected[m](i, j));
        if (m == 0) {
          EXPECT_EQ(match[4].str(), fixed3(want)) << line;  // the draws are exact
        } else {
          // Printing three decimals can be off by 5e-4, and the small rest is for computation. The
          // relative term covers large elements of the inverse.
          EXPECT_NEAR(std::stod(match[4].str()), want, 6e-4 + 1e-4 * std::abs(want)) << line;
        }
      }
    }
  }
  // a must print as exactly 1.000, while b is captured and may also come out as 0.999 or 1.001.
  const std::regex ab(R"(^a\[(\d)\] = 1\.000, b\[(\d)\] = (-?\d+\.\d{3})$)");
  for (int i = 0; i < 3; ++i) {
    std::smatch match;
    const std::string& line = lines[28 + i];
    ASSERT_TRUE(std::regex_match(line, match, ab)) << line;
    EXPECT_EQ(match[1].str(), std::to_string(i));
    EXPECT_EQ(match[2].str(), std::to_string(i));
    EXPECT_NEAR(std::stod(match[3].str()), 1.0, 1.1e-3) << line;
  }
  std::string tail;
  // getline removed the newlines, so they are put back to compare the rest with the constant as
  // one text.
  for (std::size_t k = 31; k < lines.size(); ++k) tail += lines[k] + "\n";
  EXPECT_EQ(tail, kFixedVectorLines);
}

// The nine draws after srand(seed), stored at (i, j) in row order, and the
// draw that follows them.
template <class F, class Scale>
typename F::EM draws_after(unsigned seed, Scale scale, int* next) {
  // Reseeding makes the sequence independent of earlier calls to rand.
  std::srand(seed);
  typename F::EM m;
  for (int i = 0; i < 3; ++i) {
    // One draw per element with j running fastest. Changing the loop order would put the same
    // numbers in other places and no longer match the printed ma.
    for (int j = 0; j < 3; ++j) m(i, j) = scale(std::rand());
  }
  *next = std::rand();
  return m;
}

// The draws depend on the rand of the C library as well as on the seed, so another platform may
// produce a matrix that the conditioning check rejects.
constexpr unsigned kSeed = 20240607u;

TEST(Cuvect3Selfcheck, DoublePrintsFortySevenLines) {
  int next = 0;
  const Eigen::Matrix3d ma = draws_after<double_family>(
      kSeed, [](int r) { return static_cast<double>(r) / 2147483647.0; }, &next);
  // draws_after has already advanced the generator, but the check seeds it again, so passing the
  // same kSeed is what ties ma to the output.
  check_selfcheck_output<double_family>(dovidad::test_cudavect_logic1, ma, kSeed, next);
}

TEST(Cuvect3Selfcheck, FloatPrintsFortySevenLines) {
  int next = 0;
  // The float draw divides by 2147483647 converted to float, that is 2^31.
  const Eigen::Matrix3f ma = draws_after<float_family>(
      kSeed, [](int r) { return static_cast<float>(r) / static_cast<float>(2147483647); }, &next);
  // ma has to come from float arithmetic like the self-check's own draws, because its elements are
  // compared as printed text without a tolerance.
  check_selfcheck_output<float_family>(dovidad::test_cudavectf_logic1, ma, kSeed, next);
}

}  // namespace
}  // namespace vect3_test
