// A user's function and its test on the host backend: the test counts the
// runtime calls the function makes, fails each of them in turn with the host
// runtime's test controls, and checks that the function reports the failure
// and leaves no device memory behind. Host backend only (the controls are not
// part of the CUDA interface).
#include <cstdint>
#include <cstdio>

#include <dovidad/dovidad.hpp>
#include <dovidad/hostrt/control.hpp>

// [user-code]
__global__ void double_kf(float* v, int n) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i < n) v[i] *= 2.0f;
}

// Doubles values[0..n-1] on the device; false when a runtime call failed,
// with every device allocation released either way.
bool double_on_device(float* values, int n) {
  float* d = nullptr;
  if (cudaMalloc(&d, sizeof(float) * n) != cudaSuccess) return false;
  bool ok = cudaMemcpy(d, values, sizeof(float) * n, cudaMemcpyHostToDevice) == cudaSuccess;
  if (ok) {
    DOVIDAD_LAUNCH(double_kf, (n + 127) / 128, 128)(d, n);
    ok = cudaDeviceSynchronize() == cudaSuccess && cudaGetLastError() == cudaSuccess;
  }
  ok = ok && cudaMemcpy(values, d, sizeof(float) * n, cudaMemcpyDeviceToHost) == cudaSuccess;
  cudaFree(d);
  return ok;
}
// [user-code]

int main() {
  // [fault-sweep]
  namespace rt = dovidad::hostrt;
  const rt::fault_site sites[] = {rt::fault_site::malloc, rt::fault_site::memcpy, rt::fault_site::launch};
  int failures = 0;
  for (rt::fault_site site : sites) {
    float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::uint64_t before = rt::call_count(site);
    if (!double_on_device(values, 4) || values[3] != 8.0f) ++failures;  // the run without faults
    const int calls = static_cast<int>(rt::call_count(site) - before);
    for (int nth = 1; nth <= calls; ++nth) {
      rt::inject_fault(site, nth);  // the nth call at `site` fails with its usual error
      if (double_on_device(values, 4)) ++failures;  // must report the failure
      if (rt::live_allocations() != 0) ++failures;  // and release what it allocated
      rt::clear_faults();
      cudaGetLastError();  // forget the injected error before the next run
    }
  }
  // [fault-sweep]
  std::printf("fault sweep of double_on_device: %d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
