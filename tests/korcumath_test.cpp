// Scalar helpers: floor modulo and division against Python's // and %, the
// NaN rules of min/max, and the angle functions bit for bit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "dovidad/dovidad.hpp"
#include "support/bit_pattern.hpp"
#include "support/printed.hpp"

namespace {

using dovidad::arg;
using dovidad::argf;
using dovidad::dabs;
using dovidad::get_azel;
using dovidad::get_azelf;
using dovidad::mod;
using dovidad::truediv;

using test_support::bits;

// Checks the scalar helpers three ways: against tables of expected values, against identities over
// generated operands, and at compile time through static_assert on return types. Integer results
// are compared by value. Floating results that may carry a signed zero or depend on the last digit
// go through bits(), because == treats 0.0 and -0.0 as equal and never matches NaN. Angle
// expectations are therefore stored as raw bit patterns. The tests share only const tables and
// constants and seed their own generators, so they run in any order and repeat exactly.
__extension__ typedef __int128 int128;  // wide enough for y * q + r of two longs

constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
constexpr float fnan_ = std::numeric_limits<float>::quiet_NaN();
// There is no float twin of this constant; the float rows cast it, which keeps infinity.
constexpr double dinf = std::numeric_limits<double>::infinity();

// One table row, filled by position, so the order of the members matters. In the row {-7, 3, -3,
// 2} the exact quotient is -2.33: C++ truncates to -2 with remainder -1, while flooring gives -3
// with remainder 2, and -3 * 3 + 2 is -7 again.
template <typename I>
struct IntCase {
  I x, n, floordiv, floormod;  // Python's x // n and x % n
};

// Every pair with a non-zero divisor whose quotient fits, from Python 3.
const IntCase<int> kInt32Cases[] = {
    {INT_MIN, INT_MIN, 1, 0}, {INT_MIN, -7, 306783378, -2}, {INT_MIN, -3, 715827882, -2},
    {INT_MIN, -2, 1073741824, 0}, {INT_MIN, 1, INT_MIN, 0}, {INT_MIN, 2, -1073741824, 0},
    {INT_MIN, 3, -715827883, 1}, {INT_MIN, 7, -306783379, 5}, {INT_MIN, INT_MAX, -2, INT_MAX - 1},
    {INT_MIN + 1, INT_MIN, 0, INT_MIN + 1}, {INT_MIN + 1, -7, 306783378, -1}, {INT_MIN + 1, -3, 715827882, -1},
    {INT_MIN + 1, -2, 1073741823, -1}, {INT_MIN + 1, -1, INT_MAX, 0}, {INT_MIN + 1, 1, INT_MIN + 1, 0},
    {INT_MIN + 1, 2, -1073741824, 1}, {INT_MIN + 1, 3, -715827883, 2}, {INT_MIN + 1, 7, -306783379, 6},
    {INT_MIN + 1, INT_MAX, -1, 0}, {-7, INT_MIN, 0, -7}, {-7, -7, 1, 0},
    {-7, -3, 2, -1}, {-7, -2, 3, -1}, {-7, -1, 7, 0},
    {-7, 1, -7, 0}, {-7, 2, -4, 1}, {-7, 3, -3, 2},
    {-7, 7, -1, 0}, {-7, INT_MAX, -1, 2147483640}, {-6, INT_MIN, 0, -6},
    {-6, -7, 0, -6}, {-6, -3, 2, 0}, {-6, -2, 3, 0},
    {-6, -1, 6, 0}, {-6, 1, -6, 0}, {-6, 2, -3, 0},
    {-6, 3, -2, 0}, {-6, 7, -1, 1}, {-6, INT_MAX, -1, 2147483641},
    {-1, INT_MIN, 0, -1}, {-1, -7, 0, -1}, {-1, -3, 0, -1},
    {-1, -2, 0, -1}, {-1, -1, 1, 0}, {-1, 1, -1, 0},
    {-1, 2, -1, 1}, {-1, 3, -1, 2}, {-1, 7, -1, 6},
    {-1, INT_MAX, -1, INT_MAX - 1}, {0, INT_MIN, 0, 0}, {0, -7, 0, 0},
    {0, -3, 0, 0}, {0, -2, 0, 0}, {0, -1, 0, 0},
    {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0},
    {0, 7, 0, 0}, {0, INT_MAX, 0, 0}, {1, INT_MIN, -1, INT_MIN + 1},
    {1, -7, -1, -6}, {1, -3, -1, -2}, {1, -2, -1, -1},
    {1, -1, -1, 0}, {1, 1, 1, 0}, {1, 2, 0, 1},
    {1, 3, 0, 1}, {1, 7, 0, 1}, {1, INT_MAX, 0, 1},
    {6, INT_MIN, -1, -2147483642}, {6, -7, -1, -1}, {6, -3, -2, 0},
    {6, -2, -3, 0}, {6, -1, -6, 0}, {6, 1, 6, 0},
    {6, 2, 3, 0}, {6, 3, 2, 0}, {6, 7, 0, 6},
    {6, INT_MAX, 0, 6}, {7, INT_MIN, -1, -2147483641}, {7, -7, -1, 0},
    {7, -3, -3, -2}, {7, -2, -4, -1}, {7, -1, -7, 0},
    {7, 1, 7, 0}, {7, 2, 3, 1}, {7, 3, 2, 1},
    {7, 7, 1, 0}, {7, INT_MAX, 0, 7}, {INT_MAX - 1, INT_MIN, -1, -2},
    {INT_MAX - 1, -7, -306783378, 0}, {INT_MAX - 1, -3, -715827882, 0}, {INT_MAX - 1, -2, -1073741823, 0},
    {INT_MAX - 1, -1, -2147483646, 0}, {INT_MAX - 1, 1, INT_MAX - 1, 0}, {INT_MAX - 1, 2, 1073741823, 0},
    {INT_MAX - 1, 3, 715827882, 0}, {INT_MAX - 1, 7, 306783378, 0}, {INT_MAX - 1, INT_MAX, 0, INT_MAX - 1},
    {INT_MAX, INT_MIN, -1, -1}, {INT_MAX, -7, -306783379, -6}, {INT_MAX, -3, -715827883, -2},
    {INT_MAX, -2, -1073741824, -1}, {INT_MAX, -1, INT_MIN + 1, 0}, {INT_MAX, 1, INT_MAX, 0},
    {INT_MAX, 2, 1073741823, 1}, {INT_MAX, 3, 715827882, 1}, {INT_MAX, 7, 306783378, 1},
    {INT_MAX, INT_MAX, 1, 0},
};

// These literals need a 64-bit long. The operands 8589934592 (2^33) and 4294967297 (2^32 + 1)
// become 0 and 1 if cut to 32 bits, so a helper that passes through int gives wrong answers here.
// A row to check by hand: -1099511627779 // 8589934592 is -129, and -129 * 2^33 + 8589934589 gives
// the dividend back. LONG_MIN by -1 is left out because its quotient, 2^63, does not fit; it has
// its own test below.
const IntCase<long> kInt64Cases[] = {
    {LONG_MIN, LONG_MIN, 1L, 0L}, {LONG_MIN, -7L, 1317624576693539401L, -1L},
    {LONG_MIN, -3L, 3074457345618258602L, -2L}, {LONG_MIN, -2L, 4611686018427387904L, 0L},
    {LONG_MIN, 1L, LONG_MIN, 0L}, {LONG_MIN, 2L, -4611686018427387904L, 0L},
    {LONG_MIN, 3L, -3074457345618258603L, 1L}, {LONG_MIN, 7L, -1317624576693539402L, 6L},
    {LONG_MIN, LONG_MAX, -2L, LONG_MAX - 1}, {LONG_MIN, 8589934592L, -1073741824L, 0L},
    {LONG_MIN, -8589934592L, 1073741824L, 0L}, {LONG_MIN + 1, LONG_MIN, 0L, LONG_MIN + 1},
    {LONG_MIN + 1, -7L, 1317624576693539401L, 0L}, {LONG_MIN + 1, -3L, 3074457345618258602L, -1L},
    {LONG_MIN + 1, -2L, 4611686018427387903L, -1L}, {LONG_MIN + 1, -1L, LONG_MAX, 0L},
    {LONG_MIN + 1, 1L, LONG_MIN + 1, 0L}, {LONG_MIN + 1, 2L, -4611686018427387904L, 1L},
    {LONG_MIN + 1, 3L, -3074457345618258603L, 2L}, {LONG_MIN + 1, 7L, -1317624576693539401L, 0L},
    {LONG_MIN + 1, LONG_MAX, -1L, 0L}, {LONG_MIN + 1, 8589934592L, -1073741824L, 1L},
    {LONG_MIN + 1, -8589934592L, 1073741823L, -8589934591L}, {-7L, LONG_MIN, 0L, -7L},
    {-7L, -7L, 1L, 0L}, {-7L, -3L, 2L, -1L},
    {-7L, -2L, 3L, -1L}, {-7L, -1L, 7L, 0L},
    {-7L, 1L, -7L, 0L}, {-7L, 2L, -4L, 1L},
    {-7L, 3L, -3L, 2L}, {-7L, 7L, -1L, 0L},
    {-7L, LONG_MAX, -1L, 9223372036854775800L}, {-7L, 8589934592L, -1L, 8589934585L},
    {-7L, -8589934592L, 0L, -7L}, {-6L, LONG_MIN, 0L, -6L},
    {-6L, -7L, 0L, -6L}, {-6L, -3L, 2L, 0L},
    {-6L, -2L, 3L, 0L}, {-6L, -1L, 6L, 0L},
    {-6L, 1L, -6L, 0L}, {-6L, 2L, -3L, 0L},
    {-6L, 3L, -2L, 0L}, {-6L, 7L, -1L, 1L},
    {-6L, LONG_MAX, -1L, 9223372036854775801L}, {-6L, 8589934592L, -1L, 8589934586L},
    {-6L, -8589934592L, 0L, -6L}, {-1L, LONG_MIN, 0L, -1L},
    {-1L, -7L, 0L, -1L}, {-1L, -3L, 0L, -1L},
    {-1L, -2L, 0L, -1L}, {-1L, -1L, 1L, 0L},
    {-1L, 1L, -1L, 0L}, {-1L, 2L, -1L, 1L},
    {-1L, 3L, -1L, 2L}, {-1L, 7L, -1L, 6L},
    {-1L, LONG_MAX, -1L, LONG_MAX - 1}, {-1L, 8589934592L, -1L, 8589934591L},
    {-1L, -8589934592L, 0L, -1L}, {0L, LONG_MIN, 0L, 0L},
    {0L, -7L, 0L, 0L}, {0L, -3L, 0L, 0L},
    {0L, -2L, 0L, 0L}, {0L, -1L, 0L, 0L},
    {0L, 1L, 0L, 0L}, {0L, 2L, 0L, 0L},
    {0L, 3L, 0L, 0L}, {0L, 7L, 0L, 0L},
    {0L, LONG_MAX, 0L, 0L}, {0L, 8589934592L, 0L, 0L},
    {0L, -8589934592L, 0L, 0L}, {1L, LONG_MIN, -1L, LONG_MIN + 1},
    {1L, -7L, -1L, -6L}, {1L, -3L, -1L, -2L},
    {1L, -2L, -1L, -1L}, {1L, -1L, -1L, 0L},
    {1L, 1L, 1L, 0L}, {1L, 2L, 0L, 1L},
    {1L, 3L, 0L, 1L}, {1L, 7L, 0L, 1L},
    {1L, LONG_MAX, 0L, 1L}, {1L, 8589934592L, 0L, 1L},
    {1L, -8589934592L, -1L, -8589934591L}, {6L, LONG_MIN, -1L, -9223372036854775802L},
    {6L, -7L, -1L, -1L}, {6L, -3L, -2L, 0L},
    {6L, -2L, -3L, 0L}, {6L, -1L, -6L, 0L},
    {6L, 1L, 6L, 0L}, {6L, 2L, 3L, 0L},
    {6L, 3L, 2L, 0L}, {6L, 7L, 0L, 6L},
    {6L, LONG_MAX, 0L, 6L}, {6L, 8589934592L, 0L, 6L},
    {6L, -8589934592L, -1L, -8589934586L}, {7L, LONG_MIN, -1L, -9223372036854775801L},
    {7L, -7L, -1L, 0L}, {7L, -3L, -3L, -2L},
    {7L, -2L, -4L, -1L}, {7L, -1L, -7L, 0L},
    {7L, 1L, 7L, 0L}, {7L, 2L, 3L, 1L},
    {7L, 3L, 2L, 1L}, {7L, 7L, 1L, 0L},
    {7L, LONG_MAX, 0L, 7L}, {7L, 8589934592L, 0L, 7L},
    {7L, -8589934592L, -1L, -8589934585L}, {LONG_MAX - 1, LONG_MIN, -1L, -2L},
    {LONG_MAX - 1, -7L, -1317624576693539401L, -1L}, {LONG_MAX - 1, -3L, -3074457345618258602L, 0L},
    {LONG_MAX - 1, -2L, -4611686018427387903L, 0L}, {LONG_MAX - 1, -1L, -9223372036854775806L, 0L},
    {LONG_MAX - 1, 1L, LONG_MAX - 1, 0L}, {LONG_MAX - 1, 2L, 4611686018427387903L, 0L},
    {LONG_MAX - 1, 3L, 3074457345618258602L, 0L}, {LONG_MAX - 1, 7L, 1317624576693539400L, 6L},
    {LONG_MAX - 1, LONG_MAX, 0L, LONG_MAX - 1}, {LONG_MAX - 1, 8589934592L, 1073741823L, 8589934590L},
    {LONG_MAX - 1, -8589934592L, -1073741824L, -2L}, {LONG_MAX, LONG_MIN, -1L, -1L},
    {LONG_MAX, -7L, -1317624576693539401L, 0L}, {LONG_MAX, -3L, -3074457345618258603L, -2L},
    {LONG_MAX, -2L, -4611686018427387904L, -1L}, {LONG_MAX, -1L, LONG_MIN + 1, 0L},
    {LONG_MAX, 1L, LONG_MAX, 0L}, {LONG_MAX, 2L, 4611686018427387903L, 1L},
    {LONG_MAX, 3L, 3074457345618258602L, 1L}, {LONG_MAX, 7L, 1317624576693539401L, 0L},
    {LONG_MAX, LONG_MAX, 1L, 0L}, {LONG_MAX, 8589934592L, 1073741823L, 8589934591L},
    {LONG_MAX, -8589934592L, -1073741824L, -1L}, {4294967297L, LONG_MIN, -1L, -9223372032559808511L},
    {4294967297L, -7L, -613566757L, -2L}, {4294967297L, -3L, -1431655766L, -1L},
    {4294967297L, -2L, -2147483649L, -1L}, {4294967297L, -1L, -4294967297L, 0L},
    {4294967297L, 1L, 4294967297L, 0L}, {4294967297L, 2L, 2147483648L, 1L},
    {4294967297L, 3L, 1431655765L, 2L}, {4294967297L, 7L, 613566756L, 5L},
    {4294967297L, LONG_MAX, 0L, 4294967297L}, {4294967297L, 8589934592L, 0L, 4294967297L},
    {4294967297L, -8589934592L, -1L, -4294967295L}, {-4294967297L, LONG_MIN, 0L, -4294967297L},
    {-4294967297L, -7L, 613566756L, -5L}, {-4294967297L, -3L, 1431655765L, -2L},
    {-4294967297L, -2L, 2147483648L, -1L}, {-4294967297L, -1L, 4294967297L, 0L},
    {-4294967297L, 1L, -4294967297L, 0L}, {-4294967297L, 2L, -2147483649L, 1L},
    {-4294967297L, 3L, -1431655766L, 1L}, {-4294967297L, 7L, -613566757L, 2L},
    {-4294967297L, LONG_MAX, -1L, 9223372032559808510L}, {-4294967297L, 8589934592L, -1L, 4294967295L},
    {-4294967297L, -8589934592L, 0L, -4294967297L}, {1099511627776L, LONG_MIN, -1L, -9223370937343148032L},
    {1099511627776L, -7L, -157073089683L, -5L}, {1099511627776L, -3L, -366503875926L, -2L},
    {1099511627776L, -2L, -549755813888L, 0L}, {1099511627776L, -1L, -1099511627776L, 0L},
    {1099511627776L, 1L, 1099511627776L, 0L}, {1099511627776L, 2L, 549755813888L, 0L},
    {1099511627776L, 3L, 366503875925L, 1L}, {1099511627776L, 7L, 157073089682L, 2L},
    {1099511627776L, LONG_MAX, 0L, 1099511627776L}, {1099511627776L, 8589934592L, 128L, 0L},
    {1099511627776L, -8589934592L, -128L, 0L}, {-1099511627779L, LONG_MIN, 0L, -1099511627779L},
    {-1099511627779L, -7L, 157073089682L, -5L}, {-1099511627779L, -3L, 366503875926L, -1L},
    {-1099511627779L, -2L, 549755813889L, -1L}, {-1099511627779L, -1L, 1099511627779L, 0L},
    {-1099511627779L, 1L, -1099511627779L, 0L}, {-1099511627779L, 2L, -549755813890L, 1L},
    {-1099511627779L, 3L, -366503875927L, 2L}, {-1099511627779L, 7L, -157073089683L, 2L},
    {-1099511627779L, LONG_MAX, -1L, 9223370937343148028L}, {-1099511627779L, 8589934592L, -129L, 8589934589L},
    {-1099511627779L, -8589934592L, 128L, -3L},
};

TEST(KorcumathInteger, MatchesPythonFloorDivisionAndModulo) {
  // The EXPECT form lets the loop go on after a mismatch, so one run lists every wrong row with
  // its operands.
  for (const auto& c : kInt32Cases) {
    EXPECT_EQ(truediv(c.x, c.n), c.floordiv) << c.x << " // " << c.n;
    EXPECT_EQ(mod(c.x, c.n), c.floormod) << c.x << " % " << c.n;
  }
  // Here c.x and c.n are long, so the same two names resolve to the long forms.
  for (const auto& c : kInt64Cases) {
    EXPECT_EQ(truediv(c.x, c.n), c.floordiv) << c.x << " // " << c.n;
    EXPECT_EQ(mod(c.x, c.n), c.floormod) << c.x << " % " << c.n;
  }
}

// Plain / and % are undefined in C++ for these operands, both for a zero divisor and for the
// smallest value by -1, so the helpers have to settle them before dividing.
TEST(KorcumathInteger, CasesThatTrapWithPlainOperatorsHaveFixedResults) {
  // The exact quotient 2^31 (2^63) does not fit: it saturates.
  EXPECT_EQ(truediv(INT_MIN, -1), INT_MAX);
  EXPECT_EQ(truediv(LONG_MIN, -1L), LONG_MAX);
  // Zero is the exact remainder, but together with the saturated quotient it does not rebuild the
  // dividend: -1 * INT_MAX + 0 is INT_MIN + 1. That is why the identity check below skips this
  // pair.
  EXPECT_EQ(mod(INT_MIN, -1), 0);
  EXPECT_EQ(mod(LONG_MIN, -1L), 0L);
  // A zero divisor: quotient 0 and remainder x, so x == 0 * q + r still holds.
  for (int x : {INT_MIN, -5, -1, 0, 1, 5, INT_MAX}) {
    EXPECT_EQ(truediv(x, 0), 0) << x;
    EXPECT_EQ(mod(x, 0), x) << x;
    // Multiplying by 2^32 leaves the low 32 bits zero, so a remainder cut to int would come back
    // as 0 instead of lx. The product always fits: INT_MIN becomes exactly LONG_MIN and INT_MAX
    // becomes 2^63 - 2^32.
    const long lx = static_cast<long>(x) * 4294967296L;
    EXPECT_EQ(truediv(lx, 0L), 0L) << lx;
    EXPECT_EQ(mod(lx, 0L), lx) << lx;
  }
  EXPECT_EQ(truediv(LONG_MIN, 0L), 0L);
  EXPECT_EQ(mod(LONG_MIN, 0L), LONG_MIN);
}

// x == y * truediv(x, y) + mod(x, y) with 0 <= mod < y for y > 0 (and
// y < mod <= 0 for y < 0), checked in a wider type over extremes and a
// pseudo-random spread of operands.
template <typename I, typename Wide>
void check_division_identity() {
  // The limits and their neighbours go in by hand because random operands would hardly ever hit
  // them.
  const I lo = std::numeric_limits<I>::min();
  const I hi = std::numeric_limits<I>::max();
  std::vector<I> values = {lo, static_cast<I>(lo + 1), static_cast<I>(lo / 2), -3, -2, -1, 0, 1, 2, 3,
                           static_cast<I>(hi / 2), static_cast<I>(hi - 1), hi};
  // The seed is fixed, so a failure shows up again with the same operands. The state is unsigned
  // because the generator relies on wrapping modulo 2^64.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift is below the width of I: 0 to 31 for int, 0 to 63 for long.
    const int shift = static_cast<int>(state % (8 * sizeof(I)));
    // Shifting as a signed number copies the sign bit, so both signs occur. For long this also
    // varies the size of the operands: a shift of 60 leaves a value from -8 to 7. For int the cast
    // then keeps the low 32 bits of the shifted state.
    values.push_back(static_cast<I>(static_cast<std::int64_t>(state) >> shift));
  }
  for (I x : values) {
    for (I y : values) {
      // With y == 0 no remainder can satisfy 0 <= r < y, and lo by -1 saturates, so neither pair
      // can pass the checks below. Both have fixed results tested above.
      if (y == 0 || (x == lo && y == -1)) continue;
      const I q = truediv(x, y);
      const I r = mod(x, y);
      ASSERT_EQ(static_cast<Wide>(y) * q + r, static_cast<Wide>(x)) << x << " " << y;
      // The identity alone would also accept truncating division: 7 by -3 as -2 with remainder 1
      // adds up to 7. Only the range of the remainder, which follows the divisor's sign, singles
      // out the floored pair -3 and -2.
      if (y > 0) {
        ASSERT_TRUE(0 <= r && r < y) << x << " " << y << " -> " << r;
      } else {
        // For y == -3 this allows -2, -1 and 0. ASSERT leaves the helper at the first bad pair, so
        // a broken helper does not print tens of thousands of failures; it also requires the
        // function to return void.
        ASSERT_TRUE(y < r && r <= 0) << x << " " << y << " -> " << r;
      }
    }
  }
}

