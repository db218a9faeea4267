// Inverses of many matrices at once, on the host.
//
// out[i] = in[i].inverse() for i in [0, n), bit for bit, including the
// singular and threshold cases of each type's inverse(); only the payload of
// a NaN result may differ (any NaN input gives a NaN or the documented
// singular result exactly as inverse() does, but which quiet NaN is not
// promised). Where the CPU has AVX2 several matrices are inverted at once in
// vector lanes; elsewhere each goes through inverse(). in == out is allowed
// (other overlaps are not); n <= 0 or a null pointer does nothing.
//
// Host code only: these are library functions, not kernels.
#pragma once

#include "dovidad/cuvect3.hpp"
#include "dovidad/cuvect3f.hpp"
#include "dovidad/cuvect4.hpp"
#include "dovidad/cuvect4f.hpp"

namespace dovidad {

// out[i] = in[i].inverse() for every i below n (see top).
void cumat4_inverse_batch(const cumat4* in, cumat4* out, int n);
void cumat4f_inverse_batch(const cumat4f* in, cumat4f* out, int n);  // the same for cumat4f
void cumat3_inverse_batch(const cumat3* in, cumat3* out, int n);  // the same for cumat3
void cumat3f_inverse_batch(const cumat3f* in, cumat3f* out, int n);  // the same for cumat3f

namespace detail {
// Internal switch for tests and benchmarks, not thread-safe against running
// matrix code: true makes the batch functions take the one-at-a-time path and
// the inverses of cumat4 and cumat4f their SSE2 forms even where the CPU has
// AVX2; false (the default) lets all of them use AVX2 where present. Results
// are the same bits.
void force_baseline_matrix_vectors(bool on);
}  // namespace detail

}  // namespace dovidad
