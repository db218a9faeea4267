// The outcome of the calling thread's last dovidad operation.
//
// The buffer operations (dbuff_*) and the curarray transfers print the
// runtime's error and return normally, and reading the error clears it from
// the runtime. Each of them also leaves its outcome here, per host thread:
// an operation that succeeds (or is a quiet no-op) clears it, one that
// fails records the error it printed and the name in its message.
//
//   dovidad::dbuff_setall(d, n, 0.0f, 256, 512);
//   if (const dovidad::operation_error e = dovidad::last_error())
//     handle(e.operation, e.code);   // "dbuff_setall", cudaErrorLaunchFailure
#pragma once

#include "dovidad/runtime.hpp"

namespace dovidad {

// The outcome of one operation: its error and the name it was reported under.
struct operation_error {
  cudaError_t code;       // cudaSuccess when the operation succeeded
  const char* operation;  // the failed operation as named in its message; "" on success
  // True when the operation failed.
  explicit operator bool() const { return code != cudaSuccess; }
};

// The calling thread's last operation's outcome; cudaSuccess before any.
operation_error last_error();

// Forgets the calling thread's recorded error.
void clear_last_error();

namespace detail {

// Called first by every operation above: its outcome starts as success.
void begin_operation();

// The one error report of the operations: prints
// "davud::<operation> error: <description>\n" and records the error.
void report_error(const char* operation, cudaError_t code);

// Records an error that was printed in another form (cuda_errortrap's).
void record_error(const char* operation, cudaError_t code);

}  // namespace detail
}  // namespace dovidad
