// The runtime error report shared by the array code.
#include "dovidad/davud_cudafunctions.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "dovidad/last_error.hpp"
#include "dovidad/runtime.hpp"

namespace dovidad {
namespace {
// Prints CUDA runtime errors and remembers in one process-wide flag that a report was made;
// nothing here clears it again.
std::atomic<bool> error_reported{false};
}  // namespace

void print_runtime_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Relaxed order is enough for a lone flag; it does not publish other data to the reader.
  error_reported.store(true, std::memory_order_relaxed);
}

bool runtime_error_reported() { return error_reported.load(std::memory_order_relaxed); }

int cuda_errortrap(const char* msg) {
  // Reading the last error also resets it, so a second call does not report the same one.
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  print_runtime_error("%s :%s\n", msg != nullptr ? msg : "", cudaGetErrorString(err));
  detail::record_error(msg, err);
  return 1;
}

}  // namespace dovidad
