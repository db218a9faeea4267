// How a test of your own CUDA code uses the host runtime's controls: deferred
// streams catch a missing synchronisation, poisoned memory catches a read of
// memory nobody wrote, and an injected fault reaches an error path.
// Exits with 0 when each check caught what it should.
#include <cuda_runtime.h>
#include <dovidad/hostrt/control.hpp>
#include <dovidad/runtime.hpp>

#include <cmath>
#include <cstdio>

// The code under test: doubles n floats on a stream and copies them back.
__global__ void twice(float* v, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) v[i] *= 2.0f;
}

cudaError_t double_on_stream(float* host, float* device, int n, cudaStream_t s, bool synchronise) {
  cudaError_t e = cudaMemcpyAsync(device, host, n * sizeof(float), cudaMemcpyHostToDevice, s);
  if (e != cudaSuccess) return e;
  DOVIDAD_LAUNCH(twice, (n + 127) / 128, 128, 0, s)(device, n);
  e = cudaMemcpyAsync(host, device, n * sizeof(float), cudaMemcpyDeviceToHost, s);
  if (e != cudaSuccess || !synchronise) return e;
  return cudaStreamSynchronize(s);  // the line a buggy version forgets
}

int main() {
  namespace rt = dovidad::hostrt;
  int failures = 0;
  const int n = 1000;
  float host[n];
  float* device = nullptr;
  cudaStream_t s = nullptr;
  if (cudaMalloc(&device, n * sizeof(float)) != cudaSuccess || cudaStreamCreate(&s) != cudaSuccess) return 1;

  // [checks]
  {
    // Without deferral the stream's work happens to be done on return, and
    // the missing synchronisation goes unnoticed. With it, it shows.
    rt::scoped_stream_deferral defer(true);
    for (int i = 0; i < n; ++i) host[i] = 1.0f;
    double_on_stream(host, device, n, s, false);
    if (host[0] != 1.0f) ++failures, std::printf("deferred work ran before synchronisation\n");
    cudaStreamSynchronize(s);
    for (int i = 0; i < n; ++i) host[i] = 1.0f;
    if (double_on_stream(host, device, n, s, true) != cudaSuccess || host[n - 1] != 2.0f) {
      ++failures, std::printf("the synchronised version gave a wrong result\n");
    }
  }

  // Fresh device memory reads as NaN: a kernel that reads before writing
  // shows it.
  float* fresh = nullptr;
  float first = 0.0f;
  cudaMalloc(&fresh, sizeof(float));
  cudaMemcpy(&first, fresh, sizeof first, cudaMemcpyDeviceToHost);
  if (!std::isnan(first)) ++failures, std::printf("fresh memory was not poisoned\n");
  cudaFree(fresh);

  // The second copy of the next call fails: the code reports it.
  rt::inject_fault(rt::fault_site::memcpy, 2);
  const cudaError_t e = double_on_stream(host, device, n, s, true);
  if (e != cudaErrorInvalidValue) ++failures, std::printf("the injected fault was lost: %s\n", cudaGetErrorString(e));
  cudaGetLastError();
  // [checks]

  cudaStreamDestroy(s);
  cudaFree(device);
  if (rt::live_allocations() != 0) ++failures, std::printf("device memory leaked\n");
  std::printf("%s\n", failures == 0 ? "all checks caught what they should" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
