// Vector types and the device intrinsics kernels commonly use.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Each thread takes one float4, runs a different intrinsic on its components or its index, and
// stores the answers in one record of this type. The host then recomputes every field with
// standard C++ and compares: approximate functions within a tolerance, the others exactly. Host
// and device share this layout, since the records are copied back as raw bytes.
struct lane_result {
  float inv_length;
  float fast_exp;
  int rounded;
  int popcount;
  unsigned int reversed;
  int sign_bit;
  float clamped;
};

// The _rn forms round each operation to nearest and are not merged into a fused multiply-add.
__device__ __forceinline__ float length_squared(float4 v) {
  return __fadd_rn(__fadd_rn(__fmul_rn(v.x, v.x), __fmul_rn(v.y, v.y)),
                   __fadd_rn(__fmul_rn(v.z, v.z), __fmul_rn(v.w, v.w)));
}

__global__ void lanes(const float4* __restrict__ in, lane_result* __restrict__ out, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  const float4 v = __ldg(&in[i]);
  lane_result r;
  r.inv_length = rsqrtf(length_squared(v));
  r.fast_exp = __expf(v.x * 0.01f);
  // Rounds halves to the even neighbour: 0.5 becomes 0 and -1.5 becomes -2.
  r.rounded = __float2int_rn(v.y);
  r.popcount = __popc(static_cast<unsigned int>(i));
  r.reversed = __brev(static_cast<unsigned int>(i));
  // The shift copies the sign bit across the word and the mask keeps one bit, giving 1 for
  // negative input and 0 otherwise.
  r.sign_bit = (__float_as_int(v.z) >> 31) & 1;
  // Clamps to [0, 1]: w = 14 gives about 1.4 and is stored as 1.
  r.clamped = __saturatef(max(v.w, -1.0f) * 0.1f);
  out[i] = r;
}

TEST(CudaPrograms, VectorTypesAndIntrinsics) {
  const int n = 3000;
  std::vector<float4> in(n);
  for (int i = 0; i < n; ++i) {
    // x is at least 1, so the length is never zero and its reciprocal stays finite.
    in[i] = make_float4(1.0f + i % 17, 0.5f * (i % 9) - 2.0f, (i % 2 ? -1.0f : 1.0f) * i, static_cast<float>(i % 15));
  }
  float4* d_in = nullptr;
  lane_result* d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, n * sizeof(float4)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, n * sizeof(lane_result)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), n * sizeof(float4), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(lanes, (n + 255) / 256, 256)(d_in, d_out, n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<lane_result> out(n);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, n * sizeof(lane_result), cudaMemcpyDeviceToHost), cudaSuccess);

  for (int i = 0; i < n; ++i) {
    const float4 v = in[i];
    const double len2 = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z + double(v.w) * v.w;
    // The tolerance scales with the expected value, making it a relative error of 1e-6.
    EXPECT_NEAR(out[i].inv_length, 1.0 / std::sqrt(len2), 1e-6 / std::sqrt(len2)) << i;
    EXPECT_NEAR(out[i].fast_exp, std::exp(v.x * 0.01), 1e-5) << i;
    EXPECT_EQ(out[i].rounded, static_cast<int>(std::nearbyint(v.y))) << i;
    int pop = 0;
    unsigned int rev = 0;
    for (int b = 0; b < 32; ++b) {
      pop += (i >> b) & 1;
      // Bit b moves to bit 31 - b, so index 1 reverses to 0x80000000.
      rev |= static_cast<unsigned int>((i >> b) & 1) << (31 - b);
    }
    EXPECT_EQ(out[i].popcount, pop) << i;
    EXPECT_EQ(out[i].reversed, rev) << i;
    EXPECT_EQ(out[i].sign_bit, std::signbit(v.z) ? 1 : 0) << i;
    const float c = v.w * 0.1f;
    // Only the upper limit is checked, because w runs from 0 to 14 here.
    EXPECT_EQ(out[i].clamped, c > 1.0f ? 1.0f : c) << i;
  }
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_out), cudaSuccess);
}
