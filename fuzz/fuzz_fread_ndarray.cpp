// fread_ndarray on arbitrary bytes: every record is read or refused cleanly,
// a refused read leaves the caller's arrays exactly as they were, and a
// record that was read writes back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dovidad/korcuarray_dops.hpp"

namespace {

template <typename T>
void read_all(const std::uint8_t* data, std::size_t size) {
  FILE* fp = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (fp == nullptr) return;
  dovidad::cuarray<int> shape;
  dovidad::cuarray<T> buffer;
  shape.resize(1);
  shape.data[0] = 12345;
  buffer.resize(2);
  for (int guard = 0; guard < 64; ++guard) {
    const dovidad::cuarray<int> shape_before(shape);
    const dovidad::cuarray<T> buffer_before(buffer);
    const long start = std::ftell(fp);
    const int status = dovidad::fread_ndarray<T>(fp, &shape, &buffer);
    if (status != dovidad::ndarray_ok) {
      if (shape.length != shape_before.length || buffer.length != buffer_before.length) std::abort();
      if (shape.length > 0 && std::memcmp(shape.data, shape_before.data, sizeof(int) * shape.length) != 0)
        std::abort();
      if (buffer.length > 0 && std::memcmp(buffer.data, buffer_before.data, sizeof(T) * buffer.length) != 0)
        std::abort();
      break;
    }
    // Writing the record back reproduces the bytes it was read from.
    const long end = std::ftell(fp);
    if (start < 0 || end < start) std::abort();
    char* out = nullptr;
    std::size_t out_size = 0;
    FILE* wp = open_memstream(&out, &out_size);
    if (wp == nullptr) break;
    const int written = dovidad::fwrite_ndarray<T>(wp, &shape, &buffer);
    std::fclose(wp);
    if (written != dovidad::ndarray_ok) std::abort();
    if (out_size != static_cast<std::size_t>(end - start) || std::memcmp(out, data + start, out_size) != 0)
      std::abort();
    std::free(out);
  }
  std::fclose(fp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  read_all<float>(data, size);
  read_all<int>(data, size);
  return 0;
}
