// Buffer reductions and fill, the dpr32 random fill and the array file format.
#include "dovidad/korcuarray_dops.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "dovidad/davud_random.hpp"
#include "dovidad/last_error.hpp"

#if defined(DOVIDAD_HOST_RUNTIME) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace dovidad {
namespace {

// A temporary device table of n elements, released when it goes out of scope;
// ptr stays null if the allocation failed. A release the runtime refuses is
// reported with the owning operation's message, so that its error is not left
// pending for the next operation to report as its own; a failed device
// refuses it with the error the operation has already printed, which is
// consumed without printing it again.
template <typename U>
struct device_table {
  U* ptr = nullptr;
  const char* owner;  // the operation's name in its messages
  device_table(std::size_t n, const char* owner_name) : owner(owner_name) {
    if (cudaMalloc(reinterpret_cast<void**>(&ptr), n * sizeof(U)) != cudaSuccess) ptr = nullptr;
  }
  ~device_table() {
    if (cudaFree(ptr) != cudaSuccess) {
      const cudaError_t refused = cudaGetLastError();
      if (refused != last_error().code) detail::report_error(owner, refused);
    }
  }
  device_table(const device_table&) = delete;
  device_table& operator=(const device_table&) = delete;
};

// A temporary zero-filled host table, null if the allocation failed.
template <typename U>
std::unique_ptr<U[]> host_table(std::size_t n) {
  return std::unique_ptr<U[]>(new (std::nothrow) U[n]());
}

// Waits for the device and returns the pending error, which is cleared.
cudaError_t wait_for_device() {
  cudaDeviceSynchronize();
  return cudaGetLastError();
}

// The error a reduction reports after its wait, and whether its kernel ran.
// An error left pending by an earlier call is still reported (the runtime
// returns it after the wait) but did not stop the kernel, whose partials are
// then the result; a kernel's own error, a refused launch or missing tables
// leave them unwritten.
struct reduction_outcome {
  cudaError_t error;
  bool kernel_ran;
};
reduction_outcome reduction_wait(cudaError_t earlier, bool launched) {
  const cudaError_t own = wait_for_device();
  if (own != cudaSuccess) return {own, false};
  if (!launched) return {cudaErrorMemoryAllocation, false};
  return {earlier, true};
}

// Threads per block of a reduction: trunc(sqrtf(N / parts)), clamped to
// [1, 512], so threads and elements per thread grow together.
int reduction_block_size(int N, int parts) {
  const int t = static_cast<int>(::sqrtf(static_cast<float>(N / parts)));
  return t < 1 ? 1 : (t > davud_defnthreads ? davud_defnthreads : t);
}

// The largest block of every GPU from compute capability 2.0 on.
constexpr int max_threads_per_block = 1024;

// A grid that a GPU can launch and whose threads can all be indexed by an
// int. Checked before anything is allocated or the caller's seed is advanced,
// since the runtime only refuses a block too large at the launch itself.
bool valid_grid(int nblocks, int nthreads) {
  return nblocks > 0 && nthreads > 0 && nthreads <= max_threads_per_block &&
         static_cast<long long>(nblocks) * nthreads <= INT_MAX;
}

}  // namespace

// --- Reductions and fill ----------------------------------------------------

#if defined(DOVIDAD_HOST_RUNTIME)
namespace detail {
namespace {

// The bits of one element repeated across a vector: every store then writes
// exactly the element's bits (also a NaN's payload).
template <typename T>
std::uint64_t element_bits(T value) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "elements of 4 or 8 bytes");
  if constexpr (sizeof(T) == 4) {
    std::uint32_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b;
  } else {
    std::uint64_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b;
  }
}

// Scalar stores up to the first address aligned to `align` bytes (or count);
// returns the elements written.
template <typename T>
long long fill_to_alignment(T* first, long long count, T value, std::uintptr_t align) {
  long long k = 0;
  for (; k < count && (reinterpret_cast<std::uintptr_t>(first + k) & (align - 1)) != 0; ++k) first[k] = value;
  return k;
}

#if defined(__SSE2__)
template <typename T>
void fill_sse2(T* first, long long count, T value, bool streaming) {
  long long k = fill_to_alignment(first, count, value, 16);
  const std::uint64_t b = element_bits(value);
  const __m128i v = sizeof(T) == 4 ? _mm_set1_epi32(static_cast<int>(b)) : _mm_set1_epi64x(static_cast<long long>(b));
  constexpr long long per_vector = 16 / sizeof(T);
  if (streaming) {
    for (; k + per_vector <= count; k += per_vector) _mm_stream_si128(reinterpret_cast<__m128i*>(first + k), v);
    _mm_sfence();  // streaming stores are weakly ordered
  } else {
    for (; k + per_vector <= count; k += per_vector) _mm_store_si128(reinterpret_cast<__m128i*>(first + k), v);
  }
  for (; k < count; ++k) first[k] = value;
}
#endif

