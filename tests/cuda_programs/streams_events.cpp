// A chunked pipeline over two streams: each chunk is copied in, scaled and
// copied out on its stream, and the whole run is timed with events.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <vector>

// Triples an array in chunks that alternate between two streams, with the results written back
// over the pinned staging buffer. Within a stream the upload, kernel and download of a chunk run
// in the order issued; chunks on different streams may overlap because they touch separate ranges.
// The host therefore reads the staging buffer only after both streams are synchronised.
__global__ void scale(float* data, int n, float factor) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) data[i] *= factor;
}

// The length of host must be a multiple of chunks, as in both tests: 65536 / 8 = 8192 and 4096 / 4
// = 1024.
void run_pipeline(std::vector<float>& host, int chunks) {
  const int n = static_cast<int>(host.size());
  const int chunk = n / chunks;
  float* pinned = nullptr;
  float* device = nullptr;
  // Page-locked memory lets the asynchronous copies proceed without staging through a pageable
  // buffer.
  ASSERT_EQ(cudaMallocHost(&pinned, n * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&device, n * sizeof(float)), cudaSuccess);
  for (int i = 0; i < n; ++i) pinned[i] = host[i];

  cudaStream_t streams[2];
  for (auto& s : streams) ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  cudaEvent_t start, stop;
  ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(start, 0), cudaSuccess);
  for (int c = 0; c < chunks; ++c) {
    cudaStream_t s = streams[c % 2];
    float* d = device + c * chunk;
    float* h = pinned + c * chunk;
    ASSERT_EQ(cudaMemcpyAsync(d, h, chunk * sizeof(float), cudaMemcpyHostToDevice, s), cudaSuccess);
    // The fourth argument asks for no dynamic shared memory; the fifth puts the kernel on the
    // chunk's stream, between its two copies.
    DOVIDAD_LAUNCH(scale, (chunk + 255) / 256, 256, 0, s)(d, chunk, 3.0f);
    ASSERT_EQ(cudaMemcpyAsync(h, d, chunk * sizeof(float), cudaMemcpyDeviceToHost, s), cudaSuccess);
  }
  // With CUDA's legacy default stream, work on stream 0 waits for earlier work on ordinary
  // streams, so this event follows the last chunk.
  ASSERT_EQ(cudaEventRecord(stop, 0), cudaSuccess);
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  // Waits on each stream directly, so reading pinned does not depend on how the event was ordered.
  for (auto& s : streams) ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  float ms = -1.0f;
  ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
  EXPECT_GE(ms, 0.0f);
  for (int i = 0; i < n; ++i) host[i] = pinned[i];

  for (auto& s : streams) ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
  ASSERT_EQ(cudaEventDestroy(start), cudaSuccess);
  ASSERT_EQ(cudaEventDestroy(stop), cudaSuccess);
  ASSERT_EQ(cudaFree(device), cudaSuccess);
  ASSERT_EQ(cudaFreeHost(pinned), cudaSuccess);
}

TEST(CudaPrograms, StreamsAndEventsPipeline) {
  const int n = 1 << 16;
  std::vector<float> data(n);
  for (int i = 0; i < n; ++i) data[i] = static_cast<float>(i) * 0.5f;
  run_pipeline(data, 8);
  // 0.5 * 3 = 1.5, and every product here fits in a float's 24-bit significand, so equality is
  // exact.
  for (int i = 0; i < n; ++i) ASSERT_EQ(data[i], static_cast<float>(i) * 1.5f) << i;
}

#if defined(DOVIDAD_HOST_RUNTIME)
#include <dovidad/hostrt/control.hpp>

// The same pipeline with stream work held back until it is synchronised: it
// still gives the right answer because it synchronises before reading.
TEST(CudaPrograms, StreamsAndEventsPipelineWithDeferredStreams) {
  dovidad::hostrt::scoped_stream_deferral defer(true);
  const int n = 1 << 12;
  std::vector<float> data(n);
  for (int i = 0; i < n; ++i) data[i] = static_cast<float>(i);
  run_pipeline(data, 4);
  // The input is not halved here, so the expected factor is the full 3; the largest result is
  // 12285.
  for (int i = 0; i < n; ++i) ASSERT_EQ(data[i], static_cast<float>(i) * 3.0f) << i;
}
#endif
