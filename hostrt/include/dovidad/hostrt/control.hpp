// Test controls of the host runtime: emulated devices, fault injection and
// allocation bookkeeping. Not part of the CUDA interface; tests and tools use
// it to reach every error path of code written against the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dovidad/hostrt/cuda_runtime.hpp"

namespace dovidad {
namespace hostrt {

constexpr int max_devices = 8;

// Sets how many emulated devices exist (1..max_devices; default 1). Returns
// false and changes nothing for other values.
bool set_device_count(int count);
int device_count();

// Runtime calls that a fault can be injected into.
enum class fault_site { malloc, free, memcpy, memset, launch, synchronize, set_device, count_ };

// Makes the nth next call at `site` on the calling host thread fail with
// `error` (nth = 1 is the very next call). The failed call does nothing but
// report the error. Several faults may be pending at once.
void inject_fault(fault_site site, int nth, cudaError_t error);
void inject_fault(fault_site site, int nth);  // with the site's usual error
void clear_faults();                          // the calling thread's pending faults

// Number of calls made at `site` by the calling host thread so far; a fault
// sweep runs an operation once to count its calls, then fails each in turn.
std::uint64_t call_count(fault_site site);

// Live device allocations of all devices, for leak checks in tests.
std::size_t live_allocations();
std::size_t live_bytes();

// Capacity of each emulated device; allocations beyond it fail as on a GPU.
std::size_t device_capacity();

// True while the calling host thread runs an emulated GPU thread.
bool in_kernel();

// Makes the executors run their baseline x86-64 forms even where the CPU has
// AVX2 (on = true), so that a test can compare both forms' bits on the same
// inputs; off again with false. The AVX2 forms are the default where present.
void force_baseline_vectors(bool on);

}  // namespace hostrt
}  // namespace dovidad
