// Shared by the 3-D vector and matrix tests: a traits struct per precision
// family (its types, its free functions under one name, its Eigen twins and
// tolerances), random inputs, and Eigen views of the column-major storage.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "dovidad/cuvect3.hpp"
#include "dovidad/cuvect3f.hpp"
#include "support/bit_pattern.hpp"

namespace vect3_test {

struct double_family {
  using T = double;
  using V = dovidad::cuvect3;
  using M = dovidad::cumat3;
  using EM = Eigen::Matrix3d;
  using EV = Eigen::Vector3d;
  using Bits = std::uint64_t;
  static constexpr Bits inf_bits = 0x7FF0000000000000ull;
  static constexpr T pi = dovidad::pi;
  // Relative tolerance for results that go through a few roundings.
  static constexpr T tol = 1e-13;
  static T dot(V const& a, V const& b) { return dovidad::cuvect3_dot(a, b); }
  static V cross(V const& a, V const& b) { return dovidad::cuvect3_cross(a, b); }
  static T norm(V const& a) { return dovidad::cuvect3_norm(a); }
  static V normalize(V const& a) { return dovidad::cuvect3_normalize(a); }
  static V proj(V const& a, V const& b) { return dovidad::cuvect3_proj(a, b); }
  static M eye() { return dovidad::cumat3_eye(); }
  static M zeros() { return dovidad::cumat3_zeros(); }
};

struct float_family {
  using T = float;
  using V = dovidad::cuvect3f;
  using M = dovidad::cumat3f;
  using EM = Eigen::Matrix3f;
  using EV = Eigen::Vector3f;
  using Bits = std::uint32_t;
  static constexpr Bits inf_bits = 0x7F800000u;
  static constexpr T pi = dovidad::pif;
  static constexpr T tol = 2e-5f;
  static T dot(V const& a, V const& b) { return dovidad::cuvect3f_dot(a, b); }
  static V cross(V const& a, V const& b) { return dovidad::cuvect3f_cross(a, b); }
  static T norm(V const& a) { return dovidad::cuvect3f_norm(a); }
  static V normalize(V const& a) { return dovidad::cuvect3f_normalize(a); }
  static V proj(V const& a, V const& b) { return dovidad::cuvect3f_proj(a, b); }
  static M eye() { return dovidad::cumat3f_eye(); }
  static M zeros() { return dovidad::cumat3f_zeros(); }
};

using test_support::bits;

// Eigen's fixed-size matrices are column-major too, so the storage maps
// directly; the view is an independent reading of element (i, j).
template <class F>
typename F::EM to_eigen(typename F::M const& m) {
  return Eigen::Map<const typename F::EM>(m.dat);
}
template <class F>
typename F::EV to_eigen(typename F::V const& v) {
  return typename F::EV(v.x, v.y, v.z);
}

// Entries in [-1, 1] with 3 added on the diagonal: condition numbers stay
// small, so the inverse and determinant agree with a pivoting oracle to a
// few units of rounding.
template <class F>
typename F::M random_well_conditioned(std::mt19937_64& rng) {
  using T = typename F::T;
  std::uniform_real_distribution<T> u(T(-1), T(1));
  typename F::M m;
  for (int k = 0; k < 9; ++k) m.dat[k] = u(rng);
  for (int d = 0; d < 3; ++d) m.dat[4 * d] += T(3);
  return m;
}

template <class F>
typename F::V random_vector(std::mt19937_64& rng) {
  using T = typename F::T;
  std::uniform_real_distribution<T> u(T(-2), T(2));
  const T x = u(rng), y = u(rng), z = u(rng);
  return typename F::V(x, y, z);
}

// Every element of `actual` within tol * scale of `expected`.
template <class A, class E, class T>
::testing::AssertionResult near_all(A const& actual, E const& expected, T tol) {
  const T scale = std::max(T(1), static_cast<T>(expected.cwiseAbs().maxCoeff()));
  for (int k = 0; k < expected.size(); ++k) {
    if (!(std::abs(actual(k) - expected(k)) <= tol * scale)) {
      return ::testing::AssertionFailure() << "element " << k << ": " << actual(k) << " vs " << expected(k);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vect3_test
