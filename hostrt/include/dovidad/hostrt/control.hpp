// Test controls of the host runtime: emulated devices, fault injection,
// allocation bookkeeping, poisoned memory and deferred streams. Not part of the CUDA interface; tests and tools use
// it to reach every error path of code written against the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dovidad/hostrt/cuda_runtime.hpp"

namespace dovidad {
namespace hostrt {

constexpr int max_devices = 8;  // the most emulated devices set_device_count accepts

// Sets how many emulated devices exist (1..max_devices; default 1). Returns
// false and changes nothing for other values.
bool set_device_count(int count);
int device_count();  // the number of emulated devices

// Runtime calls that a fault can be injected into.
// Allocation calls of every kind count as malloc, releases as free, copies
// (plain, 2-D, asynchronous, symbol) and managed-memory hints (prefetch,
// advice) as memcpy, fills as memset, waits (device, stream, event) as
// synchronize; stream creation, destruction, queries and waits as stream;
// event creation, records, queries, timing and destruction as event; device
// properties and attributes, kernel attributes and occupancy as device_query.
enum class fault_site {
  malloc, free, memcpy, memset, launch, synchronize, set_device, stream, event, device_query, count_
};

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
std::size_t live_bytes();  // their total size in bytes

// Capacity of each emulated device; allocations beyond it fail as on a GPU.
std::size_t device_capacity();

// True while the calling host thread runs an emulated GPU thread.
bool in_kernel();

// Makes the executors run their baseline x86-64 forms even where the CPU has
// AVX2 (on = true), so that a test can compare both forms' bits on the same
// inputs; off again with false. The AVX2 forms are the default where present.
void force_baseline_vectors(bool on);

// Fresh device and managed allocations are filled with poison_byte unless
// this is switched off (it is on by default): every float and double lane
// then reads as a NaN and every integer as -1, so code that reads memory
// nobody wrote shows it in tests. Freed memory is poisoned as well.
constexpr unsigned char poison_byte = 0xFF;
void set_poison(bool on);  // switches the poisoning on or off
bool poison();  // whether it is on

// With deferral on (off by default), work queued on a stream (launches,
// asynchronous copies and fills, event records, on every stream including
// the default one) waits until the stream, an event on it or the device is
// synchronised, or until a synchronous call such as cudaMemcpy waits for it.
// Code that forgets to synchronise then reads stale data in its tests.
void set_stream_deferral(bool on);
bool stream_deferral();  // whether deferral is on

// Sets a control for the lifetime of a scope and then restores it.
class scoped_poison {
 public:
  // Sets the control to on; the destructor restores the value it had before.
  explicit scoped_poison(bool on) : saved_(poison()) { set_poison(on); }
  ~scoped_poison() { set_poison(saved_); }
  scoped_poison(const scoped_poison&) = delete;
  scoped_poison& operator=(const scoped_poison&) = delete;

 private:
  bool saved_;
};
// The same for stream deferral.
class scoped_stream_deferral {
 public:
  // Sets deferral to on; the destructor restores the value it had before.
  explicit scoped_stream_deferral(bool on) : saved_(stream_deferral()) { set_stream_deferral(on); }
  ~scoped_stream_deferral() { set_stream_deferral(saved_); }
  scoped_stream_deferral(const scoped_stream_deferral&) = delete;
  scoped_stream_deferral& operator=(const scoped_stream_deferral&) = delete;

 private:
  bool saved_;
};

}  // namespace hostrt
}  // namespace dovidad
