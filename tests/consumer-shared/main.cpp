// Uses dovidad only through the shared library.
#include <cstdio>

#include "squares.hpp"

int main() {
  float v[5] = {1, 2, 3, 4, 5};
  const float sum = squares_sum(v, 5);
  std::printf("sum of squares: %g (%g %g %g %g %g)\n", sum, v[0], v[1], v[2], v[3], v[4]);
  return sum == 55.0f ? 0 : 1;
}
