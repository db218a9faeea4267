// The per-thread outcome of the last dovidad operation.
#include "dovidad/last_error.hpp"

#include <cstdio>

#include "dovidad/davud_cudafunctions.hpp"

namespace dovidad {
namespace {

// Operation names are string literals (or, for cuda_errortrap, the caller's
// message, which is copied since it may be a stack buffer).
thread_local operation_error last{cudaSuccess, ""};
thread_local char copied_name[64];

}  // namespace

operation_error last_error() { return last; }

void clear_last_error() { last = operation_error{cudaSuccess, ""}; }

namespace detail {

void begin_operation() { clear_last_error(); }

void report_error(const char* operation, cudaError_t code) {
  print_runtime_error("davud::%s error: %s\n", operation, cudaGetErrorString(code));
  last = operation_error{code, operation};
}

void record_error(const char* operation, cudaError_t code) {
  std::snprintf(copied_name, sizeof copied_name, "%s", operation != nullptr ? operation : "");
  last = operation_error{code, copied_name};
}

}  // namespace detail
}  // namespace dovidad
