// mod/truediv on arbitrary operands: never a trap or UB, and for every
// positive divisor x == y * truediv(x, y) + mod(x, y) with mod in [0, y),
// checked in wider arithmetic than the operands.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dovidad/korcumath.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return 0;
  std::int32_t x32, y32;
  std::int64_t x64, y64;
  std::memcpy(&x32, data, 4);
  std::memcpy(&y32, data + 4, 4);
  std::memcpy(&x64, data + 8, 8);
  std::memcpy(&y64, data + 16, 8);
  const int xi = x32, yi = y32;
  const long xl = x64, yl = y64;

  const int qi = dovidad::truediv(xi, yi);
  const int ri = dovidad::mod(xi, yi);
  const long ql = dovidad::truediv(xl, yl);
  const long rl = dovidad::mod(xl, yl);
  if (yi > 0) {
    if (static_cast<std::int64_t>(yi) * qi + ri != xi || ri < 0 || ri >= yi) std::abort();
  }
  if (yl > 0) {
    const __int128 back = static_cast<__int128>(yl) * ql + rl;
    if (back != xl || rl < 0 || rl >= yl) std::abort();
  }
  if (yi == 0 && qi != 0) std::abort();
  if (yl == 0 && ql != 0) std::abort();
  return 0;
}
