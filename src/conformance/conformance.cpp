// dovidad-conformance: runs the library's host-and-device operations over a
// table of cases on the device and on the host, and reports per function how
// many results differ and by how many units in the last place.
//
// Exit status: 0 when every result that the build's device floating-point
// mode promises to be equal is equal, 1 when not, 77 when there is no device.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "dovidad/dovidad.hpp"
#include "operations.hpp"

namespace dovidad {
namespace conformance {
namespace {

#if defined(DOVIDAD_STRICT_DEVICE_FP)
// Feeds promised_equal and the printed texts: without it, an operation marked promise::strict may
// differ between device and host and its row still ends in "ok".
constexpr bool strict_mode = true;
#else
constexpr bool strict_mode = false;
#endif

// --- Cases --------------------------------------------------------------------

// A small deterministic generator, so that every run checks the same cases.
struct case_generator {
  // Each next() advances this one word, so the order of the calls fixes the cases: an extra draw
  // anywhere changes every later number of the run.
  std::uint64_t state;
  std::uint64_t next() {
    // A linear congruential step; the arithmetic is unsigned, so overflow wraps modulo 2^64 as the
    // method needs.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Drops the 11 lowest bits, the weakest of such a generator, and leaves 53, as many as a
    // double holds exactly.
    return state >> 11;
  }
  // The 53-bit draw times 2^-53 lies in [0, 1), so the result runs from lo up to hi; for example
  // uniform(-10, 10) turns a draw of 2^52 into 0.
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(next()) * 0x1p-53); }
  // Returns 0 to n - 1. n must be positive, since 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// Zeros of both signs, units, values that float cannot hold, subnormals of
// both precisions, the extremes, infinities and NaN.
const double special_values[] = {0.0,     -0.0,    1.0,     -1.0,    0.1,      3.0,      -2.5,     1e-40,
                                 -1e-42,  1e-310,  1e30,    -1e30,   3.4e38,   1e300,    1e-20,    123456.789,
                                 65504.0, 0.5,     -7.25,   1e-5,    std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
// 23 values, hence 23 * 23 = 529 pairs in make_cases.
constexpr int special_count = sizeof special_values / sizeof special_values[0];

// Kept as doubles to share the case table with the real operations; a double holds every 32-bit
// int exactly, the two extremes included.
const double integer_values[] = {0, 1, -1, 2, -2, 3, 7, -7, 100, -100, 65536, 2147483647.0, -2147483648.0, 15,
                                 123456789, -987654321};
constexpr int integer_count = sizeof integer_values / sizeof integer_values[0];

// Makes rows 0 and 1 of the n x n matrix in[0..] equal (column-major), or,
// with nudge, nearly equal: row 1 is row 0 times (1 + 2^-20).
void make_singular(double* in, int n, bool nudge) {
  // Element (row, j) is at row + n * j, so for n = 3 entries 1, 4 and 7 are taken from 0, 3 and 6.
  // n must be at least 2. The nudge of 2^-20 is 8 to 16 float ulps for normal values, so the rows
  // stay distinct in single precision too.
  for (int j = 0; j < n; ++j) in[1 + n * j] = nudge ? in[n * j] * (1.0 + 0x1p-20) : in[n * j];
}

// The cases of one operation, max_inputs numbers each.
std::vector<double> make_cases(int inputs, int side, bool integers) {
  std::vector<double> cases;
  // Seeded from the shape alone: operations with the same inputs and side get the same cases,
  // whatever ran before them.
  case_generator gen{0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(inputs * 31 + side)};
  auto add = [&](auto fill) {
    // Slots past the operation's inputs stay 0, and each case takes max_inputs slots, so case c
    // starts at c * max_inputs.
    double in[max_inputs] = {};
    fill(in);
    cases.insert(cases.end(), in, in + max_inputs);
  };
  // Integer operations get their own table and return early, because NaN, infinities and 1e300
  // have no integer value. It makes 16 * 16 + 512 = 768 cases.
  if (integers) {
    for (int a = 0; a < integer_count; ++a)
      for (int b = 0; b < integer_count; ++b)
        add([&](double* in) {
          in[0] = integer_values[a];
          in[1] = integer_values[b];
        });
    for (int k = 0; k < 512; ++k)
      add([&](double* in) {
        // The cast to int keeps the low 32 bits of the draw, so negative and very large values
        // turn up as often as others.
        for (int i = 0; i < inputs; ++i) in[i] = static_cast<double>(static_cast<int>(gen.next()));
      });
    return cases;
  }
  // Every pair of special values in the first two inputs, the rest ordinary.
  for (int a = 0; a < special_count; ++a)
    for (int b = 0; b < special_count; ++b)
      add([&](double* in) {
        // All inputs are drawn first and the specials written over them, so each case uses up the
        // same number of draws.
        for (int i = 0; i < inputs; ++i) in[i] = gen.uniform(-10.0, 10.0);
        in[0] = special_values[a];
        // With a single input, b has no effect and each special value is simply tried 23 times.
        if (inputs > 1) in[1] = special_values[b];
      });
  // Ordinary values over several ranges.
  for (double range : {1.0, 100.0, 1e6}) {
    for (int k = 0; k < 400; ++k)
      add([&](double* in) {
        for (int i = 0; i < inputs; ++i) in[i] = gen.uniform(-range, range);
      });
  }
  // Special values anywhere.
  for (int k = 0; k < 200; ++k)
    add([&](double* in) {
      // About one input in three is special, which also puts NaN, infinities and subnormals in
      // positions the pairs above do not reach.
      for (int i = 0; i < inputs; ++i) in[i] = gen.below(3) == 0 ? special_values[gen.below(special_count)] : gen.uniform(-5.0, 5.0);
    });
  // Singular and near-singular matrices, from short decimals such as 0.1
  // that no binary format holds exactly.
  if (side > 0) {
    // Even k gives exactly equal rows, odd k the nudged ones: 200 cases of each.
    for (int k = 0; k < 400; ++k)
      add([&](double* in) {
        // Whole numbers from -1000 to 1000 over 10, that is -100.0 to 100.0 in steps of 0.1.
        for (int i = 0; i < inputs; ++i) in[i] = static_cast<double>(gen.below(2001) - 1000) / 10.0;
        make_singular(in, side, k % 2 == 1);
      });
    add([&](double* in) {  // [[0.1, 3], [0.1, 3]] and its like
      for (int i = 0; i < inputs; ++i) in[i] = i % 2 == 0 ? 0.1 : 3.0;
      make_singular(in, side, false);
    });
  }
  // 529 + 1200 + 200 = 1929 cases, and 401 more when side is positive: 2330 at most.
  return cases;
}

// --- Comparison ---------------------------------------------------------------

// Distance in units in the last place between two results of one kind; NaN
// equals NaN whatever its sign and payload (GPUs and x86 make different NaNs).
std::uint64_t ulp_distance(std::uint64_t a, std::uint64_t b, kind k) {
  // Integers have no ulp, so a mismatch gives the largest value, which report prints as "nan/int".
  if (k == kind::integer) return a == b ? 0 : std::numeric_limits<std::uint64_t>::max();
  if (k == kind::f32) {
    // A float travels in the low 32 bits of its slot.
    const auto fa = static_cast<std::uint32_t>(a), fb = static_cast<std::uint32_t>(b);
    float x, y;
    std::memcpy(&x, &fa, sizeof x);
    std::memcpy(&y, &fb, sizeof y);
    // NaN against a number counts as the largest distance; this must be settled before the bit
    // patterns are compared, where a NaN would look like a value just past infinity.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : std::numeric_limits<std::uint64_t>::max();
    auto ordered = [](std::uint32_t u) -> std::int64_t {
      // Maps sign-and-magnitude bits to a line on which neighbouring floats are 1 apart. Both
      // zeros map to 0, so they count as equal, and the smallest subnormals of either sign
      // (0x00000001 and 0x80000001) map to 1 and -1, a distance of 2.
      return (u & 0x80000000u) ? -static_cast<std::int64_t>(u & 0x7FFFFFFFu) : static_cast<std::int64_t>(u);
    };
    const std::int64_t d = ordered(fa) - ordered(fb);
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
  }
  double x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : std::numeric_limits<std::uint64_t>::max();
  auto ordered = [](std::uint64_t u) -> long double {
    // The same mapping, in long double because the distance between values of opposite sign can
    // exceed the range of a signed 64-bit integer. An 80-bit long double holds these magnitudes
    // exactly.
    return (u >> 63) ? -static_cast<long double>(u & 0x7FFFFFFFFFFFFFFFULL) : static_cast<long double>(u);
  };
  const long double d = ordered(a) - ordered(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// Decides whether a difference is a failure or only a reported fact.
bool promised_equal(promise p) { return p == promise::always || (p == promise::strict && strict_mode); }

const char* promise_text(promise p) {
  switch (p) {
    case promise::always: return "equal in both modes";
    case promise::strict: return strict_mode ? "equal (strict mode)" : "equal in strict mode only";
    default: return "may differ (device maths functions)";
  }
}

// Totals over the whole run, filled by report and check. A broken function is also counted as
// differing; a runtime failure is kept apart because an operation that fails in run_operation gets
// no row.
struct tally {
  int functions = 0, differing = 0, broken = 0;
  bool runtime_failed = false;
};

// Prints one row and updates the totals. Only a difference where equality is promised prints FAIL
// and counts as broken.
void report(tally& t, const char* name, long long cases, long long differ, std::uint64_t max_ulp, promise p) {
  const bool broken = differ > 0 && promised_equal(p);
  char ulp[32];
  if (max_ulp == std::numeric_limits<std::uint64_t>::max()) {
    std::snprintf(ulp, sizeof ulp, "%s", "nan/int");
  } else {
    std::snprintf(ulp, sizeof ulp, "%" PRIu64, max_ulp);
  }
  std::printf("%-62s cases %6lld  differ %6lld  max ulp %8s  %-36s %s\n", name, cases, differ, ulp, promise_text(p),
              broken ? "FAIL" : "ok");
  ++t.functions;
  if (differ > 0) ++t.differing;
  if (broken) ++t.broken;
}

// Returns whether the call succeeded, so that calls can be chained with && and the first failure
// skips the rest. A failure is remembered in t and makes the exit status 1.
bool check(cudaError_t err, const char* what, tally& t) {
  if (err == cudaSuccess) return true;
  print_runtime_error("dovidad-conformance: %s: %s\n", what, cudaGetErrorString(err));
  t.runtime_failed = true;
  return false;
}

// --- The value operations -----------------------------------------------------

// The cases as input slots in the operation's own type (see operations.hpp).
std::vector<std::uint64_t> to_slots(const std::vector<double>& cases, slot type) {
  // Starting from zero matters for floats, which fill only four of a slot's eight bytes.
  std::vector<std::uint64_t> slots(cases.size(), 0);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (type == slot::integer) {
      // Goes through a signed type because converting a negative double straight to unsigned is
      // undefined; -1 becomes a slot of all ones.
      slots[k] = static_cast<std::uint64_t>(static_cast<long>(cases[k]));
    } else if (type == slot::f32) {
      const float f = static_cast<float>(cases[k]);
      std::memcpy(&slots[k], &f, sizeof f);
    } else {
      std::memcpy(&slots[k], &cases[k], sizeof(double));
    }
  }
  return slots;
}

// Runs one operation over its cases on the host and on the device, then compares the outputs slot
// by slot.
template <class Op>
void run_operation(tally& t) {
  const std::vector<std::uint64_t> cases =
      to_slots(make_cases(Op::inputs, Op::side, input_slots<Op> == slot::integer), input_slots<Op>);
  const int n = static_cast<int>(cases.size() / max_inputs);
  std::vector<std::uint64_t> on_host(cases.size() / max_inputs * max_outputs, 0);
  std::vector<std::uint64_t> on_device(on_host.size(), 0);
  // The host results are the reference the device is measured against.
  for (int c = 0; c < n; ++c) Op::run(&cases[static_cast<std::size_t>(c) * max_inputs], &on_host[static_cast<std::size_t>(c) * max_outputs]);

  // Null from the start, so that the cudaFree calls below are harmless when an allocation was
  // skipped or failed.
  std::uint64_t* din = nullptr;
  std::uint64_t* dout = nullptr;
  const std::size_t in_bytes = cases.size() * sizeof(std::uint64_t), out_bytes = on_device.size() * sizeof(std::uint64_t);
  bool ok = check(cudaMalloc(reinterpret_cast<void**>(&din), in_bytes), Op::name(), t) &&
            check(cudaMalloc(reinterpret_cast<void**>(&dout), out_bytes), Op::name(), t) &&
            check(cudaMemcpy(din, cases.data(), in_bytes, cudaMemcpyHostToDevice), Op::name(), t) &&
            check(cudaMemset(dout, 0, out_bytes), Op::name(), t);
  if (ok) {
    // 64 * 128 = 8192 threads, more than the 2330 cases make_cases returns at most, so the grid
    // stride exceeds n.
    launch_grid_stride(64, 128, operation_body<Op>{din, dout, n});
    // The launch is asynchronous and returns no status: the wait lets the kernel finish,
    // cudaGetLastError picks up a refused launch, and only then are the results copied back.
    ok = check(cudaDeviceSynchronize(), Op::name(), t) && check(cudaGetLastError(), Op::name(), t) &&
         check(cudaMemcpy(on_device.data(), dout, out_bytes, cudaMemcpyDeviceToHost), Op::name(), t);
  }
  // Reached on success and failure alike, which is why the early return comes after it.
  cudaFree(din);
  cudaFree(dout);
  if (!ok) return;

  long long differ = 0;
  std::uint64_t max_ulp = 0;
  // A case counts once however many of its outputs differ, while max_ulp is the worst over all
  // outputs.
  for (int c = 0; c < n; ++c) {
    bool any = false;
    for (int k = 0; k < Op::outputs; ++k) {
      const std::size_t at = static_cast<std::size_t>(c) * max_outputs + static_cast<std::size_t>(k);
      const std::uint64_t d = ulp_distance(on_device[at], on_host[at], Op::compared_as);
      if (d > 0) any = true;
      if (d > max_ulp) max_ulp = d;
    }
    if (any) ++differ;
  }
  report(t, Op::name(), n, differ, max_ulp, Op::promised);
}

// operation_list serves only to carry the types. The fold over the comma runs them in list order,
// and a runtime failure in one does not stop the next.
template <class... Ops>
void run_all(tally& t, operation_list<Ops...>) {
  (run_operation<Ops>(t), ...);
}

// --- The buffer operations ----------------------------------------------------

// A device copy of host floats, released at scope exit; null if it failed.
struct device_floats {
  float* ptr = nullptr;
  device_floats(const std::vector<float>& v, const char* what, tally& t) {
    const std::size_t bytes = v.size() * sizeof(float);
    // If the copy fails after the allocation succeeded, the memory is released here and ptr reset,
    // so callers need only test for null and the destructor does not free it again.
    if (!check(cudaMalloc(reinterpret_cast<void**>(&ptr), bytes), what, t) ||
        !check(cudaMemcpy(ptr, v.data(), bytes, cudaMemcpyHostToDevice), what, t)) {
      cudaFree(ptr);
      ptr = nullptr;
    }
  }
  ~device_floats() { cudaFree(ptr); }
  // The object owns the device memory; a copy would free it twice.
  device_floats(const device_floats&) = delete;
  device_floats& operator=(const device_floats&) = delete;
  // The size of v sets how much is read, so v must be no longer than the vector this was built
  // from.
  bool read(std::vector<float>& v, const char* what, tally& t) const {
    return check(cudaMemcpy(v.data(), ptr, v.size() * sizeof(float), cudaMemcpyDeviceToHost), what, t);
  }
};

// Compares element by element over the length of a; b must be at least as long.
long long count_differences(const std::vector<float>& a, const std::vector<float>& b, std::uint64_t* max_ulp) {
  long long differ = 0;
  *max_ulp = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::uint32_t x, y;
    std::memcpy(&x, &a[k], sizeof x);
    std::memcpy(&y, &b[k], sizeof y);
    const std::uint64_t d = ulp_distance(x, y, kind::f32);
    if (d > 0) ++differ;
    if (d > *max_ulp) *max_ulp = d;
  }
  return differ;
}

// What the dpr32 fills must write: the seed table of the grid (entry j is the
// step of entry j - 1 plus j + 1), element k drawn from stream k mod P.
template <typename Draw>
std::vector<float> expected_fill(int n, int seed, int P, Draw draw) {
  std::vector<int> streams(static_cast<std::size_t>(P));
  int s = seed;
  for (int j = 0; j < P; ++j) {
    // Added as unsigned so that a large seed wraps instead of overflowing. With seed 15 the first
    // entry is the step of 16, the second the step of that result plus 2.
    s = static_cast<int>(static_cast<unsigned>(s) + static_cast<unsigned>(j) + 1u);
    dpr32_nextseed(&s);
    streams[static_cast<std::size_t>(j)] = s;
  }
  std::vector<float> v(static_cast<std::size_t>(n));
  // Each draw is given its stream's address and the elements are taken in rising order, so a
  // stream's successive draws go to k, k + P, k + 2P. With P = 512, element 1027 is the third draw
  // of stream 3, after elements 3 and 515.
  for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = draw(&streams[static_cast<std::size_t>(k % P)]);
  return v;
}

// Checks the dbuff_* operations on one shared device buffer. The sum and the minimum and maximum
// come first, because the later fills overwrite the values they need.
void run_buffer_operations(tally& t) {
  case_generator gen{12345};
  // Integers in float: every order of summation gives the exact sum.
  const int n = 100003;
  std::vector<float> values(static_cast<std::size_t>(n));
  long long exact = 0;
  // Both start outside the range -100 to 100, so the first value replaces them.
  float lo = 1e9f, hi = -1e9f;
  for (auto& v : values) {
    v = static_cast<float>(gen.below(201) - 100);
    // With 100003 values of at most 100 in magnitude, no partial sum exceeds 10000300, which is
    // below 2^24, so float holds each one exactly.
    exact += static_cast<long long>(v);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  device_floats d(values, "dbuff_sum", t);
  // Without the buffer nothing below can run; check has already recorded the failure.
  if (d.ptr == nullptr) return;
  const float sum = dbuff_sum(d.ptr, n);
  {
    std::uint64_t u = 0;
    report(t, "dbuff_sum (integers, exact in any order)", 1,
           count_differences(std::vector<float>{sum}, std::vector<float>{static_cast<float>(exact)}, &u), u,
           promise::always);
  }
  float mn = 0.0f, mx = 0.0f;
  dbuff_minmax(d.ptr, n, &mn, &mx);
  {
    std::uint64_t u = 0;
    report(t, "dbuff_minmax", 1, count_differences(std::vector<float>{mn, mx}, std::vector<float>{lo, hi}, &u), u,
           promise::always);
  }
  dbuff_setall(d.ptr, n, -3.5f, davud_defnblocks, davud_defnthreads);
  std::vector<float> back(values.size());
  if (d.read(back, "dbuff_setall", t)) {
    std::uint64_t u = 0;
    report(t, "dbuff_setall", n, count_differences(back, std::vector<float>(values.size(), -3.5f), &u), u,
           promise::always);
  }
  // 512 streams. n = 195 * 512 + 163, so the last round is a partial one and only streams 0 to 162
  // draw a 196th time.
  const int blocks = 8, threads = 64, P = blocks * threads;
  int seed = 15;
  dbuff_rand_dpr32(d.ptr, n, &seed, blocks, threads);
  if (d.read(back, "dbuff_rand_dpr32", t)) {
    std::uint64_t u = 0;
    const long long differ = count_differences(back, expected_fill(n, 15, P, dpr32_randf), &u);
    report(t, "dbuff_rand_dpr32", n, differ, u, promise::always);
  }
  // Saved before the call, which receives the seed's address: the expected values must start from
  // the seed as it was on entry.
  const int normal_seed = seed;
  dbuff_rand_dpr32n(d.ptr, n, &seed, blocks, threads);
  if (d.read(back, "dbuff_rand_dpr32n", t)) {
    std::uint64_t u = 0;
    const long long differ = count_differences(back, expected_fill(n, normal_seed, P, dpr32_randnf), &u);
    // Differences are shown but do not fail the run, as the promise is promise::differs.
    report(t, "dbuff_rand_dpr32n", n, differ, u, promise::differs);
  }
}

}  // namespace
}  // namespace conformance
}  // namespace dovidad

int main() {
  using namespace dovidad::conformance;
  int devices = 0;
  const cudaError_t err = cudaGetDeviceCount(&devices);
  if (err != cudaSuccess || devices < 1) {
    std::printf("dovidad-conformance: no CUDA device to run on (%s); nothing was compared\n",
                err != cudaSuccess ? cudaGetErrorString(err) : "no device found");
    // 77 is the status that common test harnesses read as skipped, so a machine without a GPU does
    // not count as a failure.
    return 77;
  }
  std::printf("dovidad-conformance: device results against host results, %s device floating point\n",
              strict_mode ? "strict (DOVIDAD_STRICT_DEVICE_FP)" : "default (fused multiply-add allowed)");
  tally t;
  run_all(t, all_operations{});
  run_buffer_operations(t);
  std::printf("summary: %d functions, %d with differences, %d differ where equality is promised%s\n", t.functions,
              t.differing, t.broken, t.runtime_failed ? ", runtime errors (see above)" : "");
  // Differences that no promise covers leave the status at 0; a runtime error gives 1 even if
  // every comparison made was equal.
  return t.broken > 0 || t.runtime_failed ? 1 : 0;
}
