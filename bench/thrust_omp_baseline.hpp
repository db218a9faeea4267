// thrust's OpenMP host backend over plain host arrays: the reference the
// buffer operations are measured against. Compiled in a unit of its own
// with OpenMP and the CUDA toolkit's thrust headers.
#pragma once

#include <cstddef>

namespace thrust_omp_baseline {

float reduce(const float* data, std::size_t n);
void minmax_element(const float* data, std::size_t n, float* min_out, float* max_out);
void fill(float* data, std::size_t n, float value);
int threads();  // OpenMP threads a parallel region gets

}  // namespace thrust_omp_baseline
