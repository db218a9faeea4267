// Vector types, device math functions and intrinsics, and atomics under
// concurrent blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dovidad/dovidad.hpp"
#include "support/bit_pattern.hpp"

namespace {

// Checks size and alignment together because neither implies the other: int3 is 12 bytes but
// aligned to 4, while int4 is aligned to its full 16.
template <class T, std::size_t Size, std::size_t Align>
constexpr bool layout_is() {
  return sizeof(T) == Size && alignof(T) == Align;
}
// CUDA's sizes and alignments (vector_types.h of the toolkit).
static_assert(layout_is<char4, 4, 4>() && layout_is<uchar4, 4, 4>(), "char4");
static_assert(layout_is<int2, 8, 8>() && layout_is<int3, 12, 4>() && layout_is<int4, 16, 16>(), "int");
static_assert(layout_is<uint2, 8, 8>() && layout_is<uint3, 12, 4>() && layout_is<uint4, 16, 16>(), "uint");
static_assert(layout_is<float2, 8, 8>() && layout_is<float3, 12, 4>() && layout_is<float4, 16, 16>(), "float");
// double4 stops at 16-byte alignment although it is 32 bytes long, so it breaks the pattern of the
// other four-lane types.
static_assert(layout_is<double2, 16, 16>() && layout_is<double3, 24, 8>() && layout_is<double4, 32, 16>(), "double");

TEST(HostDeviceTypes, MakeFunctionsFillEveryLane) {
  const float4 f = make_float4(1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(f.x + f.y + f.z + f.w, 10.0f);
  const double3 d = make_double3(0.5, 1.5, 2.5);
  EXPECT_EQ(d.z, 2.5);
  const int2 i = make_int2(-1, 7);
  EXPECT_EQ(i.y, 7);
  const uint3 u = make_uint3(1u, 2u, 3u);
  const dim3 block(u);
  EXPECT_EQ(block.z, 3u);
  // 250 to 253 do not fit a signed 8-bit lane, so reading back 253 shows that the lanes are
  // unsigned; char4 below is the signed counterpart.
  const uchar4 c = make_uchar4(250, 251, 252, 253);
  EXPECT_EQ(c.w, 253);
  const char4 s = make_char4(-1, -2, -3, -4);
  EXPECT_EQ(s.w, -4);
}

using test_support::bits;

TEST(HostDeviceMath, ExactIntrinsicsByBitPattern) {
  EXPECT_EQ(bits(rsqrtf(4.0f)), 0x3F000000u);  // 0.5
  EXPECT_EQ(rsqrt(0.25), 2.0);
  EXPECT_TRUE(std::isinf(rsqrtf(0.0f)));
  EXPECT_EQ(bits(__frcp_rn(3.0f)), 0x3EAAAAABu);   // 1/3 rounded to nearest
  EXPECT_EQ(bits(__fsqrt_rn(2.0f)), 0x3FB504F3u);  // sqrt 2
  EXPECT_EQ(bits(__fdividef(1.0f, 3.0f)), 0x3EAAAAABu);
  // fmaf rounds once: (1 + 2^-23)^2 - 1 keeps the 2^-46 term a separate
  // multiply and add would lose.
  const float a = 1.0f + 0x1p-23f;
  EXPECT_EQ(__fmaf_rn(a, a, -1.0f), 0x1p-22f + 0x1p-46f);
  EXPECT_EQ(__fsub_rn(__fmul_rn(a, a), 1.0f), 0x1p-22f);
  EXPECT_EQ(__fma_rn(1.0 + 0x1p-52, 1.0 + 0x1p-52, -1.0), 0x1p-51 + 0x1p-104);
  EXPECT_EQ(__fadd_rn(1.0f, 0x1p-24f), 1.0f);  // ties to even
  // 2^-53 is half the spacing of doubles just above 1, so the exact sum is a tie and goes to the
  // even neighbour, 1.0.
  EXPECT_EQ(__dadd_rn(1.0, 0x1p-53), 1.0);
  EXPECT_EQ(__dmul_rn(3.0, 0.5), 1.5);

  EXPECT_EQ(__saturatef(-0.5f), 0.0f);
  EXPECT_EQ(__saturatef(1.5f), 1.0f);
  EXPECT_EQ(__saturatef(0.25f), 0.25f);
  // NaN has to come out as 0; a clamp built from plain comparisons could let it through.
  EXPECT_EQ(__saturatef(std::numeric_limits<float>::quiet_NaN()), 0.0f);

  // These reinterpret the bits and do not convert the value: 1.0f gives 0x3F800000, not 1, and
  // -0.0f gives the sign bit alone.
  EXPECT_EQ(__float_as_int(1.0f), 0x3F800000);
  EXPECT_EQ(__float_as_uint(-0.0f), 0x80000000u);
  EXPECT_EQ(__int_as_float(0x40490FDB), 3.14159274f);
  EXPECT_EQ(__uint_as_float(0x7F800000u), std::numeric_limits<float>::infinity());
  EXPECT_EQ(__double_as_longlong(1.0), 0x3FF0000000000000LL);
  EXPECT_EQ(__longlong_as_double(0x4000000000000000LL), 2.0);
}

TEST(HostDeviceMath, FastIntrinsicsCompileLinkAndStayClose) {
  // Within the error bounds CUDA documents for the fast forms.
  EXPECT_NEAR(__expf(1.0f), 2.7182817f, 1e-6f);
  EXPECT_NEAR(__logf(2.7182817f), 1.0f, 1e-6f);
  EXPECT_NEAR(__sinf(0.5f), 0.47942554f, 1e-6f);
  EXPECT_NEAR(__cosf(0.5f), 0.87758255f, 1e-6f);
  // The tolerance is wider here because floats just above 1024 are about 1.2e-4 apart; 1e-6 would
  // demand the exact result.
  EXPECT_NEAR(__powf(2.0f, 10.0f), 1024.0f, 1e-3f);
  float s = 0.0f, c = 0.0f;
  sincosf(0.5f, &s, &c);
  EXPECT_EQ(s, std::sin(0.5f));
  EXPECT_EQ(c, std::cos(0.5f));
}

TEST(HostDeviceMath, ConversionsRoundAndSaturateAsTheGpuDoes) {
  struct conv {
    float x;
    int rn, rz;
  };
  // The rn column rounds ties to even (2.5 to 2, 3.5 to 4) and rz cuts toward zero (-2.7 to -2).
  // Out-of-range input clamps to the int limits and NaN gives 0, where a plain C++ cast would be
  // undefined.
  const conv cases[] = {
      {2.5f, 2, 2},     {3.5f, 4, 3},        {-2.5f, -2, -2}, {-2.7f, -3, -2},
      {1e10f, INT_MAX, INT_MAX}, {-1e10f, INT_MIN, INT_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(__float2int_rn(c.x), c.rn) << c.x;
    EXPECT_EQ(__float2int_rz(c.x), c.rz) << c.x;
  }
  EXPECT_EQ(__float2uint_rn(-3.0f), 0u);
  EXPECT_EQ(__double2int_rn(0.5), 0);
}

TEST(HostDeviceMath, IntegerIntrinsicsAgainstSerialLoops) {
  const unsigned int words[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0x00F0F000u};
  for (unsigned int w : words) {
    // The starting values are the answers for w = 0: 32 leading zeros, and 0 from __ffs, which
    // counts bit positions from 1.
    int pop = 0, lead = 32, first = 0;
    unsigned int rev = 0;
    for (int b = 0; b < 32; ++b) {
      const bool set = (w >> b) & 1u;
      pop += set;
      // Bits are scanned upwards, so the last set bit decides lead while the first one fixes
      // first. For 0x00F0F000 the highest set bit is 23 and the lowest 12, giving lead = 8 and
      // first = 13.
      if (set) lead = 31 - b;
      if (set && first == 0) first = b + 1;
      rev |= static_cast<unsigned int>(set) << (31 - b);
    }
    EXPECT_EQ(__popc(w), pop) << w;
    EXPECT_EQ(__clz(static_cast<int>(w)), lead) << w;
    EXPECT_EQ(__ffs(static_cast<int>(w)), first) << w;
    EXPECT_EQ(__brev(w), rev) << w;
    EXPECT_EQ(__popcll((static_cast<unsigned long long>(w) << 32) | w), 2 * pop);
    // w is zero-extended to 64 bits, so its reversed bits land in the upper half and the lower
    // half is zero.
    EXPECT_EQ(__brevll(w), static_cast<unsigned long long>(rev) << 32);
    // The leading 1ULL widens the product to 64 bits before it can wrap; the shift then keeps its
    // high word.
    EXPECT_EQ(__umulhi(w, 0xFFFFFFFFu), static_cast<unsigned int>((1ULL * w * 0xFFFFFFFFu) >> 32));
  }
  EXPECT_EQ(__clzll(0), 64);
  EXPECT_EQ(__mul24(0x00FFFFFF, 2), -2);  // the 24-bit operand is -1
  EXPECT_EQ(__mul24(0x7F000003, 5), 15);  // the high byte is ignored
  EXPECT_EQ(__umul24(0xFF000002u, 3u), 6u);
  // The full product is -2^31, whose upper 32 bits are all ones, so the high word is -1 and not 0.
  EXPECT_EQ(__mulhi(-2, 0x40000000), -1);
  EXPECT_EQ(__umul64hi(0xFFFFFFFFFFFFFFFFULL, 2ULL), 1ULL);
}

TEST(HostDeviceMath, GlobalMinMaxBesideTheLibrarysOwn) {
  EXPECT_EQ(min(3, -4), -4);
  EXPECT_EQ(max(3u, 4u), 4u);
  // 2^40 would be lost if the arguments were narrowed to 32 bits.
  EXPECT_EQ(max(1ULL << 40, 5ULL), 1ULL << 40);
  EXPECT_EQ(min(2.0f, std::numeric_limits<float>::quiet_NaN()), 2.0f);
  EXPECT_EQ(max(1.0, 2.0f), 2.0);
  // A signed and an unsigned operand of one width compare as unsigned: -1
  // is the largest value.
  EXPECT_EQ(min(5u, -1), 5u);
  EXPECT_EQ(max(-1, 3u), 0xFFFFFFFFu);
  EXPECT_EQ(min(-2L, 7UL), 7UL);
  EXPECT_EQ(max(7UL, -2L), 0xFFFFFFFFFFFFFFFEUL);
  EXPECT_EQ(min(-1LL, 1ULL << 40), 1ULL << 40);
  EXPECT_EQ(max(1ULL << 40, -1LL), 0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(std::min(1, 2), 1);
  // The library's NaN-ignoring forms keep their tie rule where they are named.
  EXPECT_EQ(bits(dovidad::min(0.0, -0.0)), 0u);
  using dovidad::max;
  // The using declaration in this block hides the global max, so the unqualified call finds only
  // the library's and is not ambiguous.
  EXPECT_EQ(max(1, 2), 2);
}

TEST(HostDeviceMath, LdgAndClock) {
  const double v[2] = {1.5, 2.5};
  EXPECT_EQ(__ldg(v + 1), 2.5);
  const long long t0 = clock64();
  const long long t1 = clock64();
  // Two reads may fall on the same tick, so equality is allowed.
  EXPECT_LE(t0, t1);
}

// 64 * 128 gives 8192 threads; the expected values below follow from that count.
constexpr int blocks = 64, threads = 128;

// Each thread updates the same slots, one kind of operation per slot, so a lost update shows in
// that slot's final value. Apart from the exchange into ints[8], the final values do not depend on
// thread order.
__global__ void atomics_kernel(int* ints, unsigned int* uints, unsigned long long* ulls, float* f, double* d) {
  const int id = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  atomicAdd(&ints[0], 2);
  atomicSub(&ints[1], 1);
  atomicMin(&ints[2], id - 100);
  atomicMax(&ints[3], id);
  // id % 31 keeps the shift within 0 to 30, so the sign bit is never touched: it stays set in
  // ints[4] and clear in ints[5].
  atomicAnd(&ints[4], ~(1 << (id % 31)));
  atomicOr(&ints[5], 1 << (id % 31));
  atomicXor(&ints[6], id);
  atomicAdd(&uints[0], 1u);
  atomicInc(&uints[1], 9u);
  atomicDec(&uints[2], 9u);
  atomicMin(&uints[3], static_cast<unsigned int>(id + 5));
  atomicMax(&uints[4], static_cast<unsigned int>(id));
  atomicAdd(&ulls[0], 1ULL << 33);
  atomicMax(&ulls[1], static_cast<unsigned long long>(id) << 40);
  atomicAdd(&f[0], 0.5f);
  atomicAdd(&d[0], 0.25);
  // A lock-free counter through compare-and-swap, from a guess of the old
  // value (a plain read would race with the other blocks' swaps).
  unsigned long long old = 0, seen;
  // atomicCAS returns the value it found. If that equals seen, the swap took place and the loop
  // ends; otherwise the found value becomes the next guess. A wrong first guess of 0 costs only
  // one more round.
  do {
    seen = old;
    old = atomicCAS(&ulls[2], seen, seen + 3);
  } while (old != seen);
  int o = 0, s;
  do {
    s = o;
    o = atomicCAS(&ints[7], s, s + 1);
  } while (o != s);
  atomicExch(&ints[8], id);
  atomicExch(&f[1], 1.0f);
  __threadfence();
  __threadfence_block();
}

TEST(HostDeviceAtomics, ConcurrentBlocksLoseNoUpdate) {
  constexpr int n = blocks * threads;
  int* ints = nullptr;
  unsigned int* uints = nullptr;
  unsigned long long* ulls = nullptr;
  float* f = nullptr;
  double* d = nullptr;
  ASSERT_EQ(cudaMallocManaged(&ints, 9 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&uints, 5 * sizeof(unsigned int)), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&ulls, 3 * sizeof(unsigned long long)), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&f, 2 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&d, sizeof(double)), cudaSuccess);
  // The starting values must lose to the kernel's: 1 << 30 is above every id - 100, and -1 is
  // below every id. For the AND slot -1 means all bits set, and for the exchange slot it lies
  // outside the accepted range, so an unwritten slot fails.
  const int ints0[9] = {0, 0, 1 << 30, -1, -1, 0, 0, 0, -1};
  const unsigned int uints0[5] = {0u, 0u, 0u, 0xFFFFFFFFu, 0u};
  std::memcpy(ints, ints0, sizeof ints0);
  std::memcpy(uints, uints0, sizeof uints0);
  ulls[0] = ulls[1] = ulls[2] = 0;
  f[0] = f[1] = 0.0f;
  d[0] = 0.0;
  DOVIDAD_LAUNCH(atomics_kernel, blocks, threads)(ints, uints, ulls, f, d);
  // The launch may still be running when it returns, so the host waits here before it reads the
  // managed arrays.
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

  // Serial oracle for the order-independent results.
  int xor_all = 0, or_all = 0;
  for (int id = 0; id < n; ++id) {
    xor_all ^= id;
    or_all |= 1 << (id % 31);
  }
  EXPECT_EQ(ints[0], 2 * n);
  EXPECT_EQ(ints[1], -n);
  EXPECT_EQ(ints[2], -100);
  EXPECT_EQ(ints[3], n - 1);
  // With 8192 ids, bits 0 to 30 are all cleared and only the sign bit remains.
  EXPECT_EQ(ints[4], -1 & ~or_all);
  EXPECT_EQ(ints[5], or_all);
  EXPECT_EQ(ints[6], xor_all);
  EXPECT_EQ(ints[7], n);
  // Whichever thread exchanged last wins, so only the range of the id can be checked.
  EXPECT_TRUE(ints[8] >= 0 && ints[8] < n);
  EXPECT_EQ(uints[0], static_cast<unsigned int>(n));
  // Wrapping counters: after k increments with limit 9 the value is k mod 10;
  // after k decrements from 0 it is (-k) mod 10.
  EXPECT_EQ(uints[1], static_cast<unsigned int>(n % 10));
  // n % 10 is 2, so the counter ends at 8. The outer % 10 turns the 10 that a multiple of ten
  // would give into 0.
  EXPECT_EQ(uints[2], static_cast<unsigned int>((10 - n % 10) % 10));
  EXPECT_EQ(uints[3], 5u);
  EXPECT_EQ(uints[4], static_cast<unsigned int>(n - 1));
  EXPECT_EQ(ulls[0], static_cast<unsigned long long>(n) << 33);
  EXPECT_EQ(ulls[1], static_cast<unsigned long long>(n - 1) << 40);
  EXPECT_EQ(ulls[2], 3ULL * n);
  EXPECT_EQ(f[0], 0.5f * n);  // exact: every partial sum is a small multiple of 0.5
  EXPECT_EQ(f[1], 1.0f);
  EXPECT_EQ(d[0], 0.25 * n);
  for (void* p : {static_cast<void*>(ints), static_cast<void*>(uints), static_cast<void*>(ulls),
                  static_cast<void*>(f), static_cast<void*>(d)}) {
    EXPECT_EQ(cudaFree(p), cudaSuccess);
  }
}

TEST(HostDeviceAtomics, WrapRulesOfIncrementAndDecrement) {
  struct wrap {
    unsigned int old, limit, inc, dec;
  };
  // Increment goes to 0 once old reaches or exceeds the limit; decrement goes to the limit from 0
  // or from above it. So 12 with limit 9 gives 0 and 9, and a limit of 0 pins both to 0.
  const wrap cases[] = {
      {0u, 9u, 1u, 9u}, {9u, 9u, 0u, 8u}, {12u, 9u, 0u, 9u}, {5u, 0u, 0u, 0u}, {0u, 0u, 0u, 0u},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFDu},
  };
  for (const auto& c : cases) {
    unsigned int v = c.old;
    EXPECT_EQ(atomicInc(&v, c.limit), c.old);
    EXPECT_EQ(v, c.inc) << c.old << " inc " << c.limit;
    // The increment has changed v, so it is reset before the decrement is tried on the same old
    // value.
    v = c.old;
    EXPECT_EQ(atomicDec(&v, c.limit), c.old);
    EXPECT_EQ(v, c.dec) << c.old << " dec " << c.limit;
  }
  unsigned int x = 3;
  // The result is the value found, not a success flag: 3 differs from the expected 4, which tells
  // the caller that nothing was swapped.
  EXPECT_EQ(atomicCAS(&x, 4u, 9u), 3u);
  EXPECT_EQ(x, 3u) << "a failed compare-and-swap wrote";
  EXPECT_EQ(atomicCAS(&x, 3u, 9u), 3u);
  EXPECT_EQ(x, 9u);
}

}  // namespace
