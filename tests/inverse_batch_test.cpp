// Batched inverses against each matrix's own inverse(), bit for bit, on
// both paths (AVX2 lanes and one at a time), over random and special
// matrices; NaN results are compared as NaN, not by payload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "dovidad/inverse_batch.hpp"
#include "support/bit_pattern.hpp"

namespace {

template <class M>
struct traits;
template <>
struct traits<dovidad::cumat4> {
  using scalar = double;
  static constexpr int size = 16, order = 4;
  static void batch(const dovidad::cumat4* in, dovidad::cumat4* out, int n) { dovidad::cumat4_inverse_batch(in, out, n); }
  static constexpr double threshold = 1e-15;  // |det| around which inverse() gives up
};
template <>
struct traits<dovidad::cumat4f> {
  using scalar = float;
  static constexpr int size = 16, order = 4;
  static void batch(const dovidad::cumat4f* in, dovidad::cumat4f* out, int n) { dovidad::cumat4f_inverse_batch(in, out, n); }
  static constexpr double threshold = 1e-7;
};
template <>
struct traits<dovidad::cumat3> {
  using scalar = double;
  static constexpr int size = 9, order = 3;
  static void batch(const dovidad::cumat3* in, dovidad::cumat3* out, int n) { dovidad::cumat3_inverse_batch(in, out, n); }
  static constexpr double threshold = 0;
};
template <>
struct traits<dovidad::cumat3f> {
  using scalar = float;
  static constexpr int size = 9, order = 3;
  static void batch(const dovidad::cumat3f* in, dovidad::cumat3f* out, int n) { dovidad::cumat3f_inverse_batch(in, out, n); }
  static constexpr double threshold = 0;
};

template <class T>
bool same(T a, T b) {
  return test_support::same_bits_or_both_nan(a, b);  // payloads aside
}

// Random matrices of mixed magnitude and sign, then special ones: zeros,
// identity, NaN, infinities, subnormals, repeated rows (rank-deficient),
// signed zeros, and scaled diagonals on both sides of the singular threshold.
template <class M>
std::vector<M> test_matrices(int random_count) {
  using T = typename traits<M>::scalar;
  constexpr int size = traits<M>::size, order = traits<M>::order;
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-8, 8);
  std::vector<M> v;
  for (int i = 0; i < random_count; ++i) {
    M m;
    for (int e = 0; e < size; ++e) m.dat[e] = static_cast<T>(std::ldexp(mant(gen), expo(gen)));
    v.push_back(m);
  }
  const T specials[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                        -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::denorm_min(),
                        std::numeric_limits<T>::min() / 4, T(-0.0), T(0), std::numeric_limits<T>::max()};
  for (T s : specials) {
    for (int e = 0; e < size; e += 3) {
      M m = v[static_cast<std::size_t>(e)];
      m.dat[e] = s;
      v.push_back(m);
    }
    M all;
    for (int e = 0; e < size; ++e) all.dat[e] = s;
    v.push_back(all);
  }
  M zero, identity;
  for (int i = 0; i < order; ++i) identity.dat[i * (order + 1)] = T(1);
  v.push_back(zero);
  v.push_back(identity);
  for (int i = 0; i < 20; ++i) {  // a repeated row: determinant 0 or a rounding residue
    M m = v[static_cast<std::size_t>(i)];
    for (int j = 0; j < order; ++j) m.dat[1 + order * j] = m.dat[0 + order * j];
    v.push_back(m);
  }
  if (traits<M>::threshold > 0) {
    // diag(a, 1, ...) with a stepping through the threshold one ulp at a time,
    // and diag(a, a, a, a) with a^4 near it.
    const T t = static_cast<T>(traits<M>::threshold);
    const T q = static_cast<T>(std::pow(traits<M>::threshold, 0.25));
    for (T base : {t, -t, q, -q}) {
      T a = base;
      for (int s = 0; s < 8; ++s) a = std::nextafter(a, T(0));
      for (int s = 0; s < 16; ++s, a = std::nextafter(a, base > 0 ? T(1) : T(-1))) {
        M m = identity;
        m.dat[0] = a;
        if (base == q || base == -q)
          for (int i = 1; i < order; ++i) m.dat[i * (order + 1)] = std::fabs(a);
        v.push_back(m);
      }
    }
  }
  return v;
}

