// Private to the host runtime: what the launch path needs from the rest of
// the runtime (errors, devices, streams). Included through cuda_runtime.hpp.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

#include <cstddef>
#include <functional>

namespace dovidad {
namespace hostrt {
namespace detail {

// The error a launch must report before it runs anything (the current
// device's sticky error), or cudaSuccess.
cudaError_t launch_precondition();

// Stores `e` as the calling host thread's last error.
void set_last_error(cudaError_t e);

// Marks the current device as failed with `e`, as a faulting kernel does on a
// GPU: every later call reports it until cudaDeviceReset.
void set_sticky_error(cudaError_t e);

// cudaSuccess if `stream` (0 is the default stream) may take work.
cudaError_t check_stream(cudaStream_t stream);

// True if work on `stream` waits until the stream, an event or the device is
// synchronised (a test control); false if it runs at once.
bool stream_defers(cudaStream_t stream);

// Queues `work` on `stream`, after everything queued there before; its error
// is reported when the stream is synchronised.
void stream_enqueue(cudaStream_t stream, std::function<cudaError_t()> work);

// Dynamic plus static shared memory one block may use, in bytes.
std::size_t shared_memory_per_block();

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
