// Writes one 3 x 4 record to an array file and reads the file back record by
// record, as the array-file guide shows it.
//
// usage: array_file [FILE]   (default: array_file.bin)
#include <cstdio>

#include <dovidad/korcuarray_dops.hpp>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "array_file.bin";
  // [write-read]
  dovidad::cuarray<int> shape;  shape.resize(2); shape.data[0] = 3; shape.data[1] = 4;
  dovidad::cuarray<float> data; data.resize(12);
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
  // status is now ndarray_end_of_file, or the error that stopped the reading
  // [write-read]
  std::printf("%d record(s) of %d x %d, last status %d\n", records, shape.data[0], shape.data[1], status);
  return records == 1 && status == dovidad::ndarray_end_of_file ? 0 : 1;
}
