// Generators and hashes on arbitrary states and coordinates: no UB (the
// build runs UndefinedBehaviorSanitizer), states stay in range and uniform
// draws in [0, 1].
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dovidad/davud_random.hpp"

// Cuts the first 28 input bytes into a 32-bit state, a 64-bit state and four floats, then runs the
// generators on the states and the hashes on the floats, aborting when a result leaves its range.
// The generators advance their state in place, so each starts from a fresh copy.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 28) return 0;
  std::int32_t s32;
  std::int64_t s64;
  float c[4];
  std::memcpy(&s32, data, 4);
  std::memcpy(&s64, data + 4, 8);
  std::memcpy(c, data + 12, 16);

  int seed = s32;
  const float u = dovidad::dpr32_randf(&seed);
  // Written as a negated range test so that a NaN draw aborts too.
  if (!(u >= 0.0f && u <= 1.0f) || seed < 0 || seed >= 536870912) std::abort();
  int nseed = s32;
  (void)dovidad::dpr32_randnf(&nseed);
  if (nseed < 0 || nseed >= 536870912) std::abort();
  int stepped = s32;
  dovidad::dpr32_nextseed(&stepped);
  if (stepped < 0 || stepped >= 536870912) std::abort();

  long seed64 = s64;
  const double d = dovidad::dpr64_randd(&seed64);
  if (!(d >= 0.0 && d <= 1.0) || seed64 < 0 || seed64 > 4294967294L) std::abort();
  long seed64f = s64;
  const float f = dovidad::dpr64_randf(&seed64f);
  // Both precisions start from s64 and must step the state identically.
  if (!(f >= 0.0f && f <= 1.0f) || seed64f != seed64) std::abort();

  const float h1 = dovidad::fhash1d_su(c[0]);
  const float h3 = dovidad::fhash3d_su(c[0], c[1], c[2]);
  const float h4 = dovidad::fhash4d_su(c[0], c[1], c[2], c[3]);
  for (float h : {h1, h3, h4}) {
    if (!std::isnan(h) && !(h >= 0.0f && h <= 1.0f)) std::abort();
  }
  if (std::isfinite(c[0]) && std::isnan(h1)) std::abort();
  return 0;
}
