// Math functions chosen by the element type, so that code written once for
// double and float calls sqrt for double and sqrtf for float and nothing is
// widened or narrowed.
#pragma once

#include <cmath>

#include "dovidad/config.hpp"

namespace dovidad {
namespace detail {

DOVIDAD_HD_INLINE double sqrt_of(double x) { return ::sqrt(x); }
DOVIDAD_HD_INLINE float sqrt_of(float x) { return ::sqrtf(x); }
DOVIDAD_HD_INLINE double sin_of(double x) { return ::sin(x); }
DOVIDAD_HD_INLINE float sin_of(float x) { return ::sinf(x); }
DOVIDAD_HD_INLINE double cos_of(double x) { return ::cos(x); }
DOVIDAD_HD_INLINE float cos_of(float x) { return ::cosf(x); }
DOVIDAD_HD_INLINE double exp_of(double x) { return ::exp(x); }
DOVIDAD_HD_INLINE float exp_of(float x) { return ::expf(x); }
DOVIDAD_HD_INLINE double log_of(double x) { return ::log(x); }
DOVIDAD_HD_INLINE float log_of(float x) { return ::logf(x); }
DOVIDAD_HD_INLINE double atan_of(double x) { return ::atan(x); }
DOVIDAD_HD_INLINE float atan_of(float x) { return ::atanf(x); }

// True for 0 <= i < n; one unsigned compare covers both ends.
DOVIDAD_HD_INLINE bool index_in(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

}  // namespace detail
}  // namespace dovidad
