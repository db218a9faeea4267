// Shared constants, launch defaults and the runtime error report.
#pragma once

#include "dovidad/config.hpp"

namespace dovidad {

// Default launch geometry for the buffer operations (blocks per grid,
// threads per block) and the default host worker count (read by nothing).
constexpr int davud_defnblocks = 256;
constexpr int davud_defnthreads = 512;
constexpr int davud_defcputhreads = 8;

// Compile-time constants: internal linkage, identical bits in host and device
// code, with no constant-memory lookup in kernels.
constexpr double nan = __builtin_nan("");   // 0x7FF8000000000000
constexpr float fnan = __builtin_nanf("");  // 0x7FC00000
constexpr double inf = __builtin_huge_val();    // 0x7FF0000000000000
constexpr float finf = __builtin_huge_valf();   // 0x7F800000

// One unit in the last place above the double nearest to pi. Results that are
// compared bit for bit depend on this exact value.
constexpr double pi = 0x1.921fb54442d19p+1;  // 0x400921FB54442D19
constexpr float pif = 0x1.921fb6p+1f;        // 0x40490FDB, the float nearest to pi

// Prints "<msg> :<description>" and returns 1 if the calling host thread has a
// pending runtime error (which is cleared); returns 0 and prints nothing if not.
int cuda_errortrap(const char* msg);

// Prints a runtime error message (printf format) and notes, for the whole
// process, that one was printed. The library prints every runtime error
// through here or cuda_errortrap, so a runner can tell a run that printed
// errors from a clean one.
void print_runtime_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True once any runtime error message has been printed in this process.
bool runtime_error_reported();

}  // namespace dovidad
