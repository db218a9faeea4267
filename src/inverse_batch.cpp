// Batched host inverses: AVX2 lanes where the CPU has them, inverse() otherwise.
#include "dovidad/inverse_batch.hpp"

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
void cumat3_inverse_batch(const cumat3* in, cumat3* out, int n) {
  invert_batch(in, out, n, 4, [](const double* i, double* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_f64, i, o, g); });
}
void cumat3f_inverse_batch(const cumat3f* in, cumat3f* out, int n) {
  invert_batch(in, out, n, 8, [](const float* i, float* o, int g) { DOVIDAD_INVERSE_LANES_CALL(mat3_inverse_lanes_f32, i, o, g); });
}

}  // namespace dovidad
