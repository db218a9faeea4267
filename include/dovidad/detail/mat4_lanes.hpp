// SSE2 forms of the 4x4 determinant and adjugate for x86-64 host code.
//
// Every lane performs exactly the multiplications and additions of the scalar
// reference (mat4_expansion.hpp), in the same order, so results are bit for
// bit the same; only independent operations are grouped into registers. Signs
// are folded in exactly: a - b equals a + (-b), and negating one factor of a
// product negates the product.
//
// Host code compiled by nvcc, device code and other targets use the scalar
// reference (DOVIDAD_MAT4_LANES 0); defining DOVIDAD_MAT4_LANES to 0 before the
// first dovidad include selects it on x86-64 as well.
#pragma once

#if !defined(DOVIDAD_MAT4_LANES)
#if defined(__SSE2__) && defined(__x86_64__) && !defined(__CUDACC__)
#define DOVIDAD_MAT4_LANES 1
#else
#define DOVIDAD_MAT4_LANES 0
#endif
#endif

#if DOVIDAD_MAT4_LANES
#include <emmintrin.h>

#include <cstddef>
#include <utility>

namespace dovidad {
namespace detail {

// The determinant's terms in summation order: the sign, then the column taken
// from rows 0, 1, 2 and 3 (the product is formed in that row order).
inline constexpr signed char mat4_det_terms[24][5] = {
    {+1, 3, 2, 1, 0}, {-1, 2, 3, 1, 0}, {-1, 3, 1, 2, 0}, {+1, 1, 3, 2, 0}, {+1, 2, 1, 3, 0}, {-1, 1, 2, 3, 0},
    {-1, 3, 2, 0, 1}, {+1, 2, 3, 0, 1}, {+1, 3, 0, 2, 1}, {-1, 0, 3, 2, 1}, {-1, 2, 0, 3, 1}, {+1, 0, 2, 3, 1},
    {+1, 3, 1, 0, 2}, {-1, 1, 3, 0, 2}, {-1, 3, 0, 1, 2}, {+1, 0, 3, 1, 2}, {+1, 1, 0, 3, 2}, {-1, 0, 1, 3, 2},
    {-1, 2, 1, 0, 3}, {+1, 1, 2, 0, 3}, {+1, 2, 0, 1, 3}, {-1, 0, 2, 1, 3}, {-1, 1, 0, 2, 3}, {+1, 0, 1, 2, 3}};

// Where the chain of 24 additions finds each term among 24 stored lane values,
// and whether it adds or subtracts it.
struct mat4_chain {
  int slot[24];
  signed char op[24];
};

// Every stored value is used once, with a sign of +1 or -1.
constexpr bool mat4_chain_is_complete(const mat4_chain& c) {
  bool used[24] = {};
  for (int k = 0; k < 24; ++k) {
    if (c.slot[k] < 0 || c.slot[k] >= 24 || used[c.slot[k]] || (c.op[k] != 1 && c.op[k] != -1)) return false;
    used[c.slot[k]] = true;
  }
  return true;
}

// Four lanes of float in one SSE register.
struct f32x4 {
  __m128 v;
};
inline f32x4 operator*(f32x4 a, f32x4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline f32x4 operator+(f32x4 a, f32x4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline f32x4 operator-(f32x4 a, f32x4 b) { return {_mm_sub_ps(a.v, b.v)}; }

// Four lanes of double in two SSE registers: lanes 0, 1 and lanes 2, 3.
struct f64x4 {
  __m128d lo, hi;
};
inline f64x4 operator*(f64x4 a, f64x4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline f64x4 operator+(f64x4 a, f64x4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline f64x4 operator-(f64x4 a, f64x4 b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }

// Lane permutations used below, by the source lane each result lane takes:
//   xor1 1032  xor2 2301  xor3 3210  (lane t takes lane k ^ t)
//   pick_a 1000  pick_b 2211  pick_c 3332  pick_d 2312  pick_e 3231
//   (see mat4_adjugate_det_lanes)
struct mat4_lanes_f32 {
  using scalar = float;
  using vec = f32x4;
  // Rows 0..3 of the column-major matrix at p.
  static void rows(const float* p, vec r[4]) {
    __m128 c0 = _mm_loadu_ps(p), c1 = _mm_loadu_ps(p + 4), c2 = _mm_loadu_ps(p + 8), c3 = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    r[0] = {c0}, r[1] = {c1}, r[2] = {c2}, r[3] = {c3};
  }
  static vec xor1(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1))}; }
  static vec xor2(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2))}; }
  static vec xor3(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3))}; }
  static vec pick_a(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 0, 0, 1))}; }
  static vec pick_b(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 2, 2))}; }
  static vec pick_c(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 3, 3))}; }
  static vec pick_d(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 1, 3, 2))}; }
  static vec pick_e(vec a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 3, 2, 3))}; }
  // Lanes 1 and 3 with their sign flipped.
  static vec negate_odd(vec a) {
    const __m128 sign = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0));
    return {_mm_xor_ps(a.v, sign)};
  }
  static void store(float* p, vec a) { _mm_storeu_ps(p, a.v); }
  static scalar cofactor_chain(const vec value[6]);
};

