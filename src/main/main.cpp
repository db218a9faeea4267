// Entry point of the dovidad test executable: prints the banner and exits.
#include <cstdio>

int main() {
  std::printf("RODIZUDO2: Cuda Library Tests.\n");
  return 0;
}
