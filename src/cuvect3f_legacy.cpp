// Self-checks of the 3-D vector and matrix families: one body, run once with
// double arrays and cuvect3 and once with float arrays and cuvect3f.
#include "dovidad/cuvect3f_legacy.hpp"

#include <cstdio>
#include <cstdlib>

namespace dovidad {
namespace {

// The public vector functions of each family, under one name for the body.
double dot(cuvect3 const& a, cuvect3 const& b) { return cuvect3_dot(a, b); }
float dot(cuvect3f const& a, cuvect3f const& b) { return cuvect3f_dot(a, b); }
cuvect3 cross(cuvect3 const& a, cuvect3 const& b) { return cuvect3_cross(a, b); }
cuvect3f cross(cuvect3f const& a, cuvect3f const& b) { return cuvect3f_cross(a, b); }
double norm(cuvect3 const& a) { return cuvect3_norm(a); }
float norm(cuvect3f const& a) { return cuvect3f_norm(a); }
cuvect3 normalize(cuvect3 const& a) { return cuvect3_normalize(a); }
cuvect3f normalize(cuvect3f const& a) { return cuvect3f_normalize(a); }

// One rand() draw in [0, 1]: the double family divides by 2^31 - 1, the float
// family scales the float conversion by 2^-31.
void draw(double& out) { out = static_cast<double>(std::rand()) / 2147483647.0; }
void draw(float& out) { out = static_cast<float>(std::rand()) * 0x1p-31f; }

template <class T>
void print_matrix(const char* format, T const* m) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) std::printf(format, i, j, static_cast<double>(m[i + 3 * j]));
  }
}

template <class V>
void print_abc(V const& a, V const& b, V const& c) {
  for (int i = 0; i < 3; ++i) {
    std::printf("a[%d] = %1.3f, b[%d] = %1.3f, c[%d] = %1.3f\n", i, static_cast<double>(a[i]), i,
                static_cast<double>(b[i]), i, static_cast<double>(c[i]));
  }
}

template <class V>
void print_dots_and_norms(V const& a, V const& b, V const& c) {
  std::printf("c dot a = %1.3f, c dot b = %1.3f\n", static_cast<double>(dot(c, a)), static_cast<double>(dot(c, b)));
  std::printf("norm(a)=%1.3f, norm(b)=%1.3f, norm(c)=%1.3f\n", static_cast<double>(norm(a)),
              static_cast<double>(norm(b)), static_cast<double>(norm(c)));
}

template <class T, class V>
void run_logic1() {
  std::printf("3 dim vector and matrix functional tests on host side\n");

  // A random matrix, its inverse and their product (the identity up to rounding).
  T ma[9], mb[9], mc[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      draw(ma[i + 3 * j]);
      mb[i + 3 * j] = ma[i + 3 * j];
    }
  }
  mat3f_inverse(mb);
  mat3f_mult(ma, mb, mc);
  print_matrix("ma[%d,%d] = %1.3f\n", ma);
  print_matrix("mb[%d,%d] = %1.3f\n", mb);
  print_matrix("mc[%d,%d] = %1.3f\n", mc);

  // The matrix and then its inverse applied to a vector give it back.
  V a(T(1), T(1), T(1));
  V b = mat3f_mult(ma, a);
  b = mat3f_mult(mb, b);
  for (int i = 0; i < 3; ++i) {
    std::printf("a[%d] = %1.3f, b[%d] = %1.3f\n", i, static_cast<double>(a[i]), i, static_cast<double>(b[i]));
  }

  a = V(T(1), T(0), T(1));
  b = V(T(0), T(1), T(-1));
  V c = a + b;
  print_abc(a, b, c);
  c = c / T(2);
  print_abc(a, b, c);
  c = cross(a, b);
  print_abc(a, b, c);
  print_dots_and_norms(a, b, c);

  a = normalize(a);
  b = normalize(b);
  c = normalize(c);
  print_abc(a, b, c);
  print_dots_and_norms(a, b, c);
}

}  // namespace

void test_cudavect_logic1() { run_logic1<double, cuvect3>(); }
void test_cudavectf_logic1() { run_logic1<float, cuvect3f>(); }

}  // namespace dovidad
