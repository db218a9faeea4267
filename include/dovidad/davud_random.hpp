// Deterministic pseudo-random generators whose whole state is one integer
// owned by the caller, and float coordinate hashes, for host and device code.
//
// dpr32: s -> (25137 * s + 1) mod 2^29, states in [0, 2^29 - 1].
// dpr64: s -> (1201633 * s + 1) mod (2^32 - 1), states in [0, 2^32 - 2].
// A null state address is allowed: the draw then starts from a private
// state (1 for dpr32, 0 for dpr64) and writes nothing back.
#pragma once

#include <climits>
#include <cmath>

#include "dovidad/config.hpp"

namespace dovidad {

// Moduli and multipliers of the two generators (see top).
constexpr int dpr32_mod = 536870912;  // 2^29
constexpr int dpr32_mult = 25137;
constexpr long random_dpr64_mod = 4294967295L;  // 2^32 - 1
constexpr long random_dpr64_mult = 1201633L;
// dpr64 wraps its product modulo 2^64 and holds states up to 2^32 - 2, both
// in long: an LP64 long (Linux, the CUDA device ABI), not a 32-bit one.
static_assert(sizeof(long) == 8 && LONG_MAX == 9223372036854775807L, "dpr64 needs a 64-bit long");

namespace detail {

// 2^29 divides 2^32, so the low 29 bits of the wrapped 32-bit product are
// the new state for every int, negative seeds included; unsigned arithmetic
// keeps the wrap free of signed overflow.
DOVIDAD_HD_INLINE int dpr32_step(int s) {
  const unsigned t = static_cast<unsigned>(s) * static_cast<unsigned>(dpr32_mult) + 1u;
  return static_cast<int>(t % static_cast<unsigned>(dpr32_mod));
}

// Two's-complement reading of a wrapped 64-bit value, without relying on an
// implementation-defined conversion.
DOVIDAD_HD_INLINE long as_signed(unsigned long u) {
  return u <= static_cast<unsigned long>(LONG_MAX) ? static_cast<long>(u) : -static_cast<long>(~u) - 1L;
}

// The product wraps modulo 2^64 (only caller-chosen states can make it wrap),
// the remainder truncates and a negative one is lifted by the modulus.
DOVIDAD_HD_INLINE long dpr64_step(long s) {
  const long t = as_signed(static_cast<unsigned long>(s) * static_cast<unsigned long>(random_dpr64_mult) + 1ul);
  const long r = t % random_dpr64_mod;
  return r < 0 ? r + random_dpr64_mod : r;
}

}  // namespace detail

// Advances the dpr32 state *seed by one step; a null address does nothing.
DOVIDAD_HD_INLINE void dpr32_nextseed(int* seed) {
  if (seed != nullptr) *seed = detail::dpr32_step(*seed);
}

// Uniform in [0, 1]: the new state times 2^-29. The sixteen largest states
// round to 2^29 in the float conversion and give exactly 1.0.
DOVIDAD_HD_INLINE float dpr32_randf(int* seed) {
  const int s = detail::dpr32_step(seed != nullptr ? *seed : 1);
  if (seed != nullptr) *seed = s;
  return static_cast<float>(s) * 0x1p-29f;
}

// Standard normal deviate from two uniform draws (cosine branch of the
// Box-Muller transform); the state advances twice. A first draw of exactly 0
// gives logf(0) and an infinite deviate (+inf or -inf): a 5000 x 5000 fill on
// the default grid holds one for 9 of the seeds 1-40. Callers that need finite
// values check for them (std::isinf, or dbuff_minmax over a fill) and draw
// again (another state, or another seed for a fill).
DOVIDAD_HD_INLINE float dpr32_randnf(int* seed) {
  int local = seed != nullptr ? *seed : 1;
  const float u1 = dpr32_randf(&local);
  const float u2 = dpr32_randf(&local);
  const float radius = ::sqrtf(-2.0f * ::logf(u1));
  const float deviate = radius * ::cosf(u2 * 6.2831855f);
  if (seed != nullptr) *seed = local;
  return deviate;
}

// Advances the dpr64 state *seed by one step; a null address does nothing.
DOVIDAD_HD_INLINE void dpr64_nextseed(long* seed) {
  if (seed != nullptr) *seed = detail::dpr64_step(*seed);
}

// Uniform in [0, 1]: the new state over 2^32 - 2, so the state 4294967294
// gives exactly 1.0.
DOVIDAD_HD_INLINE double dpr64_randd(long* seed) {
  const long s = detail::dpr64_step(seed != nullptr ? *seed : 0L);
  if (seed != nullptr) *seed = s;
  return static_cast<double>(s) / 4294967294.0;
}

// Uniform in [0, 1]: the new state times 2^-32; states from 4294967168 on
// round to 2^32 in the float conversion and give exactly 1.0.
DOVIDAD_HD_INLINE float dpr64_randf(long* seed) {
  const long s = detail::dpr64_step(seed != nullptr ? *seed : 0L);
  if (seed != nullptr) *seed = s;
  return static_cast<float>(s) * 0x1p-32f;
}

// Hash of one coordinate into [0, 1): even in x, periodic in |x| with period
// 10000; NaN for a NaN or infinite coordinate.
DOVIDAD_HD_INLINE float fhash1d_su(float x) {
  // |x| for finite x; inf * 0 turns an infinity into NaN.
  const float a = x * static_cast<float>(x > 0.0f) - x * static_cast<float>(x < 0.0f);
  const float h0 = ::fmodf(a, 10000.0f);
  const float h1 = ::fmodf((3678.453f + h0) * h0 + 7890.453f, 10000.0f);
  const float h2 = ::fmodf((8927.214f + h1) * h1, 10000.0f);
  const float h3 = ::fmodf((3656.234f + h2) * h2, 10000.0f);
  return h3 / 10000.0f;
}

// Chains fhash1d_su from the last coordinate to the first.
DOVIDAD_HD_INLINE float fhash3d_su(float x, float y, float z) {
  const float h1 = fhash1d_su(z);
  const float h2 = fhash1d_su((1000.0f * h1) * h1 + y);
  return fhash1d_su((1000.0f * h2) * h2 + x);
}

// The same over four coordinates, from w to x.
DOVIDAD_HD_INLINE float fhash4d_su(float x, float y, float z, float w) {
  const float h1 = fhash1d_su(w);
  const float h2 = fhash1d_su((1000.0f * h1) * h1 + z);
  const float h3 = fhash1d_su((1000.0f * h2) * h2 + y);
  return fhash1d_su((1000.0f * h3) * h3 + x);
}

// Host only: print ten draws of each generator from the state 133.
void test_dprg32();
void test_dprg64();  // the same for dpr64

}  // namespace dovidad