TEST(KorcumathInteger, QuotientAndRemainderRecomposeTheDividend) {
  // Neither type can be deduced, as the helper takes no arguments. The product is at most about
  // |x| + |y| in size, so a 64-bit long is enough for int operands, while long operands need more
  // than 64 bits.
  check_division_identity<int, long>();
  check_division_identity<long, int128>();
}

TEST(KorcumathInteger, LongFormsKeepFullWidth) {
  EXPECT_EQ(mod(4294967297L, 8589934592L), 4294967297L);
  EXPECT_EQ(truediv(1099511627776L, 2L), 549755813888L);
  // The dividend is odd, so the exact quotient ends in .5 (-549755813888.5) and must go down to
  // -549755813889, not towards zero.
  EXPECT_EQ(truediv(-1099511627776L - 1, 2L), -549755813889L);
}

// Floating modulo: bit-exact results; the negative-divisor rows mirror the
// positive rule (the result takes the divisor's sign, as Python's %).
template <typename F>
struct FloatModCase {
  F x, n, expected;
};

// The callers name F explicitly because it cannot be deduced from a braced list.
template <typename F>
void check_float_mod(const std::vector<FloatModCase<F>>& cases) {
  for (const auto& c : cases) {
    const F got = mod(c.x, c.n);
    // A NaN expectation accepts any NaN, whatever its sign or payload. All other rows must match
    // to the last bit, so an expected -0.0 is not met by 0.0.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.x << " mod " << c.n << " -> " << got;
    } else {
      EXPECT_EQ(bits(got), bits(c.expected)) << c.x << " mod " << c.n << " -> " << got;
    }
  }
}

