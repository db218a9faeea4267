// Uses dovidad only through the shared library. Exit status: 0 with the right
// sum, 2 when the runtime reported an error (a machine without a GPU driver,
// on the cuda backend), 1 for a wrong sum.
#include <cstdio>

#include "squares.hpp"

int main() {
  float v[5] = {1, 2, 3, 4, 5};
  const float sum = squares_sum(v, 5);
  if (sum < 0.0f) {
    std::printf("squares_sum: the runtime reported an error\n");
    return 2;
  }
  std::printf("sum of squares: %g (%g %g %g %g %g)\n", sum, v[0], v[1], v[2], v[3], v[4]);
  return sum == 55.0f ? 0 : 1;
}
