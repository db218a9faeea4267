// Writes a 3 x 4 array to an array file and reads every record back, as
// docs/array-files.md shows. Usage: example_array_file [FILE]
#include <dovidad/korcuarray_dops.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "out.bin";
  // [write_read]
  dovidad::cuarray<int> shape;  shape.resize(2); shape.data[0] = 3; shape.data[1] = 4;
  dovidad::cuarray<float> data; data.resize(12);
  for (int i = 0; i < 12; ++i) data.data[i] = 0.5f * static_cast<float>(i);
  FILE* fp = std::fopen(path, "wb");
  if (fp == nullptr) return 1;
  dovidad::fwrite_ndarray(fp, &shape, &data);     // appends one record
  std::fclose(fp);

  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return 1;
  int records = 0;
  int status;
  while ((status = dovidad::fread_ndarray(in, &shape, &data)) == dovidad::ndarray_ok) ++records;
  std::fclose(in);
  // status is now ndarray_end_of_file, or the reason the file was refused
  // [write_read]
  std::printf("%d record(s), %d x %d, last element %g, final status %d\n", records, shape.data[0], shape.data[1],
              data.data[11], status);
  return records == 1 && status == dovidad::ndarray_end_of_file && data.data[11] == 5.5f ? 0 : 1;
}