struct mat4_lanes_f64 {
  using scalar = double;
  using vec = f64x4;
  static __m128d swap(__m128d a) { return _mm_shuffle_pd(a, a, 1); }
  static __m128d both0(__m128d a) { return _mm_unpacklo_pd(a, a); }
  static __m128d both1(__m128d a) { return _mm_unpackhi_pd(a, a); }
  static void rows(const double* p, vec r[4]) {
    const __m128d c0a = _mm_loadu_pd(p), c0b = _mm_loadu_pd(p + 2), c1a = _mm_loadu_pd(p + 4), c1b = _mm_loadu_pd(p + 6);
    const __m128d c2a = _mm_loadu_pd(p + 8), c2b = _mm_loadu_pd(p + 10), c3a = _mm_loadu_pd(p + 12), c3b = _mm_loadu_pd(p + 14);
    r[0] = {_mm_unpacklo_pd(c0a, c1a), _mm_unpacklo_pd(c2a, c3a)};
    r[1] = {_mm_unpackhi_pd(c0a, c1a), _mm_unpackhi_pd(c2a, c3a)};
    r[2] = {_mm_unpacklo_pd(c0b, c1b), _mm_unpacklo_pd(c2b, c3b)};
    r[3] = {_mm_unpackhi_pd(c0b, c1b), _mm_unpackhi_pd(c2b, c3b)};
  }
  static vec xor1(vec a) { return {swap(a.lo), swap(a.hi)}; }
  static vec xor2(vec a) { return {a.hi, a.lo}; }
  static vec xor3(vec a) { return {swap(a.hi), swap(a.lo)}; }
  static vec pick_a(vec a) { return {swap(a.lo), both0(a.lo)}; }
  static vec pick_b(vec a) { return {both0(a.hi), both1(a.lo)}; }
  static vec pick_c(vec a) { return {both1(a.hi), swap(a.hi)}; }
  static vec pick_d(vec a) { return {a.hi, _mm_shuffle_pd(a.lo, a.hi, 1)}; }
  static vec pick_e(vec a) { return {swap(a.hi), _mm_unpackhi_pd(a.hi, a.lo)}; }
  static vec negate_odd(vec a) {
    const __m128d sign = _mm_set_pd(-0.0, 0.0);
    return {_mm_xor_pd(a.lo, sign), _mm_xor_pd(a.hi, sign)};
  }
  static void store(double* p, vec a) {
    _mm_storeu_pd(p, a.lo);
    _mm_storeu_pd(p + 2, a.hi);
  }
  static scalar cofactor_chain(const vec value[6]);
};

template <int Op, class T>
inline T mat4_chain_step(T s, T v) {
  if constexpr (Op > 0) {
    return s + v;
  } else {
    return s - v;
  }
}

// The determinant's left-to-right sum over the stored lane values.
template <const mat4_chain& Chain, class T, std::size_t... K>
inline T mat4_chain_sum(const T* value, std::index_sequence<K...>) {
  T s = Chain.op[0] > 0 ? value[Chain.slot[0]] : -value[Chain.slot[0]];
  ((s = mat4_chain_step<Chain.op[K + 1]>(s, value[Chain.slot[K + 1]])), ...);
  return s;
}

// Determinant, all 24 products at once: lane t of product vector o holds the
// term whose columns are those of the term (0, b, c, g) of o with each column
// XOR t, so every operand is a row of the matrix under the permutation xor_k.
inline constexpr int mat4_orbit_columns[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};

