// Operations on plain device buffers (a device pointer and an element count):
// sum, minimum/maximum, fill with a value, fill with dpr32 uniform or normal
// deviates, and the N-dimensional array file format.
//
// Every wrapper waits for its kernel, then prints "davud::<name> error: %s\n"
// if the runtime reports an error, and returns normally. A null buffer or a
// count of zero or less is a quiet no-op (a reduction then yields 0). The
// temporary tables a wrapper needs are allocated and released inside the call;
// if one cannot be allocated the wrapper reports "out of memory" with its
// message, launches nothing and returns (0 for the sum; minimum and maximum 0).
#pragma once

#include <cstdio>
#include <type_traits>

#include "dovidad/davud_cudafunctions.hpp"
#include "dovidad/korcuarray.hpp"
#include "dovidad/runtime.hpp"

namespace dovidad {

// --- Reductions and fill ----------------------------------------------------

namespace detail {
// T as a parameter type that takes no part in deduction: the element type
// comes from the buffer alone, so nullptr results and double literals work.
// Only the element types the library instantiates are accepted, so that
// any other is a compile-time error instead of a link-time one.
template <typename T>
struct buffer_element {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int>,
                "dovidad's buffer operations (dbuff_sum, dbuff_minmax, dbuff_setall) take float, double or int elements");
  using type = T;
};
template <typename T>
using buffer_element_t = typename buffer_element<T>::type;
// The sum is floating point only: an int sum could overflow.
template <typename T>
struct summable_element {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>,
                "dovidad::dbuff_sum takes float or double elements");
  using type = T;
};
template <typename T>
using summable_element_t = typename summable_element<T>::type;
}  // namespace detail

// Each kernel thread I of S = blocks x threads visits I, I + S, I + 2S, ...
// below N. The reductions leave one partial per thread and combine them on the
// host in slot order, so a float sum may differ in its last bits from a
// sequential one.

// Sum of dbuf[0..N-1]. Geometry: N <= 100 runs on one thread; otherwise 10
// blocks of trunc(sqrtf(N / 10)) threads, clamped to [1, 512].
// Its outcome is dovidad::last_error() (dovidad/last_error.hpp).
template <typename T>
detail::summable_element_t<T> dbuff_sum(T* dbuf, int N);

// Minimum and maximum of dbuf[0..N-1] into *min_out and *max_out (either may be
// null). Geometry: N <= 25 runs on one thread; otherwise 25 blocks of
// trunc(sqrtf(N / 25)) threads, clamped to [1, 512]. Comparisons with NaN are
// false, so a NaN first element of the buffer gives NaN for both results.
// Its outcome is dovidad::last_error().
template <typename T>
void dbuff_minmax(T* dbuf, int N, detail::buffer_element_t<T>* min_out, detail::buffer_element_t<T>* max_out);

// Sets dbuf[0..N-1] to value with nblocks blocks of nthreads threads. A grid
// the random fills below refuse is refused here too, with the message
// "invalid configuration argument", before anything is launched.
// Its outcome is dovidad::last_error().
template <typename T>
void dbuff_setall(T* dbuf, int N, detail::buffer_element_t<T> value, int nblocks, int nthreads);

