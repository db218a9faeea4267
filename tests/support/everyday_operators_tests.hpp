// The everyday operators every vector and complex type has: s * v, -v, ==
// and !=, as a typed suite over the type alone. Components are reached
// through operator[] (0 .. n-1, which every type maps to its members in
// order), so one suite serves all of them. The oracles are the componentwise
// IEEE operations and bit patterns written here, not the operators' code.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/bit_pattern.hpp"

namespace everyday_test {

template <class V>
using part_t = typename std::remove_cv<typename std::remove_reference<decltype(std::declval<V&>()[0])>::type>::type;

template <class V>
constexpr int components() {
  return static_cast<int>(sizeof(V) / sizeof(part_t<V>));
}

template <class V>
V with_components(std::vector<part_t<V>> const& c) {
  V v;
  for (int k = 0; k < components<V>(); ++k) v[k] = c[static_cast<std::size_t>(k) % c.size()];
  return v;
}

// Values whose products and signs are easy to get wrong: signed zeros,
// subnormals, infinities, NaN, values that round.
template <class T>
std::vector<T> awkward_values() {
  using L = std::numeric_limits<T>;
  return {T(0), -T(0), T(1) / T(3), -T(2.5), L::denorm_min(), L::max(), -L::infinity(), L::quiet_NaN(), T(7)};
}

template <class V>
class EverydayOperators : public ::testing::Test {};
TYPED_TEST_SUITE_P(EverydayOperators);

TYPED_TEST_P(EverydayOperators, ScalarOnTheLeftGivesTheBitsOfTheScalarOnTheRight) {
  using V = TypeParam;
  using T = part_t<V>;
  const std::vector<T> values = awkward_values<T>();
  for (std::size_t shift = 0; shift < values.size(); ++shift) {
    std::vector<T> c(values.begin() + shift, values.end());
    c.insert(c.end(), values.begin(), values.begin() + shift);
    const V v = with_components<V>(c);
    for (T const s : values) {
      const V left = s * v;
      const V right = v * s;
      for (int k = 0; k < components<V>(); ++k) {
        const T product = v[k] * s;  // the componentwise IEEE product
        EXPECT_EQ(test_support::bits(left[k]), test_support::bits(product)) << "s=" << s << " k=" << k;
        EXPECT_EQ(test_support::bits(left[k]), test_support::bits(right[k])) << "s=" << s << " k=" << k;
      }
    }
  }
  // An integer on the left converts to the part type, as on the right.
  const V v = with_components<V>({T(1.5), T(-3)});
  const V twice = 2 * v;
  for (int k = 0; k < components<V>(); ++k) EXPECT_EQ(twice[k], v[k] + v[k]) << k;
}

TYPED_TEST_P(EverydayOperators, UnaryMinusFlipsOnlyEverySignBit) {
  using V = TypeParam;
  using T = part_t<V>;
  const std::vector<T> values = awkward_values<T>();
  for (std::size_t first = 0; first < values.size(); ++first) {
    std::vector<T> c(values.begin() + first, values.end());
    c.insert(c.end(), values.begin(), values.begin() + first);
    const V v = with_components<V>(c);
    const V n = -v;
    for (int k = 0; k < components<V>(); ++k)
      EXPECT_EQ(test_support::bits(n[k]), test_support::bits(v[k]) ^ test_support::sign_bit(T())) << k;
  }
}

TYPED_TEST_P(EverydayOperators, EqualityIsIeeeEqualityOfEveryComponent) {
  using V = TypeParam;
  using T = part_t<V>;
  const int n = components<V>();
  const V a = with_components<V>({T(1), T(-2), T(0.5), T(8)});
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a != a);

  // Zeros of either sign compare equal.
  const V pz = with_components<V>({T(0)});
  const V nz = with_components<V>({-T(0)});
  EXPECT_TRUE(pz == nz);
  EXPECT_FALSE(pz != nz);

  for (int k = 0; k < n; ++k) {
    // One component off by one unit in the last place.
    V b = a;
    b[k] = std::nextafter(a[k], std::numeric_limits<T>::infinity());
    EXPECT_FALSE(a == b) << k;
    EXPECT_TRUE(a != b) << k;
    // One NaN component: unequal even to itself.
    V c = a;
    c[k] = std::numeric_limits<T>::quiet_NaN();
    EXPECT_FALSE(c == c) << k;
    EXPECT_TRUE(c != c) << k;
    EXPECT_FALSE(a == c) << k;
  }
}

REGISTER_TYPED_TEST_SUITE_P(EverydayOperators, ScalarOnTheLeftGivesTheBitsOfTheScalarOnTheRight,
                            UnaryMinusFlipsOnlyEverySignBit, EqualityIsIeeeEqualityOfEveryComponent);

}  // namespace everyday_test