#if DOVIDAD_GRID_STRIDE_AVX2
template <typename T>
__attribute__((target("avx2"))) void fill_avx2(T* first, long long count, T value, bool streaming) {
  long long k = fill_to_alignment(first, count, value, 32);
  const std::uint64_t b = element_bits(value);
  const __m256i v =
      sizeof(T) == 4 ? _mm256_set1_epi32(static_cast<int>(b)) : _mm256_set1_epi64x(static_cast<long long>(b));
  constexpr long long per_vector = 32 / sizeof(T);
  if (streaming) {
    for (; k + per_vector <= count; k += per_vector) _mm256_stream_si256(reinterpret_cast<__m256i*>(first + k), v);
    _mm_sfence();
  } else {
    for (; k + per_vector <= count; k += per_vector) _mm256_store_si256(reinterpret_cast<__m256i*>(first + k), v);
  }
  for (; k < count; ++k) first[k] = value;
}
#endif

}  // namespace

template <typename T>
void fill_elements(T* first, long long count, T value, bool streaming) {
#if DOVIDAD_GRID_STRIDE_AVX2
  if (hostrt::detail::vectors_use_avx2()) {
    fill_avx2(first, count, value, streaming);
    return;
  }
#endif
#if defined(__SSE2__)
  fill_sse2(first, count, value, streaming);
#else
  (void)streaming;
  for (long long k = 0; k < count; ++k) first[k] = value;
#endif
}

template void fill_elements<float>(float*, long long, float, bool);
template void fill_elements<double>(double*, long long, double, bool);
template void fill_elements<int>(int*, long long, int, bool);

}  // namespace detail
#endif

template <typename T>
detail::summable_element_t<T> dbuff_sum(T* dbuf, int N) {
  detail::begin_operation();
  if (dbuf == nullptr || N <= 0) return T(0);
  const cudaError_t earlier = cudaGetLastError();
  const int nblocks = N > 100 ? 10 : 1;
  const int nthreads = N > 100 ? reduction_block_size(N, 10) : 1;
  const int P = nblocks * nthreads;

  std::unique_ptr<T[]> partial = host_table<T>(static_cast<std::size_t>(P));
  device_table<T> dpartial(static_cast<std::size_t>(P), "dbuff_sum");
  const bool ready = partial != nullptr && dpartial.ptr != nullptr;
  // Without both tables the kernel would write through a null pointer.
  if (ready) launch_grid_stride(nblocks, nthreads, detail::dbuff_sum_body<T>{dbuf, N, dpartial.ptr});
  const reduction_outcome outcome = reduction_wait(earlier, ready);
  if (outcome.error != cudaSuccess) detail::report_error("dbuff_sum", outcome.error);
  // A refused or failed kernel left the partial table unwritten: the result
  // is that of an empty buffer, never a sum of whatever the table held.
  if (!outcome.kernel_ran) return T(0);
  if (cudaMemcpy(partial.get(), dpartial.ptr, sizeof(T) * static_cast<std::size_t>(P), cudaMemcpyDeviceToHost) !=
      cudaSuccess) {
    detail::report_error("dbuff_sum", cudaGetLastError());
  }
  T sum = T(0);
  for (int k = 0; k < P; ++k) sum = sum + partial[k];
  return sum;
}

template <typename T>
void dbuff_minmax(T* dbuf, int N, detail::buffer_element_t<T>* min_out, detail::buffer_element_t<T>* max_out) {
  detail::begin_operation();
  T mn = T(0);
  T mx = T(0);
  if (dbuf != nullptr && N > 0) {
    const cudaError_t earlier = cudaGetLastError();
    const int nblocks = N > 25 ? 25 : 1;
    const int nthreads = N > 25 ? reduction_block_size(N, 25) : 1;
    const int P = nblocks * nthreads;
    const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(P);

    std::unique_ptr<T[]> pmax = host_table<T>(static_cast<std::size_t>(P));
    std::unique_ptr<T[]> pmin = host_table<T>(static_cast<std::size_t>(P));
    device_table<T> dpmax(static_cast<std::size_t>(P), "dbuff_minmax");
    device_table<T> dpmin(static_cast<std::size_t>(P), "dbuff_minmax");
    const bool ready = pmax != nullptr && pmin != nullptr && dpmax.ptr != nullptr && dpmin.ptr != nullptr;
    if (ready) launch_grid_stride(nblocks, nthreads, detail::dbuff_minmax_body<T>{dbuf, N, dpmax.ptr, dpmin.ptr});
    const reduction_outcome outcome = reduction_wait(earlier, ready);
    if (outcome.error != cudaSuccess) detail::report_error("dbuff_minmax", outcome.error);
    // A refused or failed kernel left the partial tables unwritten: min and
    // max stay 0, as for an empty buffer.
    if (outcome.kernel_ran) {
      if (cudaMemcpy(pmax.get(), dpmax.ptr, bytes, cudaMemcpyDeviceToHost) != cudaSuccess ||
          cudaMemcpy(pmin.get(), dpmin.ptr, bytes, cudaMemcpyDeviceToHost) != cudaSuccess) {
        detail::report_error("dbuff_minmax", cudaGetLastError());
      }
      mx = pmax[0];
      mn = pmin[0];
      for (int k = 1; k < P; ++k) {
        if (pmax[k] > mx) mx = pmax[k];
        if (pmin[k] < mn) mn = pmin[k];
      }
    }
  }
  if (min_out != nullptr) *min_out = mn;
  if (max_out != nullptr) *max_out = mx;
}

