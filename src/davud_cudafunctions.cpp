// The runtime error report shared by the array code.
#include "dovidad/davud_cudafunctions.hpp"

#include <cstdio>

#include "dovidad/last_error.hpp"
#include "dovidad/runtime.hpp"

namespace dovidad {

int cuda_errortrap(const char* msg) {
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  std::printf("%s :%s\n", msg != nullptr ? msg : "", cudaGetErrorString(err));
  detail::record_error(msg, err);
  return 1;
}

}  // namespace dovidad
