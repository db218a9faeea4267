// dpr32/dpr64 generators and the float hashes against a Python
// reimplementation (sequences, bit patterns and the self-check text).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dovidad/dovidad.hpp"
#include "support/bit_pattern.hpp"
#include "support/printed.hpp"

namespace {

using namespace dovidad;

using test_support::bits;

// Checks two linear congruential generators, the float hashes and the printed self-check against
// fixed values. Each step replaces the caller's state by state * multiplier + 1, reduced by the
// modulus to a non-negative value, and a draw scales the new state to the unit interval. Normal
// deviates consume two uniform draws each. The sequence tests therefore compare the state as well
// as the value, since a wrong step would spoil every later draw.
TEST(DavudRandom, Constants) {
  EXPECT_EQ(dpr32_mod, 1 << 29);
  EXPECT_EQ(dpr32_mult, 25137);
  EXPECT_EQ(random_dpr64_mod, 4294967295L);
  EXPECT_EQ(random_dpr64_mult, 1201633L);
  static_assert(sizeof(random_dpr64_mod) == 8 && sizeof(random_dpr64_mult) == 8, "64-bit constants");
}

// One draw of a dpr32 sequence: the state after the draw and its float bits.
struct dpr32_step {
  int state;
  std::uint32_t value;
};

// Draws one value per step from `seed`, checking each state and value.
template <std::size_t N>
void expect_dpr32_sequence(float (*draw)(int*), int seed, const dpr32_step (&steps)[N]) {
  // seed is this function's own copy; draw advances it in place, so each step starts from the
  // state the previous one left.
  for (std::size_t i = 0; i < N; ++i) {
    const float r = draw(&seed);
    EXPECT_EQ(seed, steps[i].state) << "draw " << i;
    EXPECT_EQ(bits(r), steps[i].value) << "draw " << i << ": " << r;
  }
}

// The uniform draws from the state 133.
const dpr32_step kDpr32From133[] = {{3343222, 1003228632u},   {286709143, 1057535661u}, {52604904, 1036561402u},
                                    {16415593, 1023048553u},  {321900826, 1058635401u}, {439548411, 1062311888u},
                                    {125038348, 1047428578u}, {246634829, 1055602069u}, {411275710, 1061428366u},
                                    {251240799, 1055889942u}};

TEST(Dpr32, UniformSequenceFromSeed133) {
  // 25137 * 133 + 1 = 3343222 is below 2^29, so the first step needs no reduction.
  EXPECT_EQ(kDpr32From133[0].state, 25137 * 133 + 1);
  expect_dpr32_sequence(dpr32_randf, 133, kDpr32From133);
  int s = 133;
  for (const auto& step : kDpr32From133) {
    dpr32_nextseed(&s);
    EXPECT_EQ(s, step.state);
  }
}

TEST(Dpr32, NormalDeviatesFromSeed133TakeEverySecondState) {
  // Box-Muller turns two uniforms into one deviate. The first row uses 0.0062 and 0.5340: sqrt(-2
  // ln 0.0062) is about 3.19, the cosine of 0.5340 turns about -0.98, and the product is -3.1145.
  // The state shown is that of the second uniform.
  const dpr32_step expected[] = {{286709143, 3225900017u}, {16415593, 1074227435u},  {439548411, 1054390840u},
                                 {246634829, 3218305074u}, {251240799, 3208060858u}, {221174321, 3213803580u},
                                 {205982659, 3207204013u}, {455163413, 1062066556u}, {463960359, 1064608786u},
                                 {367969529, 3207378537u}};
  expect_dpr32_sequence(dpr32_randnf, 133, expected);
  // n deviates leave the state where 2n uniform draws would.
  int normal = -77, uniform = -77;
  for (int i = 0; i < 25; ++i) {
    dpr32_randnf(&normal);
    dpr32_randf(&uniform);
    dpr32_randf(&uniform);
  }
  EXPECT_EQ(normal, uniform);
}

TEST(Dpr32, AnyIntSeedStepsIntoTheStateRange) {
  // Only the seed modulo 2^29 matters. INT_MAX is -1 modulo 2^29 and steps like -1, while INT_MIN
  // and both multiples of 2^29 step like 0. A 32-bit wrap of the product would change nothing,
  // because 2^29 divides 2^32.
  const struct {
    int seed, next;
  } cases[] = {{-1, 536845776},  // (-25137 + 1) + 2^29
               {-2, 536820639},
               {-133, 533527692},
               {INT_MIN, 1},
               {INT_MAX, 536845776},
               {-536870912, 1},
               {536870912, 1},
               {0, 1}};
  for (const auto& c : cases) {
    int s = c.seed;
    dpr32_nextseed(&s);
    EXPECT_EQ(s, c.next) << c.seed;
    s = c.seed;
    dpr32_randf(&s);
    EXPECT_EQ(s, c.next) << c.seed;
  }
}

TEST(Dpr32, UniformDrawsCoverTheClosedUnitInterval) {
  // Predecessors (from Python) of the states 0, 2^29 - 17, 2^29 - 16, 2^29 - 1.
  int s = 156125487;
  EXPECT_EQ(bits(dpr32_randf(&s)), bits(0.0f));
  EXPECT_EQ(s, 0);
  s = 125904206;
  // Floats just below 2^29 are 32 apart, so 2^29 - 17 rounds down to 2^29 - 32 and the draw stays
  // below 1. The next state, 2^29 - 16, is a tie that rounds to even, up to 2^29, which gives
  // exactly 1.
  EXPECT_LT(dpr32_randf(&s), 1.0f);
  EXPECT_EQ(s, (1 << 29) - 17);
  s = 506649631;
  EXPECT_EQ(dpr32_randf(&s), 1.0f);
  EXPECT_EQ(s, (1 << 29) - 16);
  s = 312250974;
  EXPECT_EQ(dpr32_randf(&s), 1.0f);
  EXPECT_EQ(s, (1 << 29) - 1);
  // A first draw of 0 gives a non-finite deviate, a first draw of 1 gives 0.
  s = 156125487;
  // The logarithm of a first uniform of 0 is -inf, so the Box-Muller radius is infinite.
  EXPECT_FALSE(std::isfinite(dpr32_randnf(&s)));
  s = 312250974;
  EXPECT_EQ(dpr32_randnf(&s), 0.0f);
}

TEST(Dpr32, NullStateGivesAFixedDrawAndWritesNothing) {
  dpr32_nextseed(nullptr);
  // Repeating the calls shows that no hidden state advances: each one starts again from the state
  // 1, and 25137 * 1 + 1 = 25138.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dpr32_randf(nullptr), 25138.0f * 0x1p-29f);
    // From the state 1: the states 25138 and 95022995; Box-Muller in double.
    const double u1 = 25138.0 * 0x1p-29, u2 = 95022995.0 * 0x1p-29;
    const double deviate = std::sqrt(-2.0 * std::log(u1)) * std::cos(u2 * 6.283185307179586);
    // The expected value is worked out in double, so the float result is only required to be near
    // it.
    EXPECT_NEAR(dpr32_randnf(nullptr), deviate, 1e-5);
  }
}

