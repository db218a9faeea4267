// Helpers shared by the tests of the array units: building host arrays from
// values, reading them back, and an independent oracle of the random fills.
#pragma once

#include <vector>

#include "dovidad/davud_random.hpp"
#include "dovidad/korcuarray.hpp"

namespace array_test_support {

template <typename T>
dovidad::cuarray<T> make_array(const std::vector<T>& values) {
  dovidad::cuarray<T> a;
  a.resize(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  return a;
}

template <typename T>
std::vector<T> contents(const dovidad::cuarray<T>& a) {
  return a.data == nullptr ? std::vector<T>() : std::vector<T>(a.data, a.data + a.length);
}

// The per-thread seed table of the fills, derived as documented: each entry
// is the generator step applied to the previous entry plus j + 1.
inline std::vector<int> seed_table(int seed, int P) {
  std::vector<int> table(static_cast<std::size_t>(P));
  int s = seed;
  for (int j = 0; j < P; ++j) {
    s = static_cast<int>(static_cast<unsigned>(s) + static_cast<unsigned>(j) + 1u);
    dovidad::dpr32_nextseed(&s);
    table[j] = s;
  }
  return table;
}

// Element k of a fill: the (k / P + 1)-th draw of thread k % P.
template <typename Draw>
float grid_draw(const std::vector<int>& table, long long k, Draw draw) {
  const long long P = static_cast<long long>(table.size());
  int state = table[static_cast<std::size_t>(k % P)];
  float value = 0.0f;
  for (long long m = 0; m <= k / P; ++m) value = draw(&state);
  return value;
}

inline float uniform_draw(int* s) { return dovidad::dpr32_randf(s); }
inline float normal_draw(int* s) { return dovidad::dpr32_randnf(s); }

}  // namespace array_test_support