template <typename T>
void dbuff_setall(T* dbuf, int N, detail::buffer_element_t<T> value, int nblocks, int nthreads) {
  detail::begin_operation();
  if (dbuf == nullptr || N <= 0) return;
  // A grid of more than INT_MAX threads would overflow the int thread index
  // inside the kernel; it is refused as the runtime refuses a bad grid.
  if (!valid_grid(nblocks, nthreads)) {
    detail::report_error("dbuff_setall", cudaErrorInvalidConfiguration);
    return;
  }
  launch_grid_stride(nblocks, nthreads, detail::dbuff_setall_body<T>{dbuf, N, value});
  const cudaError_t err = wait_for_device();
  if (err != cudaSuccess) detail::report_error("dbuff_setall", err);
}

template float dbuff_sum<float>(float*, int);
template void dbuff_minmax<float>(float*, int, float*, float*);
template void dbuff_setall<float>(float*, int, float, int, int);
template double dbuff_sum<double>(double*, int);
template void dbuff_minmax<double>(double*, int, double*, double*);
template void dbuff_setall<double>(double*, int, double, int, int);
template void dbuff_minmax<int>(int*, int, int*, int*);
template void dbuff_setall<int>(int*, int, int, int, int);

// --- Random fill ------------------------------------------------------------

namespace detail {

// Thread I starts from seeds[I] (every launched thread reads its entry) and
// stores one draw per visited element, uniform or normal; the state is not
// written back.
template <bool Normal>
struct dpr32_fill_body {
  using state_type = int;
  float* dbuf;
  int n;
  const int* seeds;
  DOVIDAD_HOSTDEVICE int count() const { return n; }
  DOVIDAD_HOSTDEVICE int start(int thread) const { return seeds[thread]; }
  // Drawing from a local copy lets the compiler drop the generator's
  // null-state branch and vectorize the host runtime's rounds.
  DOVIDAD_HOSTDEVICE void visit(int& state, int k) const {
    int local = state;
    dbuf[k] = Normal ? dpr32_randnf(&local) : dpr32_randf(&local);
    state = local;
  }
  DOVIDAD_HOSTDEVICE void finish(int&, int) const {}
};
using dpr32_uniform_body = dpr32_fill_body<false>;
using dpr32_normal_body = dpr32_fill_body<true>;

}  // namespace detail

DOVIDAD_KERNEL void dbuff_rand_dpr32_kf(float* dbuf, int N, int* seeds) {
  grid_stride_thread(detail::dpr32_uniform_body{dbuf, N, seeds});
}

DOVIDAD_KERNEL void dbuff_rand_dpr32n_kf(float* dbuf, int N, int* seeds) {
  grid_stride_thread(detail::dpr32_normal_body{dbuf, N, seeds});
}

namespace {

// The opening of both backends' fills: the number of threads of the grid, or
// 0 when the fill stops here. Nothing to fill returns quietly; a grid that is
// empty, negative, beyond an int or refused by the GPU is reported. Either
// way nothing has been allocated and the caller's seed is as it was.
int dpr32_fill_threads(const float* dbuf, int N, int nblocks, int nthreads) {
  detail::begin_operation();
  if (dbuf == nullptr || N <= 0) return 0;
  if (!valid_grid(nblocks, nthreads)) {
    detail::report_error("dbuff_rand_dpr32", cudaErrorInvalidConfiguration);
    return 0;
  }
  return nblocks * nthreads;
}

}  // namespace

