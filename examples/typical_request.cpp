// The typical request: fill a device buffer with uniform deviates, find its
// range, copy it into a host cuarray, append it to an array file with its
// shape, and read the record back.
//
// usage: typical_request [FILE]   (default: typical_request.bin)
#include <cstdio>

#include <dovidad/dovidad.hpp>

int main(int argc, char** argv) {
  using dovidad::cuarray;
  const char* path = argc > 1 ? argv[1] : "typical_request.bin";
  const int rows = 1000, cols = 2000, n = rows * cols;

  float* dbuf = nullptr;
  if (cudaMalloc(&dbuf, sizeof(float) * n) != cudaSuccess) {
    std::printf("cudaMalloc: %s\n", cudaGetErrorString(cudaGetLastError()));
    return 1;
  }
  int seed = 2024;
  dovidad::dbuff_rand_dpr32(dbuf, n, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  float lo = 0.0f, hi = 0.0f;
  dovidad::dbuff_minmax(dbuf, n, &lo, &hi);
  std::printf("%d uniform deviates in [%g, %g], sum %g; seed now %d\n", n, lo, hi, dovidad::dbuff_sum(dbuf, n), seed);

  cuarray<float> host;
  host.resize(n);
  cudaMemcpy(host.data, dbuf, sizeof(float) * n, cudaMemcpyDeviceToHost);
  cudaFree(dbuf);

  cuarray<int> shape;
  shape.resize(2);
  shape.data[0] = rows;
  shape.data[1] = cols;
  FILE* fp = std::fopen(path, "wb");
  if (fp == nullptr) {
    std::printf("cannot open %s\n", path);
    return 1;
  }
  const int written = dovidad::fwrite_ndarray(fp, &shape, &host);
  std::fclose(fp);

  cuarray<int> shape_back;
  cuarray<float> data_back;
  fp = std::fopen(path, "rb");
  const int read = fp != nullptr ? dovidad::fread_ndarray(fp, &shape_back, &data_back) : dovidad::ndarray_invalid_argument;
  if (fp != nullptr) std::fclose(fp);
  if (written != dovidad::ndarray_ok || read != dovidad::ndarray_ok) {
    std::printf("write status %d, read status %d\n", written, read);
    return 1;
  }
  bool same = data_back.length == host.length;
  for (int i = 0; same && i < n; ++i) same = data_back.data[i] == host.data[i];
  std::printf("read back %d x %d from %s: %s\n", shape_back.data[0], shape_back.data[1], path,
              same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}
