// AVX2 lane kernels of the batched inverses. This unit is compiled for AVX2
// and called only after a CPU check. Every lane runs the scalar reference
// expansions of the inverses (the same templates that inverse() rounds
// exactly like), instantiated on lane types private to this unit, so nothing
// compiled here for AVX2 can stand in for code other units call.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "dovidad/detail/mat4_expansion.hpp"
#include "dovidad/detail/vect3_algorithms.hpp"
#include "inverse_batch_lanes.hpp"

namespace dovidad {
namespace detail {
namespace {

// Four doubles, one matrix per lane.
struct vd {
  __m256d v;
  vd() = default;
  vd(__m256d x) : v(x) {}
  vd(double x) : v(_mm256_set1_pd(x)) {}
};
inline vd operator+(vd a, vd b) { return _mm256_add_pd(a.v, b.v); }
inline vd operator-(vd a, vd b) { return _mm256_sub_pd(a.v, b.v); }
inline vd operator*(vd a, vd b) { return _mm256_mul_pd(a.v, b.v); }
inline vd operator/(vd a, vd b) { return _mm256_div_pd(a.v, b.v); }
inline vd operator-(vd a) { return _mm256_xor_pd(a.v, _mm256_set1_pd(-0.0)); }  // as scalar negation: the sign bit
inline vd& operator+=(vd& a, vd b) { return a = a + b; }
inline vd& operator-=(vd& a, vd b) { return a = a - b; }

// Eight floats, one matrix per lane.
struct vf {
  __m256 v;
  vf() = default;
  vf(__m256 x) : v(x) {}
  vf(float x) : v(_mm256_set1_ps(x)) {}
};
inline vf operator+(vf a, vf b) { return _mm256_add_ps(a.v, b.v); }
inline vf operator-(vf a, vf b) { return _mm256_sub_ps(a.v, b.v); }
inline vf operator*(vf a, vf b) { return _mm256_mul_ps(a.v, b.v); }
inline vf operator/(vf a, vf b) { return _mm256_div_ps(a.v, b.v); }
inline vf operator-(vf a) { return _mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f)); }
inline vf& operator+=(vf& a, vf b) { return a = a + b; }
inline vf& operator-=(vf& a, vf b) { return a = a - b; }

// Element e of `lanes` consecutive matrices of `size` elements, one per lane,
// and back.
template <int Size>
inline vd gather(const double* p, int e) {
  return _mm256_set_pd(p[3 * Size + e], p[2 * Size + e], p[Size + e], p[e]);
}
template <int Size>
inline vf gather(const float* p, int e) {
  return _mm256_set_ps(p[7 * Size + e], p[6 * Size + e], p[5 * Size + e], p[4 * Size + e], p[3 * Size + e],
                       p[2 * Size + e], p[Size + e], p[e]);
}
template <int Size>
inline void scatter(double* p, int e, vd x) {
  alignas(32) double lane[4];
  _mm256_store_pd(lane, x.v);
  for (int l = 0; l < 4; ++l) p[l * Size + e] = lane[l];
}
template <int Size>
inline void scatter(float* p, int e, vf x) {
  alignas(32) float lane[8];
  _mm256_store_ps(lane, x.v);
  for (int l = 0; l < 8; ++l) p[l * Size + e] = lane[l];
}

// 4 x 4 transpose of doubles: lane l of result i is lane i of input l.
inline void transpose4(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
  const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
  const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(t0, t2, 0x20);
  b = _mm256_permute2f128_pd(t1, t3, 0x20);
  c = _mm256_permute2f128_pd(t0, t2, 0x31);
  d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// 8 x 8 transpose of floats, r[i] lane l <- r[l] lane i.
inline void transpose8(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Elements [first, first + 4) of four matrices of `Size` doubles at p into
// m[first ..], one matrix per lane; and back.
template <int Size>
inline void load_lanes4(const double* p, int first, vd* m) {
  __m256d a = _mm256_loadu_pd(p + first), b = _mm256_loadu_pd(p + Size + first);
  __m256d c = _mm256_loadu_pd(p + 2 * Size + first), d = _mm256_loadu_pd(p + 3 * Size + first);
  transpose4(a, b, c, d);
  m[first] = a, m[first + 1] = b, m[first + 2] = c, m[first + 3] = d;
}
template <int Size>
inline void store_lanes4(double* p, int first, const vd* m) {
  __m256d a = m[first].v, b = m[first + 1].v, c = m[first + 2].v, d = m[first + 3].v;
  transpose4(a, b, c, d);
  _mm256_storeu_pd(p + first, a);
  _mm256_storeu_pd(p + Size + first, b);
  _mm256_storeu_pd(p + 2 * Size + first, c);
  _mm256_storeu_pd(p + 3 * Size + first, d);
}
// The same for eight matrices of floats, elements [first, first + 8).
template <int Size>
inline void load_lanes8(const float* p, int first, vf* m) {
  __m256 r[8];
  for (int l = 0; l < 8; ++l) r[l] = _mm256_loadu_ps(p + l * Size + first);
  transpose8(r);
  for (int i = 0; i < 8; ++i) m[first + i] = r[i];
}
template <int Size>
inline void store_lanes8(float* p, int first, const vf* m) {
  __m256 r[8];
  for (int i = 0; i < 8; ++i) r[i] = m[first + i].v;
  transpose8(r);
  for (int l = 0; l < 8; ++l) _mm256_storeu_ps(p + l * Size + first, r[l]);
}

// All elements of a group of matrices into lanes, and back. A 3 x 3 matrix
// has one element beyond the vector-wide blocks, moved on its own.
template <int Size>
inline void load_group(const double* p, vd* m) {
  static_assert(Size % 4 <= 1, "at most one element beyond the blocks");
  for (int first = 0; first + 4 <= Size; first += 4) load_lanes4<Size>(p, first, m);
  if (Size % 4 != 0) m[Size - 1] = gather<Size>(p, Size - 1);
}
template <int Size>
inline void store_group(double* p, const vd* m) {
  for (int first = 0; first + 4 <= Size; first += 4) store_lanes4<Size>(p, first, m);
  if (Size % 4 != 0) scatter<Size>(p, Size - 1, m[Size - 1]);
}
template <int Size>
inline void load_group(const float* p, vf* m) {
  static_assert(Size % 8 <= 1, "at most one element beyond the blocks");
  for (int first = 0; first + 8 <= Size; first += 8) load_lanes8<Size>(p, first, m);
  if (Size % 8 != 0) m[Size - 1] = gather<Size>(p, Size - 1);
}
template <int Size>
inline void store_group(float* p, const vf* m) {
  for (int first = 0; first + 8 <= Size; first += 8) store_lanes8<Size>(p, first, m);
  if (Size % 8 != 0) scatter<Size>(p, Size - 1, m[Size - 1]);
}

// Lanes where `mask` is set take `b`, the others `a`.
inline vd select(vd a, vd b, __m256d mask) { return _mm256_blendv_pd(a.v, b.v, mask); }
inline vf select(vf a, vf b, __m256 mask) { return _mm256_blendv_ps(a.v, b.v, mask); }
inline __m256d is_zero(vd d) { return _mm256_cmp_pd(d.v, _mm256_setzero_pd(), _CMP_EQ_OQ); }
inline __m256 is_zero(vf d) { return _mm256_cmp_ps(d.v, _mm256_setzero_ps(), _CMP_EQ_OQ); }

// cumat3 / cumat3f inverse(): the adjugate over the determinant, one true
// division per element; a determinant equal to zero gives nine +infinities.
// The divisions are what costs, and each group's wait on its determinant's
// chain of additions: so the loop is pipelined by one group. Group g + 1 is
// read and its adjugate and determinant parked before group g is divided and
// written, which keeps the divider busy and still reads every group before
// writing it (in == out is safe).

// Whether any lane of a comparison is set.
inline bool any_lane(__m256d mask) { return _mm256_movemask_pd(mask) != 0; }
inline bool any_lane(__m256 mask) { return _mm256_movemask_ps(mask) != 0; }

// One group's adjugate and determinant, waiting for its divisions.
template <class V>
struct mat3_parked {
  V adj[9];
  V det;
};

template <class V, class T>
inline void mat3_adjugate_and_det(const T* p, mat3_parked<V>& to) {
  V m[9];
  load_group<9>(p, m);
  const V a00 = m[0], a10 = m[1], a20 = m[2];
  const V a01 = m[3], a11 = m[4], a21 = m[5];
  const V a02 = m[6], a12 = m[7], a22 = m[8];
  to.adj[0] = a11 * a22 - a21 * a12;
  to.adj[1] = -(a10 * a22 - a12 * a20);
  to.adj[2] = a10 * a21 - a20 * a11;
  to.adj[3] = -(a01 * a22 - a02 * a21);
  to.adj[4] = a00 * a22 - a02 * a20;
  to.adj[5] = -(a00 * a21 - a01 * a20);
  to.adj[6] = a01 * a12 - a02 * a11;
  to.adj[7] = -(a00 * a12 - a02 * a10);
  to.adj[8] = a00 * a11 - a01 * a10;
  to.det = v3::det_up_to_zero_sign(m);  // only "zero or not" and a nonzero value are used
}

// A group's nine results written where they belong: plain stores, or, for a
// batch far larger than the caches, streaming stores that skip reading the
// output lines into the cache first (a third of the memory traffic). A group
// of four is nine 32-byte blocks; streaming needs `out` 32-byte aligned and
// whole blocks, so the group goes through a small aligned buffer.
struct mat3_plain_stores {
  template <class V, class T>
  static void group(T* p, const V* r) {
    store_group<9>(p, r);
  }
  static void done() {}
  static void prefetch(const void*) {}
};
struct mat3_streaming_stores {
  static void block(double* p, const double* b) { _mm256_stream_pd(p, _mm256_load_pd(b)); }
  template <class V, class T>
  static void group(T* p, const V* r) {
    constexpr int per_block = static_cast<int>(32 / sizeof(T));
    alignas(32) T buffer[9 * per_block];
    store_group<9>(buffer, r);
    for (int b = 0; b < 9; ++b) block(p + b * per_block, buffer + b * per_block);
  }
  // Streaming stores are weakly ordered: fence them before the results are
  // handed on.
  static void done() { _mm_sfence(); }
  // The input of a group well ahead: the hardware's own prefetch alone left
  // the streaming loop waiting on memory (measured: 6.0 ms against 4.1-4.4 ms
  // for 72 MB copied this way with the input fetched 8 KB ahead).
  static void prefetch(const void* group) {
    const char* p = static_cast<const char*>(group);
    for (int line = 0; line < 288; line += 64) _mm_prefetch(p + line, _MM_HINT_NTA);
  }
};

// How far ahead the streaming loop fetches its input: 8 KB of groups.
constexpr int mat3_prefetch_groups = 8192 / 288;

template <class V, class Stores, class T>
void mat3_inverse_lanes(const T* in, T* out, int groups) {
  constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(T));
  if (groups <= 0) return;
  const V inf(static_cast<T>(INFINITY));
  mat3_parked<V> parked[2];  // group g in parked[g % 2]
  mat3_adjugate_and_det(in, parked[0]);
  for (int g = 0; g < groups; ++g) {
    if (g + mat3_prefetch_groups < groups) Stores::prefetch(in + 9 * lanes * (g + mat3_prefetch_groups));
    if (g + 1 < groups) mat3_adjugate_and_det(in + 9 * lanes * (g + 1), parked[(g + 1) % 2]);
    const mat3_parked<V>& now = parked[g % 2];
    V r[9];
    for (int e = 0; e < 9; ++e) r[e] = now.adj[e] / now.det;
    const auto singular = is_zero(now.det);
    if (any_lane(singular))  // rare: blending every group cost an eighth of the time
      for (int e = 0; e < 9; ++e) r[e] = select(r[e], inf, singular);
    Stores::group(out + 9 * lanes * g, r);
  }
  Stores::done();
}

}  // namespace

// GCC's pressure-aware scheduling before register allocation spills fewer of
// the 4x4 kernels' many live vectors (about 7% faster in cache; the
// arithmetic and its order are the same).
#if defined(__GNUC__) && !defined(__clang__)
#define DOVIDAD_MAT4_SCHEDULE __attribute__((optimize("schedule-insns", "sched-pressure")))
#else
#define DOVIDAD_MAT4_SCHEDULE
#endif

// Asks for the cache lines of the four matrices 4 KB past p (eight groups
// ahead), into L2. At 1,000,000 matrices the batch streams through memory,
// and the hardware prefetcher alone leaves its loads waiting (a few percent);
// 4 KB into L2 measured a few percent faster than 2 KB into L1 once the loop
// was pipelined. The address is formed as an integer, since it may lie past
// the input's end; a prefetch never faults.
inline void prefetch_ahead(const double* p) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + 4096;
  for (int line = 0; line < 8; ++line) _mm_prefetch(reinterpret_cast<const char*>(ahead + 64 * line), _MM_HINT_T1);
}

