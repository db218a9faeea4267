#include <cmath>
#include <cstdio>

#include <angles.hpp>

int main() {
  // Three quarter turns, within a few units in the last place.
  const double a = azimuth(0.0, -1.0);
  std::printf("azimuth(0, -1) = %.17g\n", a);
  return std::fabs(a - 1.5 * std::acos(-1.0)) < 1e-15 && runtime_errors() == 0 ? 0 : 1;
}