#if defined(DOVIDAD_HOST_RUNTIME)
namespace {

// The dpr32 arithmetic as affine maps x -> a x + c of wrapped 32-bit words:
// since the modulus 2^29 divides 2^32, the low 29 bits of a composed map's
// value are exactly those of the steps taken one by one.
struct affine32 {
  unsigned a, c;
  unsigned operator()(unsigned x) const { return a * x + c; }
};
constexpr unsigned dpr32_m = static_cast<unsigned>(dpr32_mult);
constexpr unsigned dpr32_state_mask = static_cast<unsigned>(dpr32_mod) - 1u;
static_assert((dpr32_mod & (dpr32_mod - 1)) == 0, "the dpr32 modulus is a power of two");

// `second` applied after `first`.
affine32 then(affine32 first, affine32 second) { return {second.a * first.a, second.a * first.c + second.c}; }

// n generator steps s -> M s + 1, by squaring.
affine32 dpr32_steps(unsigned long long n) {
  affine32 result{1u, 0u};
  affine32 power{dpr32_m, 1u};
  for (; n != 0; n >>= 1) {
    if ((n & 1u) != 0) result = then(result, power);
    power = then(power, power);
  }
  return result;
}

// The seed chain: entry j is f_j(entry j - 1), f_j(x) = M (x + j + 1) + 1,
// from entry -1 = the caller's seed. A run of `len` maps f_i0 .. f_(i0+len-1)
// is x -> M^len x + C + i0 M G with C its constant for i0 = 0 and
// G = 1 + M + ... + M^(len-1), since shifting every index by one adds M to
// each map's constant.
struct seed_run {
  affine32 from_zero;  // f_(len-1) o ... o f_0
  unsigned g;          // 1 + M + ... + M^(len-1)
  unsigned len;
  affine32 from(unsigned i0) const { return {from_zero.a, from_zero.c + i0 * dpr32_m * g}; }
};

// `first`, then `second` shifted to follow it.
seed_run join(const seed_run& first, const seed_run& second) {
  return {then(first.from_zero, second.from(first.len)), first.g + first.from_zero.a * second.g,
          first.len + second.len};
}

// The run f_0 .. f_(len-1): entry len - 1 of the chain is its value at the seed.
seed_run seed_chain(unsigned len) {
  const seed_run one{{dpr32_m, dpr32_m + 1u}, 1u, 1u};
  seed_run run{{1u, 0u}, 0u, 0u};
  for (int bit = 31; bit >= 0; --bit) {
    run = join(run, run);
    if (((len >> bit) & 1u) != 0) run = join(run, one);
  }
  return run;
}

#if defined(__GNUC__)
#define DOVIDAD_FILL_INLINE inline __attribute__((always_inline))
#else
#define DOVIDAD_FILL_INLINE inline
#endif

// One draw of a thread whose state is s: a uniform or a normal deviate.
// The uniform draw keeps its state unreduced: only its low 29 bits are ever
// read, which is dpr32_randf's arithmetic with the reduction off the chain of
// dependent multiplies.
template <bool Normal>
DOVIDAD_FILL_INLINE float draw_from(unsigned& s) {
  if constexpr (Normal) {
    int local = static_cast<int>(s & dpr32_state_mask);
    const float value = dpr32_randnf(&local);
    s = static_cast<unsigned>(local);
    return value;
  } else {
    s = s * dpr32_m + 1u;
    return static_cast<float>(static_cast<int>(s & dpr32_state_mask)) * 0x1p-29f;
  }
}

// Rows row[0], row[P], ... row[(Rows - 1) P] of the threads whose states are
// states[0 .. width): each state takes its Rows draws in a register, in the
// thread's own order; fixed blocks of 16 lanes, which the compiler vectorizes
// (the lanes are independent threads); the rest one by one.
template <bool Normal, int Rows>
DOVIDAD_FILL_INLINE void draw_rows(float* row, long long P, unsigned* states, long long width) {
  constexpr int lanes = 16;
  long long u = 0;
  for (; u + lanes <= width; u += lanes) {
    float* const out = row + u;
    unsigned* const state = states + u;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (int v = 0; v < lanes; ++v) {
      unsigned s = state[v];
      out[v] = draw_from<Normal>(s);
      if constexpr (Rows > 1) out[P + v] = draw_from<Normal>(s);
      if constexpr (Rows > 2) out[2 * P + v] = draw_from<Normal>(s);
      if constexpr (Rows > 3) out[3 * P + v] = draw_from<Normal>(s);
      state[v] = s;
    }
  }
  for (; u < width; ++u) {
    unsigned s = states[u];
    for (int q = 0; q < Rows; ++q) row[q * P + u] = draw_from<Normal>(s);
    states[u] = s;
  }
}

// Elements r P + t of the fill for threads t in [t0, t1), each taking its
// draws r0 .. r1 - 1 (element r P + t is draw r of thread t, counting from 0).
// With T the map of the draws before r0 and e_j entry j of the seed chain,
// thread j starts draw r0 from s_j = T(e_j). Entry j + 64 is the run
// f_(j+1) .. f_(j+64) of entry j: e_(j+64) = a e_j + c + (j + 1) M G
// (seed_run::from); since T and x -> a x are both powers of the generator
// step they commute, so s_(j+64) = a s_j + k0 + j k1 with k1 = T.a M G and
// k0 = T.c - a T.c + T.a c + k1: one multiply per thread for its state, in
// 64 independent chains. Each block of threads then takes its rows four at
// a time.
template <bool Normal>
DOVIDAD_FILL_INLINE void fill_threads(float* dbuf, long long P, unsigned seed, long long t0, long long t1, long long r0,
                                      long long r1) {
  if (t0 >= t1 || r0 >= r1) return;
  constexpr int apart = 64;
  constexpr long long block = 4096;  // a multiple of apart
  const seed_run ahead = seed_chain(apart);
  const affine32 to_row = dpr32_steps(static_cast<unsigned long long>(r0) * (Normal ? 2u : 1u));
  const unsigned a = ahead.from_zero.a;
  const unsigned k1 = to_row.a * (dpr32_m * ahead.g);
  const unsigned k0 = to_row.c - a * to_row.c + to_row.a * ahead.from_zero.c + k1;
  alignas(64) unsigned states[block];
  // The states of threads tb .. tb + 63, from the chain for the first block.
  unsigned head[apart];
  head[0] = seed_chain(static_cast<unsigned>(t0) + 1u).from_zero(seed);
  for (int u = 1; u < apart; ++u) {
    head[u] = dpr32_m * (head[u - 1] + static_cast<unsigned>(t0 + u) + 1u) + 1u;
  }
  for (int u = 0; u < apart; ++u) head[u] = to_row(head[u]) & dpr32_state_mask;
  for (long long tb = t0; tb < t1; tb += block) {
    const long long width = t1 - tb < block ? t1 - tb : block;
    const long long filled = (width + apart - 1) / apart * apart;
    for (int u = 0; u < apart; ++u) states[u] = head[u];
    for (long long b = apart; b < filled; b += apart) {
      const unsigned j0 = static_cast<unsigned>(tb + b - apart);
      unsigned* const out = states + b;
      const unsigned* const in = states + b - apart;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
      for (int u = 0; u < apart; ++u) {
        out[u] = (a * in[u] + k0 + (j0 + static_cast<unsigned>(u)) * k1) & dpr32_state_mask;
      }
    }
    if (width == block) {
      const unsigned j0 = static_cast<unsigned>(tb + block - apart);
      for (int u = 0; u < apart; ++u) {
        head[u] = (a * states[block - apart + u] + k0 + (j0 + static_cast<unsigned>(u)) * k1) & dpr32_state_mask;
      }
    }
    long long r = r0;
    for (; r + 4 <= r1; r += 4) draw_rows<Normal, 4>(dbuf + r * P + tb, P, states, width);
    if (r + 2 <= r1) {
      draw_rows<Normal, 2>(dbuf + r * P + tb, P, states, width);
      r += 2;
    }
    if (r < r1) draw_rows<Normal, 1>(dbuf + r * P + tb, P, states, width);
  }
}

// Elements [first, last) of a fill on P threads. Thread t owns the rows
// [r_first + (t < t_head), r_last + (t < t_tail)) of the slice, so the
// threads fall into at most three ranges with the same rows, and each
// thread's state is found once for the whole slice.
template <bool Normal>
DOVIDAD_FILL_INLINE void fill_elements_of(float* dbuf, long long P, unsigned seed, long long first, long long last) {
  if (first >= last) return;
  const long long r_first = first / P;
  const long long r_last = (last - 1) / P;
  const long long t_head = first - r_first * P;  // threads from here have row r_first
  const long long t_tail = last - r_last * P;    // threads below here have row r_last
  if (r_first == r_last) {
    fill_threads<Normal>(dbuf, P, seed, t_head, t_tail, r_first, r_first + 1);
    return;
  }
  const long long cuts[4] = {0, t_head < t_tail ? t_head : t_tail, t_head < t_tail ? t_tail : t_head, P};
  for (int i = 0; i < 3; ++i) {
    const long long t = cuts[i];
    fill_threads<Normal>(dbuf, P, seed, t, cuts[i + 1], r_first + (t < t_head ? 1 : 0), r_last + (t < t_tail ? 1 : 0));
  }
}

template <bool Normal>
void fill_elements_baseline(float* dbuf, long long P, unsigned seed, long long first, long long last) {
  fill_elements_of<Normal>(dbuf, P, seed, first, last);
}

#if DOVIDAD_GRID_STRIDE_AVX2
template <bool Normal>
__attribute__((target("avx2"))) void fill_elements_avx2(float* dbuf, long long P, unsigned seed, long long first,
                                                          long long last) {
  fill_elements_of<Normal>(dbuf, P, seed, first, last);
}
#endif

#undef DOVIDAD_FILL_INLINE

}  // namespace

