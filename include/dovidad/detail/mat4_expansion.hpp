// The closed-form 4x4 determinant and adjugate shared by cumat4 and cumat4f.
//
// Both precisions evaluate the same expressions in the same order: no
// elimination, no pivoting, no reassociation. On the host, and on the device
// when built with DOVIDAD_STRICT_DEVICE_FP, the rounding of every product and
// sum is fixed; otherwise the device compiler may fuse a product with the
// following sum into one rounding, which changes results (a singular matrix
// can get a small nonzero determinant). The scalar forms below are the
// reference and run on the device; x86-64 host code compiled by GCC or Clang
// uses the SSE2 forms of mat4_lanes.hpp, which perform the very same
// roundings four lanes at a time (and, where the CPU has AVX2, the whole
// inverse of cumat4 and of cumat4f runs the same lanes from the library's
// AVX2 unit: one AVX2 register per 4-double vector, VEX-encoded SSE for
// floats).
#pragma once

#include <cstring>
#include <type_traits>

#include "dovidad/config.hpp"
#include "dovidad/detail/mat4_lanes.hpp"

namespace dovidad {
namespace detail {

// Element (i, j) of a column-major 4x4 array.
#define DOVIDAD_M4(i, j) dat[(i) + 4 * (j)]
#define DOVIDAD_M4_ELEMENTS                                                                                \
  const T m00 = DOVIDAD_M4(0, 0), m01 = DOVIDAD_M4(0, 1), m02 = DOVIDAD_M4(0, 2), m03 = DOVIDAD_M4(0, 3); \
  const T m10 = DOVIDAD_M4(1, 0), m11 = DOVIDAD_M4(1, 1), m12 = DOVIDAD_M4(1, 2), m13 = DOVIDAD_M4(1, 3); \
  const T m20 = DOVIDAD_M4(2, 0), m21 = DOVIDAD_M4(2, 1), m22 = DOVIDAD_M4(2, 2), m23 = DOVIDAD_M4(2, 3); \
  const T m30 = DOVIDAD_M4(3, 0), m31 = DOVIDAD_M4(3, 1), m32 = DOVIDAD_M4(3, 2), m33 = DOVIDAD_M4(3, 3)

// The 24 signed products of four elements, grouped by the factor taken from
// row 3, each formed left to right and summed left to right.
template <class T>
DOVIDAD_HD_INLINE T mat4_det_scalar(T const* dat) {
  DOVIDAD_M4_ELEMENTS;
  return m03 * m12 * m21 * m30 - m02 * m13 * m21 * m30 - m03 * m11 * m22 * m30 + m01 * m13 * m22 * m30 +
         m02 * m11 * m23 * m30 - m01 * m12 * m23 * m30 - m03 * m12 * m20 * m31 + m02 * m13 * m20 * m31 +
         m03 * m10 * m22 * m31 - m00 * m13 * m22 * m31 - m02 * m10 * m23 * m31 + m00 * m12 * m23 * m31 +
         m03 * m11 * m20 * m32 - m01 * m13 * m20 * m32 - m03 * m10 * m21 * m32 + m00 * m13 * m21 * m32 +
         m01 * m10 * m23 * m32 - m00 * m11 * m23 * m32 - m02 * m11 * m20 * m33 + m01 * m12 * m20 * m33 +
         m02 * m10 * m21 * m33 - m00 * m12 * m21 * m33 - m01 * m10 * m22 * m33 + m00 * m11 * m22 * m33;
}

// adj[i + 4j] = cofactor (j, i): the transposed cofactor matrix, each entry
// as its six signed products of three elements, rows ascending within each
// product.
template <class T>
DOVIDAD_HD_INLINE void mat4_adjugate_scalar(T const* dat, T* adj) {
  DOVIDAD_M4_ELEMENTS;
  const T r00 = m12 * m23 * m31 - m13 * m22 * m31 + m13 * m21 * m32 - m11 * m23 * m32 - m12 * m21 * m33 + m11 * m22 * m33;
  const T r01 = m03 * m22 * m31 - m02 * m23 * m31 - m03 * m21 * m32 + m01 * m23 * m32 + m02 * m21 * m33 - m01 * m22 * m33;
  const T r02 = m02 * m13 * m31 - m03 * m12 * m31 + m03 * m11 * m32 - m01 * m13 * m32 - m02 * m11 * m33 + m01 * m12 * m33;
  const T r03 = m03 * m12 * m21 - m02 * m13 * m21 - m03 * m11 * m22 + m01 * m13 * m22 + m02 * m11 * m23 - m01 * m12 * m23;
  const T r10 = m13 * m22 * m30 - m12 * m23 * m30 - m13 * m20 * m32 + m10 * m23 * m32 + m12 * m20 * m33 - m10 * m22 * m33;
  const T r11 = m02 * m23 * m30 - m03 * m22 * m30 + m03 * m20 * m32 - m00 * m23 * m32 - m02 * m20 * m33 + m00 * m22 * m33;
  const T r12 = m03 * m12 * m30 - m02 * m13 * m30 - m03 * m10 * m32 + m00 * m13 * m32 + m02 * m10 * m33 - m00 * m12 * m33;
  const T r13 = m02 * m13 * m20 - m03 * m12 * m20 + m03 * m10 * m22 - m00 * m13 * m22 - m02 * m10 * m23 + m00 * m12 * m23;
  const T r20 = m11 * m23 * m30 - m13 * m21 * m30 + m13 * m20 * m31 - m10 * m23 * m31 - m11 * m20 * m33 + m10 * m21 * m33;
  const T r21 = m03 * m21 * m30 - m01 * m23 * m30 - m03 * m20 * m31 + m00 * m23 * m31 + m01 * m20 * m33 - m00 * m21 * m33;
  const T r22 = m01 * m13 * m30 - m03 * m11 * m30 + m03 * m10 * m31 - m00 * m13 * m31 - m01 * m10 * m33 + m00 * m11 * m33;
  const T r23 = m03 * m11 * m20 - m01 * m13 * m20 - m03 * m10 * m21 + m00 * m13 * m21 + m01 * m10 * m23 - m00 * m11 * m23;
  const T r30 = m12 * m21 * m30 - m11 * m22 * m30 - m12 * m20 * m31 + m10 * m22 * m31 + m11 * m20 * m32 - m10 * m21 * m32;
  const T r31 = m01 * m22 * m30 - m02 * m21 * m30 + m02 * m20 * m31 - m00 * m22 * m31 - m01 * m20 * m32 + m00 * m21 * m32;
  const T r32 = m02 * m11 * m30 - m01 * m12 * m30 - m02 * m10 * m31 + m00 * m12 * m31 + m01 * m10 * m32 - m00 * m11 * m32;
  const T r33 = m01 * m12 * m20 - m02 * m11 * m20 + m02 * m10 * m21 - m00 * m12 * m21 - m01 * m10 * m22 + m00 * m11 * m22;
  adj[0] = r00, adj[1] = r10, adj[2] = r20, adj[3] = r30;
  adj[4] = r01, adj[5] = r11, adj[6] = r21, adj[7] = r31;
  adj[8] = r02, adj[9] = r12, adj[10] = r22, adj[11] = r32;
  adj[12] = r03, adj[13] = r13, adj[14] = r23, adj[15] = r33;
}

#undef DOVIDAD_M4_ELEMENTS
#undef DOVIDAD_M4

// The determinant. On an SSE2 host only the float form is vectorised: with
// two doubles per register the shuffles cost what the lanes save.
template <class T>
DOVIDAD_HD_INLINE T mat4_det(T const* dat) {
#if DOVIDAD_MAT4_LANES
  if constexpr (std::is_same<T, float>::value) return mat4_det_lanes<mat4_lanes_f32>(dat);
#endif
  return mat4_det_scalar(dat);
}

// The adjugate into adj (column-major) and the determinant as the result,
// both exactly as mat4_adjugate_scalar and mat4_det_scalar give them.
#if DOVIDAD_MAT4_LANES
// In the library: cumat4's inverse with one AVX2 register per 4-double vector
// (same bits), and whether this CPU may run it (false until the library is
// initialised, and under force_baseline_matrix_vectors). The matrix comes in
// eight SSE registers (columns 0..3, elements 0-1 and 2-3 of each) and the
// result as a plain value, so the caller's matrix needs no copy in memory and
// its result no zeroing before the call.
struct mat4_f64_values {
  double dat[16];
};
mat4_f64_values mat4_inverse_f64_avx2(__m128d c0a, __m128d c0b, __m128d c1a, __m128d c1b, __m128d c2a, __m128d c2b,
                                      __m128d c3a, __m128d c3b);
// cumat4f's inverse the same way (columns in four SSE registers), in
// VEX-encoded SSE registers: `singular` in all 16 elements where |det| is not
// above 1e-7 in double, as cumat4f::inverse. It stores the result to out
// itself: a returned value took one more trip through memory in the caller
// (the result copied to a temporary and on), and the next matrix's chain
// waits on this result, so the trip showed in every inverse (26.2 ns against
// 24.9 for the store here, in cache). cumat4's form is the other way round
// (30.4 ns returned, 34.6 stored through a pointer).
void mat4_inverse_f32_avx2(__m128 c0, __m128 c1, __m128 c2, __m128 c3, float singular, float* out);
extern bool mat4_lanes_use_avx2;
#endif

template <class T>
DOVIDAD_HD_INLINE T mat4_adjugate_det(T const* dat, T* adj) {
#if DOVIDAD_MAT4_LANES
  if constexpr (std::is_same<T, float>::value) return mat4_adjugate_det_lanes<mat4_lanes_f32>(dat, adj);
  if constexpr (std::is_same<T, double>::value) return mat4_adjugate_det_lanes<mat4_lanes_f64>(dat, adj);
#endif
  mat4_adjugate_scalar(dat, adj);
  return mat4_det_scalar(dat);
}

// cumat4's inverse into out: the adjugate divided by the determinant, one
// true division per element, or sixteen +0 when the determinant's square is
// at most 1e-30 or the determinant is NaN. Where the CPU has AVX2 the whole
// of it runs in AVX2 registers (four divisions per instruction), same bits.
DOVIDAD_HD_INLINE void mat4_inverse_f64(double const* dat, double* out) {
#if DOVIDAD_MAT4_LANES
  // Both forms end in one copy of the whole result, so the compiler sees out
  // overwritten and drops the caller's zeroing of it.
  mat4_f64_values r;
  if (mat4_lanes_use_avx2) {
    r = mat4_inverse_f64_avx2(_mm_loadu_pd(dat), _mm_loadu_pd(dat + 2), _mm_loadu_pd(dat + 4), _mm_loadu_pd(dat + 6),
                              _mm_loadu_pd(dat + 8), _mm_loadu_pd(dat + 10), _mm_loadu_pd(dat + 12), _mm_loadu_pd(dat + 14));
  } else {
    double adj[16];
    const double d = mat4_adjugate_det(dat, adj);
    const bool singular = d * d <= 1e-30 || d != d;
    for (int k = 0; k < 16; ++k) r.dat[k] = singular ? 0.0 : adj[k] / d;
  }
  std::memcpy(out, r.dat, sizeof r.dat);
#else
  double adj[16];
  const double d = mat4_adjugate_det(dat, adj);
  const bool singular = d * d <= 1e-30 || d != d;
  for (int k = 0; k < 16; ++k) out[k] = singular ? 0.0 : adj[k] / d;
#endif
}

// cumat4f's inverse by the expansion, without the AVX2 unit.
DOVIDAD_HD_INLINE void mat4_inverse_f32_reference(float const* dat, float* out, float singular) {
  float adj[16];
  const float d = mat4_adjugate_det(dat, adj);
  const double wide = static_cast<double>(d);
  if (!(wide > 1e-7 || wide < -1e-7)) {
    for (int k = 0; k < 16; ++k) out[k] = singular;
  } else {
    const float rd = 1.0f / d;
    for (int k = 0; k < 16; ++k) out[k] = adj[k] * rd;
  }
}

// cumat4f's inverse into out: the adjugate times one correctly rounded
// reciprocal of the determinant, or sixteen `singular` when the determinant
// is within 1e-7 of zero (compared in double) or NaN.
DOVIDAD_HD_INLINE void mat4_inverse_f32(float const* dat, float* out, float singular) {
#if DOVIDAD_MAT4_LANES
  if (mat4_lanes_use_avx2) {
    mat4_inverse_f32_avx2(_mm_loadu_ps(dat), _mm_loadu_ps(dat + 4), _mm_loadu_ps(dat + 8), _mm_loadu_ps(dat + 12),
                          singular, out);
    return;
  }
#endif
  mat4_inverse_f32_reference(dat, out, singular);
}

}  // namespace detail
}  // namespace dovidad
