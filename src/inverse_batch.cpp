// Batched host inverses: AVX2 lanes where the CPU has them, inverse() otherwise.
#include "dovidad/inverse_batch.hpp"

#include <cstdint>

#include "inverse_batch_lanes.hpp"

namespace dovidad {
namespace {

// The library's AVX2 switch (matrix_vectors.cpp): on when the CPU has AVX2
// and force_baseline_matrix_vectors is off.
bool use_lanes() {
#if DOVIDAD_INVERSE_LANES
  return detail::mat4_lanes_use_avx2;
#else
  return false;
#endif
}

// Groups of `lanes` matrices through the lane kernel, the rest one by one.
template <class M, class Lanes>
void invert_batch(const M* in, M* out, int n, int lanes, Lanes lane_kernel) {
  if (in == nullptr || out == nullptr || n <= 0) return;
  int done = 0;
  if (use_lanes()) {
    const int groups = n / lanes;
    lane_kernel(in->dat, out->dat, groups);
    done = groups * lanes;
  }
  for (int i = done; i < n; ++i) out[i] = in[i].inverse();
}

}  // namespace

void cumat4_inverse_batch(const cumat4* in, cumat4* out, int n) {
  invert_batch(in, out, n, 4, [](const double* i, double* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat4_inverse_lanes_f64, i, o, g); });
}
void cumat4f_inverse_batch(const cumat4f* in, cumat4f* out, int n) {
  invert_batch(in, out, n, 8, [](const float* i, float* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat4_inverse_lanes_f32, i, o, g); });
}

// A 3x3 batch whose output is this large is written with streaming stores
// (a quarter of this machine's last-level cache: a result that large would
// push out most of what the cache holds anyway).
constexpr long long mat3_streaming_bytes = 8LL << 20;

// The streaming lane kernels write whole 32-byte blocks: the first few
// matrices go one by one until out reaches a 32-byte boundary, where every
// group of lanes then starts (a group is 288 bytes). Small batches, in-place
// batches and outputs not aligned to their element type take invert_batch.
template <class M, class T, class Plain, class Streaming>
void invert_mat3_batch(const M* in, M* out, int n, int lanes, Plain plain, Streaming streaming) {
  const auto address = reinterpret_cast<std::uintptr_t>(out);
  const bool streams = use_lanes() && in != nullptr && out != nullptr && in != out &&
                       static_cast<long long>(n) * static_cast<long long>(sizeof(M)) >= mat3_streaming_bytes &&
                       address % sizeof(T) == 0;
  if (!streams) {
    invert_batch(in, out, n, lanes, plain);
    return;
  }
  static_assert(sizeof(M) == 9 * sizeof(T) && sizeof(M) % 32 == sizeof(T), "nine elements, one beyond 32 bytes");
  // Each matrix moves the address by 9 elements, that is by one element
  // modulo 32 bytes, so `head` elements' worth of matrices reach the boundary.
  const int head = static_cast<int>((32 - address % 32) % 32 / sizeof(T));
  for (int i = 0; i < head; ++i) out[i] = in[i].inverse();
  const int groups = (n - head) / lanes;
  streaming(in[head].dat, out[head].dat, groups);
  for (int i = head + groups * lanes; i < n; ++i) out[i] = in[i].inverse();
}

void cumat3_inverse_batch(const cumat3* in, cumat3* out, int n) {
  invert_mat3_batch<cumat3, double>(
      in, out, n, 4, [](const double* i, double* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_f64, i, o, g); },
      [](const double* i, double* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_streaming_f64, i, o, g); });
}
void cumat3f_inverse_batch(const cumat3f* in, cumat3f* out, int n) {
  invert_mat3_batch<cumat3f, float>(
      in, out, n, 8, [](const float* i, float* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_f32, i, o, g); },
      [](const float* i, float* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_streaming_f32, i, o, g); });
}

}  // namespace dovidad