constexpr mat4_chain mat4_orbit_chain() {
  mat4_chain c{};
  for (int k = 0; k < 24; ++k) {
    const int t = mat4_det_terms[k][1];
    for (int o = 0; o < 6; ++o)
      if (mat4_orbit_columns[o][0] == (mat4_det_terms[k][2] ^ t) && mat4_orbit_columns[o][1] == (mat4_det_terms[k][3] ^ t) &&
          mat4_orbit_columns[o][2] == (mat4_det_terms[k][4] ^ t))
        c.slot[k] = 4 * o + t;
    c.op[k] = mat4_det_terms[k][0];
  }
  return c;
}
inline constexpr mat4_chain mat4_orbit_chain_table = mat4_orbit_chain();
static_assert(mat4_chain_is_complete(mat4_orbit_chain_table), "every determinant term has its lane");

template <class L>
inline typename L::scalar mat4_det_lanes(const typename L::scalar* dat) {
  using V = typename L::vec;
  V r[4];
  L::rows(dat, r);
  const V r1x1 = L::xor1(r[1]), r1x2 = L::xor2(r[1]), r1x3 = L::xor3(r[1]);
  const V r2x1 = L::xor1(r[2]), r2x2 = L::xor2(r[2]), r2x3 = L::xor3(r[2]);
  const V r3x1 = L::xor1(r[3]), r3x2 = L::xor2(r[3]), r3x3 = L::xor3(r[3]);
  const V p1 = r[0] * r1x1, p2 = r[0] * r1x2, p3 = r[0] * r1x3;
  typename L::scalar value[24];
  L::store(value + 0, p1 * r2x2 * r3x3);
  L::store(value + 4, p1 * r2x3 * r3x2);
  L::store(value + 8, p2 * r2x1 * r3x3);
  L::store(value + 12, p2 * r2x3 * r3x1);
  L::store(value + 16, p3 * r2x1 * r3x2);
  L::store(value + 20, p3 * r2x2 * r3x1);
  return mat4_chain_sum<mat4_orbit_chain_table>(value, std::make_index_sequence<23>());
}

// Adjugate and determinant, one column of the adjugate per vector.
//
// Lane i of column j is cofactor (j, i): rows other than j (ascending) and
// columns other than i. Let slot s be the s-th smallest of those columns; the
// permutations of the product's three slots, in summation order, are
//   (1 2 0) (2 1 0) (2 0 1) (0 2 1) (1 0 2) (0 1 2)    when i + j is even,
// with the first two exchanged when i + j is odd, and the sum is always
//   t1 - t2 + e*t3 - e*t4 - e*t5 + e*t6,   e = (-1)^(i+j).
// Taken from one row of the matrix, slot 0, 1 and 2 of lanes 0..3 are
// pick_a, pick_b and pick_c of that row; pick_d and pick_e serve the first two
// terms, whose slots depend on the parity of i + j. The factor e rides on the
// last factor of terms 3 to 6 (negate_odd, and subtraction for odd j).
//
// Column 3 (rows 0, 1, 2) times row 3 gives the 24 terms of the determinant.
constexpr mat4_chain mat4_cofactor_chain() {
  constexpr int even_order[6][3] = {{1, 2, 0}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}};
  mat4_chain c{};
  for (int k = 0; k < 24; ++k) {
    const int i = mat4_det_terms[k][4];  // the lane: column of row 3
    int slot_column[3] = {0, 0, 0};
    for (int col = 0, s = 0; col < 4; ++col)
      if (col != i) slot_column[s++] = col;
    const bool odd = ((i + 3) & 1) != 0;
    for (int t = 0; t < 6; ++t) {
      const int* order = even_order[(odd && t < 2) ? 1 - t : t];
      if (slot_column[order[0]] == mat4_det_terms[k][1] && slot_column[order[1]] == mat4_det_terms[k][2] &&
          slot_column[order[2]] == mat4_det_terms[k][3]) {
        c.slot[k] = 4 * t + i;
        // Terms 3 to 6 are stored with lanes 1 and 3 negated.
        const int stored_sign = (t >= 2 && (i & 1) != 0) ? -1 : 1;
        c.op[k] = static_cast<signed char>(mat4_det_terms[k][0] * stored_sign);
      }
    }
  }
  return c;
}
inline constexpr mat4_chain mat4_cofactor_chain_table = mat4_cofactor_chain();
static_assert(mat4_chain_is_complete(mat4_cofactor_chain_table), "every determinant term has its lane");