template <class M>
void expect_batch_matches_inverse(int random_count) {
  const std::vector<M> in = test_matrices<M>(random_count);
  for (bool baseline : {false, true}) {
    dovidad::detail::force_baseline_matrix_vectors(baseline);
    // Every count from 0 past a few lane groups, then everything; in place too.
    for (int n : {0, 1, 3, 7, 8, 9, 17, static_cast<int>(in.size())}) {
      std::vector<M> out(in.size()), inplace(in.begin(), in.end());
      traits<M>::batch(in.data(), out.data(), n);
      traits<M>::batch(inplace.data(), inplace.data(), n);
      for (int i = 0; i < static_cast<int>(in.size()); ++i) {
        const M want = i < n ? in[static_cast<std::size_t>(i)].inverse() : M();
        const M was = i < n ? want : in[static_cast<std::size_t>(i)];
        for (int e = 0; e < traits<M>::size; ++e) {
          ASSERT_TRUE(same(out[i].dat[e], want.dat[e])) << "matrix " << i << " element " << e << " n " << n << " baseline " << baseline;
          ASSERT_TRUE(same(inplace[i].dat[e], was.dat[e])) << "in place, matrix " << i << " element " << e;
        }
      }
    }
  }
  dovidad::detail::force_baseline_matrix_vectors(false);
}

TEST(InverseBatch, Cumat4MatchesInverse) { expect_batch_matches_inverse<dovidad::cumat4>(20000); }
TEST(InverseBatch, Cumat4fMatchesInverse) { expect_batch_matches_inverse<dovidad::cumat4f>(20000); }
TEST(InverseBatch, Cumat3MatchesInverse) { expect_batch_matches_inverse<dovidad::cumat3>(20000); }
TEST(InverseBatch, Cumat3fMatchesInverse) { expect_batch_matches_inverse<dovidad::cumat3f>(20000); }

// cumat4's own inverse() on both of its host forms against the scalar
// reference expansion with the inverse's threshold and divisions written out.
TEST(InverseBatch, Cumat4InverseIsTheReferenceOnBothForms) {
  const std::vector<dovidad::cumat4> in = test_matrices<dovidad::cumat4>(20000);
  for (bool baseline : {false, true}) {
    dovidad::detail::force_baseline_matrix_vectors(baseline);
    for (std::size_t i = 0; i < in.size(); ++i) {
      double adj[16];
      dovidad::detail::mat4_adjugate_scalar(in[i].dat, adj);
      const double d = dovidad::detail::mat4_det_scalar(in[i].dat);
      const bool singular = d * d <= 1e-30 || d != d;
      const dovidad::cumat4 got = in[i].inverse();
      for (int e = 0; e < 16; ++e) {
        ASSERT_TRUE(same(got.dat[e], singular ? 0.0 : adj[e] / d)) << "matrix " << i << " element " << e << " baseline " << baseline;
      }
    }
  }
  dovidad::detail::force_baseline_matrix_vectors(false);
}

// cumat3 / cumat3f det() and inverse() against the rule of Sarrus summed left
// to right from 0 and the adjugate with one true division per element,
// written out here element by element: (i, j) is m[i + 3 * j].
template <class M>
void expect_mat3_is_the_serial_formula() {
  using T = typename traits<M>::scalar;
  for (const M& in : test_matrices<M>(20000)) {
    auto a = [&](int i, int j) { return in.dat[i + 3 * j]; };
    T d = T(0);
    d += a(0, 0) * a(1, 1) * a(2, 2);
    d += a(0, 1) * a(1, 2) * a(2, 0);
    d += a(0, 2) * a(1, 0) * a(2, 1);
    d -= a(1, 1) * a(2, 0) * a(0, 2);
    d -= a(1, 2) * a(2, 1) * a(0, 0);
    d -= a(2, 2) * a(1, 0) * a(0, 1);
    ASSERT_TRUE(same(in.det(), d)) << in.dat[0] << " " << in.dat[4] << " " << in.dat[8];
    const T adj[9] = {
        a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2),    -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)),
        a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1),    -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1)),
        a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0),    -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0)),
        a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1),    -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0)),
        a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)};
    const M inv = in.inverse();
    for (int e = 0; e < 9; ++e) {
      const T want = d == T(0) ? std::numeric_limits<T>::infinity() : adj[e] / d;
      ASSERT_TRUE(same(inv.dat[e], want)) << "element " << e << " det " << d;
    }
  }
}

TEST(InverseBatch, Cumat3DetAndInverseAreTheSerialFormula) { expect_mat3_is_the_serial_formula<dovidad::cumat3>(); }
TEST(InverseBatch, Cumat3fDetAndInverseAreTheSerialFormula) { expect_mat3_is_the_serial_formula<dovidad::cumat3f>(); }

