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

// A cumat3 batch with at least this much output is written with streaming
// stores: a result this large leaves the caches before anyone reads it, and
// streaming saves reading each output line from memory before writing it
// (at 1,000,000 matrices, 72 MB, about a tenth of the time). For cumat3f the
// same measured no faster: its lane loop is bound by its arithmetic as much as
// by memory, so it keeps plain stores.
constexpr long long mat3_streaming_bytes = 8LL << 20;

// The streaming lane kernel writes whole 32-byte blocks: the first few
// matrices go one by one until out reaches a 32-byte boundary, where every
// group of four then starts (a group is 288 bytes, nine blocks). Small
// batches, in-place batches and outputs not aligned to their doubles take
// invert_batch.
void invert_mat3_batch_streaming(const cumat3* in, cumat3* out, int n) {
  const auto address = reinterpret_cast<std::uintptr_t>(out);
  const bool streams = use_lanes() && in != nullptr && out != nullptr && in != out &&
                       static_cast<long long>(n) * static_cast<long long>(sizeof(cumat3)) >= mat3_streaming_bytes &&
                       address % sizeof(double) == 0;
  if (!streams) {
    invert_batch(in, out, n, 4, [](const double* i, double* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_f64, i, o, g); });
    return;
  }
  // Each matrix moves the address by 72 bytes, 8 modulo 32, so `head`
  // matrices reach the boundary.
  static_assert(sizeof(cumat3) % 32 == sizeof(double), "nine doubles");
  const int head = static_cast<int>((32 - address % 32) % 32 / sizeof(double));
  for (int i = 0; i < head; ++i) out[i] = in[i].inverse();
  const int groups = (n - head) / 4;
  DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_streaming_f64, in[head].dat, out[head].dat, groups);
  for (int i = head + groups * 4; i < n; ++i) out[i] = in[i].inverse();
}

void cumat3_inverse_batch(const cumat3* in, cumat3* out, int n) { invert_mat3_batch_streaming(in, out, n); }
void cumat3f_inverse_batch(const cumat3f* in, cumat3f* out, int n) {
  invert_batch(in, out, n, 8, [](const float* i, float* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_f32, i, o, g); });
}

}  // namespace dovidad