// (state after the draw, dpr64_randd bits, dpr64_randf bits) from 133.
const struct {
  // States reach 4294967294, which does not fit in a 32-bit signed integer.
  long state;
  std::uint64_t randd;
  std::uint32_t randf;
} kDpr64From133[] = {
    {159817190L, 4585523396072577656ull, 1025010142u},  {736809936L, 4595348830017022676ull, 1043311439u},
    {1985699599L, 4602000247692668336ull, 1055700670u}, {200606033L, 4586892042532017157ull, 1027559445u},
    {4084787310L, 4606741639426006586ull, 1064532200u}, {2050899676L, 4602273716636557087ull, 1056210046u},
    {2266303679L, 4602928002840511811ull, 1057428749u}, {2620607403L, 4603671031604251859ull, 1058812748u},
    {2739304525L, 4603919957511164318ull, 1059276408u}, {1549205096L, 4600169457051904895ull, 1052290557u}};

TEST(Dpr64, SequencesFromSeed133) {
  EXPECT_EQ(kDpr64From133[0].state, 1201633L * 133 + 1);
  // Each function advances a seed of its own, so agreement with the table shows that all three
  // take the same step.
  long d = 133, f = 133, n = 133;
  for (const auto& step : kDpr64From133) {
    EXPECT_EQ(bits(dpr64_randd(&d)), step.randd);
    EXPECT_EQ(d, step.state);
    EXPECT_EQ(bits(dpr64_randf(&f)), step.randf);
    EXPECT_EQ(f, step.state);
    dpr64_nextseed(&n);
    EXPECT_EQ(n, step.state);
  }
}

