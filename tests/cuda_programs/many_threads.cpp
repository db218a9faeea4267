// Several host threads, each with its own stream and buffers, as a server
// handling independent requests runs them.
#include <cuda_runtime.h>
#include <dovidad/runtime.hpp>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Eight host threads each repeat an upload, a kernel that adds their id, and a download, and check
// every element. Buffers and streams are private to a thread, while the device and its default
// stream are shared.
__global__ void add_offset(int* data, int n, int offset) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) data[i] += offset;
}

bool serve(int id, int rounds) {
  const int n = 10000;
  cudaStream_t stream;
  if (cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking) != cudaSuccess) return false;
  int* d = nullptr;
  if (cudaMalloc(&d, n * sizeof(int)) != cudaSuccess) return false;
  std::vector<int> in(n), out(n);
  bool ok = true;
  for (int r = 0; r < rounds && ok; ++r) {
    // Ranges of different ids do not overlap: id 0 ends at 10089 and id 1 starts at 100000, so
    // mixed-up data shows.
    for (int i = 0; i < n; ++i) in[i] = id * 100000 + r * 10 + i;
    ok = cudaMemcpyAsync(d, in.data(), n * sizeof(int), cudaMemcpyHostToDevice, stream) == cudaSuccess &&
         cudaStreamSynchronize(stream) == cudaSuccess;
    // The launch names no stream, and a non-blocking stream is not ordered with the default one,
    // so the upload is waited for first.
    DOVIDAD_LAUNCH(add_offset, (n + 127) / 128, 128)(d, n, id);
    ok = ok && cudaDeviceSynchronize() == cudaSuccess &&
         cudaMemcpyAsync(out.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost, stream) == cudaSuccess &&
         cudaStreamSynchronize(stream) == cudaSuccess;
    for (int i = 0; i < n && ok; ++i) ok = out[i] == in[i] + id;
  }
  // ok stands last so that a failed round still reaches the clean-up calls.
  ok = cudaFree(d) == cudaSuccess && cudaStreamDestroy(stream) == cudaSuccess && ok;
  return ok;
}

TEST(CudaPrograms, ManyHostThreadsWithTheirOwnStreams) {
  const int threads = 8;
  // char gives each worker its own byte to write; vector<bool> would pack the flags into shared
  // words.
  std::vector<char> ok(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back([t, &ok] { ok[t] = serve(t, 10); });
  for (auto& w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
}
