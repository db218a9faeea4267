// Self-check of cucomp64; the type and its functions are header-inline
// (include/dovidad/davud_comp64.hpp).
#include "dovidad/davud_comp64.hpp"

#include <complex>
#include <cstdio>

namespace dovidad {
namespace cmp {

namespace {
// Prints type sizes in bits and then the results of the cucomp64 operators, abs and arg on two
// fixed numbers, for reading by eye since nothing is checked in code.
long bits_of(std::size_t bytes) { return static_cast<long>(bytes * 8); }
}  // namespace

// Float parts and results are widened to double for printing.
void test_cucomp64_1() {
  std::printf("sizeof float=%ld\n", bits_of(sizeof(float)));
  std::printf("sizeof double=%ld\n", bits_of(sizeof(double)));
  // Two floats make 64 bits, the size to compare with the cucomp64 line that follows.
  std::printf("sizeof complex=%ld\n", bits_of(sizeof(std::complex<float>)));
  std::printf("sizeof cucomp64=%ld\n", bits_of(sizeof(cucomp64)));

  cucomp64 a = dtocomp64(1.0f, 1.0f);
  cucomp64 b = dtocomp64(1.0f, -1.0f);
  std::printf("a=%1.4f + %1.4fi\n", static_cast<double>(a[0]), static_cast<double>(a[1]));
  std::printf("b=%1.4f + %1.4fi\n", static_cast<double>(b[0]), static_cast<double>(b[1]));

  // For 1 + i and 1 - i the exact results are 2, 2i, 2 and i, in the order printed.
  cucomp64 c = a + b;
  std::printf("c=a+b: c=%1.4f + %1.4fi\n", static_cast<double>(c[0]), static_cast<double>(c[1]));
  c = a - b;
  std::printf("c=a-b: c=%1.4f + %1.4fi\n", static_cast<double>(c[0]), static_cast<double>(c[1]));
  c = a * b;
  std::printf("c=a*b: c=%1.4f + %1.4fi\n", static_cast<double>(c[0]), static_cast<double>(c[1]));
  c = a / b;
  std::printf("c=a/b: c=%1.4f + %1.4fi\n", static_cast<double>(c[0]), static_cast<double>(c[1]));

  std::printf("abs(a)=%1.4f\n", static_cast<double>(abs(a)));
  // The angle is widened before the division, so 1 + i should print as 0.2500 in units of pi.
  std::printf("arg(a)=%1.4f pi\n", static_cast<double>(arg(a)) / ::dovidad::pi);
}

}  // namespace cmp
}  // namespace dovidad
