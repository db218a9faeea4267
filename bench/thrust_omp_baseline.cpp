// Built with -DTHRUST_DEVICE_SYSTEM=THRUST_DEVICE_SYSTEM_OMP and OpenMP.
#include "thrust_omp_baseline.hpp"

#include <omp.h>
#include <thrust/extrema.h>
#include <thrust/fill.h>
#include <thrust/reduce.h>
#include <thrust/system/omp/execution_policy.h>

namespace thrust_omp_baseline {

// Forwards each buffer operation to a thrust algorithm over [data, data + n), naming the omp::par
// policy so the backend is fixed at the call. The 0.0f start makes an empty sum 0 and keeps the
// accumulation in float.
float reduce(const float* data, std::size_t n) { return thrust::reduce(thrust::omp::par, data, data + n, 0.0f); }

void minmax_element(const float* data, std::size_t n, float* min_out, float* max_out) {
  // With n == 0 both iterators are data + n, so the dereferences below need n >= 1.
  const auto extremes = thrust::minmax_element(thrust::omp::par, data, data + n);
  *min_out = *extremes.first;
  *max_out = *extremes.second;
}

void fill(float* data, std::size_t n, float value) { thrust::fill(thrust::omp::par, data, data + n, value); }

int threads() { return omp_get_max_threads(); }

}  // namespace thrust_omp_baseline
