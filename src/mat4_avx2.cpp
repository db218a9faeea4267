// cumat4's inverse with one AVX2 register per 4-double vector: the lane
// algorithm of mat4_lanes.hpp on a lane type private to this unit. The unit
// is compiled for AVX2; cumat4 calls it only once the library has found AVX2
// on the CPU (mat4_lanes_use_avx2).
#include <immintrin.h>

#include "dovidad/detail/mat4_expansion.hpp"

#if defined(__GNUC__) && !defined(__clang__)
#define DOVIDAD_MAT4_SCHEDULE __attribute__((optimize("schedule-insns", "sched-pressure")))
#else
#define DOVIDAD_MAT4_SCHEDULE
#endif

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
  // Rows 0..3 from the columns' halves c[2j] (elements 0, 1 of column j)
  // and c[2j + 1] (elements 2, 3): (c0a | c2a) and (c1a | c3a) interleave
  // rows 0 and 1, (c0b | c2b) and (c1b | c3b) rows 2 and 3.
  static void rows(const __m128d c[8], vec r[4]) {
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(c[0]), c[4], 1);
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(c[2]), c[6], 1);
    const __m256d e = _mm256_insertf128_pd(_mm256_castpd128_pd256(c[1]), c[5], 1);
    const __m256d f = _mm256_insertf128_pd(_mm256_castpd128_pd256(c[3]), c[7], 1);
    r[0] = {_mm256_unpacklo_pd(a, b)};
    r[1] = {_mm256_unpackhi_pd(a, b)};
    r[2] = {_mm256_unpacklo_pd(e, f)};
    r[3] = {_mm256_unpackhi_pd(e, f)};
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

// Lane S % 4 of v[S / 4], read from the register.
template <int S>
inline double lane_of(const __m256d* v) {
  constexpr int vector = S / 4, lane = S % 4;
  const __m128d half = lane < 2 ? _mm256_castpd256_pd128(v[vector]) : _mm256_extractf128_pd(v[vector], 1);
  return _mm_cvtsd_f64(lane % 2 == 0 ? half : _mm_unpackhi_pd(half, half));
}

// The chain's steps and sums on this unit's own instances, so that nothing
// compiled here for AVX2 can stand in for the header's.
template <int Op, class T>
inline T step(T s, T v) {
  if constexpr (Op > 0) {
    return s + v;
  } else {
    return s - v;
  }
}

template <const mat4_chain& Chain, std::size_t... K>
inline float chain_sum(const float* value, std::index_sequence<K...>) {
  float s = Chain.op[0] > 0 ? value[Chain.slot[0]] : -value[Chain.slot[0]];
  ((s = step<Chain.op[K + 1]>(s, value[Chain.slot[K + 1]])), ...);
  return s;
}

// Element (i, j) from the columns' halves as rows() takes them.
template <int I, int J>
inline double element(const __m128d c[8]) {
  const __m128d half = c[2 * J + I / 2];
  return _mm_cvtsd_f64(I % 2 == 0 ? half : _mm_unpackhi_pd(half, half));
}

// Term K of the determinant's sum, its four factors multiplied in row order
// as in the lanes: the same roundings.
template <int K>
inline double direct_term(const __m128d c[8]) {
  constexpr const signed char* t = mat4_det_terms[K];
  return element<0, t[1]>(c) * element<1, t[2]>(c) * element<2, t[3]>(c) * element<3, t[4]>(c);
}

// The determinant: the chain's first kDirectTerms terms are multiplied out
// from the input in scalar registers, the others read from the lanes. The
// chain of 23 additions is the inverse's longest path, and its lane values
// come a transpose, a permutation and three products after the input; the
// direct terms let the additions start some 10 cycles sooner, and the lanes
// are ready by the time the chain reaches them. With 8 direct terms one
// inverse takes 30.4 ns instead of 35.4 (4,096 matrices in cache, one core);
// 6 gave 31.0, 10 and more 33-38 (their products crowd the lanes').
constexpr int kDirectTerms = 8;

template <std::size_t... K>
inline double chain_start(const __m128d c[8], std::index_sequence<K...>) {
  static_assert(mat4_det_terms[0][0] > 0, "the sum starts with its first term");
  double s = direct_term<0>(c);
  ((s = step<mat4_det_terms[K + 1][0]>(s, direct_term<K + 1>(c))), ...);
  return s;
}
template <std::size_t... K>
inline double chain_rest(double s, const __m256d* v, std::index_sequence<K...>) {
  constexpr const mat4_chain& chain = mat4_cofactor_chain_table;
  ((s = step<chain.op[K + kDirectTerms]>(s, lane_of<chain.slot[K + kDirectTerms]>(v))), ...);
  return s;
}

