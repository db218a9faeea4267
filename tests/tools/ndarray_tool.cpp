// Writes and reads array files with the library, for the tests of the
// Python package in python/:
//   ndarray_tool samples FILE   a few records of known contents
//   ndarray_tool rand FILE N    uniform and normal N x N fills, as test_dbuff_rand_dpr32 writes
//   ndarray_tool read FILE      one line per record read back, then the final status
//   ndarray_tool copy FILE OUT  reads float records and writes them again to OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dovidad/dovidad.hpp"

namespace {

using dovidad::cuarray;

cuarray<int> make_shape(const std::vector<int>& extents) {
  cuarray<int> shape;
  shape.resize(static_cast<int>(extents.size()));
  for (std::size_t i = 0; i < extents.size(); ++i) shape.data[i] = extents[i];
  return shape;
}

// Element i of every sample record is 0.25 * i - 3 (exact in float).
cuarray<float> ramp(int n) {
  cuarray<float> v;
  v.resize(n);
  for (int i = 0; i < n; ++i) v.data[i] = 0.25f * static_cast<float>(i) - 3.0f;
  return v;
}

int write_samples(FILE* fp) {
  const std::vector<std::vector<int>> shapes = {{2, 3}, {}, {4, 0, 2}, {2, 3, 4}, {7}, {512, 1024}};
  for (const auto& extents : shapes) {
    long long n = 1;
    for (int e : extents) n *= e;
    const cuarray<int> shape = make_shape(extents);
    const cuarray<float> data = ramp(static_cast<int>(n));
    if (dovidad::fwrite_ndarray<float>(fp, &shape, &data) != dovidad::ndarray_ok) return 1;
  }
  return 0;
}

int write_rand(FILE* fp, int side) {
  const int n = side * side;
  const cuarray<int> shape = make_shape({side, side});
  cuarray<float> host;
  host.resize(n);
  float* d = nullptr;
  if (cudaMalloc(&d, sizeof(float) * static_cast<std::size_t>(n)) != cudaSuccess) return 1;
  int seed = 15;
  dovidad::dbuff_rand_dpr32(d, n, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  cudaMemcpy(host.data, d, sizeof(float) * static_cast<std::size_t>(n), cudaMemcpyDeviceToHost);
  int status = dovidad::fwrite_ndarray<float>(fp, &shape, &host);
  dovidad::dbuff_rand_dpr32n(d, n, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  cudaMemcpy(host.data, d, sizeof(float) * static_cast<std::size_t>(n), cudaMemcpyDeviceToHost);
  if (status == dovidad::ndarray_ok) status = dovidad::fwrite_ndarray<float>(fp, &shape, &host);
  cudaFree(d);
  return status == dovidad::ndarray_ok ? 0 : 1;
}

int read_all(FILE* fp) {
  cuarray<int> shape;
  cuarray<float> data;
  for (;;) {
    const int status = dovidad::fread_ndarray<float>(fp, &shape, &data);
    if (status != dovidad::ndarray_ok) {
      std::printf("status %d\n", status);
      return 0;
    }
    std::printf("record");
    for (int i = 0; i < shape.length; ++i) std::printf(" %d", shape.data[i]);
    std::printf(" : %d elements\n", data.length);
  }
}

int copy_all(FILE* in, const char* out_path) {
  FILE* out = std::fopen(out_path, "wb");
  if (out == nullptr) {
    std::perror(out_path);
    return 1;
  }
  cuarray<int> shape;
  cuarray<float> data;
  int status = dovidad::ndarray_ok;
  while ((status = dovidad::fread_ndarray<float>(in, &shape, &data)) == dovidad::ndarray_ok) {
    if (dovidad::fwrite_ndarray<float>(out, &shape, &data) != dovidad::ndarray_ok) status = dovidad::ndarray_io_error;
    if (status != dovidad::ndarray_ok) break;
  }
  std::fclose(out);
  std::printf("status %d\n", status);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ndarray_tool samples|rand|read|copy FILE [N|OUT]\n");
    return 2;
  }
  const std::string mode = argv[1];
  FILE* fp = std::fopen(argv[2], mode == "read" || mode == "copy" ? "rb" : "wb");
  if (fp == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  int rc = 2;
  if (mode == "samples") rc = write_samples(fp);
  if (mode == "rand") rc = write_rand(fp, argc > 3 ? std::atoi(argv[3]) : 500);
  if (mode == "read") rc = read_all(fp);
  if (mode == "copy" && argc > 3) rc = copy_all(fp, argv[3]);
  std::fclose(fp);
  return rc;
}
