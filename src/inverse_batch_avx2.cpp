// AVX2 lane kernels of the batched inverses. This unit is compiled for AVX2
// and called only after a CPU check. Every lane runs the scalar reference
// expansions of the inverses (the same templates that inverse() rounds
// exactly like), instantiated on lane types private to this unit, so nothing
// compiled here for AVX2 can stand in for code other units call.
#include <immintrin.h>

#include <cmath>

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

// Lanes where `mask` is set take `b`, the others `a`.
inline vd select(vd a, vd b, __m256d mask) { return _mm256_blendv_pd(a.v, b.v, mask); }
inline vf select(vf a, vf b, __m256 mask) { return _mm256_blendv_ps(a.v, b.v, mask); }
inline __m256d is_zero(vd d) { return _mm256_cmp_pd(d.v, _mm256_setzero_pd(), _CMP_EQ_OQ); }
inline __m256 is_zero(vf d) { return _mm256_cmp_ps(d.v, _mm256_setzero_ps(), _CMP_EQ_OQ); }

// cumat3 / cumat3f inverse(): the adjugate over the determinant, one true
// division per element; a determinant equal to zero gives nine +infinities.
template <class V, class T>
void mat3_inverse_lanes(const T* in, T* out, int groups) {
  constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(T));
  const V inf(static_cast<T>(INFINITY));
  for (int g = 0; g < groups; ++g) {
    const T* p = in + 9 * lanes * g;
    V m[9];
    for (int e = 0; e < 9; ++e) m[e] = gather<9>(p, e);
    const V a00 = m[0], a10 = m[1], a20 = m[2];
    const V a01 = m[3], a11 = m[4], a21 = m[5];
    const V a02 = m[6], a12 = m[7], a22 = m[8];
    const V d = v3::det(m);
    V r[9];
    r[0] = (a11 * a22 - a21 * a12) / d;
    r[1] = -(a10 * a22 - a12 * a20) / d;
    r[2] = (a10 * a21 - a20 * a11) / d;
    r[3] = -(a01 * a22 - a02 * a21) / d;
    r[4] = (a00 * a22 - a02 * a20) / d;
    r[5] = -(a00 * a21 - a01 * a20) / d;
    r[6] = (a01 * a12 - a02 * a11) / d;
    r[7] = -(a00 * a12 - a02 * a10) / d;
    r[8] = (a00 * a11 - a01 * a10) / d;
    const auto singular = is_zero(d);
    T* q = out + 9 * lanes * g;
    for (int e = 0; e < 9; ++e) scatter<9>(q, e, select(r[e], inf, singular));
  }
}

}  // namespace

// cumat4 inverse(): the adjugate divided by the determinant; a determinant
// whose square is at most 1e-30, or NaN, gives the all-zero matrix.
void mat4_inverse_lanes_f64(const double* in, double* out, int groups) {
  for (int g = 0; g < groups; ++g) {
    const double* p = in + 64 * g;
    vd m[16];
    for (int e = 0; e < 16; ++e) m[e] = gather<16>(p, e);
    vd adj[16];
    mat4_adjugate_scalar(m, adj);
    const vd d = mat4_det_scalar(m);
    const __m256d singular = _mm256_or_pd(_mm256_cmp_pd((d * d).v, _mm256_set1_pd(1e-30), _CMP_LE_OQ),
                                          _mm256_cmp_pd(d.v, d.v, _CMP_UNORD_Q));
    double* q = out + 64 * g;
    for (int e = 0; e < 16; ++e) scatter<16>(q, e, vd(_mm256_andnot_pd(singular, (adj[e] / d).v)));
  }
}

// cumat4f inverse(): the adjugate times one correctly rounded reciprocal of
// the determinant; a determinant within 1e-7 of zero (compared in double) or
// NaN gives sixteen +infinities.
void mat4_inverse_lanes_f32(const float* in, float* out, int groups) {
  // For a float d, (double)d > 1e-7 exactly when d >= the least float above 1e-7.
  float above = static_cast<float>(1e-7);
  if (static_cast<double>(above) <= 1e-7) above = std::nextafter(above, INFINITY);
  const vf inf(INFINITY), one(1.0f);
  for (int g = 0; g < groups; ++g) {
    const float* p = in + 128 * g;
    vf m[16];
    for (int e = 0; e < 16; ++e) m[e] = gather<16>(p, e);
    vf adj[16];
    mat4_adjugate_scalar(m, adj);
    const vf d = mat4_det_scalar(m);
    const __m256 invertible = _mm256_or_ps(_mm256_cmp_ps(d.v, _mm256_set1_ps(above), _CMP_GE_OQ),
                                           _mm256_cmp_ps(d.v, _mm256_set1_ps(-above), _CMP_LE_OQ));
    const vf rd = one / d;
    float* q = out + 128 * g;
    for (int e = 0; e < 16; ++e) scatter<16>(q, e, select(inf, adj[e] * rd, invertible));
  }
}

void mat3_inverse_lanes_f64(const double* in, double* out, int groups) { mat3_inverse_lanes<vd>(in, out, groups); }
void mat3_inverse_lanes_f32(const float* in, float* out, int groups) { mat3_inverse_lanes<vf>(in, out, groups); }

}  // namespace detail
}  // namespace dovidad
