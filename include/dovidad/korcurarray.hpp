// curarray<T>: a ragged array of N sub-arrays held on the host and mirrored on
// one GPU. A kernel given devptr walks every sub-array through the device
// copy's Narr and devarrays tables. Instantiated for float, double and int.
//
// Host edits (resize_subarray, writes through hostarrays) reach the device with
// curarray_push; kernel writes come back with curarray_pull. Every transfer
// makes the array's GPU current and restores the caller's afterwards.
#pragma once

#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/runtime.hpp"

namespace dovidad {

// A ragged array of N sub-arrays of T (float, double or int) on the host,
// mirrored on one GPU (see the top of this header).
template <typename T>
class curarray {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int>,
                "dovidad::curarray<T> is provided for float, double and int");

 public:
  int device;             // GPU holding the device copy; -1 when there is none
  curarray<T>* devptr;    // device address of the device copy (null in the copy itself)
  int N;                  // number of sub-arrays
  int* Narr;              // the N sub-array lengths (host table; device table in the copy)
  T** hostarrays;         // host storage of each sub-array (null in the copy)
  T** devarrays;          // device storage of each sub-array: the host's record / the device table

  DOVIDAD_HOSTDEVICE curarray()
      : device(-1), devptr(nullptr), N(0), Narr(nullptr), hostarrays(nullptr), devarrays(nullptr) {}

  // Host: removes the device copy and releases all device and host storage.
  // Device code: only resets the members (the copy is owned by the host).
  DOVIDAD_HOSTDEVICE ~curarray() {
#if !defined(DOVIDAD_DEVICE_PASS)
    if (!detail::in_device_code()) release_host_object();
#endif
    device = -1;
    devptr = nullptr;
    N = 0;
    Narr = nullptr;
    hostarrays = nullptr;
    devarrays = nullptr;
  }

  // The array owns its tables and storage: copying would release them twice.
  curarray(const curarray&) = delete;
  curarray& operator=(const curarray&) = delete;

  // Sets up n empty sub-arrays (lengths 0, pointers null). Existing sub-arrays
  // are released first, host and device storage alike; a device copy that held
  // any of them is removed with them, while the device copy of an array without
  // sub-arrays is left for curarray_device_new to rebuild. n < 0, a failed
  // allocation of the new tables, or a device copy that cannot be released,
  // changes nothing.
  void resize(int n);

  // Resizes sub-array j on the host, keeping the first min(old, n) elements and
  // zero-filling the rest; n == 0 releases it. An index outside [0, N), a
  // negative length or a failed allocation changes nothing.
  void resize_subarray(int j, int n);

 private:
  void release_host_object();
};

static_assert(std::is_standard_layout<curarray<int>>::value, "curarray must be standard-layout");

extern template class curarray<float>;
extern template class curarray<double>;
extern template class curarray<int>;

// Status values of the four transfers. On curarray_runtime_error the failed
// runtime calls have been reported through cuda_errortrap where a transfer
// reports, and the array is left consistent: a later transfer retries what
// failed. A transfer that cannot make the caller's GPU current again also
// returns curarray_runtime_error.
constexpr int curarray_ok = 1;
constexpr int curarray_nothing_to_do = 0;        // null array, or no device copy to delete
constexpr int curarray_no_device_copy = -1;      // push/pull before curarray_device_new
constexpr int curarray_stale_device_copy = -2;   // push/pull after N changed: rebuild with curarray_device_new
constexpr int curarray_runtime_error = -3;       // a runtime call failed
constexpr int curarray_host_alloc_failed = -4;   // a temporary host table could not be allocated

// Creates the device copy from scratch on the calling thread's current GPU,
// removing an existing one first.
template <typename T>
int curarray_device_new(curarray<T>* a);

// Host to device: reallocates the device storage of sub-arrays whose length
// (or recorded address) changed, copies every non-empty sub-array and
// updates the device tables. Reports with "curarray_push cuda error:".
// Its outcome is dovidad::last_error() (dovidad/last_error.hpp).
template <typename T>
int curarray_push(curarray<T>* a);

// Device to host: adopts the device tables' addresses and lengths,
// reallocating host storage whose length changed, and copies every non-empty
// sub-array. Reports with "dbg1", "dbg2", "dbg3" and "%d dbg %d".
// Its outcome is dovidad::last_error().
template <typename T>
int curarray_pull(curarray<T>* a);

// Removes the device copy and every sub-array's device storage; device
// becomes -1 and devptr null. The host sub-arrays are untouched.
template <typename T>
int curarray_device_delete(curarray<T>* a);

extern template int curarray_device_new<float>(curarray<float>*);
extern template int curarray_push<float>(curarray<float>*);
extern template int curarray_pull<float>(curarray<float>*);
extern template int curarray_device_delete<float>(curarray<float>*);
extern template int curarray_device_new<double>(curarray<double>*);
extern template int curarray_push<double>(curarray<double>*);
extern template int curarray_pull<double>(curarray<double>*);
extern template int curarray_device_delete<double>(curarray<double>*);
extern template int curarray_device_new<int>(curarray<int>*);
extern template int curarray_push<int>(curarray<int>*);
extern template int curarray_pull<int>(curarray<int>*);
extern template int curarray_device_delete<int>(curarray<int>*);

// Writes 0, 1, ..., Narr[i] - 1 into the device storage of every sub-array i,
// sub-arrays distributed over the grid's threads with a grid-stride loop.
DOVIDAD_KERNEL void test_korcurarray1_kf1(curarray<int>* d);

// Builds 100 sub-arrays, pushes, pulls, runs the kernel and prints the sizes;
// returns the result of its last error report.
int test_korcurarray1();

}  // namespace dovidad
