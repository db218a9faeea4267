// IEEE bit patterns of floats and doubles, for tests that compare results bit
// for bit or build special values (signed zeros, NaN payloads) exactly.
#pragma once

#include <cstdint>
#include <cstring>

namespace test_support {

inline std::uint32_t bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
inline float float_from_bits(std::uint32_t u) {
  float x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}
inline double double_from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// The same bits, or both NaN (whatever their payloads): the comparison of
// results whose NaN payloads the code does not promise.
template <class T>
inline bool same_bits_or_both_nan(T a, T b) {
  return bits(a) == bits(b) || (a != a && b != b);
}

// The sign bit of each width.
constexpr std::uint32_t sign_bit(float) { return 0x80000000u; }
constexpr std::uint64_t sign_bit(double) { return 0x8000000000000000ull; }

}  // namespace test_support
