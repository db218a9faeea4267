// A polynomial whose coefficients live in constant memory, and a device
// counter read back through its symbol.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Evaluates a cubic at 5000 points, taking the coefficients from a constant-memory symbol and
// counting evaluations in a device variable. The host must set both symbols before the launch, as
// the kernel receives neither as an argument. Afterwards the counter shows that each point was
// evaluated once.
__constant__ double poly[4];
__device__ unsigned int evaluations;

__global__ void evaluate(const double* x, double* y, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  const double t = x[i];
  // Horner's scheme, with poly[i] as the coefficient of t to the power i: t = -2 gives 2.
  y[i] = ((poly[3] * t + poly[2]) * t + poly[1]) * t + poly[0];
  // Placed after the bounds check, so the 120 spare threads of the 40 blocks are not counted.
  atomicAdd(&evaluations, 1u);
}

TEST(CudaPrograms, ConstantAndDeviceSymbols) {
  const int n = 5000;
  const double coefficients[4] = {1.0, -0.5, 0.25, 0.125};
  ASSERT_EQ(cudaMemcpyToSymbol(poly, coefficients, sizeof coefficients), cudaSuccess);
  const unsigned int zero = 0;
  // A device variable keeps its value between launches, so it is reset before counting.
  ASSERT_EQ(cudaMemcpyToSymbol(evaluations, &zero, sizeof zero), cudaSuccess);

  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) x[i] = -2.0 + 4.0 * i / n;
  double* dx = nullptr;
  double* dy = nullptr;
  ASSERT_EQ(cudaMalloc(&dx, n * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&dy, n * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dx, x.data(), n * sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
  DOVIDAD_LAUNCH(evaluate, (n + 127) / 128, 128)(dx, dy, n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(y.data(), dy, n * sizeof(double), cudaMemcpyDeviceToHost), cudaSuccess);
  unsigned int count = 0;
  ASSERT_EQ(cudaMemcpyFromSymbol(&count, evaluations, sizeof count), cudaSuccess);
  EXPECT_EQ(count, static_cast<unsigned int>(n));
  for (int i = 0; i < n; ++i) {
    const double t = x[i];
    const double want = ((0.125 * t + 0.25) * t - 0.5) * t + 1.0;
    ASSERT_NEAR(y[i], want, 1e-12) << i;  // a GPU may fuse the multiply-adds
  }
  ASSERT_EQ(cudaFree(dx), cudaSuccess);
  ASSERT_EQ(cudaFree(dy), cudaSuccess);
}