TEST(KorcumathFloat, ModuloEdgeCases) {
  // For a negative remainder the divisor is added once: fmod(-7, 3) is -1, and -1 + 3 gives 2. The
  // same rule explains the infinite rows: fmod(-1, inf) is -1, and adding infinity gives infinity.
  check_float_mod<double>({{7.0, 3.0, 1.0},
                           {-7.0, 3.0, 2.0},
                           {-6.0, 3.0, -0.0},  // fmod's -0 is not below zero and stays
                           {-7.5, 2.0, 0.5},
                           {-1e-20, 1.0, 1.0},  // r + n rounds up to n
                           {5.0, 0.0, dnan},
                           {-1.0, dinf, dinf},
                           {dinf, 1.0, dnan},
                           {dnan, 1.0, dnan},
                           {1.0, dnan, dnan},
                           {-1.0, -3.0, -1.0},
                           {1.0, -3.0, -2.0},
                           {7.0, -3.0, -2.0},
                           {1e-20, -1.0, -1.0},
                           {1.0, -dinf, -dinf}});
  // The f suffixes and casts keep each operand a float, so mod is called in its float form and
  // results are compared as float patterns.
  check_float_mod<float>({{7.0f, 3.0f, 1.0f},
                          {-7.0f, 3.0f, 2.0f},
                          {-6.0f, 3.0f, -0.0f},
                          {-7.5f, 2.0f, 0.5f},
                          {-1e-20f, 1.0f, 1.0f},
                          {5.0f, 0.0f, fnan_},
                          {-1.0f, static_cast<float>(dinf), static_cast<float>(dinf)},
                          {fnan_, 1.0f, fnan_},
                          {-1.0f, -3.0f, -1.0f},
                          {7.0f, -3.0f, -2.0f}});
}

