// Test oracle for the 4x4 determinant and adjugate: the expansions written
// out as text, one signed product of named elements after another, and an
// evaluator that forms every product and the sum strictly left to right. It
// fixes the rounding of every operation independently of the library code.
#pragma once

#include <cstdlib>
#include <string>

namespace mat4_listing {

// mij is row i, column j.
inline const char* const det =
    "+m03 m12 m21 m30 - m02 m13 m21 m30 - m03 m11 m22 m30 + m01 m13 m22 m30 + m02 m11 m23 m30 - m01 m12 m23 m30"
    " - m03 m12 m20 m31 + m02 m13 m20 m31 + m03 m10 m22 m31 - m00 m13 m22 m31 - m02 m10 m23 m31 + m00 m12 m23 m31"
    " + m03 m11 m20 m32 - m01 m13 m20 m32 - m03 m10 m21 m32 + m00 m13 m21 m32 + m01 m10 m23 m32 - m00 m11 m23 m32"
    " - m02 m11 m20 m33 + m01 m12 m20 m33 + m02 m10 m21 m33 - m00 m12 m21 m33 - m01 m10 m22 m33 + m00 m11 m22 m33";

// adjugate[i][j]: element (i, j) of the adjugate, the cofactor of (j, i).
inline const char* const adjugate[4][4] = {
    {"m12 m23 m31 - m13 m22 m31 + m13 m21 m32 - m11 m23 m32 - m12 m21 m33 + m11 m22 m33",
     "m03 m22 m31 - m02 m23 m31 - m03 m21 m32 + m01 m23 m32 + m02 m21 m33 - m01 m22 m33",
     "m02 m13 m31 - m03 m12 m31 + m03 m11 m32 - m01 m13 m32 - m02 m11 m33 + m01 m12 m33",
     "m03 m12 m21 - m02 m13 m21 - m03 m11 m22 + m01 m13 m22 + m02 m11 m23 - m01 m12 m23"},
    {"m13 m22 m30 - m12 m23 m30 - m13 m20 m32 + m10 m23 m32 + m12 m20 m33 - m10 m22 m33",
     "m02 m23 m30 - m03 m22 m30 + m03 m20 m32 - m00 m23 m32 - m02 m20 m33 + m00 m22 m33",
     "m03 m12 m30 - m02 m13 m30 - m03 m10 m32 + m00 m13 m32 + m02 m10 m33 - m00 m12 m33",
     "m02 m13 m20 - m03 m12 m20 + m03 m10 m22 - m00 m13 m22 - m02 m10 m23 + m00 m12 m23"},
    {"m11 m23 m30 - m13 m21 m30 + m13 m20 m31 - m10 m23 m31 - m11 m20 m33 + m10 m21 m33",
     "m03 m21 m30 - m01 m23 m30 - m03 m20 m31 + m00 m23 m31 + m01 m20 m33 - m00 m21 m33",
     "m01 m13 m30 - m03 m11 m30 + m03 m10 m31 - m00 m13 m31 - m01 m10 m33 + m00 m11 m33",
     "m03 m11 m20 - m01 m13 m20 - m03 m10 m21 + m00 m13 m21 + m01 m10 m23 - m00 m11 m23"},
    {"m12 m21 m30 - m11 m22 m30 - m12 m20 m31 + m10 m22 m31 + m11 m20 m32 - m10 m21 m32",
     "m01 m22 m30 - m02 m21 m30 + m02 m20 m31 - m00 m22 m31 - m01 m20 m32 + m00 m21 m32",
     "m02 m11 m30 - m01 m12 m30 - m02 m10 m31 + m00 m12 m31 + m01 m10 m32 - m00 m11 m32",
     "m01 m12 m20 - m02 m11 m20 + m02 m10 m21 - m00 m12 m21 - m01 m10 m22 + m00 m11 m22"}};

// Evaluates a listing on the column-major array dat (element (i, j) at
// dat[i + 4j]) in T arithmetic. Aborts on a malformed listing.
template <class T>
T evaluate(const char* listing, const T* dat) {
  T sum = T(0);
  bool first = true;
  const std::string s(listing);
  std::size_t p = 0;
  while (p < s.size()) {
    while (p < s.size() && s[p] == ' ') ++p;
    if (p == s.size()) break;
    int sign = 1;
    if (s[p] == '+' || s[p] == '-') {
      sign = s[p] == '-' ? -1 : 1;
      ++p;
    }
    T product = T(0);
    int factors = 0;
    while (true) {
      while (p < s.size() && s[p] == ' ') ++p;
      if (p + 2 >= s.size() || s[p] != 'm') break;
      const int i = s[p + 1] - '0', j = s[p + 2] - '0';
      if (i < 0 || i > 3 || j < 0 || j > 3) std::abort();
      product = factors == 0 ? dat[i + 4 * j] : product * dat[i + 4 * j];
      ++factors;
      p += 3;
    }
    if (factors == 0) std::abort();
    if (first) {
      sum = sign < 0 ? -product : product;
      first = false;
    } else {
      sum = sign < 0 ? sum - product : sum + product;
    }
  }
  return sum;
}

}  // namespace mat4_listing
