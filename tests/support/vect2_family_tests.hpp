// Shared by the 2-D vector and matrix tests: a traits struct per precision
// family (its types and self-check hook), the storage helpers both files use,
// and the contract cuvect2/cumat2 and cuvect2f/cumat2f share as typed tests.
// Each family's test file instantiates them once and adds its own cases.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <climits>
#include <cmath>
#include <random>
#include <type_traits>
#include <utility>

#include "dovidad/cuvect2.hpp"
#include "dovidad/cuvect2f.hpp"
#include "support/bit_pattern.hpp"
#include "support/printed.hpp"

namespace vect2_test {

struct double_family {
  using T = double;
  using V = dovidad::cuvect2;
  using M = dovidad::cumat2;
  using EM = Eigen::Matrix2d;
  static void self_check() { dovidad::test_cuvect2_1(); }
};

struct float_family {
  using T = float;
  using V = dovidad::cuvect2f;
  using M = dovidad::cumat2f;
  using EM = Eigen::Matrix2f;
  static void self_check() { dovidad::test_cuvect2f_1(); }
};

template <class M>
using element_t = typename std::remove_reference<decltype(std::declval<M&>().dat[0])>::type;

// A matrix with the four numbers as its storage (column-major): M00, M10,
// M01, M11.
template <class M>
M from_storage(element_t<M> d0, element_t<M> d1, element_t<M> d2, element_t<M> d3) {
  M m;
  m.dat[0] = d0;
  m.dat[1] = d1;
  m.dat[2] = d2;
  m.dat[3] = d3;
  return m;
}

// Eigen's fixed-size matrices are column-major too, so the storage maps
// directly; the view is an independent reading of element (i, j).
template <class EM, class M>
EM eigen_of(M const& m) {
  return Eigen::Map<const EM>(m.dat);
}

// Entries in [-10, 10], with exact zeros now and then.
template <class M, class Rng>
M random_matrix(Rng& rng) {
  using T = element_t<M>;
  std::uniform_real_distribution<T> u(T(-10), T(10));
  M m;
  for (T& e : m.dat) e = (rng() % 16 == 0) ? T(0) : u(rng);
  return m;
}

template <class M>
void expect_storage(M const& m, element_t<M> d0, element_t<M> d1, element_t<M> d2, element_t<M> d3) {
  EXPECT_EQ(m.dat[0], d0);
  EXPECT_EQ(m.dat[1], d1);
  EXPECT_EQ(m.dat[2], d2);
  EXPECT_EQ(m.dat[3], d3);
}

// |got - want| <= rel * |want|, plus a tiny absolute slack (1e-300 for
// double, 1e-30 for float) so that want == 0 compares too.
inline void expect_near_rel(double got, double want, double rel, const char* what, int k) {
  EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-300) << what << " element " << k;
}
inline void expect_near_rel(float got, float want, float rel, const char* what, int k) {
  EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-30f) << what << " element " << k;
}

template <class F>
class Vect2Family : public ::testing::Test {};
TYPED_TEST_SUITE_P(Vect2Family);

TYPED_TEST_P(Vect2Family, IndexOneIsYAndEveryOtherIndexIsX) {
  using F = TypeParam;
  using V = typename F::V;
  V v(3, 4);
  const V& cv = v;
  EXPECT_EQ(&v[1], &v.y);
  EXPECT_EQ(&cv[1], &v.y);
  EXPECT_EQ(v[1], 4);
  EXPECT_EQ(cv[1], 4);
  for (int k : {0, 2, 7, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(&v[k], &v.x) << k;
    EXPECT_EQ(&cv[k], &v.x) << k;
    EXPECT_EQ(v[k], 3) << k;
    EXPECT_EQ(cv[k], 3) << k;
  }
  v[-5] = 9;  // a stray index writes x, never outside the object
  v[1] = 8;
  EXPECT_EQ(v.x, 9);
  EXPECT_EQ(v.y, 8);
}

TYPED_TEST_P(Vect2Family, ElementAccessIsColumnMajorAndStrayIndicesReachElementZero) {
  using F = TypeParam;
  using M = typename F::M;
  M fresh;
  for (auto e : fresh.dat) EXPECT_EQ(test_support::bits(e), 0u);
  fresh(0, 1) = 5;
  EXPECT_EQ(fresh.dat[2], 5);
  fresh.at(1, 0) = 7;
  EXPECT_EQ(fresh.dat[1], 7);

  // Neighbours on both sides show that nothing outside the middle matrix moves.
  M row[3] = {from_storage<M>(1, 2, 3, 4), from_storage<M>(5, 6, 7, 8), from_storage<M>(9, 10, 11, 12)};
  M& m = row[1];
  const M& cm = m;
  struct Good {
    int i, j, k;
  } const good[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}};
  for (auto const& g : good) {
    EXPECT_EQ(&m(g.i, g.j), &m.dat[g.k]);
    EXPECT_EQ(&m.at(g.i, g.j), &m.dat[g.k]);
    EXPECT_EQ(&cm(g.i, g.j), &m.dat[g.k]);
    EXPECT_EQ(&cm.at(g.i, g.j), &m.dat[g.k]);
    EXPECT_EQ(&m[g.k], &m.dat[g.k]);
    EXPECT_EQ(&cm[g.k], &m.dat[g.k]);
  }
  for (int k : {4, 5, -1, -4, 100, INT_MAX, INT_MIN}) {
    EXPECT_EQ(&m[k], &m.dat[0]) << k;
    EXPECT_EQ(&cm[k], &m.dat[0]) << k;
  }
  struct Pair {
    int i, j;
  } const bad_pairs[] = {{2, 0},  {0, 2},  {1, -1},      {-1, 1}, {-2, 1},
                         {-1, 0}, {3, -1}, {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}};
  for (auto const& p : bad_pairs) {
    EXPECT_EQ(&m(p.i, p.j), &m.dat[0]) << p.i << "," << p.j;
    EXPECT_EQ(&m.at(p.i, p.j), &m.dat[0]) << p.i << "," << p.j;
    EXPECT_EQ(&cm(p.i, p.j), &m.dat[0]) << p.i << "," << p.j;
    EXPECT_EQ(&cm.at(p.i, p.j), &m.dat[0]) << p.i << "," << p.j;
  }
  m[4] = -1;
  m(-1, 1) = -2;
  m.at(2, 0) = -3;
  expect_storage(row[0], 1, 2, 3, 4);
  expect_storage(m, -3, 6, 7, 8);
  expect_storage(row[2], 9, 10, 11, 12);
  m[-1] = -4;
  m.at(0, 2) = -5;
  m(1, -1) = -6;
  expect_storage(row[0], 1, 2, 3, 4);
  expect_storage(m, -6, 6, 7, 8);
  expect_storage(row[2], 9, 10, 11, 12);
}

TYPED_TEST_P(Vect2Family, SelfCheckHookPrintsNothing) {
  EXPECT_EQ(printed(TypeParam::self_check), "");
}

REGISTER_TYPED_TEST_SUITE_P(Vect2Family, IndexOneIsYAndEveryOtherIndexIsX,
                            ElementAccessIsColumnMajorAndStrayIndicesReachElementZero, SelfCheckHookPrintsNothing);

}  // namespace vect2_test