// One group's adjugate and determinant, waiting for its divisions.
struct mat4_parked {
  vd adj[16];
  vd det;
};

// A group of four matrices into lanes by 128-bit halves: the loads join the
// halves of matrices 0 and 2 (1 and 3), and one unpack per element sorts
// them. The whole-register transpose of load_group spends two lane-crossing
// shuffles more per four elements (14.3 ns instead of 14.7 in cache).
// Storing the same way, by halves, measured 10% slower.
inline void mat4_load_lanes(const double* p, vd* m) {
  for (int e = 0; e < 16; e += 2) {
    const __m256d ac = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + e)), _mm_loadu_pd(p + 32 + e), 1);
    const __m256d bd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 16 + e)), _mm_loadu_pd(p + 48 + e), 1);
    m[e] = _mm256_unpacklo_pd(ac, bd);
    m[e + 1] = _mm256_unpackhi_pd(ac, bd);
  }
}

inline void mat4_adjugate_and_det(const double* p, mat4_parked& to) {
  vd m[16];
  mat4_load_lanes(p, m);
  mat4_adjugate_scalar(m, to.adj);
  to.det = mat4_det_scalar(m);
}

// cumat4 inverse(): the adjugate divided by the determinant; a determinant
// whose square is at most 1e-30, or NaN, gives the all-zero matrix. As for
// cumat3 the loop is pipelined by one group: group g + 1's adjugate and
// determinant are parked before group g is written, so the
// divisions and the wait on each determinant's chain of 23 additions overlap
// the next group's products (14.7 ns per matrix instead of 16.3, 4,096
// matrices in cache, one core), and every group is still read before it is
// written. Flattened: with two call sites GCC keeps the expansion out of
// line, and its vectors then pass through memory.
DOVIDAD_MAT4_SCHEDULE __attribute__((flatten)) void mat4_inverse_lanes_f64(const double* in, double* out, int groups) {
  if (groups <= 0) return;
  mat4_parked parked[2];  // group g in parked[g % 2]
  mat4_adjugate_and_det(in, parked[0]);
  for (int g = 0; g < groups; ++g) {
    prefetch_ahead(in + 64 * g);
    const mat4_parked& now = parked[g % 2];
    const vd d = now.det;
    const __m256d singular = _mm256_or_pd(_mm256_cmp_pd((d * d).v, _mm256_set1_pd(1e-30), _CMP_LE_OQ),
                                          _mm256_cmp_pd(d.v, d.v, _CMP_UNORD_Q));
    vd r[16];
    for (int e = 0; e < 16; ++e) r[e] = now.adj[e] / d;
    if (any_lane(singular))  // rare: clearing every group costs sixteen operations more
      for (int e = 0; e < 16; ++e) r[e] = _mm256_andnot_pd(singular, r[e].v);
    // The divisions first in program order, the stores last: the divider
    // starts while the next group's products are still coming, and the
    // stores, which may wait on memory, come after them (4-5% in cache, 6-8%
    // at 1,000,000 matrices).
    if (g + 1 < groups) mat4_adjugate_and_det(in + 64 * (g + 1), parked[(g + 1) % 2]);
    store_group<16>(out + 64 * g, r);
  }
}