TEST(KorcumathFloat, ModuloWithPositiveDivisorIsNeverNegative) {
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Dropping 11 bits leaves 53, which a double holds exactly. Scaling by 2^-53 gives a value in
    // [0, 1), and subtracting 0.5 centres it, so x takes both signs.
    const double mant = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    // The exponent runs from -100 to 99, so |x| stays at or below 2^98 and the cast to float
    // further down cannot overflow.
    const double x = std::ldexp(mant, static_cast<int>(state % 200) - 100);
    for (double n : {1e-30, 0.75, 3.0, 1e10}) {
      const double r = mod(x, n);
      // The upper bound includes n because a tiny negative remainder plus n can round up to n
      // itself. A NaN result fails both comparisons, so it is caught as well.
      ASSERT_TRUE(r >= 0.0 && r <= n) << x << " mod " << n << " -> " << r;
      const float rf = mod(static_cast<float>(x), static_cast<float>(n));
      // The bound is n after rounding to float, the divisor mod really received; 1e-30, for one,
      // is a different number in float.
      ASSERT_TRUE(rf >= 0.0f && rf <= static_cast<float>(n)) << x << " modf " << n << " -> " << rf;
    }
  }
}

// These differ from std::fabs, which clears the sign bit: here a negative zero and a negative NaN
// come back unchanged. Swapping in the standard function would break the bit comparisons while the
// -2.5 lines still passed.
TEST(KorcumathFloat, AbsoluteValuesKeepTheSignOfZeroAndNaN) {
  EXPECT_EQ(bits(dabs(-0.0)), bits(-0.0));
  EXPECT_EQ(bits(dovidad::fabs(-0.0f)), bits(-0.0f));
  EXPECT_EQ(dabs(-2.5), 2.5);
  EXPECT_EQ(dovidad::fabs(-2.5f), 2.5f);
  const double negative_nan = -dnan;
  EXPECT_EQ(bits(dabs(negative_nan)), bits(negative_nan));
  const float negative_fnan = -fnan_;
  EXPECT_EQ(bits(dovidad::fabs(negative_fnan)), bits(negative_fnan));
}

}  // namespace