inline double determinant(const __m128d c[8], const f64x4_avx value[6]) {
  const __m256d v[6] = {value[0].v, value[1].v, value[2].v, value[3].v, value[4].v, value[5].v};
  const double s = chain_start(c, std::make_index_sequence<kDirectTerms - 1>());
  return chain_rest(s, v, std::make_index_sequence<24 - kDirectTerms>());
}

// Four floats in one SSE register, VEX-encoded here: mat4_lanes_f32 on a
// type of this unit.
struct f32x4_vex {
  __m128 v;
};
inline f32x4_vex operator*(f32x4_vex a, f32x4_vex b) { return {_mm_mul_ps(a.v, b.v)}; }
inline f32x4_vex operator+(f32x4_vex a, f32x4_vex b) { return {_mm_add_ps(a.v, b.v)}; }
inline f32x4_vex operator-(f32x4_vex a, f32x4_vex b) { return {_mm_sub_ps(a.v, b.v)}; }

struct mat4_lanes_f32_vex {
  using scalar = float;
  using vec = f32x4_vex;
  static vec pick_a(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 0, 0, 1))}; }
  static vec pick_b(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 2, 2))}; }
  static vec pick_c(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 3, 3))}; }
  static vec pick_d(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 1, 3, 2))}; }
  static vec pick_e(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 3, 2, 3))}; }
  static vec negate_odd(vec a) {
    const __m128 sign = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0));
    return {_mm_xor_ps(a.v, sign)};
  }
  // Through memory: four float lanes cost more shuffles to take apart than
  // stores and loads.
  static scalar cofactor_chain(const vec value[6]) {
    alignas(16) float lanes[24];
    for (int o = 0; o < 6; ++o) _mm_store_ps(lanes + 4 * o, value[o].v);
    return chain_sum<mat4_cofactor_chain_table>(lanes, std::make_index_sequence<23>());
  }
};

}  // namespace

// cumat4f's inverse: the adjugate times one reciprocal, or sixteen copies of
// `singular` where |det| is not above 1e-7 in double.
DOVIDAD_MAT4_SCHEDULE void mat4_inverse_f32_avx2(__m128 c0, __m128 c1, __m128 c2, __m128 c3, float singular, float* out) {
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  const f32x4_vex r[4] = {{c0}, {c1}, {c2}, {c3}};
  f32x4_vex adj[4];
  const float d = mat4_adjugate_det_vectors<mat4_lanes_f32_vex>(r, adj);
  const double wide = static_cast<double>(d);
  if (!(wide > 1e-7 || wide < -1e-7)) {
    for (int k = 0; k < 16; ++k) out[k] = singular;
    return;
  }
  const __m128 rd = _mm_set1_ps(1.0f / d);
  for (int j = 0; j < 4; ++j) _mm_storeu_ps(out + 4 * j, _mm_mul_ps(adj[j].v, rd));
}

// cumat4's inverse: adj / det, four divisions per instruction, or sixteen +0.
// GCC's pressure-aware scheduling before register allocation starts the
// determinant's chain early and overlaps it with the adjugate (41 -> 35 ns
// per matrix in cache here).
DOVIDAD_MAT4_SCHEDULE mat4_f64_values mat4_inverse_f64_avx2(__m128d c0a, __m128d c0b, __m128d c1a, __m128d c1b, __m128d c2a, __m128d c2b,
                                      __m128d c3a, __m128d c3b) {
  const __m128d c[8] = {c0a, c0b, c1a, c1b, c2a, c2b, c3a, c3b};
  f64x4_avx r[4];
  mat4_lanes_f64_avx2::rows(c, r);
  f64x4_avx adj[4], value[6];
  mat4_adjugate_vectors<mat4_lanes_f64_avx2>(r, adj, value);
  const double d = determinant(c, value);
  mat4_f64_values out;
  if (d * d <= 1e-30 || d != d) {
    for (int k = 0; k < 16; ++k) out.dat[k] = 0.0;
    return out;
  }
  const __m256d dv = _mm256_set1_pd(d);
  for (int k = 0; k < 4; ++k) _mm256_storeu_pd(out.dat + 4 * k, _mm256_div_pd(adj[k].v, dv));
  return out;
}

}  // namespace detail
}  // namespace dovidad
#endif