namespace detail {

void dpr32_fill_elements(float* dbuf, long long threads, int seed, long long first, long long last, bool normal) {
  if (dbuf == nullptr || threads <= 0 || first < 0 || first >= last) return;
  using fill_form = void (*)(float*, long long, unsigned, long long, long long);
  fill_form fill = normal ? fill_elements_baseline<true> : fill_elements_baseline<false>;
#if DOVIDAD_GRID_STRIDE_AVX2
  if (hostrt::detail::vectors_use_avx2()) fill = normal ? fill_elements_avx2<true> : fill_elements_avx2<false>;
#endif
  fill(dbuf, threads, static_cast<unsigned>(seed), first, last);
}

}  // namespace detail

namespace {

// The fill's grid-stride body on the host runtime. Element k is the
// (k / P + 1)-th draw of thread k % P whoever computes it, so the runtime
// hands each participant one contiguous slice, and the threads' seeds are
// computed where they are needed instead of being tabled and copied.
template <bool Normal>
struct dpr32_slice_fill_body {
  struct state_type {};
  float* dbuf;
  int n;
  int threads;
  int seed;  // the caller's seed, entry -1 of the chain
  int count() const { return n; }
  state_type start(int) const { return state_type{}; }
  void visit(state_type&, int k) const { visit_slice(k, k + 1); }
  void finish(state_type&, int) const {}
  void visit_slice(int first, int last) const { detail::dpr32_fill_elements(dbuf, threads, seed, first, last, Normal); }
};

// The two dpr32 fills on the host runtime.
template <bool Normal>
void dpr32_fill(float* dbuf, int N, int* seed, int nblocks, int nthreads) {
  const int P = dpr32_fill_threads(dbuf, N, nblocks, nthreads);
  if (P == 0) return;
  const int start = seed != nullptr ? *seed : 1;
  // The caller gets the last thread's seed; a device that has failed runs
  // nothing and leaves the seed where it was.
  if (seed != nullptr && hostrt::detail::launch_precondition() == cudaSuccess) {
    const unsigned last = seed_chain(static_cast<unsigned>(P)).from_zero(static_cast<unsigned>(start));
    *seed = static_cast<int>(last & dpr32_state_mask);
  }
  launch_grid_stride(nblocks, nthreads, dpr32_slice_fill_body<Normal>{dbuf, N, P, start});
  const cudaError_t err = wait_for_device();
  if (err != cudaSuccess) detail::report_error("dbuff_rand_dpr32", err);
}

}  // namespace
#else
namespace {

// The fills' seed table: entry j is the dpr32 step of (entry j - 1) + j + 1,
// from entry -1 = start; the addition wraps like the GPU's 32-bit arithmetic.
// Returns the last entry. Since the modulus 2^29 divides 2^32, entry j is
// the affine map x -> M x + (M (j + 1) + 1) of entry j - 1 taken modulo 2^29,
// and wrapping 32-bit arithmetic gives it exactly. The table is cut into
// blocks whose starts come from composing the maps; the blocks then run as
// independent chains side by side instead of one chain of dependent
// multiplies, giving the same entries.
int fill_seed_table(int* seeds, int P, int start) {
  static_assert((dpr32_mod & (dpr32_mod - 1)) == 0, "the dpr32 modulus is a power of two");
  constexpr unsigned mask = static_cast<unsigned>(dpr32_mod) - 1u;
  constexpr unsigned M = static_cast<unsigned>(dpr32_mult);
  constexpr int chains = 8;
  const auto step = [](unsigned x, int j) { return (x + static_cast<unsigned>(j) + 1u) * M + 1u; };
  if (P < chains * 64) {
    unsigned x = static_cast<unsigned>(start);
    for (int j = 0; j < P; ++j) seeds[j] = static_cast<int>((x = step(x, j)) & mask);
    return seeds[P - 1];
  }
  // One block of L entries maps x to A x + B0 + b K in block b (its constant
  // terms grow by M L for each block): A = M^L, B0 the composed constants of
  // block 0, K = M L (1 + M + ... + M^(L-1)).
  const int L = P / chains;
  unsigned A = 1u, B0 = 0u, G = 0u;
  for (int i = 0; i < L; ++i) {
    A *= M;
    B0 = step(B0, i);
    G = G * M + 1u;
  }
  const unsigned K = M * static_cast<unsigned>(L) * G;
  unsigned x[chains];
  x[0] = static_cast<unsigned>(start);
  for (int b = 1; b < chains; ++b) x[b] = A * x[b - 1] + B0 + static_cast<unsigned>(b - 1) * K;
  for (int i = 0; i < L; ++i) {
    for (int b = 0; b < chains; ++b) {
      const int j = b * L + i;
      x[b] = step(x[b], j);
      seeds[j] = static_cast<int>(x[b] & mask);
    }
  }
  // The last block also takes the entries left over.
  for (int j = chains * L; j < P; ++j) seeds[j] = static_cast<int>((x[chains - 1] = step(x[chains - 1], j)) & mask);
  return seeds[P - 1];
}

// The two dpr32 fills through a seed table of one entry per launched thread.
template <bool Normal>
void dpr32_fill(float* dbuf, int N, int* seed, int nblocks, int nthreads) {
  const int P = dpr32_fill_threads(dbuf, N, nblocks, nthreads);
  if (P == 0) return;
  const std::size_t bytes = sizeof(int) * static_cast<std::size_t>(P);
  std::unique_ptr<int[]> seeds(new (std::nothrow) int[static_cast<std::size_t>(P)]);
  device_table<int> dseeds(static_cast<std::size_t>(P), "dbuff_rand_dpr32");
  cudaError_t err = cudaSuccess;
  if (seeds == nullptr || dseeds.ptr == nullptr) {
    err = cudaErrorMemoryAllocation;
  } else {
    const int last = fill_seed_table(seeds.get(), P, seed != nullptr ? *seed : 1);
    if (cudaMemcpy(dseeds.ptr, seeds.get(), bytes, cudaMemcpyHostToDevice) == cudaSuccess) {
      if (seed != nullptr) *seed = last;
      launch_grid_stride(nblocks, nthreads, detail::dpr32_fill_body<Normal>{dbuf, N, dseeds.ptr});
    }
  }
  // A failed allocation or copy leaves its error pending (or none, for a
  // host allocation); either way nothing was launched and the seed is as
  // it was.
  const cudaError_t pending = wait_for_device();
  if (pending != cudaSuccess) err = pending;
  if (err != cudaSuccess) detail::report_error("dbuff_rand_dpr32", err);
}

}  // namespace
#endif