// fabs(double) written inside the library's namespace keeps double precision.
namespace dovidad {
namespace {
// Unqualified lookup stops at the fabs names of the enclosing namespace and does not go on to the
// global one. If only a float form were found there, the double would be narrowed silently.
double fabs_inside_namespace(double x) { return fabs(x); }
float fabs_inside_namespace(float x) { return fabs(x); }
}  // namespace
}  // namespace dovidad

namespace user_code {
using namespace dovidad;
// The directive makes the library's fabs and the global one visible together, so that this call
// compiles without ambiguity is already part of the test.
double fabs_with_using_directive(double x) { return fabs(x); }
}  // namespace user_code

namespace {

TEST(KorcumathFloat, FabsOverloadsLeaveDoubleCallsAtDoublePrecision) {
  static_assert(std::is_same<decltype(dovidad::fabs(1.0)), double>::value, "double stays double");
  static_assert(std::is_same<decltype(dovidad::fabs(1.0f)), float>::value, "float stays float");
  // 0.1 is a good probe because float cannot hold it closely: a trip through float would give
  // about 0.1000000015 and fail the comparison.
  EXPECT_EQ(dovidad::fabs(-0.1), 0.1);
  EXPECT_EQ(dovidad::fabs_inside_namespace(-0.1), 0.1);
  EXPECT_EQ(user_code::fabs_with_using_directive(-0.1), 0.1);
  EXPECT_EQ(::fabs(-0.1), 0.1);
  EXPECT_EQ(std::fabs(-0.1), 0.1);
  EXPECT_EQ(bits(dovidad::fabs_inside_namespace(-0.0f)), bits(-0.0f));  // the float rule
}

TEST(KorcumathMinMax, NaNOperandsAreIgnoredAndTiesPickAFixedSide) {
  using dovidad::max;
  using dovidad::min;
  // Both operand orders are needed. Any comparison with NaN is false, so a bare a < b ? a : b
  // would get (NaN, 2) right but return NaN for (2, NaN).
  EXPECT_EQ(min(dnan, 2.0), 2.0);
  EXPECT_EQ(min(2.0, dnan), 2.0);
  EXPECT_EQ(max(dnan, 2.0), 2.0);
  EXPECT_EQ(max(2.0, dnan), 2.0);
  EXPECT_EQ(min(fnan_, 2.0f), 2.0f);
  EXPECT_EQ(max(2.0f, fnan_), 2.0f);
  EXPECT_EQ(min(1.0, 3.0), 1.0);
  EXPECT_EQ(max(1.0f, 3.0f), 3.0f);
  // The two zeros compare equal, so only the bit pattern shows which operand came back: min keeps
  // the first and max takes the second.
  EXPECT_EQ(bits(min(0.0, -0.0)), bits(0.0));    // first operand
  EXPECT_EQ(bits(max(0.0, -0.0)), bits(-0.0));   // second operand
  EXPECT_EQ(bits(min(-0.0f, 0.0f)), bits(-0.0f));
  EXPECT_EQ(bits(max(-0.0f, 0.0f)), bits(0.0f));
  // Both NaN: the second one, told apart by its sign.
  EXPECT_EQ(bits(min(dnan, -dnan)), bits(-dnan));
  EXPECT_EQ(bits(max(-fnan_, fnan_)), bits(fnan_));
}

// Bit patterns of the angle constants and results.
constexpr std::uint64_t kFullTurn = 0x401921FB54442D19ull;      // 2 * pi with the library's pi
// This is one unit in the last place above kHalfPiRounded. The two patterns tell a result taken
// from the library's own constant from one computed by atan2, so they are not interchangeable in
// the tables.
constexpr std::uint64_t kQuarterTurn = 0x3FF921FB54442D19ull;   // pi / 2 with the library's pi
constexpr std::uint64_t kHalfPiRounded = 0x3FF921FB54442D18ull; // atan2(1, 0)
constexpr std::uint64_t kPiRounded = 0x400921FB54442D18ull;     // atan2(0, -1)
// Halving a double changes only its exponent, so this, kHalfPiRounded and kPiRounded share the
// same low digits.
constexpr std::uint64_t kQuarterPiRounded = 0x3FE921FB54442D18ull;

struct AngleCase {
  double a, b;
  std::uint64_t expected;
};

TEST(KorcumathAngle, ArgIsInZeroToFullTurn) {
  // The first operand plays the part of y in atan2 and the second that of x. A negative angle gets
  // a full turn added: atan2(-3, 4) is about -0.6435, which becomes 5.6397. NaN operands and the
  // origin give 0. A negative zero is not below zero, so it gets no full turn and keeps its sign.
  const AngleCase cases[] = {
      {0.0, 0.0, bits(0.0)},
      {dnan, 1.0, bits(0.0)},
      {1.0, dnan, bits(0.0)},
      {1e-200, 1e-200, bits(0.0)},  // the squares underflow
      {1.0, 0.0, kHalfPiRounded},
      {0.0, 1.0, bits(0.0)},
      {0.0, -1.0, kPiRounded},
      {-3.0, 4.0, 0x40168F095FDF593Dull},  // atan2(-3, 4) + full turn, from Python
      {-1.0, -1.0, 0x400F6A7A29553860ull},
      {-1e-300, 1.0, kFullTurn},           // rounds to the full turn itself
      {-0.0, 1.0, bits(-0.0)},
  };
  for (const auto& c : cases) {
    // Comparing bits leaves no tolerance, so the expectations also depend on how the math library
    // rounds atan2.
    EXPECT_EQ(bits(arg(c.a, c.b)), c.expected) << "arg(" << c.a << ", " << c.b << ")";
  }
}

TEST(KorcumathAngle, ArgfComputesInFloatAndReturnsDouble) {
  static_assert(std::is_same<decltype(argf(1.0f, 1.0f)), double>::value, "argf returns double");
  // The rows show where the precision changes. The squares of 1e-30f underflow in float, though
  // they would not in double, so that row counts as the origin. For (-3, 4) the angle is a float,
  // but the full turn is added in double, which is why the pattern differs from the one arg gives.
  const struct {
    float a, b;
    std::uint64_t expected;
  } cases[] = {
      {0.0f, 0.0f, bits(0.0)},
      {fnan_, 1.0f, bits(0.0)},
      {1e-30f, 1e-30f, bits(0.0)},
      {1.0f, 0.0f, 0x3FF921FB60000000ull},   // float pi/2, widened
      {0.0f, -1.0f, 0x400921FB60000000ull},  // float pi, widened
      {-3.0f, 4.0f, 0x40168F0960442D19ull},
      {-1e-30f, 1.0f, kFullTurn},            // no float holds this value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(argf(c.a, c.b)), c.expected) << "argf(" << c.a << ", " << c.b << ")";
  }
}

struct AzelCase {
  double x, y, z;
  std::uint64_t az, el;
};

// The azimuth follows arg(x, y), so it is 0 along +y and a quarter turn along +x. The elevation is
// the angle of z above the x-y plane: (0, 1, 1) gives pi / 4. On the z axis the azimuth is 0 and
// the elevation is a quarter turn with the sign of z; the OR sets the sign bit. A NaN in any
// coordinate makes both results 0.
const AzelCase kAzelCases[] = {
    {0.0, 0.0, 0.0, bits(0.0), bits(0.0)},
    {0.0, 0.0, 5.0, bits(0.0), kQuarterTurn},
    {0.0, 0.0, -5.0, bits(0.0), kQuarterTurn | 0x8000000000000000ull},
    {0.0, 0.0, 1e-200, bits(0.0), bits(0.0)},  // z * z underflows: treated as the origin
    {1.0, 0.0, 0.0, kHalfPiRounded, bits(0.0)},
    {0.0, 1.0, 1.0, bits(0.0), kQuarterPiRounded},
    {-1.0, 0.0, 0.0, 0x4012D97C7F3321D3ull, bits(0.0)},  // 3 pi / 2 via the full turn
    {dnan, 1.0, 1.0, bits(0.0), bits(0.0)},
    {1.0, dnan, 1.0, bits(0.0), bits(0.0)},
    {1.0, 1.0, dnan, bits(0.0), bits(0.0)},
};

TEST(KorcumathAzel, ReferenceAndPointerFormsAgreeWithTheTable) {
  for (const auto& c : kAzelCases) {
    // No row expects -99, so an output that was not written cannot pass as a result.
    double az = -99.0, el = -99.0;
    get_azel(c.x, c.y, c.z, az, el);
    EXPECT_EQ(bits(az), c.az) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(bits(el), c.el) << c.x << " " << c.y << " " << c.z;
    double paz = -99.0, pel = -99.0;
    get_azel(c.x, c.y, c.z, &paz, &pel);
    EXPECT_EQ(bits(paz), c.az);
    EXPECT_EQ(bits(pel), c.el);
  }
}

// Going through the whole table covers the origin, the z axis, the general case and the NaN rows,
// each of which has to respect a null output.
TEST(KorcumathAzel, PointerFormSkipsNullOutputsInEveryBranch) {
  for (const auto& c : kAzelCases) {
    double el = -99.0;
    get_azel(c.x, c.y, c.z, nullptr, &el);
    EXPECT_EQ(bits(el), c.el);
    double az = -99.0;
    get_azel(c.x, c.y, c.z, &az, nullptr);
    EXPECT_EQ(bits(az), c.az);
    // There is nothing to compare here; the call only has to return. The cast gives it one
    // argument typed as double*, as two bare nullptr values carry no element type.
    get_azel(c.x, c.y, c.z, static_cast<double*>(nullptr), nullptr);
  }
}

TEST(KorcumathAzel, OutputsMayAliasTheInputs) {
  double v[3] = {0.0, 1.0, 1.0};
  // Writing the azimuth replaces z = 1 with 0. If the elevation were worked out from v[2] after
  // that, it would be 0 instead of pi / 4, so the inputs must be read before the first output is
  // stored.
  get_azel(v[0], v[1], v[2], v[2], v[0]);  // az into z, el into x
  EXPECT_EQ(bits(v[2]), bits(0.0));
  EXPECT_EQ(bits(v[0]), kQuarterPiRounded);
}

TEST(KorcumathAzel, FloatForm) {
  // The expectations are 32-bit patterns. In float the library's pi / 2 and the one from atan2
  // round to the same value, 0x3FC90FDB, so the z axis row and the (1, 0, 0) row share it, unlike
  // in the double table.
  const struct {
    float x, y, z;
    std::uint32_t az, el;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, bits(0.0f), bits(0.0f)},
      {0.0f, 0.0f, 5.0f, bits(0.0f), 0x3FC90FDBu},
      {0.0f, 0.0f, -5.0f, bits(0.0f), 0xBFC90FDBu},
      {1.0f, 0.0f, 0.0f, 0x3FC90FDBu, bits(0.0f)},
      {0.0f, 1.0f, 1.0f, bits(0.0f), 0x3F490FDBu},
      {-1.0f, 0.0f, 0.0f, 0x4096CBE4u, bits(0.0f)},
      {-1e-30f, 1.0f, 0.0f, 0x40C90FDBu, bits(0.0f)},  // argf's double full turn, rounded
      {fnan_, 1.0f, 1.0f, bits(0.0f), bits(0.0f)},
      {1.0f, 1.0f, fnan_, bits(0.0f), bits(0.0f)},
  };
  for (const auto& c : cases) {
    float az = -99.0f, el = -99.0f;
    get_azelf(c.x, c.y, c.z, az, el);
    EXPECT_EQ(bits(az), c.az) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(bits(el), c.el) << c.x << " " << c.y << " " << c.z;
  }
}

TEST(KorcumathSelfCheck, PrintsThePiLine) {
  // The printed digits pin the library's pi one step above the double nearest to pi, which prints
  // as 3.141592653589793. kFullTurn and kQuarterTurn rest on that same value, so a change to the
  // constant shows up here and in the angle tables.
  EXPECT_EQ(printed(dovidad::test_korcumath1), "pi = 3.1415926535897936\n");
}

}  // namespace