namespace detail {

// Per-thread bodies of the grid-stride kernels (see dovidad/runtime.hpp): the
// _kf kernels run them with grid_stride_thread, the wrappers launch them with
// launch_grid_stride. The reading bodies also take the host runtime's
// prefetch hint (host code only; a GPU never calls it).

// Asks the cache for the elements [first, last), one request per line. On
// x86 the request is an asm statement: GCC's dead-code elimination deletes
// __builtin_prefetch inside the executor's loops, whose results it does not
// use, and no request would be made at all.
template <typename T>
inline void prefetch_elements(const T* first, const T* last) {
#if defined(__GNUC__)
  const char* end = reinterpret_cast<const char*>(last);
  for (const char* p = reinterpret_cast<const char*>(first); p < end; p += 64) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ __volatile__("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
  }
#else
  (void)first;
  (void)last;
#endif
}

template <typename T>
struct dbuff_sum_body {
  using state_type = T;  // the thread's running sum
  T* dbuf;
  int n;
  T* partial;
  DOVIDAD_HOSTDEVICE int count() const { return n; }
  DOVIDAD_HOSTDEVICE T start(int) const { return T(0); }
  DOVIDAD_HOSTDEVICE void visit(T& sum, int k) const { sum = sum + dbuf[k]; }
  DOVIDAD_HOSTDEVICE void finish(T& sum, int thread) const { partial[thread] = sum; }
  void prefetch(int first, int last) const { prefetch_elements(dbuf + first, dbuf + last); }
};

template <typename T>
struct dbuff_minmax_body {
  struct state_type {
    T max, min;
  };
  T* dbuf;
  int n;
  T* pmax;
  T* pmin;
  DOVIDAD_HOSTDEVICE int count() const { return n; }
  DOVIDAD_HOSTDEVICE state_type start(int thread) const {
    state_type s;
    start_pair(s.max, s.min, thread);
    return s;
  }
  DOVIDAD_HOSTDEVICE void visit(state_type& s, int k) const { visit_pair(s.max, s.min, k); }
  DOVIDAD_HOSTDEVICE void finish(state_type& s, int thread) const { finish_pair(s.max, s.min, thread); }

  // The same on the two values of the state apart, which the host runtime
  // keeps in two arrays (see has_pair_state in its grid-stride executor).
  using pair_type = T;
  // Starting from the thread's first element makes its first visit compare
  // the element with itself, which changes nothing (also for NaN).
  DOVIDAD_HOSTDEVICE void start_pair(T& max, T& min, int thread) const { max = min = thread < n ? dbuf[thread] : T(0); }
  // Comparisons with NaN are false and keep the old extreme. Written as
  // selections, which vectorize (to maxps/minps, exactly), rather than
  // conditional stores.
  DOVIDAD_HOSTDEVICE void visit_pair(T& max, T& min, int k) const {
    const T v = dbuf[k];
    max = v > max ? v : max;
    min = v < min ? v : min;
  }
  DOVIDAD_HOSTDEVICE void finish_pair(T& max, T& min, int thread) const {
    if (thread >= n) return;  // a thread without elements writes nothing
    pmax[thread] = max;
    pmin[thread] = min;
  }
  void prefetch(int first, int last) const { prefetch_elements(dbuf + first, dbuf + last); }
};

#if defined(DOVIDAD_HOST_RUNTIME)
// A fill is written with streaming stores where it cannot stay in the caches
// anyway, and the stores then skip reading each line first: a participant's
// slice beyond one L3 (32 MiB), or a buffer beyond the L3s of all cores
// together (256 MiB, eight of them on an EPYC). Smaller fills take plain
// stores, which keep the lines a repeated fill of the same buffer finds in
// the caches (one core refilling its 6.7 MB slice of 100 MB: 0.11 ms with
// plain stores, 0.30 ms with streaming ones).
constexpr long long streaming_fill_slice_bytes = 32LL << 20;
constexpr long long streaming_fill_buffer_bytes = 256LL << 20;

// first[0 .. count) = value, bit for bit, in full vectors where the CPU has
// them (host code in korcuarray_dops.cpp); with streaming stores if
// `streaming`, made visible before it returns.
template <typename T>
void fill_elements(T* first, long long count, T value, bool streaming);
extern template void fill_elements<float>(float*, long long, float, bool);
extern template void fill_elements<double>(double*, long long, double, bool);
extern template void fill_elements<int>(int*, long long, int, bool);

// Elements [first, last) of a dpr32 fill on `threads` threads from the
// caller's seed `seed`: element k is draw k / threads + 1 of thread k % threads,
// uniform or `normal`, in the AVX2 form where the CPU has it (host code in
// korcuarray_dops.cpp). One participant's slice of dbuff_rand_dpr32 and
// dbuff_rand_dpr32n; a null buffer, no threads or an empty or negative range
// write nothing.
void dpr32_fill_elements(float* dbuf, long long threads, int seed, long long first, long long last, bool normal);
#endif

template <typename T>
struct dbuff_setall_body {
  struct state_type {};
  T* dbuf;
  int n;
  T value;
  DOVIDAD_HOSTDEVICE int count() const { return n; }
  DOVIDAD_HOSTDEVICE state_type start(int) const { return state_type{}; }
  DOVIDAD_HOSTDEVICE void visit(state_type&, int k) const { dbuf[k] = value; }
  DOVIDAD_HOSTDEVICE void finish(state_type&, int) const {}
#if defined(DOVIDAD_HOST_RUNTIME)
  // Every element gets the same value whoever writes it: the host runtime
  // gives each participant one contiguous slice.
  void visit_slice(int first, int last) const {
    const long long count = static_cast<long long>(last) - first;
    const long long element = static_cast<long long>(sizeof(T));
    const bool streaming =
        count * element >= streaming_fill_slice_bytes || n * element >= streaming_fill_buffer_bytes;
    fill_elements(dbuf + first, count, value, streaming);
  }
#endif
};

}  // namespace detail