void dbuff_rand_dpr32(float* dbuf, int N, int* seed, int nblocks, int nthreads) {
  dpr32_fill<false>(dbuf, N, seed, nblocks, nthreads);
}

void dbuff_rand_dpr32n(float* dbuf, int N, int* seed, int nblocks, int nthreads) {
  dpr32_fill<true>(dbuf, N, seed, nblocks, nthreads);
}

void dbuff_rand_dpr64(float*, int, long*, int, int) {}

void test_dbuff_rand_dpr32() {
  constexpr int side = 5000;
  constexpr int count = side * side;
  const char* const path = "./test_scripts/test_dbuff_rand_dpr32.bin";
  int seed = 15;
  std::printf("Tests of dbuff_rand_dpr32...\n");
  FILE* fp = std::fopen(path, "w+");
  if (fp == nullptr) {
    std::printf("Error: Could not open %s for writing.\n", path);
    return;
  }
  cuarray<float> host;
  host.resize(count);
  cuarray<int> shape;
  shape.resize(2);
  if (shape.data != nullptr) shape.data[0] = shape.data[1] = side;
  float* dbuf = nullptr;
  // Without the device buffer there is nothing to fill or time: the error is
  // printed and no records of zeros are written as if they were deviates.
  if (cudaMalloc(reinterpret_cast<void**>(&dbuf), sizeof(float) * count) != cudaSuccess) {
    print_runtime_error("davud::test_dbuff_rand_dpr32 error: %s\n", cudaGetErrorString(cudaGetLastError()));
    std::fclose(fp);
    return;
  }

  // Fills with one wrapper and copies the buffer to the host array; returns
  // the two times in milliseconds of processor time and whether the copy
  // arrived (a record is appended only for a copy that did).
  struct times {
    double fill_ms, copy_ms;
    bool copied;
  };
  auto fill_copy = [&](void (*fill)(float*, int, int*, int, int)) {
    const std::clock_t t0 = std::clock();
    fill(dbuf, count, &seed, davud_defnblocks, davud_defnthreads);
    const std::clock_t t1 = std::clock();
    const bool copied = cudaMemcpy(host.data, dbuf, sizeof(float) * count, cudaMemcpyDeviceToHost) == cudaSuccess;
    if (!copied) {
      print_runtime_error("davud::test_dbuff_rand_dpr32 error: %s\n", cudaGetErrorString(cudaGetLastError()));
    }
    const std::clock_t t2 = std::clock();
    return times{static_cast<double>(t1 - t0) / 1000000.0 * 1000.0, static_cast<double>(t2 - t1) / 1000000.0 * 1000.0,
                 copied};
  };
  const times uniform = fill_copy(dbuff_rand_dpr32);
  std::printf("dbuff_rand_dpr32 exec time: %1.3f msec\n", uniform.fill_ms);
  std::printf("copy (%d,%d) to host time: %1.3f msec\n", side, side, uniform.copy_ms);
  if (uniform.copied) fwrite_ndarray(fp, &shape, &host);
  const times normal = fill_copy(dbuff_rand_dpr32n);
  std::printf("dbuff_rand_dpr32n exec time: %1.3f msec\n", normal.fill_ms);
  std::printf("copy (%d,%d) to host time: %1.3f msec\n", side, side, normal.copy_ms);
  if (normal.copied) fwrite_ndarray(fp, &shape, &host);
  std::fclose(fp);
  if (cudaFree(dbuf) != cudaSuccess) {
    print_runtime_error("davud::test_dbuff_rand_dpr32 error: %s\n", cudaGetErrorString(cudaGetLastError()));
  }
}