TEST(Dpr64, CallerSeedsOutsideTheStateRange) {
  // The modulus is 2^32 - 1, so 2^40 reduces to 2^8 = 256 and the next state is 256 * 1201633 + 1
  // = 307618049. A negative remainder is lifted by the modulus: -1201633 + 1 becomes 4293765663.
  // Unlike in dpr32, the wrap of the product matters here, because 2^32 - 1 does not divide 2^64;
  // the LONG_MIN and LONG_MAX rows rely on it.
  const struct {
    long seed, next;
  } cases[] = {{-1L, 4293765663L},          {-133L, 4135150107L},
               {LONG_MIN, 2147483648L},     {LONG_MAX, 2146282016L},  // the product wraps
               {4294967295L, 1L},           {4294967294L, 4293765663L},
               {1099511627776L, 307618049L}, {-1099511627776L, 3987349248L}};
  for (const auto& c : cases) {
    long s = c.seed;
    dpr64_nextseed(&s);
    EXPECT_EQ(s, c.next) << c.seed;
  }
}

TEST(Dpr64, UniformDrawsCoverTheClosedUnitInterval) {
  // Predecessors (from Python) of 0, 4294967167, 4294967168 and 4294967294.
  long s = 3447778238L;
  EXPECT_EQ(bits(dpr64_randd(&s)), bits(0.0));
  s = 3447778238L;
  EXPECT_EQ(bits(dpr64_randf(&s)), bits(0.0f));
  s = 2600589181L;
  // The double draw divides by 4294967294, the largest state, so that state gives exactly 1.
  EXPECT_EQ(dpr64_randd(&s), 1.0);
  EXPECT_EQ(s, 4294967294L);
  s = 2381761317L;
  // Floats just below 2^32 are 256 apart: 4294967167 still rounds down, while 4294967168 is a tie
  // that rounds up to 2^32 and makes the float draw 1.
  EXPECT_LT(dpr64_randf(&s), 1.0f);
  EXPECT_EQ(s, 4294967167L);
  s = 3228950374L;
  EXPECT_EQ(dpr64_randf(&s), 1.0f);
  EXPECT_EQ(s, 4294967168L);
  EXPECT_LT(dpr64_randd(&s), 1.0);
}

TEST(Dpr64, NullStateGivesAFixedDrawAndWritesNothing) {
  dpr64_nextseed(nullptr);
  for (int i = 0; i < 3; ++i) {
    // A null state acts like the seed 0, whose next state is 1, where dpr32 starts from 1 instead.
    // In float the quotient rounds to 2^-32.
    EXPECT_EQ(dpr64_randd(nullptr), 1.0 / 4294967294.0);
    EXPECT_EQ(dpr64_randf(nullptr), 0x1p-32f);
  }
}

// Bits from a float-exact Python emulation using the constants' bit patterns.
TEST(Fhash, OneCoordinate) {
  // Some inputs share a hash on purpose: 1 and -1, 1.5 and 10001.5, 0 and 1e7. The sign and whole
  // multiples of 10000 make no difference in these pairs.
  const struct {
    float x;
    std::uint32_t hash;
  } cases[] = {{0.0f, 0x3f24a8c1u},     {1.0f, 0x3f553261u},     {-1.0f, 0x3f553261u},  {0.5f, 0x3f4ea4a9u},
               {3.25f, 0x3f4bfb16u},    {123.456f, 0x3e401a37u}, {9999.5f, 0x3d12a305u}, {10001.5f, 0x3f08b439u},
               {1.5f, 0x3f08b439u},     {1e7f, 0x3f24a8c1u},     {-2.75e5f, 0x3f03afb8u}, {1e-3f, 0x3f5566cfu}};
  for (const auto& c : cases) EXPECT_EQ(bits(fhash1d_su(c.x)), c.hash) << c.x;
  EXPECT_EQ(bits(fhash1d_su(-0.0f)), bits(fhash1d_su(0.0f)));
  EXPECT_TRUE(std::isnan(fhash1d_su(NAN)));
  EXPECT_TRUE(std::isnan(fhash1d_su(INFINITY)));
  EXPECT_TRUE(std::isnan(fhash1d_su(-INFINITY)));
  for (int i = -5000; i <= 5000; ++i) {
    const float h = fhash1d_su(static_cast<float>(i) * 0.37f);
    // The range is half open, so 1 itself is not allowed. ASSERT stops at the first bad value
    // instead of reporting up to 10001 of them.
    ASSERT_TRUE(h >= 0.0f && h < 1.0f) << i;
  }
}