// Kernel templates are defined here so that every unit compiled by nvcc can
// launch them (nvcc cannot launch a kernel template instantiated elsewhere).
#if DOVIDAD_CAN_LAUNCH
// partial[I] = sum of thread I's elements in visiting order (0 if it has none).
template <typename T>
DOVIDAD_KERNEL void dbuff_sum_kf(T* dbuf, int N, T* partial) {
  grid_stride_thread(detail::dbuff_sum_body<T>{dbuf, N, partial});
}
// pmax[I], pmin[I] = extremes of thread I's elements; threads without
// elements write nothing.
template <typename T>
DOVIDAD_KERNEL void dbuff_minmax_kf(T* dbuf, int N, T* pmax, T* pmin) {
  grid_stride_thread(detail::dbuff_minmax_body<T>{dbuf, N, pmax, pmin});
}
// Sets every element the thread visits to value.
template <typename T>
DOVIDAD_KERNEL void dbuff_setall_kf(T* dbuf, int N, T value) {
  grid_stride_thread(detail::dbuff_setall_body<T>{dbuf, N, value});
}
#endif

extern template float dbuff_sum<float>(float*, int);
extern template void dbuff_minmax<float>(float*, int, float*, float*);
extern template void dbuff_setall<float>(float*, int, float, int, int);
extern template double dbuff_sum<double>(double*, int);
extern template void dbuff_minmax<double>(double*, int, double*, double*);
extern template void dbuff_setall<double>(double*, int, double, int, int);
extern template void dbuff_minmax<int>(int*, int, int*, int*);
extern template void dbuff_setall<int>(int*, int, int, int, int);

// --- Random fill ------------------------------------------------------------
//
// One dpr32 generator per kernel thread. The host derives the thread seeds
// from *seed (1 if seed is null): s = s + j + 1, then one dpr32 step, gives
// entry j; *seed receives the last entry. Element k of the buffer is then the
// (k / P + 1)-th draw of thread k % P (P = nblocks x nthreads) from its seed.
// nblocks and nthreads must be positive, nthreads at most 1024 (the largest
// block a GPU runs) and P must fit an int; otherwise the wrapper reports
// "invalid configuration argument" and leaves buffer and seed alone. With the
// CUDA runtime the seeds are tabled and copied to the device, and the seed is
// also left alone when that table cannot be allocated or copied; the host
// runtime computes each thread's seed where it is used and allocates nothing.
// A device that has failed runs nothing and leaves the seed alone.