// --- N-dimensional array file format ----------------------------------------

namespace {

// An array the writer can read: not null, and holding its length elements.
template <typename U>
bool readable(const cuarray<U>* a) {
  return a != nullptr && a->length >= 0 && (a->length == 0 || a->data != nullptr);
}

// The element count of a record: 1 for no extents, 0 if any extent is zero
// or negative, else the product. False if the product leaves the 64-bit range.
bool element_count(const int* extents, int ndims, long long* count) {
  for (int i = 0; i < ndims; ++i) {
    if (extents[i] <= 0) {
      *count = 0;
      return true;
    }
  }
  long long n = 1;
  for (int i = 0; i < ndims; ++i) {
    if (__builtin_mul_overflow(n, static_cast<long long>(extents[i]), &n)) return false;
  }
  *count = n;
  return true;
}

bool write_all(FILE* fp, const void* data, std::size_t size, std::size_t count) {
  return std::fwrite(data, size, count, fp) == count;
}

// Bytes between the stream's position and its end, or -1 if the stream
// cannot tell (a pipe, a terminal). The position is left where it was.
long long bytes_left(FILE* fp) {
  const off_t here = ftello(fp);
  if (here < 0 || fseeko(fp, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(fp);
  if (fseeko(fp, here, SEEK_SET) != 0 || end < here) return -1;
  return static_cast<long long>(end - here);
}

// Status of a read that came back short.
int short_read_status(FILE* fp) { return std::ferror(fp) ? ndarray_io_error : ndarray_truncated; }

// Reads count elements of U into a new array owned by *out (null for 0). When
// the rest of the stream is known to hold them, one allocation takes them all;
// otherwise the array grows with the data actually read, so a header that
// claims more than the stream holds fails as truncated without ever
// allocating much more than the stream delivered.
template <typename U>
int read_elements(FILE* fp, long long count, bool known_to_fit, std::unique_ptr<U[]>* out) {
  out->reset();
  if (count == 0) return ndarray_ok;
  constexpr long long first_chunk = 65536;
  long long capacity = known_to_fit || count < first_chunk ? count : first_chunk;
  std::unique_ptr<U[]> data(new (std::nothrow) U[static_cast<std::size_t>(capacity)]);
  if (!data) return ndarray_out_of_memory;
  long long have = 0;
  for (;;) {
    const std::size_t want = static_cast<std::size_t>(capacity - have);
    const std::size_t got = std::fread(data.get() + have, sizeof(U), want, fp);
    have += static_cast<long long>(got);
    if (got < want) return short_read_status(fp);
    if (have == count) break;
    const long long grown = capacity > count / 2 ? count : capacity * 2;
    std::unique_ptr<U[]> bigger(new (std::nothrow) U[static_cast<std::size_t>(grown)]);
    if (!bigger) return ndarray_out_of_memory;
    std::memcpy(bigger.get(), data.get(), sizeof(U) * static_cast<std::size_t>(have));
    data = std::move(bigger);
    capacity = grown;
  }
  *out = std::move(data);
  return ndarray_ok;
}

// Gives a host array the storage in *data (length n), releasing its old one.
template <typename U>
void adopt(cuarray<U>* a, std::unique_ptr<U[]> data, int n) {
  cuarray<U> fresh;
  fresh.data = data.release();
  fresh.length = fresh.data != nullptr ? n : 0;
  *a = std::move(fresh);
}

}  // namespace

template <typename T>
int fwrite_ndarray(FILE* fp, const cuarray<int>* shape, const cuarray<T>* buffer) {
  if (fp == nullptr) {
    std::printf("fwrite_ndarray: fp=NULL\n");
    return ndarray_invalid_argument;
  }
  if (!readable(shape)) {
    std::printf("fwrite_ndarray: shape=NULL\n");
    return ndarray_invalid_argument;
  }
  if (!readable(buffer)) {
    std::printf("fwrite_ndarray: buffer=NULL\n");
    return ndarray_invalid_argument;
  }
  const int ndims = shape->length;
  long long count = 0;
  const bool fits = element_count(shape->data, ndims, &count);
  if (!fits || buffer->length != count) {
    std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n", static_cast<long>(buffer->length),
                fits ? static_cast<long>(count) : LONG_MAX);
    return ndarray_size_mismatch;
  }
  const std::int32_t header = ndims;
  bool ok = write_all(fp, &header, sizeof header, 1);
  if (ok && ndims > 0) {
    ok = write_all(fp, shape->data, sizeof(std::int32_t), static_cast<std::size_t>(ndims));
    if (ok && count != 0) ok = write_all(fp, buffer->data, sizeof(T), static_cast<std::size_t>(buffer->length));
  }
  return ok ? ndarray_ok : ndarray_io_error;
}

template <typename T>
int fread_ndarray(FILE* fp, cuarray<int>* shape, cuarray<T>* buffer) {
  if (fp == nullptr || shape == nullptr || buffer == nullptr) return ndarray_invalid_argument;
  std::int32_t ndims = 0;
  const std::size_t got = std::fread(&ndims, 1, sizeof ndims, fp);
  if (got == 0 && !std::ferror(fp)) return ndarray_end_of_file;
  if (got < sizeof ndims) return short_read_status(fp);
  if (ndims < 0) return ndarray_malformed;

  const long long left = bytes_left(fp);
  const long long shape_bytes = static_cast<long long>(sizeof(std::int32_t)) * ndims;
  if (left >= 0 && shape_bytes > left) return ndarray_malformed;
  std::unique_ptr<int[]> extents;
  int status = read_elements(fp, ndims, left >= 0, &extents);
  if (status != ndarray_ok) return status;
  // A zero or negative extent means no elements, as the writer counts them.
  long long count = 0;
  if (!element_count(extents.get(), ndims, &count) || count > INT_MAX) return ndarray_malformed;

  std::unique_ptr<T[]> elements;
  if (ndims == 0) {
    elements.reset(new (std::nothrow) T[1]());  // the one element of a 0-d record is not stored
    if (!elements) return ndarray_out_of_memory;
  } else {
    const long long data_left = left >= 0 ? left - shape_bytes : -1;
    if (data_left >= 0 && count > data_left / static_cast<long long>(sizeof(T))) return ndarray_malformed;
    status = read_elements(fp, count, data_left >= 0, &elements);
    if (status != ndarray_ok) return status;
  }
  adopt(shape, std::move(extents), ndims);
  adopt(buffer, std::move(elements), static_cast<int>(count));
  return ndarray_ok;
}

template int fwrite_ndarray<float>(FILE*, const cuarray<int>*, const cuarray<float>*);
template int fwrite_ndarray<int>(FILE*, const cuarray<int>*, const cuarray<int>*);
template int fread_ndarray<float>(FILE*, cuarray<int>*, cuarray<float>*);
template int fread_ndarray<int>(FILE*, cuarray<int>*, cuarray<int>*);

}  // namespace dovidad