TEST(Fhash, ChainedCoordinates) {
  EXPECT_EQ(bits(fhash3d_su(1.0f, 2.0f, 3.0f)), 0x3f0dab9fu);
  // All-zero input still hashes to a nonzero value, and a fourth zero coordinate changes the
  // result.
  EXPECT_EQ(bits(fhash3d_su(0.0f, 0.0f, 0.0f)), 0x3d86594bu);
  EXPECT_EQ(bits(fhash3d_su(-5.5f, 100.25f, 7.0f)), 0x3f10624eu);
  EXPECT_EQ(bits(fhash3d_su(1e4f, -3.0f, 0.125f)), 0x3f49d495u);
  EXPECT_EQ(bits(fhash4d_su(1.0f, 2.0f, 3.0f, 4.0f)), 0x3f523a2au);
  EXPECT_EQ(bits(fhash4d_su(0.0f, 0.0f, 0.0f, 0.0f)), 0x3f758106u);
  EXPECT_EQ(bits(fhash4d_su(-5.5f, 100.25f, 7.0f, -8.0f)), 0x3eba92a3u);
  EXPECT_TRUE(std::isnan(fhash3d_su(1.0f, NAN, 3.0f)));
  EXPECT_TRUE(std::isnan(fhash4d_su(1.0f, 2.0f, 3.0f, INFINITY)));
}

// Each printed seed is the state after its draw. Both blocks start from 133, so the first normal
// line shows the second uniform state, 286709143.
const char* const kDprg32Text =
    "Tests for dprg:\n"
    "dpr32_randf test\n"
    "seed: 3343222 rand: 0.0062\n"
    "seed: 286709143 rand: 0.5340\n"
    "seed: 52604904 rand: 0.0980\n"
    "seed: 16415593 rand: 0.0306\n"
    "seed: 321900826 rand: 0.5996\n"
    "seed: 439548411 rand: 0.8187\n"
    "seed: 125038348 rand: 0.2329\n"
    "seed: 246634829 rand: 0.4594\n"
    "seed: 411275710 rand: 0.7661\n"
    "seed: 251240799 rand: 0.4680\n"
    "\n"
    "\n"
    "dpr32_randnf test\n"
    "seed: 286709143 rand: -3.1145\n"
    "seed: 16415593 rand: 2.1158\n"
    "seed: 439548411 rand: 0.4233\n"
    "seed: 246634829 rand: -1.6519\n"
    "seed: 251240799 rand: -0.7153\n"
    "seed: 221174321 rand: -1.1152\n"
    "seed: 205982659 rand: -0.6643\n"
    "seed: 455163413 rand: 0.8041\n"
    "seed: 463960359 rand: 0.9556\n"
    "seed: 367969529 rand: -0.6747\n";

// dpr64_randf draws from the same states as dpr64_randd, and its float
// values agree with the double ones to the four printed places.
const std::string kDprg64Draws =
    "seed: 159817190 rand: 0.0372\n"
    "seed: 736809936 rand: 0.1716\n"
    "seed: 1985699599 rand: 0.4623\n"
    "seed: 200606033 rand: 0.0467\n"
    "seed: 4084787310 rand: 0.9511\n"
    "seed: 2050899676 rand: 0.4775\n"
    "seed: 2266303679 rand: 0.5277\n"
    "seed: 2620607403 rand: 0.6102\n"
    "seed: 2739304525 rand: 0.6378\n"
    "seed: 1549205096 rand: 0.3607\n";
// Must stay below kDprg64Draws: both strings are built at start-up in order of definition, and
// this one copies the other's text.
const std::string kDprg64Text =
    "Tests for dprg:\ndpr64_randd test\n" + kDprg64Draws + "\n\ndpr64_randf test\n" + kDprg64Draws;

TEST(DavudRandomSelfCheck, PrintsTenDrawsOfEachGenerator) {
  EXPECT_EQ(printed(test_dprg32), kDprg32Text);
  EXPECT_EQ(printed(test_dprg64), kDprg64Text);
}

}  // namespace