// The determinant's lane values (vectors t1..t6 times row 3, see below)
// summed in the order of mat4_cofactor_chain_table, through memory.
template <class L>
inline typename L::scalar mat4_cofactor_chain_through_memory(const typename L::vec value[6]) {
  typename L::scalar lanes[24];
  for (int o = 0; o < 6; ++o) L::store(lanes + 4 * o, value[o]);
  return mat4_chain_sum<mat4_cofactor_chain_table>(lanes, std::make_index_sequence<23>());
}

// The adjugate's columns as vectors, and in `value` the lane values that
// the determinant's chain sums (vectors t1..t6 below times row 3).
template <class L>
inline void mat4_adjugate_vectors(const typename L::vec r[4], typename L::vec adj[4], typename L::vec value[6]) {
  using V = typename L::vec;
  const V a0 = L::pick_a(r[0]), b0 = L::pick_b(r[0]), c0 = L::pick_c(r[0]), d0 = L::pick_d(r[0]), e0 = L::pick_e(r[0]);
  const V a1 = L::pick_a(r[1]), b1 = L::pick_b(r[1]), c1 = L::pick_c(r[1]), d1 = L::pick_d(r[1]), e1 = L::pick_e(r[1]);
  const V a2 = L::pick_a(r[2]), b2 = L::pick_b(r[2]), c2 = L::pick_c(r[2]), d2 = L::pick_d(r[2]), e2 = L::pick_e(r[2]);
  const V a3 = L::pick_a(r[3]);
  const V sb2 = L::negate_odd(b2), sc2 = L::negate_odd(c2);
  const V sb3 = L::negate_odd(L::pick_b(r[3])), sc3 = L::negate_odd(L::pick_c(r[3]));
  // Column 0: rows 1, 2, 3.
  adj[0] = ((((d1 * e2 * a3 - e1 * d2 * a3) + c1 * a2 * sb3) - a1 * c2 * sb3) - b1 * a2 * sc3) + a1 * b2 * sc3;
  // Column 1: rows 0, 2, 3.
  adj[1] = ((((e0 * d2 * a3 - d0 * e2 * a3) - c0 * a2 * sb3) + a0 * c2 * sb3) + b0 * a2 * sc3) - a0 * b2 * sc3;
  // Columns 2 and 3 share the products of rows 0 and 1.
  const V q1 = d0 * e1, q2 = e0 * d1, q3 = c0 * a1, q4 = a0 * c1, q5 = b0 * a1, q6 = a0 * b1;
  adj[2] = ((((q1 * a3 - q2 * a3) + q3 * sb3) - q4 * sb3) - q5 * sc3) + q6 * sc3;
  const V t1 = q2 * a2, t2 = q1 * a2, t3 = q3 * sb2, t4 = q4 * sb2, t5 = q5 * sc2, t6 = q6 * sc2;
  adj[3] = ((((t1 - t2) - t3) + t4) + t5) - t6;
  value[0] = t1 * r[3], value[1] = t2 * r[3], value[2] = t3 * r[3];
  value[3] = t4 * r[3], value[4] = t5 * r[3], value[5] = t6 * r[3];
}

// The adjugate's columns as vectors and the determinant as the result;
// L::cofactor_chain sums the determinant's chain.
template <class L>
inline typename L::scalar mat4_adjugate_det_vectors(const typename L::vec r[4], typename L::vec adj[4]) {
  typename L::vec value[6];
  mat4_adjugate_vectors<L>(r, adj, value);
  return L::cofactor_chain(value);
}

template <class L>
inline typename L::scalar mat4_adjugate_det_rows(const typename L::vec r[4], typename L::scalar* adj) {
  typename L::vec columns[4];
  const typename L::scalar d = mat4_adjugate_det_vectors<L>(r, columns);
  for (int j = 0; j < 4; ++j) L::store(adj + 4 * j, columns[j]);
  return d;
}

inline float mat4_lanes_f32::cofactor_chain(const vec value[6]) {
  return mat4_cofactor_chain_through_memory<mat4_lanes_f32>(value);
}
inline double mat4_lanes_f64::cofactor_chain(const vec value[6]) {
  return mat4_cofactor_chain_through_memory<mat4_lanes_f64>(value);
}

template <class L>
inline typename L::scalar mat4_adjugate_det_lanes(const typename L::scalar* dat, typename L::scalar* adj) {
  typename L::vec r[4];
  L::rows(dat, r);
  return mat4_adjugate_det_rows<L>(r, adj);
}

}  // namespace detail
}  // namespace dovidad
#endif  // DOVIDAD_MAT4_LANES
