// The 4x4 adjugate and determinant of doubles with one AVX2 register per
// 4-double vector: mat4_adjugate_det_lanes on a lane type private to this
// unit. The unit is compiled for AVX2; cumat4 calls it only once the library
// has found AVX2 on the CPU (mat4_lanes_use_avx2).
#include <immintrin.h>

#include "dovidad/detail/mat4_expansion.hpp"

#if DOVIDAD_MAT4_LANES
namespace dovidad {
namespace detail {
namespace {

struct f64x4_avx {
  __m256d v;
};
inline f64x4_avx operator*(f64x4_avx a, f64x4_avx b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline f64x4_avx operator+(f64x4_avx a, f64x4_avx b) { return {_mm256_add_pd(a.v, b.v)}; }
inline f64x4_avx operator-(f64x4_avx a, f64x4_avx b) { return {_mm256_sub_pd(a.v, b.v)}; }

// The permutations of mat4_lanes_f64, by the source lane of each result lane.
struct mat4_lanes_f64_avx2 {
  using scalar = double;
  using vec = f64x4_avx;
  static void rows(const double* p, vec r[4]) {
    const __m256d c0 = _mm256_loadu_pd(p), c1 = _mm256_loadu_pd(p + 4);
    const __m256d c2 = _mm256_loadu_pd(p + 8), c3 = _mm256_loadu_pd(p + 12);
    const __m256d t0 = _mm256_unpacklo_pd(c0, c1), t1 = _mm256_unpackhi_pd(c0, c1);
    const __m256d t2 = _mm256_unpacklo_pd(c2, c3), t3 = _mm256_unpackhi_pd(c2, c3);
    r[0] = {_mm256_permute2f128_pd(t0, t2, 0x20)};
    r[1] = {_mm256_permute2f128_pd(t1, t3, 0x20)};
    r[2] = {_mm256_permute2f128_pd(t0, t2, 0x31)};
    r[3] = {_mm256_permute2f128_pd(t1, t3, 0x31)};
  }
  static vec xor1(vec a) { return {_mm256_permute_pd(a.v, 0x5)}; }
  static vec xor2(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(1, 0, 3, 2))}; }
  static vec xor3(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(0, 1, 2, 3))}; }
  static vec pick_a(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(0, 0, 0, 1))}; }
  static vec pick_b(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(1, 1, 2, 2))}; }
  static vec pick_c(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(2, 3, 3, 3))}; }
  static vec pick_d(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(2, 1, 3, 2))}; }
  static vec pick_e(vec a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(1, 3, 2, 3))}; }
  static vec negate_odd(vec a) { return {_mm256_xor_pd(a.v, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0))}; }
  static void store(double* p, vec a) { _mm256_storeu_pd(p, a.v); }
};

}  // namespace

// cumat4's inverse: adj / det, four divisions per instruction, or sixteen +0.
void mat4_inverse_f64_avx2(const double* dat, double* out) {
  alignas(32) double adj[16];
  const double d = mat4_adjugate_det_lanes<mat4_lanes_f64_avx2>(dat, adj);
  if (d * d <= 1e-30 || d != d) {
    for (int k = 0; k < 16; ++k) out[k] = 0.0;
    return;
  }
  const __m256d dv = _mm256_set1_pd(d);
  for (int k = 0; k < 16; k += 4) _mm256_storeu_pd(out + k, _mm256_div_pd(_mm256_load_pd(adj + k), dv));
}

}  // namespace detail
}  // namespace dovidad
#endif