// Uniform deviates in [0, 1] (dpr32_randf). Its outcome is dovidad::last_error().
void dbuff_rand_dpr32(float* dbuf, int N, int* seed, int nblocks, int nthreads);
// Standard normal deviates (dpr32_randnf, two generator steps per element).
// Errors are reported as "davud::dbuff_rand_dpr32 error: %s\n". A first
// uniform draw of exactly 0 gives an infinite deviate (see dpr32_randnf).
// Its outcome is dovidad::last_error().
void dbuff_rand_dpr32n(float* dbuf, int N, int* seed, int nblocks, int nthreads);
// Reserved for a dpr64-driven fill: does nothing and touches neither the
// buffer nor the seed.
void dbuff_rand_dpr64(float* dbuf, int N, long* seed, int nblocks, int nthreads);

// The fill kernels: each thread draws from its own entry of seeds.
DOVIDAD_KERNEL void dbuff_rand_dpr32_kf(float* dbuf, int N, int* seeds);
DOVIDAD_KERNEL void dbuff_rand_dpr32n_kf(float* dbuf, int N, int* seeds);  // the normal fill

// Fills 5000 x 5000 floats uniformly, then normally, from the seed 15, prints
// the timings and writes both arrays to ./test_scripts/test_dbuff_rand_dpr32.bin
// (the directory must exist).
void test_dbuff_rand_dpr32();

// --- N-dimensional array file format ----------------------------------------
//
// One record: int32 ndims, then ndims int32 extents, then the elements, when
// ndims > 0 and the product of the extents is not 0, all in host byte order.
// Records are appended back to back with no file header.

// Status values of fwrite_ndarray and fread_ndarray.
constexpr int ndarray_ok = 1;                // one record written or read
constexpr int ndarray_end_of_file = 0;       // fread: no record left
constexpr int ndarray_invalid_argument = -1;  // a null stream or array
constexpr int ndarray_size_mismatch = -2;    // fwrite: buffer length != product of the extents
constexpr int ndarray_io_error = -3;         // the stream reported a write or read error
constexpr int ndarray_malformed = -4;        // fread: impossible header (see fread_ndarray)
constexpr int ndarray_truncated = -5;        // fread: the stream ends inside the record
constexpr int ndarray_out_of_memory = -6;    // fread: the host arrays could not be allocated

// Appends one record: the shape's extents and the buffer's elements. The
// expected element count is the product of the extents (1 for an empty shape,
// 0 if any extent is zero or negative); a buffer of any other length, or a
// product beyond the 64-bit range (shown as LONG_MAX), prints
// "fwrite_ndarray: buffer is size %ld, while shape is size %ld\n" and writes
// nothing. A null fp prints "fwrite_ndarray: fp=NULL"; a null shape or buffer
// prints "fwrite_ndarray: shape=NULL" or "fwrite_ndarray: buffer=NULL". The
// element of a 0-dimensional record is not stored. Returns a status above; a
// short write returns ndarray_io_error (the record may then be incomplete).
template <typename T>
int fwrite_ndarray(FILE* fp, const cuarray<int>* shape, const cuarray<T>* buffer);

// Reads the next record from fp into *shape and *buffer. The file is untrusted:
// a negative dimension count, an element count beyond INT_MAX, or, on a seekable
// stream, a record larger than the rest of the file gives ndarray_malformed;
// a stream that ends inside the record gives ndarray_truncated (on a pipe
// the arrays grow with the bytes that arrive, never with what a header
// claims); at the end of the stream, before any byte of a record,
// ndarray_end_of_file. On every status but ndarray_ok the caller's arrays are
// left as they were and the stream position is unspecified. A 0-dimensional
// record reads back as an empty shape and a buffer of one zero element (the
// writer does not store that element). A zero or negative extent reads back as
// written, with an empty buffer, as the writer counts it.
template <typename T>
int fread_ndarray(FILE* fp, cuarray<int>* shape, cuarray<T>* buffer);

extern template int fwrite_ndarray<float>(FILE*, const cuarray<int>*, const cuarray<float>*);
extern template int fwrite_ndarray<int>(FILE*, const cuarray<int>*, const cuarray<int>*);
extern template int fread_ndarray<float>(FILE*, cuarray<int>*, cuarray<float>*);
extern template int fread_ndarray<int>(FILE*, cuarray<int>*, cuarray<int>*);

}  // namespace dovidad
