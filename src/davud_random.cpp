// Self-checks of the dpr32 and dpr64 generators.
#include "dovidad/davud_random.hpp"

#include <cstdio>

namespace dovidad {

// Prints ten draws from each dpr32 and dpr64 function that returns a random number, starting from
// a fixed seed so that runs can be compared.
void test_dprg32() {
  std::printf("Tests for dprg:\n");
  std::printf("dpr32_randf test\n");
  int seed = 133;
  for (int i = 0; i < 10; ++i) {
    const float r = dpr32_randf(&seed);
    // The seed is printed after the draw, so the line shows the state that the call left behind.
    std::printf("seed: %lld rand: %1.4f\n", static_cast<long long>(seed), static_cast<double>(r));
  }
  std::printf("\n\ndpr32_randnf test\n");
  // Starts again from the same seed, so this list does not depend on how many draws came before.
  seed = 133;
  for (int i = 0; i < 10; ++i) {
    const float r = dpr32_randnf(&seed);
    std::printf("seed: %lld rand: %1.4f\n", static_cast<long long>(seed), static_cast<double>(r));
  }
}

void test_dprg64() {
  std::printf("Tests for dprg:\n");
  std::printf("dpr64_randd test\n");
  long seed = 133;
  for (int i = 0; i < 10; ++i) {
    const double r = dpr64_randd(&seed);
    std::printf("seed: %lld rand: %1.4f\n", static_cast<long long>(seed), r);
  }
  std::printf("\n\n");
  std::printf("dpr64_randf test\n");
  // Same starting seed as the double draws above, so the two lists can be read side by side.
  seed = 133;
  for (int i = 0; i < 10; ++i) {
    const float r = dpr64_randf(&seed);
    std::printf("seed: %lld rand: %1.4f\n", static_cast<long long>(seed), static_cast<double>(r));
  }
}

}  // namespace dovidad
