// Self-check of cucomp128; the type and its functions are header-inline
// (include/dovidad/davud_comp128.hpp).
#include "dovidad/davud_comp128.hpp"

#include <complex>
#include <cstdio>

namespace dovidad {
namespace cmp {

namespace {
// Prints the sizes of the complex types in bits, then the results of the cucomp128 operators, abs
// and arg on two fixed numbers, for reading by eye since nothing is checked in code.
long bits_of(std::size_t bytes) { return static_cast<long>(bytes * 8); }
}  // namespace

void test_cucomp128_1() {
  std::printf("sizeof double=%ld\n", bits_of(sizeof(double)));
  std::printf("sizeof double=%ld\n", bits_of(sizeof(double)));
  std::printf("sizeof complex=%ld\n", bits_of(sizeof(std::complex<double>)));
  std::printf("sizeof cucomp128=%ld\n", bits_of(sizeof(cucomp128)));

  cucomp128 a = dtocomp(1.0, 1.0);
  cucomp128 b = dtocomp(1.0, -1.0);
  std::printf("a=%1.4f + %1.4fi\n", a[0], a[1]);
  std::printf("b=%1.4f + %1.4fi\n", b[0], b[1]);

  // With a = 1 + i and b = 1 - i the exact results are easy to check: sum 2, difference 2i,
  // product 2 and quotient i.
  cucomp128 c = a + b;
  std::printf("c=a+b: c=%1.4f + %1.4fi\n", c[0], c[1]);
  c = a - b;
  std::printf("c=a-b: c=%1.4f + %1.4fi\n", c[0], c[1]);
  c = a * b;
  std::printf("c=a*b: c=%1.4f + %1.4fi\n", c[0], c[1]);
  c = a / b;
  std::printf("c=a/b: c=%1.4f + %1.4fi\n", c[0], c[1]);

  std::printf("abs(a)=%1.4f\n", abs(a));
  // Shown as a multiple of pi: 1 + i lies at 45 degrees, so 0.2500 is expected.
  std::printf("arg(a)=%1.4f pi\n", arg(a) / ::dovidad::pi);
}

}  // namespace cmp
}  // namespace dovidad
