// State shared by the units of the host runtime: errors, devices, fault
// injection and the stream machinery that synchronous calls wait on.
#pragma once

#include <functional>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/hostrt/cuda_runtime.hpp"

namespace dovidad {
namespace hostrt {
namespace detail {

// Stores `e` as the calling thread's last error and returns it.
cudaError_t fail(cudaError_t e);

// Counts a call at `site`; returns the error injected into it, or success.
cudaError_t consume_fault(fault_site site);

int current_device();

// Makes `device` the calling thread's current device for a scope: stream
// work runs on its stream's device, whichever thread runs it.
class device_scope {
 public:
  explicit device_scope(int device);
  ~device_scope();
  device_scope(const device_scope&) = delete;
  device_scope& operator=(const device_scope&) = delete;

 private:
  int saved_;
};

// The current device's sticky error (from a faulted kernel), which every
// call that uses the device reports before doing anything; or success.
cudaError_t device_guard();
void clear_sticky_error(int device);

// What a call that uses the device reports before doing anything: the fault
// injected into it at `site` (counting the call), else the device's failure;
// or success.
cudaError_t call_gate(fault_site site);

// Runs the work a synchronous call on the default stream waits for: every
// queued item of the device's default and blocking streams.
void wait_for_legacy_streams(int device);

// Runs every queued item of every stream of the device.
void run_device_streams(int device);

// The first error the device's streams hold for the next synchronisation,
// which forgets them.
cudaError_t take_stream_errors(int device);

// Queues `work` on `stream` after everything queued there before (it runs at
// once when stream work is not deferred); returns
// cudaErrorInvalidResourceHandle if the stream is not valid, else the error of
// work that ran before the call returned, or success. An error is also stored
// as the last error. stream_enqueue is this, for work whose failure also
// becomes the last error of whichever thread runs it.
cudaError_t enqueue_checked(cudaStream_t stream, std::function<cudaError_t()> work);

// Destroys the device's streams and events and drops their queued work.
void reset_streams(int device);

// Releases every allocation of the device (part of cudaDeviceReset).
void release_device_memory(int device);

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