// cumat4f's inverse() on both of its host forms against the scalar
// reference: one correctly rounded reciprocal, +infinity within 1e-7 of zero.
TEST(InverseBatch, Cumat4fInverseIsTheReferenceOnBothForms) {
  const std::vector<dovidad::cumat4f> in = test_matrices<dovidad::cumat4f>(20000);
  for (bool baseline : {false, true}) {
    dovidad::detail::force_baseline_matrix_vectors(baseline);
    for (std::size_t i = 0; i < in.size(); ++i) {
      float adj[16];
      dovidad::detail::mat4_adjugate_scalar(in[i].dat, adj);
      const float d = dovidad::detail::mat4_det_scalar(in[i].dat);
      const bool singular = !(static_cast<double>(d) > 1e-7 || static_cast<double>(d) < -1e-7);
      const float rd = 1.0f / d;
      const dovidad::cumat4f got = in[i].inverse();
      for (int e = 0; e < 16; ++e) {
        ASSERT_TRUE(same(got.dat[e], singular ? std::numeric_limits<float>::infinity() : adj[e] * rd))
            << "matrix " << i << " element " << e << " baseline " << baseline;
      }
    }
  }
  dovidad::detail::force_baseline_matrix_vectors(false);
}

// Batches too large for the caches (cumat3 writes those around them, in whole
// 32-byte blocks from the first 32-byte boundary of the output on). At every
// offset of the output from that boundary, every matrix is its inverse() and
// nothing either side of the output changes.
template <class M>
void expect_large_batch_matches_inverse() {
  using T = typename traits<M>::scalar;
  constexpr int size = traits<M>::size;
  const int count = static_cast<int>((9 << 20) / sizeof(M)) + 5;  // beyond 8 MiB of output, and not whole groups
  std::vector<M> in = test_matrices<M>(count - 400);
  in.resize(static_cast<std::size_t>(count), in.front());
  const T sentinel = static_cast<T>(-12345.0);
  constexpr int offsets = static_cast<int>(32 / sizeof(T));
  for (bool baseline : {false, true}) {
    dovidad::detail::force_baseline_matrix_vectors(baseline);
    for (int offset = 0; offset < offsets; ++offset) {
      // Matrices placed at element `first` of a 32-byte aligned buffer, with
      // sentinels before and after them.
      std::vector<T> storage(static_cast<std::size_t>(size) * (count + 2) + 2 * offsets, sentinel);
      T* aligned = storage.data();
      while (reinterpret_cast<std::uintptr_t>(aligned) % 32 != 0) ++aligned;
      const int first = size + offset;
      M* out = reinterpret_cast<M*>(aligned + first);
      for (int i = 0; i < count; ++i) new (out + i) M();
      traits<M>::batch(in.data(), out, count);
      for (T* p = storage.data(); p < aligned + first; ++p) ASSERT_EQ(*p, sentinel) << "before the output, offset " << offset;
      for (T* p = aligned + first + static_cast<std::size_t>(size) * count; p < storage.data() + storage.size(); ++p)
        ASSERT_EQ(*p, sentinel) << "after the output, offset " << offset;
      for (int i = 0; i < count; ++i) {
        const M want = in[static_cast<std::size_t>(i)].inverse();
        for (int e = 0; e < size; ++e)
          ASSERT_TRUE(same(out[i].dat[e], want.dat[e]))
              << "matrix " << i << " element " << e << " offset " << offset << " baseline " << baseline;
      }
    }
  }
  dovidad::detail::force_baseline_matrix_vectors(false);
}

TEST(InverseBatch, LargeCumat3BatchMatchesInverseAtEveryAlignment) { expect_large_batch_matches_inverse<dovidad::cumat3>(); }
TEST(InverseBatch, LargeCumat3fBatchMatchesInverseAtEveryAlignment) { expect_large_batch_matches_inverse<dovidad::cumat3f>(); }

TEST(InverseBatch, NothingToDoTouchesNothing) {
  dovidad::cumat4 a[4], b[4];
  for (auto& m : a) m.dat[0] = 2.0;
  for (int n : {0, -1, -2147483647 - 1}) {
    dovidad::cumat4_inverse_batch(a, b, n);
    EXPECT_EQ(b[0].dat[0], 0.0);
  }
  dovidad::cumat4_inverse_batch(nullptr, b, 4);
  dovidad::cumat4_inverse_batch(a, nullptr, 4);
  dovidad::cumat4f_inverse_batch(nullptr, nullptr, 4);
  dovidad::cumat3_inverse_batch(nullptr, nullptr, 4);
  dovidad::cumat3f_inverse_batch(nullptr, nullptr, 4);
  EXPECT_EQ(b[0].dat[0], 0.0);
  EXPECT_EQ(a[0].dat[0], 2.0);
}

}  // namespace