// cumat4f inverse(): the adjugate times one correctly rounded reciprocal of
// the determinant; a determinant within 1e-7 of zero (compared in double) or
// NaN gives sixteen +infinities.
DOVIDAD_MAT4_SCHEDULE void mat4_inverse_lanes_f32(const float* in, float* out, int groups) {
  // For a float d, (double)d > 1e-7 exactly when d >= the least float above 1e-7.
  float above = static_cast<float>(1e-7);
  if (static_cast<double>(above) <= 1e-7) above = std::nextafter(above, INFINITY);
  const vf inf(INFINITY), one(1.0f);
  for (int g = 0; g < groups; ++g) {
    const float* p = in + 128 * g;
    vf m[16];
    load_group<16>(p, m);
    vf adj[16];
    mat4_adjugate_scalar(m, adj);
    const vf d = mat4_det_scalar(m);
    const __m256 invertible = _mm256_or_ps(_mm256_cmp_ps(d.v, _mm256_set1_ps(above), _CMP_GE_OQ),
                                           _mm256_cmp_ps(d.v, _mm256_set1_ps(-above), _CMP_LE_OQ));
    const vf rd = one / d;
    vf r[16];
    for (int e = 0; e < 16; ++e) r[e] = select(inf, adj[e] * rd, invertible);
    store_group<16>(out + 128 * g, r);
  }
}

void mat3_inverse_lanes_f64(const double* in, double* out, int groups) {
  mat3_inverse_lanes<vd, mat3_plain_stores>(in, out, groups);
}
void mat3_inverse_lanes_f32(const float* in, float* out, int groups) {
  mat3_inverse_lanes<vf, mat3_plain_stores>(in, out, groups);
}
void mat3_inverse_lanes_streaming_f64(const double* in, double* out, int groups) {
  mat3_inverse_lanes<vd, mat3_streaming_stores>(in, out, groups);
}

}  // namespace detail
}  // namespace dovidad
