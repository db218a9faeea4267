// The AVX2 lane kernels of the batched inverses (inverse_batch_avx2.cpp, a
// unit compiled for AVX2 and called only after a CPU check).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DOVIDAD_INVERSE_LANES 1
#define DOVIDAD_INVERSE_LANES_CALL(kernel, in, out, groups) ::dovidad::detail::kernel(in, out, groups)
#else
#define DOVIDAD_INVERSE_LANES 0
#define DOVIDAD_INVERSE_LANES_CALL(kernel, in, out, groups) ((void)(in), (void)(out), (void)(groups))
#endif

namespace dovidad {
namespace detail {

// Each inverts `groups` groups of consecutive matrices (4 of double, 8 of
// float), reading all of a group before writing any of it, exactly as the
// type's inverse() does per matrix. Element arrays are contiguous matrices.
void mat4_inverse_lanes_f64(const double* in, double* out, int groups);
void mat4_inverse_lanes_f32(const float* in, float* out, int groups);
void mat3_inverse_lanes_f64(const double* in, double* out, int groups);
void mat3_inverse_lanes_f32(const float* in, float* out, int groups);
// The same for cumat3 with streaming stores, for outputs far larger than the
// caches: `out` 32-byte aligned, and not in.
void mat3_inverse_lanes_streaming_f64(const double* in, double* out, int groups);

}  // namespace detail
}  // namespace dovidad
