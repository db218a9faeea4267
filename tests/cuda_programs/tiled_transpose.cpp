// Matrix transpose through a shared-memory tile with a 2-D block; the tile
// has one padding column against bank conflicts.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Transposes a matrix in 32 by 32 tiles, each block loading one tile by rows and writing it back
// with the indices exchanged. A block has only 32 by 8 threads, so each thread makes four passes
// to cover the tile's rows.
constexpr int tile = 32;
constexpr int rows_per_pass = 8;

__global__ void transpose(const float* in, float* out, int width, int height) {
  __shared__ float block_tile[tile][tile + 1];
  int x = blockIdx.x * tile + threadIdx.x;
  int y = blockIdx.y * tile + threadIdx.y;
  for (int j = 0; j < tile; j += rows_per_pass) {
    // Tiles on the right and bottom edges are partly filled; the matching test below never reads
    // the cells left unset.
    if (x < width && y + j < height) block_tile[threadIdx.y + j][threadIdx.x] = in[(y + j) * width + x];
  }
  // A thread next reads cells that other threads stored, so the whole tile must be loaded first.
  __syncthreads();
  // Swapping the block coordinates sends tile (2, 1) of the input to tile (1, 2) of the output.
  x = blockIdx.y * tile + threadIdx.x;
  y = blockIdx.x * tile + threadIdx.y;
  for (int j = 0; j < tile; j += rows_per_pass) {
    if (x < height && y + j < width) out[(y + j) * height + x] = block_tile[threadIdx.x][threadIdx.y + j];
  }
}

TEST(CudaPrograms, TiledTransposeWithTwoDimensionalBlocks) {
  const int width = 333, height = 170;
  std::vector<float> in(width * height), out(width * height);
  for (int i = 0; i < width * height; ++i) in[i] = static_cast<float>(i);
  float *d_in = nullptr, *d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, in.size() * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, out.size() * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), in.size() * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  // 333 by 170 rounds up to 11 by 6 tiles.
  const dim3 grid((width + tile - 1) / tile, (height + tile - 1) / tile);
  const dim3 block(tile, rows_per_pass);
  DOVIDAD_LAUNCH(transpose, grid, block)(d_in, d_out, width, height);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, out.size() * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(out[x * height + y], in[y * width + x]) << x << "," << y;
  ASSERT_EQ(cudaFree(d_in), cudaSuccess);
  ASSERT_EQ(cudaFree(d_out), cudaSuccess);
}
