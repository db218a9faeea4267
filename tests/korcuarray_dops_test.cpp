// Buffer reductions and fill, the dpr32 random fill and the array file format.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dovidad/davud_random.hpp"
#include "dovidad/hostrt/control.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "support/array_test_support.hpp"
#include "support/leak_checked_test.hpp"
#include "support/nothrow_new_tracker.hpp"
#include "support/bit_pattern.hpp"

namespace {

using array_test_support::contents;
using array_test_support::grid_draw;
using array_test_support::make_array;
using array_test_support::scratch_directory;
using array_test_support::seed_table;

using dovidad::cuarray;
using dovidad::hostrt::call_count;
using dovidad::hostrt::fault_site;
using dovidad::hostrt::inject_fault;

using test_support::bits;

// A device buffer holding a copy of host values, released at scope exit.
class device_buffer {
 public:
  explicit device_buffer(const std::vector<float>& values) : n_(values.size()) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&ptr_), bytes()), cudaSuccess);
    if (n_ > 0) {
      EXPECT_EQ(cudaMemcpy(ptr_, values.data(), bytes(), cudaMemcpyHostToDevice), cudaSuccess);
    }
  }
  explicit device_buffer(std::size_t n, float fill = 0.0f) : device_buffer(std::vector<float>(n, fill)) {}
  ~device_buffer() { cudaFree(ptr_); }
  device_buffer(const device_buffer&) = delete;
  device_buffer& operator=(const device_buffer&) = delete;
  float* get() const { return ptr_; }
  std::vector<float> read() const {
    std::vector<float> out(n_);
    if (n_ > 0) {
      EXPECT_EQ(cudaMemcpy(out.data(), ptr_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
    }
    return out;
  }

 private:
  std::size_t bytes() const { return n_ * sizeof(float); }
  float* ptr_ = nullptr;
  std::size_t n_;
};

// Values of mixed magnitude and sign, so that float sums depend on the order
// of the additions, with signed zeros among them.
std::vector<float> mixed_values(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = std::ldexp(mantissa(gen), exponent(gen));
  return v;
}

// --- Oracles: the per-thread grid-stride order written out serially ---------

float serial_grid_sum(const std::vector<float>& v, int P) {
  const long long n = static_cast<long long>(v.size());
  float total = 0.0f;
  for (int t = 0; t < P; ++t) {
    float partial = 0.0f;
    for (long long k = t; k < n; k += P) partial = partial + v[static_cast<std::size_t>(k)];
    total = total + partial;
  }
  return total;
}

struct extremes {
  float min, max;
};

extremes serial_grid_minmax(const std::vector<float>& v, int P) {
  const long long n = static_cast<long long>(v.size());
  std::vector<float> pmax(static_cast<std::size_t>(P)), pmin(static_cast<std::size_t>(P));
  for (int t = 0; t < P && t < n; ++t) {
    pmax[t] = pmin[t] = v[static_cast<std::size_t>(t)];
    for (long long k = t + P; k < n; k += P) {
      const float x = v[static_cast<std::size_t>(k)];
      if (x > pmax[t]) pmax[t] = x;
      if (x < pmin[t]) pmin[t] = x;
    }
  }
  extremes e{pmin[0], pmax[0]};
  for (int t = 1; t < P; ++t) {
    if (pmax[t] > e.max) e.max = pmax[t];
    if (pmin[t] < e.min) e.min = pmin[t];
  }
  return e;
}



class DopsTest : public LeakCheckedTest {};


// --- dbuff_sum ----------------------------------------------------------------

TEST_F(DopsTest, SumFollowsTheGridStrideOrderOfItsGeometry) {
  // N, and the partial count P = blocks x threads that the geometry gives:
  // one thread up to 100, then 10 blocks of trunc(sqrt(N / 10)) capped at 512.
  const struct {
    int n, P;
  } cases[] = {{1, 1},      {2, 1},      {100, 1},     {101, 30},          {10000, 310},
               {2621439, 5110}, {2621440, 5120}, {3000001, 5120}};
  for (const auto& c : cases) {
    const std::vector<float> v = mixed_values(c.n, static_cast<unsigned>(c.n));
    device_buffer d(v);
    const float expected = serial_grid_sum(v, c.P);
    EXPECT_EQ(bits(dovidad::dbuff_sum(d.get(), c.n)), bits(expected)) << "N = " << c.n;
    // The data tells the geometries apart, so the check above pins P.
    if (c.n > 100) {
      EXPECT_NE(bits(serial_grid_sum(v, c.P - 10)), bits(expected)) << "N = " << c.n;
      EXPECT_NE(bits(serial_grid_sum(v, 1)), bits(expected)) << "N = " << c.n;
    }
  }
}

TEST_F(DopsTest, SumOfExactIntegersIsExact) {
  std::vector<float> v(4000);
  for (int i = 0; i < 4000; ++i) v[i] = static_cast<float>(i % 7);
  device_buffer d(v);
  // 571 full cycles of 0..6 (21 each) and 0, 1, 2.
  EXPECT_EQ(dovidad::dbuff_sum(d.get(), 4000), 571.0f * 21.0f + 3.0f);
  EXPECT_EQ(dovidad::dbuff_sum(d.get(), 3), 3.0f);  // a prefix of the buffer
}

TEST_F(DopsTest, SumOfNothingIsZero) {
  device_buffer d(8, 1.0f);
  const std::string out = printed([&] {
    EXPECT_EQ(dovidad::dbuff_sum<float>(nullptr, 8), 0.0f);
    EXPECT_EQ(dovidad::dbuff_sum(d.get(), 0), 0.0f);
    EXPECT_EQ(dovidad::dbuff_sum(d.get(), -5), 0.0f);
  });
  EXPECT_EQ(out, "");
}

// --- dbuff_minmax -------------------------------------------------------------

TEST_F(DopsTest, MinmaxFollowsTheGridStrideOrderOfItsGeometry) {
  // One thread up to 25, then 25 blocks of trunc(sqrt(N / 25)) capped at 512.
  const struct {
    int n, P;
  } cases[] = {{1, 1}, {25, 1}, {26, 25}, {2500, 250}, {6553599, 12775}, {6553600, 12800}, {7000000, 12800}};
  for (const auto& c : cases) {
    std::vector<float> v = mixed_values(c.n, 7u + static_cast<unsigned>(c.n));
    // A NaN at the first element of the last thread hides that thread's
    // elements; its second element holds the extremes, which then count only
    // if the NaN is not a thread's first element.
    if (c.n >= 2 * c.P && c.P > 1) {
      v[static_cast<std::size_t>(c.P - 1)] = dovidad::fnan;
      v[static_cast<std::size_t>(2 * c.P - 1)] = 1e30f;
      v[static_cast<std::size_t>(c.P)] = -1e30f;  // second element of thread 0: always counts
    }
    device_buffer d(v);
    float mn = 0.0f, mx = 0.0f;
    dovidad::dbuff_minmax(d.get(), c.n, &mn, &mx);
    const extremes e = serial_grid_minmax(v, c.P);
    EXPECT_EQ(bits(mn), bits(e.min)) << "N = " << c.n;
    EXPECT_EQ(bits(mx), bits(e.max)) << "N = " << c.n;
    if (c.n >= 2 * c.P && c.P > 1) {
      EXPECT_LT(mx, 1e30f) << "N = " << c.n;
      EXPECT_EQ(mn, -1e30f) << "N = " << c.n;
      EXPECT_EQ(serial_grid_minmax(v, 1).max, 1e30f);  // one thread would see it
    }
  }
}

TEST_F(DopsTest, MinmaxOfTwentySixElementsUsesTwentyFiveThreads) {
  // Thread 0 holds elements 0 and 25; with 25 threads the partial of thread 0
  // is -0 (element 25 beats 1), which wins the combine over the +0 of thread 1.
  // A single thread would keep the +0 of element 1.
  std::vector<float> v(26, 1.0f);
  v[1] = 0.0f;
  v[25] = -0.0f;
  device_buffer d(v);
  float mn = 5.0f, mx = 5.0f;
  dovidad::dbuff_minmax(d.get(), 26, &mn, &mx);
  EXPECT_EQ(bits(mn), 0x80000000u);
  EXPECT_EQ(mx, 1.0f);
}

TEST_F(DopsTest, MinmaxNaNRules) {
  std::vector<float> v(2500);
  for (int i = 0; i < 2500; ++i) v[i] = static_cast<float>(i % 100) - 50.0f;  // -50 .. 49
  struct result {
    float mn, mx;
  };
  auto run = [](const std::vector<float>& values) {
    device_buffer d(values);
    result r{0.0f, 0.0f};
    dovidad::dbuff_minmax(d.get(), static_cast<int>(values.size()), &r.mn, &r.mx);
    return r;
  };
  // NaN at element 0: both results NaN.
  std::vector<float> first = v;
  first[0] = dovidad::fnan;
  const result a = run(first);
  EXPECT_TRUE(std::isnan(a.mn));
  EXPECT_TRUE(std::isnan(a.mx));
  // NaN elsewhere past the first round of threads (P = 250): skipped.
  std::vector<float> later = v;
  later[1234] = dovidad::fnan;
  const result b = run(later);
  EXPECT_EQ(b.mn, -50.0f);
  EXPECT_EQ(b.mx, 49.0f);
  // NaN at the first element of thread 49 (element 49 holds -1): the
  // thread's other elements (99 + 250 m -> 49, and so on) are skipped, here
  // the only 1000.
  std::vector<float> hidden = v;
  hidden[49] = dovidad::fnan;
  hidden[49 + 250 * 3] = 1000.0f;
  const result c = run(hidden);
  EXPECT_EQ(c.mx, 49.0f);
  EXPECT_EQ(c.mn, -50.0f);
}

TEST_F(DopsTest, MinmaxWritesOnlyTheResultsAskedFor) {
  device_buffer d(std::vector<float>{3.0f, -2.0f, 8.0f});
  float mn = 99.0f, mx = 99.0f;
  dovidad::dbuff_minmax(d.get(), 3, &mn, nullptr);
  EXPECT_EQ(mn, -2.0f);
  dovidad::dbuff_minmax(d.get(), 3, nullptr, &mx);
  EXPECT_EQ(mx, 8.0f);
  dovidad::dbuff_minmax(d.get(), 3, nullptr, nullptr);
  // Nothing to reduce: both reported as 0.
  mn = mx = 99.0f;
  dovidad::dbuff_minmax<float>(nullptr, 3, &mn, &mx);
  EXPECT_EQ(mn, 0.0f);
  EXPECT_EQ(mx, 0.0f);
  mn = mx = 99.0f;
  dovidad::dbuff_minmax(d.get(), 0, &mn, &mx);
  EXPECT_EQ(mn, 0.0f);
  EXPECT_EQ(mx, 0.0f);
}

// --- Both vector forms of the executor ----------------------------------------

// Sizes around the vector width and the geometries' steps, and large buffers.
constexpr int vector_form_sizes[] = {1, 7, 101, 1000, 1003, 77777, 5000000, 24999999, 25000000};

// Runs `op` with the executor's baseline form, then with its AVX2 form (the
// same form again on a CPU without AVX2), and returns both results.
template <typename Op>
auto both_vector_forms(Op op) {
  dovidad::hostrt::force_baseline_vectors(true);
  auto baseline = op();
  dovidad::hostrt::force_baseline_vectors(false);
  auto vectors = op();
  return std::make_pair(baseline, vectors);
}

// The reductions' geometry: `parts` blocks of trunc(sqrtf(N / parts)) threads,
// clamped to [1, 512], and one thread up to `one_thread_limit`.
int reduction_threads(int n, int parts, int one_thread_limit) {
  if (n <= one_thread_limit) return 1;
  int t = static_cast<int>(std::sqrt(static_cast<float>(n / parts)));
  t = t < 1 ? 1 : (t > 512 ? 512 : t);
  return parts * t;
}

TEST_F(DopsTest, ReductionsGiveTheSameBitsInBothVectorForms) {
  for (int n : vector_form_sizes) {
    std::vector<float> v = mixed_values(n, 100u + static_cast<unsigned>(n));
    // NaNs at a few places, also at a thread's first element, for minmax.
    std::vector<float> w = v;
    for (int k = n / 3; k < n; k += n / 3 + 1) w[static_cast<std::size_t>(k)] = dovidad::fnan;
    device_buffer d(v), dn(w);
    const auto sums = both_vector_forms([&] { return bits(dovidad::dbuff_sum(d.get(), n)); });
    EXPECT_EQ(sums.first, sums.second) << "N = " << n;
    EXPECT_EQ(sums.first, bits(serial_grid_sum(v, reduction_threads(n, 10, 100)))) << "N = " << n;
    for (const device_buffer* buf : {&d, &dn}) {
      const auto ext = both_vector_forms([&] {
        float mn = 0.0f, mx = 0.0f;
        dovidad::dbuff_minmax(buf->get(), n, &mn, &mx);
        return std::make_pair(bits(mn), bits(mx));
      });
      const extremes e = serial_grid_minmax(buf == &d ? v : w, reduction_threads(n, 25, 25));
      EXPECT_EQ(ext.first, ext.second) << "N = " << n;
      EXPECT_EQ(ext.first.first, bits(e.min)) << "N = " << n;
      EXPECT_EQ(ext.first.second, bits(e.max)) << "N = " << n;
    }
  }
}

TEST_F(DopsTest, FillsGiveTheSameBitsInBothVectorForms) {
  for (int n : vector_form_sizes) {
    // Two guard elements after the buffer, and a start that is not 16-byte
    // aligned for the streaming stores.
    const std::size_t total = static_cast<std::size_t>(n) + 3;
    for (int offset : {0, 1}) {
      const auto setall = both_vector_forms([&] {
        device_buffer d(total, -7.0f);
        dovidad::dbuff_setall(d.get() + offset, n, 2.5f, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
        return d.read();
      });
      EXPECT_EQ(setall.first, setall.second) << "N = " << n;
      const std::vector<float>& out = setall.first;
      for (int k = 0; k < offset; ++k) EXPECT_EQ(out[k], -7.0f);
      for (int k = 0; k < n; ++k) ASSERT_EQ(out[static_cast<std::size_t>(k + offset)], 2.5f) << "N = " << n << " at " << k;
      for (std::size_t k = static_cast<std::size_t>(n + offset); k < total; ++k) EXPECT_EQ(out[k], -7.0f);
    }
    if (n > 5000000) continue;  // the random fills' order is the same at every size
    const std::vector<int> table = seed_table(15, 4 * 64);
    for (bool normal : {false, true}) {
      const auto fills = both_vector_forms([&] {
        device_buffer d(static_cast<std::size_t>(n));
        int seed = 15;
        (normal ? dovidad::dbuff_rand_dpr32n : dovidad::dbuff_rand_dpr32)(d.get(), n, &seed, 4, 64);
        return d.read();
      });
      ASSERT_EQ(fills.first.size(), fills.second.size());
      for (int k = 0; k < n; ++k) {
        ASSERT_EQ(bits(fills.first[k]), bits(fills.second[k])) << "N = " << n << " at " << k;
      }
      for (int k = 0; k < n; k += 4999) {
        const float want = normal ? grid_draw(table, k, dovidad::dpr32_randnf) : grid_draw(table, k, dovidad::dpr32_randf);
        ASSERT_EQ(bits(fills.first[k]), bits(want)) << "N = " << n << " at " << k;
      }
    }
  }
}

// --- dbuff_setall -------------------------------------------------------------

// The fill's store loops, plain and streaming, in both vector forms: every
// element of [first, first + count) gets the value's exact bits (a NaN's
// payload too) whatever the start's alignment and the count's remainder, and
// nothing outside is touched. Elements are read back as raw bytes.
template <typename T>
void expect_fill_writes_exactly_its_range(T value) {
  const T guard = static_cast<T>(-7);
  for (bool streaming : {false, true}) {
    for (int offset = 0; offset < 9; ++offset) {
      for (long long count : {0LL, 1LL, 3LL, 7LL, 8LL, 15LL, 16LL, 17LL, 33LL, 1000LL, 4099LL}) {
        const auto forms = both_vector_forms([&] {
          std::vector<T> host(static_cast<std::size_t>(count) + 24, guard);
          dovidad::detail::fill_elements(host.data() + offset, count, value, streaming);
          return host;
        });
        for (const std::vector<T>* out : {&forms.first, &forms.second}) {
          for (std::size_t k = 0; k < out->size(); ++k) {
            const bool inside = k >= static_cast<std::size_t>(offset) && k < static_cast<std::size_t>(offset + count);
            ASSERT_EQ(std::memcmp(&(*out)[k], inside ? &value : &guard, sizeof(T)), 0)
                << (streaming ? "streaming" : "plain") << ", offset " << offset << ", count " << count << ", at " << k;
          }
        }
      }
    }
  }
}

TEST_F(DopsTest, FillStoresWriteExactlyTheirRangeInEveryForm) {
  expect_fill_writes_exactly_its_range(test_support::float_from_bits(0x7fa12345u));  // a NaN payload
  expect_fill_writes_exactly_its_range(2.5f);
  expect_fill_writes_exactly_its_range(test_support::double_from_bits(0xfff0000000abcdefull));
  expect_fill_writes_exactly_its_range(-0.0);
  expect_fill_writes_exactly_its_range(0x12345678);
}

TEST_F(DopsTest, SetallCoversTheBufferThroughTheStride) {
  const struct {
    int n, blocks, threads;
  } cases[] = {{1000, 3, 7}, {1000, 1, 1}, {5, 4, 8}, {131073, 256, 512}};
  for (const auto& c : cases) {
    device_buffer d(static_cast<std::size_t>(c.n) + 3, -1.0f);  // 3 guard elements
    dovidad::dbuff_setall(d.get(), c.n, 2.5f, c.blocks, c.threads);
    const std::vector<float> out = d.read();
    for (int i = 0; i < c.n; ++i) ASSERT_EQ(out[i], 2.5f) << c.blocks << "x" << c.threads << " at " << i;
    for (int i = c.n; i < c.n + 3; ++i) ASSERT_EQ(out[i], -1.0f) << "guard " << i;
  }
}

TEST_F(DopsTest, SetallWithNothingOrABadGridWritesNothing) {
  device_buffer d(16, -1.0f);
  EXPECT_EQ(printed([&] {
              dovidad::dbuff_setall<float>(nullptr, 16, 1.0f, 1, 1);
              dovidad::dbuff_setall(d.get(), 0, 1.0f, 1, 1);
              dovidad::dbuff_setall(d.get(), -3, 1.0f, 1, 1);
            }),
            "");
  const std::string bad = "davud::dbuff_setall error: invalid configuration argument\n";
  for (auto [b, t] : {std::pair<int, int>{0, 512}, {4, 0}, {-1, 512}, {1, 2048}, {4194304, 1024}, {65536, 65536}}) {
    EXPECT_EQ(printed([&] { dovidad::dbuff_setall(d.get(), 16, 1.0f, b, t); }), bad) << b << "x" << t;
  }
  EXPECT_EQ(d.read(), std::vector<float>(16, -1.0f));
}

// --- Kernels launched directly match the wrappers -----------------------------

TEST_F(DopsTest, KernelsLaunchedDirectlyAgreeWithTheWrappers) {
  const int n = 10007;
  const std::vector<float> v = mixed_values(n, 42u);
  device_buffer d(v);

  // dbuff_sum_kf with the wrapper's geometry (10 x 31), combined in slot order.
  device_buffer partial(310);
  DOVIDAD_LAUNCH(dovidad::dbuff_sum_kf<float>, 10, 31)(d.get(), n, partial.get());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  float sum = 0.0f;
  for (float p : partial.read()) sum = sum + p;
  EXPECT_EQ(bits(sum), bits(dovidad::dbuff_sum(d.get(), n)));

  // dbuff_minmax_kf with 25 x 20 threads.
  device_buffer pmax(500), pmin(500);
  DOVIDAD_LAUNCH(dovidad::dbuff_minmax_kf<float>, 25, 20)(d.get(), n, pmax.get(), pmin.get());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<float> hmax = pmax.read(), hmin = pmin.read();
  float mx = hmax[0], mn = hmin[0];
  for (int k = 1; k < 500; ++k) {
    if (hmax[k] > mx) mx = hmax[k];
    if (hmin[k] < mn) mn = hmin[k];
  }
  float wmn = 0.0f, wmx = 0.0f;
  dovidad::dbuff_minmax(d.get(), n, &wmn, &wmx);
  EXPECT_EQ(bits(wmn), bits(mn));
  EXPECT_EQ(bits(wmx), bits(mx));

  // A sum thread without elements stores 0; a minmax thread stores nothing.
  device_buffer small_partial(8, 7.0f), small_max(8, 7.0f), small_min(8, 7.0f);
  DOVIDAD_LAUNCH(dovidad::dbuff_sum_kf<float>, 2, 4)(d.get(), 5, small_partial.get());
  DOVIDAD_LAUNCH(dovidad::dbuff_minmax_kf<float>, 2, 4)(d.get(), 5, small_max.get(), small_min.get());
  const std::vector<float> sp = small_partial.read(), smax = small_max.read();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(bits(sp[t]), bits(t < 5 ? v[t] : 0.0f)) << t;
    EXPECT_EQ(bits(smax[t]), bits(t < 5 ? v[t] : 7.0f)) << t;
  }

  // dbuff_setall_kf against the wrapper.
  device_buffer direct(n, 0.0f), wrapped(n, 0.0f);
  DOVIDAD_LAUNCH(dovidad::dbuff_setall_kf<float>, 3, 5)(direct.get(), n, -4.0f);
  dovidad::dbuff_setall(wrapped.get(), n, -4.0f, 3, 5);
  EXPECT_EQ(direct.read(), wrapped.read());

  // The random kernels from a seed table made here.
  for (bool normal : {false, true}) {
    const std::vector<int> table = seed_table(77, 6 * 32);
    std::vector<float> host_table(table.size());
    int* dseeds = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&dseeds), table.size() * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(dseeds, table.data(), table.size() * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    device_buffer kernel_fill(n), wrapper_fill(n);
    if (normal) {
      DOVIDAD_LAUNCH(dovidad::dbuff_rand_dpr32n_kf, 6, 32)(kernel_fill.get(), n, dseeds);
    } else {
      DOVIDAD_LAUNCH(dovidad::dbuff_rand_dpr32_kf, 6, 32)(kernel_fill.get(), n, dseeds);
    }
    int seed = 77;
    (normal ? dovidad::dbuff_rand_dpr32n : dovidad::dbuff_rand_dpr32)(wrapper_fill.get(), n, &seed, 6, 32);
    EXPECT_EQ(kernel_fill.read(), wrapper_fill.read()) << (normal ? "normal" : "uniform");
    cudaFree(dseeds);
  }
}

// --- Messages and failures of the reductions and the fill -----------------------

TEST_F(DopsTest, RuntimeFailuresArePrintedWithTheOperationsMessage) {
  device_buffer d(std::vector<float>(500, 1.0f));
  float mn = 0.0f, mx = 0.0f;
  int seed = 3;

  // A failed launch is found after the wait.
  inject_fault(fault_site::launch, 1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_setall(d.get(), 500, 2.0f, 4, 32); }),
            "davud::dbuff_setall error: unspecified launch failure\n");
  inject_fault(fault_site::synchronize, 1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_sum(d.get(), 500); }), "davud::dbuff_sum error: unspecified launch failure\n");
  inject_fault(fault_site::launch, 1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_minmax(d.get(), 500, &mn, &mx); }),
            "davud::dbuff_minmax error: unspecified launch failure\n");
  inject_fault(fault_site::launch, 1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_rand_dpr32n(d.get(), 500, &seed, 4, 32); }),
            "davud::dbuff_rand_dpr32 error: unspecified launch failure\n");

  // Partial tables that cannot be allocated: the message, no kernel, result 0.
  const std::uint64_t launches = call_count(fault_site::launch);
  inject_fault(fault_site::malloc, 1);
  float sum = 1.0f;
  EXPECT_EQ(printed([&] { sum = dovidad::dbuff_sum(d.get(), 500); }), "davud::dbuff_sum error: out of memory\n");
  EXPECT_EQ(sum, 0.0f);
  for (int nth : {1, 2}) {
    inject_fault(fault_site::malloc, nth);
    mn = mx = 5.0f;
    EXPECT_EQ(printed([&] { dovidad::dbuff_minmax(d.get(), 500, &mn, &mx); }),
              "davud::dbuff_minmax error: out of memory\n");
    EXPECT_EQ(mn, 0.0f);
    EXPECT_EQ(mx, 0.0f);
  }
  EXPECT_EQ(call_count(fault_site::launch), launches);
  for (int nth : {1, 2}) {
    nothrow_new_tracker::fail_nth(nth);
    EXPECT_EQ(printed([&] { dovidad::dbuff_minmax(d.get(), 500, &mn, &mx); }),
              "davud::dbuff_minmax error: out of memory\n");
  }
  nothrow_new_tracker::fail_nth(1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_sum(d.get(), 500); }), "davud::dbuff_sum error: out of memory\n");

  // A failed copy of the partials is reported too, not returned as a result.
  inject_fault(fault_site::memcpy, 1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_sum(d.get(), 500); }), "davud::dbuff_sum error: invalid argument\n");
  inject_fault(fault_site::memcpy, 2);
  EXPECT_EQ(printed([&] { dovidad::dbuff_minmax(d.get(), 500, &mn, &mx); }),
            "davud::dbuff_minmax error: invalid argument\n");

  // Everything still works afterwards.
  EXPECT_EQ(dovidad::dbuff_sum(d.get(), 500), 500.0f);
}

// An error left pending by an earlier, unrelated call is printed with the
// operation's message, but the kernel did run: its partials are the result.
TEST_F(DopsTest, ReductionsAfterAnEarlierFailedCallStillReturnTheirResult) {
  std::vector<float> v(500);
  for (int i = 0; i < 500; ++i) v[i] = static_cast<float>(i % 11) - 3.0f;  // -3 .. 7
  device_buffer d(v);
  // 45 cycles of 0..10 minus 3 (sum 22 each), then 5 more (-3 .. 1, sum -5).
  const float sum_of_elements = 45.0f * 22.0f - 5.0f;
  ASSERT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
  float sum = 0.0f;
  EXPECT_EQ(printed([&] { sum = dovidad::dbuff_sum(d.get(), 500); }),
            "davud::dbuff_sum error: invalid device ordinal\n");
  EXPECT_EQ(sum, sum_of_elements);

  ASSERT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
  float mn = 0.0f, mx = 0.0f;
  EXPECT_EQ(printed([&] { dovidad::dbuff_minmax(d.get(), 500, &mn, &mx); }),
            "davud::dbuff_minmax error: invalid device ordinal\n");
  EXPECT_EQ(mn, -3.0f);
  EXPECT_EQ(mx, 7.0f);
}

// Leaves the freed heap filled with `value`: a 64 KiB block (below malloc's
// mmap threshold) is filled and released, so that the blocks allocated next,
// device tables included, are carved from it and hold the value unless
// something writes them. (Under a sanitizer's allocator this poisons nothing.)
void poison_freed_heap(float value) {
  auto* block = new std::vector<float>(16384, value);
  delete block;
}

TEST_F(DopsTest, ReductionsAfterARefusedLaunchGiveTheEmptyBuffersResult) {
  device_buffer d(std::vector<float>(500, 1.0f));
  // 500 elements: 70 partial sums, 100 partial extremes per table.
  // (A GPU refuses launches the same way for too many resources or a missing
  // kernel image; the host runtime knows the first refusal only.)
  for (cudaError_t refusal : {cudaErrorInvalidConfiguration}) {
    inject_fault(fault_site::launch, 1, refusal);
    float sum = -1.0f;
    EXPECT_EQ(printed([&] {
                poison_freed_heap(7.0f);
                sum = dovidad::dbuff_sum(d.get(), 500);
              }),
              std::string("davud::dbuff_sum error: ") + cudaGetErrorString(refusal) + "\n");
    EXPECT_EQ(bits(sum), bits(0.0f)) << cudaGetErrorString(refusal);

    inject_fault(fault_site::launch, 1, refusal);
    float mn = -1.0f, mx = -1.0f;
    EXPECT_EQ(printed([&] {
                poison_freed_heap(7.0f);
                dovidad::dbuff_minmax(d.get(), 500, &mn, &mx);
              }),
              std::string("davud::dbuff_minmax error: ") + cudaGetErrorString(refusal) + "\n");
    EXPECT_EQ(bits(mn), bits(0.0f)) << cudaGetErrorString(refusal);
    EXPECT_EQ(bits(mx), bits(0.0f)) << cudaGetErrorString(refusal);
  }
  // The next calls launch and see the data again.
  EXPECT_EQ(dovidad::dbuff_sum(d.get(), 500), 500.0f);
  float mn = 0.0f, mx = 0.0f;
  dovidad::dbuff_minmax(d.get(), 500, &mn, &mx);
  EXPECT_EQ(mn, 1.0f);
  EXPECT_EQ(mx, 1.0f);
}

// --- Random fill ----------------------------------------------------------------

TEST_F(DopsTest, UniformFillFromSeedFifteenOnTheDefaultGrid) {
  const int P = dovidad::davud_defnblocks * dovidad::davud_defnthreads;
  const int n = 2 * P + 8;
  device_buffer d(n);
  int seed = 15;
  dovidad::dbuff_rand_dpr32(d.get(), n, &seed, dovidad::davud_defnblocks, dovidad::davud_defnthreads);
  const std::vector<float> out = d.read();
  // Computed separately in Python: entry 0 is 25137 * 16 + 1 = 402193,
  // entry 1 the step of 402193 + 2, the caller's seed the last entry.
  const std::vector<int> table = seed_table(15, P);
  EXPECT_EQ(table[0], 402193);
  EXPECT_EQ(table[1], 446299300);
  EXPECT_EQ(seed, 18022415);
  EXPECT_EQ(bits(out[0]), 0x3f54c9c2u);
  EXPECT_EQ(bits(out[1]), 0x3ea30236u);
  EXPECT_EQ(bits(out[P]), 0x3f76e845u);      // second draw of thread 0
  EXPECT_EQ(bits(out[P + 1]), 0x3cc37056u);  // second draw of thread 1
  EXPECT_EQ(bits(out[2 * P + 7]), 0x3f2e6c42u);
  // Every element against direct generator draws.
  for (int k = 0; k < n; k += 97) {
    ASSERT_EQ(bits(out[k]), bits(grid_draw(table, k, dovidad::dpr32_randf))) << k;
  }
}

TEST_F(DopsTest, FillsMatchGeneratorDrawsOnAnyGrid) {
  const struct {
    int n, blocks, threads, seed;
  } cases[] = {{1000, 3, 7, 1}, {5, 2, 4, -12345}, {1, 1, 1, INT_MAX}, {4099, 8, 64, INT_MIN}};
  for (const auto& c : cases) {
    const int P = c.blocks * c.threads;
    const std::vector<int> table = seed_table(c.seed, P);
    for (bool normal : {false, true}) {
      device_buffer d(static_cast<std::size_t>(c.n) + 2, -7.0f);  // 2 guard elements
      int seed = c.seed;
      (normal ? dovidad::dbuff_rand_dpr32n : dovidad::dbuff_rand_dpr32)(d.get(), c.n, &seed, c.blocks, c.threads);
      EXPECT_EQ(seed, table.back());
      const std::vector<float> out = d.read();
      for (int k = 0; k < c.n; ++k) {
        const float want = normal ? grid_draw(table, k, dovidad::dpr32_randnf) : grid_draw(table, k, dovidad::dpr32_randf);
        ASSERT_EQ(bits(out[k]), bits(want)) << c.n << " " << c.blocks << "x" << c.threads << " at " << k;
      }
      EXPECT_EQ(out[c.n], -7.0f);
      EXPECT_EQ(out[c.n + 1], -7.0f);
    }
  }
}

// Every thread's seed and the seed handed back, over grids on either side of
// the sizes where the table is built in blocks, against the serial table:
// element t < P of a fill is the first draw of thread t.
TEST_F(DopsTest, FillSeedTablesMatchTheSerialChain) {
  const struct {
    int blocks, threads;
  } grids[] = {{1, 1}, {1, 511}, {1, 512}, {1, 513}, {7, 73}, {9, 64}, {256, 512}, {1025, 1023}};
  for (const auto& g : grids) {
    const int P = g.blocks * g.threads;
    device_buffer d(static_cast<std::size_t>(P));
    for (int start : {15, 0, -1, INT_MAX, INT_MIN}) {
      const std::vector<int> table = seed_table(start, P);
      int seed = start;
      dovidad::dbuff_rand_dpr32(d.get(), P, &seed, g.blocks, g.threads);
      EXPECT_EQ(seed, table.back()) << g.blocks << " x " << g.threads << " from " << start;
      const std::vector<float> out = d.read();
      for (int t = 0; t < P; ++t) {
        int state = table[static_cast<std::size_t>(t)];
        ASSERT_EQ(bits(out[static_cast<std::size_t>(t)]), bits(dovidad::dpr32_randf(&state)))
            << g.blocks << " x " << g.threads << " from " << start << ", thread " << t;
      }
    }
  }
}

// The serial fill: thread t walks elements t, t + P, ... from its entry.
std::vector<float> serial_fill(int seed, int P, int n, bool normal) {
  const std::vector<int> table = seed_table(seed, P);
  std::vector<float> out(static_cast<std::size_t>(n));
  for (int t = 0; t < P && t < n; ++t) {
    int state = table[static_cast<std::size_t>(t)];
    for (long long k = t; k < n; k += P) {
      out[static_cast<std::size_t>(k)] = normal ? dovidad::dpr32_randnf(&state) : dovidad::dpr32_randf(&state);
    }
  }
  return out;
}

// Buffers large enough to be split among the participants, whose parts then
// begin and end inside rows of P elements: grids of one thread, of odd sizes,
// on either side of 1024 threads and of a multiple of 16, sizes that are not
// multiples of 8, and seeds at the edges of int.
TEST_F(DopsTest, LargeFillsMatchTheSerialFillOnOddGrids) {
  const struct {
    int n, blocks, threads, seed;
  } cases[] = {{250001, 1, 1, 15},      {100003, 7, 73, 0},         {200000, 3, 347, -1},
               {131071, 2, 512, INT_MAX}, {99999, 65, 16, INT_MIN},   {300017, 1, 1023, -123456789},
               {77777, 5, 205, 42},      {50021, 2000, 37, 7}};
  for (const auto& c : cases) {
    const int P = c.blocks * c.threads;
    for (bool normal : {false, true}) {
      const std::vector<float> want = serial_fill(c.seed, P, c.n, normal);
      const auto fills = both_vector_forms([&] {
        device_buffer d(static_cast<std::size_t>(c.n) + 2, -7.0f);  // 2 guard elements
        int seed = c.seed;
        (normal ? dovidad::dbuff_rand_dpr32n : dovidad::dbuff_rand_dpr32)(d.get(), c.n, &seed, c.blocks, c.threads);
        return std::make_pair(seed, d.read());
      });
      for (const auto* fill : {&fills.first, &fills.second}) {
        EXPECT_EQ(fill->first, seed_table(c.seed, P).back());
        const std::vector<float>& out = fill->second;
        for (int k = 0; k < c.n; ++k) {
          ASSERT_EQ(bits(out[static_cast<std::size_t>(k)]), bits(want[static_cast<std::size_t>(k)]))
              << (normal ? "normal " : "uniform ") << c.n << " on " << c.blocks << "x" << c.threads << " at " << k;
        }
        EXPECT_EQ(out[static_cast<std::size_t>(c.n)], -7.0f);
        EXPECT_EQ(out[static_cast<std::size_t>(c.n) + 1], -7.0f);
      }
    }
  }
}

TEST_F(DopsTest, SeedsCarryFromFillToFill) {
  const int n = 3000;
  device_buffer a(n), b(n), c(n);
  int seed = 99;
  dovidad::dbuff_rand_dpr32(a.get(), n, &seed, 4, 16);
  dovidad::dbuff_rand_dpr32(b.get(), n, &seed, 4, 16);
  EXPECT_NE(a.read(), b.read());
  int again = 99;
  dovidad::dbuff_rand_dpr32(c.get(), n, &again, 4, 16);
  EXPECT_EQ(a.read(), c.read());

  // A null seed behaves like the seed 1 and leaves nothing behind.
  int one = 1;
  dovidad::dbuff_rand_dpr32(a.get(), n, &one, 4, 16);
  dovidad::dbuff_rand_dpr32(b.get(), n, nullptr, 4, 16);
  EXPECT_EQ(a.read(), b.read());
  dovidad::dbuff_rand_dpr32n(a.get(), n, &(one = 1), 4, 16);
  dovidad::dbuff_rand_dpr32n(b.get(), n, nullptr, 4, 16);
  EXPECT_EQ(a.read(), b.read());
}

TEST_F(DopsTest, FillsThatCannotRunLeaveBufferAndSeedAlone) {
  const std::vector<float> before(64, -3.0f);
  device_buffer d(before);
  int seed = 5;
  auto both = [&](int n, int blocks, int threads) {
    dovidad::dbuff_rand_dpr32(d.get(), n, &seed, blocks, threads);
    dovidad::dbuff_rand_dpr32n(d.get(), n, &seed, blocks, threads);
  };
  // Nothing to fill: silent.
  EXPECT_EQ(printed([&] {
              both(0, 4, 4);
              both(-1, 4, 4);
              dovidad::dbuff_rand_dpr32(nullptr, 64, &seed, 4, 4);
              long seed64 = 17;
              dovidad::dbuff_rand_dpr64(d.get(), 64, &seed64, 4, 4);
              EXPECT_EQ(seed64, 17);
            }),
            "");
  // Grids whose seed table cannot be sized: refused before any allocation.
  const std::uint64_t mallocs = call_count(fault_site::malloc);
  for (auto [b, t] : {std::pair<int, int>{0, 512}, {4, 0}, {-2, 512}, {512, -2}, {65536, 65536}, {INT_MAX, 2}}) {
    EXPECT_EQ(printed([&] { both(64, b, t); }),
              "davud::dbuff_rand_dpr32 error: invalid configuration argument\n"
              "davud::dbuff_rand_dpr32 error: invalid configuration argument\n")
        << b << "x" << t;
  }
  EXPECT_EQ(call_count(fault_site::malloc), mallocs);
  EXPECT_EQ(seed, 5);
  EXPECT_EQ(d.read(), before);
  // The fills keep no seed tables: they allocate and copy nothing, so faults
  // armed at those calls stay unfired and the fill is whole.
  const std::uint64_t copies = call_count(fault_site::memcpy);
  const std::vector<int> table = seed_table(5, 16);
  inject_fault(fault_site::malloc, 1);
  inject_fault(fault_site::memcpy, 1);
  nothrow_new_tracker::fail_nth(1);
  EXPECT_EQ(printed([&] { dovidad::dbuff_rand_dpr32(d.get(), 64, &seed, 4, 4); }), "");
  EXPECT_EQ(call_count(fault_site::malloc), mallocs);
  EXPECT_EQ(call_count(fault_site::memcpy), copies);
  EXPECT_EQ(seed, table.back());
  dovidad::hostrt::clear_faults();
  nothrow_new_tracker::fail_nth(0);
  const std::vector<float> out = d.read();
  for (int k = 0; k < 64; ++k) ASSERT_EQ(bits(out[k]), bits(grid_draw(table, k, dovidad::dpr32_randf))) << k;
}

__global__ void failing_kf() { throw 1; }

// A failed device runs nothing: the fills leave buffer and seed alone and
// print the device's error, whether or not they table their seeds.
TEST_F(DopsTest, FillsOnAFailedDeviceLeaveBufferAndSeedAlone) {
  std::vector<float> buffer(64, -3.0f);  // host memory is device memory here; the reset frees nothing of it
  DOVIDAD_LAUNCH(failing_kf, 1, 1)();
  ASSERT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  int seed = 5;
  const std::string expected = std::string("davud::dbuff_rand_dpr32 error: ") +
                               cudaGetErrorString(cudaErrorLaunchFailure) + "\n";
  EXPECT_EQ(printed([&] { dovidad::dbuff_rand_dpr32(buffer.data(), 64, &seed, 4, 4); }), expected);
  EXPECT_EQ(printed([&] { dovidad::dbuff_rand_dpr32n(buffer.data(), 64, &seed, 4, 4); }), expected);
  EXPECT_EQ(seed, 5);
  EXPECT_EQ(buffer, std::vector<float>(64, -3.0f));
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  cudaGetLastError();
}

// On a failed device every runtime call reports the device's error, also the
// releases of the partial tables: each reduction and the fill still print
// one message, the error found after the wait, and the reductions give 0.
TEST_F(DopsTest, BufferOperationsOnAFailedDevicePrintOneMessage) {
  std::vector<float> buffer(500, 1.0f);  // host memory is device memory here
  DOVIDAD_LAUNCH(failing_kf, 1, 1)();
  ASSERT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  const std::string failure = cudaGetErrorString(cudaErrorLaunchFailure);
  float sum = -1.0f, mn = -1.0f, mx = -1.0f;
  const struct {
    const char* name;
    std::function<void()> run;
  } operations[] = {
      {"dbuff_sum", [&] { sum = dovidad::dbuff_sum(buffer.data(), 500); }},
      {"dbuff_minmax", [&] { dovidad::dbuff_minmax(buffer.data(), 500, &mn, &mx); }},
      {"dbuff_setall", [&] { dovidad::dbuff_setall(buffer.data(), 500, 2.0f, 4, 4); }},
  };
  for (const auto& op : operations) {
    EXPECT_EQ(printed(op.run), "davud::" + std::string(op.name) + " error: " + failure + "\n");
  }
  EXPECT_EQ(sum, 0.0f);
  EXPECT_EQ(mn, 0.0f);
  EXPECT_EQ(mx, 0.0f);
  EXPECT_EQ(buffer, std::vector<float>(500, 1.0f));
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  cudaGetLastError();
}

// --- test_dbuff_rand_dpr32 ---------------------------------------------------------


TEST_F(DopsTest, SelfCheckWritesTwoRecordsOfTheFills) {
  scratch_directory dir;
  ASSERT_EQ(mkdir("test_scripts", 0755), 0);
  const std::string out = printed([] { dovidad::test_dbuff_rand_dpr32(); });
  const std::regex expected(
      "Tests of dbuff_rand_dpr32\\.\\.\\.\n"
      "dbuff_rand_dpr32 exec time: [0-9]+\\.[0-9]{3} msec\n"
      "copy \\(5000,5000\\) to host time: [0-9]+\\.[0-9]{3} msec\n"
      "dbuff_rand_dpr32n exec time: [0-9]+\\.[0-9]{3} msec\n"
      "copy \\(5000,5000\\) to host time: [0-9]+\\.[0-9]{3} msec\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;

  const long record = 12 + 100000000L;
  FILE* fp = std::fopen("test_scripts/test_dbuff_rand_dpr32.bin", "rb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(fseeko(fp, 0, SEEK_END), 0);
  EXPECT_EQ(ftello(fp), 2 * record);
  const int P = 256 * 512;
  const std::vector<int> uniform_table = seed_table(15, P);
  const std::vector<int> normal_table = seed_table(uniform_table.back(), P);
  const long long samples[] = {0, 1, P - 1, P, P + 1, 12345678, 24999999};
  for (int r = 0; r < 2; ++r) {
    std::int32_t header[3] = {0, 0, 0};
    ASSERT_EQ(fseeko(fp, r * record, SEEK_SET), 0);
    ASSERT_EQ(std::fread(header, sizeof(std::int32_t), 3, fp), 3u);
    EXPECT_EQ(header[0], 2);
    EXPECT_EQ(header[1], 5000);
    EXPECT_EQ(header[2], 5000);
    for (long long k : samples) {
      float value = 0.0f;
      ASSERT_EQ(fseeko(fp, r * record + 12 + 4 * k, SEEK_SET), 0);
      ASSERT_EQ(std::fread(&value, sizeof value, 1, fp), 1u);
      const float want = r == 0 ? grid_draw(uniform_table, k, dovidad::dpr32_randf)
                                : grid_draw(normal_table, k, dovidad::dpr32_randnf);
      EXPECT_EQ(bits(value), bits(want)) << "record " << r << " element " << k;
    }
  }
  std::fclose(fp);
}

TEST_F(DopsTest, SelfCheckReportsAFileItCannotOpen) {
  scratch_directory dir;  // no test_scripts directory here
  EXPECT_EQ(printed([] { dovidad::test_dbuff_rand_dpr32(); }),
            "Tests of dbuff_rand_dpr32...\n"
            "Error: Could not open ./test_scripts/test_dbuff_rand_dpr32.bin for writing.\n");
}

TEST_F(DopsTest, SelfCheckReportsRuntimeFailuresAndWritesNoRecordForThem) {
  scratch_directory dir;
  ASSERT_EQ(mkdir("test_scripts", 0755), 0);
  const char* const file = "test_scripts/test_dbuff_rand_dpr32.bin";
  const auto file_size = [file] {
    struct stat st {};
    return stat(file, &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
  };
  // No device buffer: the error, and no records of zeros.
  inject_fault(fault_site::malloc, 1);
  EXPECT_EQ(printed([] { dovidad::test_dbuff_rand_dpr32(); }),
            "Tests of dbuff_rand_dpr32...\n"
            "davud::test_dbuff_rand_dpr32 error: out of memory\n");
  EXPECT_EQ(file_size(), 0);

  // The first copy back fails: its record is left out, the second one is
  // written.
  inject_fault(fault_site::memcpy, 1);
  const std::string out = printed([] { dovidad::test_dbuff_rand_dpr32(); });
  const std::regex expected(
      "Tests of dbuff_rand_dpr32\\.\\.\\.\n"
      "davud::test_dbuff_rand_dpr32 error: invalid argument\n"
      "dbuff_rand_dpr32 exec time: [0-9]+\\.[0-9]{3} msec\n"
      "copy \\(5000,5000\\) to host time: [0-9]+\\.[0-9]{3} msec\n"
      "dbuff_rand_dpr32n exec time: [0-9]+\\.[0-9]{3} msec\n"
      "copy \\(5000,5000\\) to host time: [0-9]+\\.[0-9]{3} msec\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
  EXPECT_EQ(file_size(), 12 + 100000000LL);
  EXPECT_TRUE(dovidad::runtime_error_reported());
}

// --- Array file format ---------------------------------------------------------------



// A temporary file, removed at scope exit.
class temp_file {
 public:
  temp_file() : fp_(std::tmpfile()) { EXPECT_NE(fp_, nullptr); }
  ~temp_file() {
    if (fp_ != nullptr) std::fclose(fp_);
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  FILE* get() const { return fp_; }
  std::vector<unsigned char> bytes() const {
    std::fflush(fp_);
    std::rewind(fp_);
    std::vector<unsigned char> out;
    for (int c; (c = std::fgetc(fp_)) != EOF;) out.push_back(static_cast<unsigned char>(c));
    return out;
  }
  void put(const std::vector<unsigned char>& b) const {
    std::fwrite(b.data(), 1, b.size(), fp_);
    std::rewind(fp_);
  }

 private:
  FILE* fp_;
};

// Little-endian bytes of int32 and float32 values, written out by hand.
void append_i32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
std::vector<unsigned char> le(std::initializer_list<std::uint32_t> words) {
  std::vector<unsigned char> b;
  for (std::uint32_t w : words) append_i32(b, w);
  return b;
}

TEST_F(DopsTest, WriterLaysOutRecordsByteForByte) {
  temp_file f;
  const cuarray<int> shape = make_array<int>({2, 3});
  const cuarray<float> values = make_array<float>({1.0f, -2.0f, 0.5f, 3.0f, 0.0f, -0.0f});
  EXPECT_EQ(dovidad::fwrite_ndarray(f.get(), &shape, &values), dovidad::ndarray_ok);
  // A zero or negative extent requires an empty buffer: header only.
  const cuarray<int> empty_shape = make_array<int>({4, 0, 5});
  const cuarray<int> negative_shape = make_array<int>({-2});
  const cuarray<float> nothing;
  EXPECT_EQ(dovidad::fwrite_ndarray(f.get(), &empty_shape, &nothing), dovidad::ndarray_ok);
  EXPECT_EQ(dovidad::fwrite_ndarray(f.get(), &negative_shape, &nothing), dovidad::ndarray_ok);
  // No extents: one element required, and not stored.
  const cuarray<int> scalar_shape;
  const cuarray<float> one = make_array<float>({42.0f});
  EXPECT_EQ(dovidad::fwrite_ndarray(f.get(), &scalar_shape, &one), dovidad::ndarray_ok);
  // The int instance.
  const cuarray<int> ints = make_array<int>({7, -8, 9});
  const cuarray<int> shape3 = make_array<int>({3});
  EXPECT_EQ(dovidad::fwrite_ndarray(f.get(), &shape3, &ints), dovidad::ndarray_ok);

  const std::vector<unsigned char> expected = [] {
    std::vector<unsigned char> b = le({2, 2, 3, 0x3f800000, 0xc0000000, 0x3f000000, 0x40400000, 0, 0x80000000});
    for (std::uint32_t w : {3u, 4u, 0u, 5u, 1u, 0xfffffffeu, 0u, 1u, 3u, 7u, 0xfffffff8u, 9u}) append_i32(b, w);
    return b;
  }();
  EXPECT_EQ(f.bytes(), expected);
}

TEST_F(DopsTest, WriterRefusesMismatchesWithoutWriting) {
  temp_file f;
  const cuarray<int> shape = make_array<int>({10, 10});
  const cuarray<float> short_buffer = make_array(std::vector<float>(99, 1.0f));
  const cuarray<float> long_buffer = make_array(std::vector<float>(101, 1.0f));
  const cuarray<float> one = make_array<float>({1.0f});
  const cuarray<float> nothing;
  const cuarray<int> scalar_shape;
  const cuarray<int> zero_shape = make_array<int>({3, 0});
  // 65536^4 = 2^64 overflows; the same with a zero extent is simply empty.
  const cuarray<int> huge_shape = make_array<int>({65536, 65536, 65536, 65536});
  const cuarray<int> huge_but_empty = make_array<int>({65536, 65536, 65536, 65536, 0});
  const struct {
    const cuarray<int>* shape;
    const cuarray<float>* buffer;
    const char* message;
  } cases[] = {
      {&shape, &short_buffer, "fwrite_ndarray: buffer is size 99, while shape is size 100\n"},
      {&shape, &long_buffer, "fwrite_ndarray: buffer is size 101, while shape is size 100\n"},
      {&scalar_shape, &nothing, "fwrite_ndarray: buffer is size 0, while shape is size 1\n"},
      {&zero_shape, &one, "fwrite_ndarray: buffer is size 1, while shape is size 0\n"},
      {&huge_shape, &one, "fwrite_ndarray: buffer is size 1, while shape is size 9223372036854775807\n"},
      {&huge_but_empty, &one, "fwrite_ndarray: buffer is size 1, while shape is size 0\n"},
  };
  for (const auto& c : cases) {
    int status = 0;
    EXPECT_EQ(printed([&] { status = dovidad::fwrite_ndarray(f.get(), c.shape, c.buffer); }), c.message);
    EXPECT_EQ(status, dovidad::ndarray_size_mismatch);
  }
  EXPECT_EQ(dovidad::fwrite_ndarray(f.get(), &huge_but_empty, &nothing), dovidad::ndarray_ok);
  EXPECT_EQ(f.bytes(), le({5, 65536, 65536, 65536, 65536, 0}));  // only the last, valid record

  temp_file g;
  int status = 0;
  EXPECT_EQ(printed([&] { status = dovidad::fwrite_ndarray<float>(nullptr, &shape, &short_buffer); }),
            "fwrite_ndarray: fp=NULL\n");
  EXPECT_EQ(status, dovidad::ndarray_invalid_argument);
  EXPECT_EQ(printed([&] { status = dovidad::fwrite_ndarray<float>(g.get(), nullptr, &one); }),
            "fwrite_ndarray: shape=NULL\n");
  EXPECT_EQ(status, dovidad::ndarray_invalid_argument);
  EXPECT_EQ(printed([&] { status = dovidad::fwrite_ndarray<float>(g.get(), &scalar_shape, nullptr); }),
            "fwrite_ndarray: buffer=NULL\n");
  EXPECT_EQ(status, dovidad::ndarray_invalid_argument);
  EXPECT_TRUE(g.bytes().empty());
}

TEST_F(DopsTest, WriterReportsAStreamThatRefusesTheBytes) {
  char name[] = "/tmp/dovidad_ro_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  FILE* ro = std::fopen(name, "r");
  ASSERT_NE(ro, nullptr);
  const cuarray<int> shape = make_array<int>({2});
  const cuarray<float> values = make_array<float>({1.0f, 2.0f});
  EXPECT_EQ(dovidad::fwrite_ndarray(ro, &shape, &values), dovidad::ndarray_io_error);
  std::fclose(ro);
  std::remove(name);
}

TEST_F(DopsTest, ReaderRoundTripsRecordsThenReportsTheEnd) {
  temp_file f;
  const cuarray<int> shape_a = make_array<int>({2, 3});
  const cuarray<float> a = make_array<float>({1.5f, -2.0f, dovidad::finf, 0.0f, -0.0f, 1e-45f});
  const cuarray<int> shape_b = make_array<int>({4});
  const cuarray<int> b = make_array<int>({INT_MIN, -1, 0, INT_MAX});
  const cuarray<int> shape_empty = make_array<int>({3, 0, 2});
  const cuarray<float> nothing;
  const cuarray<int> shape_negative = make_array<int>({5, -2});  // the writer stores it as given
  const cuarray<int> shape_scalar;
  const cuarray<float> scalar = make_array<float>({9.0f});
  ASSERT_EQ(dovidad::fwrite_ndarray(f.get(), &shape_a, &a), dovidad::ndarray_ok);
  ASSERT_EQ(dovidad::fwrite_ndarray(f.get(), &shape_b, &b), dovidad::ndarray_ok);
  ASSERT_EQ(dovidad::fwrite_ndarray(f.get(), &shape_empty, &nothing), dovidad::ndarray_ok);
  ASSERT_EQ(dovidad::fwrite_ndarray(f.get(), &shape_negative, &nothing), dovidad::ndarray_ok);
  ASSERT_EQ(dovidad::fwrite_ndarray(f.get(), &shape_scalar, &scalar), dovidad::ndarray_ok);
  std::rewind(f.get());

  cuarray<int> shape = make_array<int>({-1});
  cuarray<float> fvalues = make_array<float>({-1.0f});
  cuarray<int> ivalues;
  ASSERT_EQ(dovidad::fread_ndarray(f.get(), &shape, &fvalues), dovidad::ndarray_ok);
  EXPECT_EQ(contents(shape), (std::vector<int>{2, 3}));
  std::vector<std::uint32_t> got_bits, want_bits;
  for (float x : contents(fvalues)) got_bits.push_back(bits(x));
  for (float x : contents(a)) want_bits.push_back(bits(x));
  EXPECT_EQ(got_bits, want_bits);
  ASSERT_EQ(dovidad::fread_ndarray(f.get(), &shape, &ivalues), dovidad::ndarray_ok);
  EXPECT_EQ(contents(shape), (std::vector<int>{4}));
  EXPECT_EQ(contents(ivalues), contents(b));
  ASSERT_EQ(dovidad::fread_ndarray(f.get(), &shape, &fvalues), dovidad::ndarray_ok);
  EXPECT_EQ(contents(shape), (std::vector<int>{3, 0, 2}));
  EXPECT_EQ(fvalues.length, 0);
  fvalues = make_array<float>({-1.0f});
  ASSERT_EQ(dovidad::fread_ndarray(f.get(), &shape, &fvalues), dovidad::ndarray_ok);
  EXPECT_EQ(contents(shape), (std::vector<int>{5, -2}));
  EXPECT_EQ(fvalues.length, 0);
  ASSERT_EQ(dovidad::fread_ndarray(f.get(), &shape, &fvalues), dovidad::ndarray_ok);
  EXPECT_EQ(shape.length, 0);
  EXPECT_EQ(contents(fvalues), std::vector<float>{0.0f});  // the unstored element reads as 0
  // The end: arrays untouched.
  EXPECT_EQ(dovidad::fread_ndarray(f.get(), &shape, &ivalues), dovidad::ndarray_end_of_file);
  EXPECT_EQ(shape.length, 0);
  EXPECT_EQ(contents(ivalues), contents(b));
  EXPECT_EQ(dovidad::fread_ndarray<float>(nullptr, &shape, &fvalues), dovidad::ndarray_invalid_argument);
  EXPECT_EQ(dovidad::fread_ndarray<float>(f.get(), nullptr, &fvalues), dovidad::ndarray_invalid_argument);
  EXPECT_EQ(dovidad::fread_ndarray<float>(f.get(), &shape, nullptr), dovidad::ndarray_invalid_argument);
}

TEST_F(DopsTest, ReaderRejectsMalformedRecordsAndKeepsTheCallersArrays) {
  auto with_floats = [](std::vector<unsigned char> b, int n) {
    for (int i = 0; i < n; ++i) append_i32(b, 0x3f800000u);
    return b;
  };
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    int status;
  } cases[] = {
      {"two bytes of a count", {1, 0}, dovidad::ndarray_truncated},
      {"negative count", le({0xffffffffu}), dovidad::ndarray_malformed},
      {"huge count", le({0x7fffffffu, 1, 2}), dovidad::ndarray_malformed},
      {"fewer extents than the count", le({3, 2, 2}), dovidad::ndarray_malformed},
      {"more than INT_MAX elements", le({2, 65536, 65536}), dovidad::ndarray_malformed},
      {"a product beyond 64 bits", le({4, 65536, 65536, 65536, 65536}), dovidad::ndarray_malformed},
      {"more elements than the file holds", with_floats(le({1, 1000}), 10), dovidad::ndarray_malformed},
      {"the last element cut short", [&] {
         std::vector<unsigned char> b = with_floats(le({2, 2, 2}), 3);
         b.push_back(0);
         return b;
       }(), dovidad::ndarray_malformed},
  };
  for (const auto& c : cases) {
    temp_file f;
    f.put(c.bytes);
    cuarray<int> shape = make_array<int>({11, 12});
    cuarray<float> values = make_array<float>({13.0f});
    const int* shape_storage = shape.data;
    EXPECT_EQ(dovidad::fread_ndarray(f.get(), &shape, &values), c.status) << c.what;
    EXPECT_EQ(shape.data, shape_storage) << c.what;
    EXPECT_EQ(contents(shape), (std::vector<int>{11, 12})) << c.what;
    EXPECT_EQ(contents(values), std::vector<float>{13.0f}) << c.what;
  }
}

// A pipe cannot tell how much is left: the reader must not believe a header.
TEST_F(DopsTest, ReaderOnAPipeAllocatesOnlyWhatArrives) {
  auto through_pipe = [](const std::vector<unsigned char>& bytes, cuarray<int>* shape, cuarray<float>* values) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t w = write(fds[1], bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;  // the reader gave up
        done += static_cast<std::size_t>(w);
      }
      close(fds[1]);
    });
    FILE* in = fdopen(fds[0], "rb");
    const int status = dovidad::fread_ndarray(in, shape, values);
    std::fclose(in);
    writer.join();
    return status;
  };
  cuarray<int> shape = make_array<int>({1});
  cuarray<float> values = make_array<float>({2.0f});
  nothrow_new_tracker::reset_largest();
  // 2^30 floats (4 GiB) announced, 12 delivered.
  std::vector<unsigned char> liar = le({1, 1u << 30});
  for (int i = 0; i < 12; ++i) append_i32(liar, 0x40000000u);
  EXPECT_EQ(through_pipe(liar, &shape, &values), dovidad::ndarray_truncated);
  EXPECT_EQ(through_pipe(le({0x7ffffff0u, 1, 2, 3}), &shape, &values), dovidad::ndarray_truncated);
  EXPECT_LT(nothrow_new_tracker::largest(), std::size_t(1) << 20);
  EXPECT_EQ(contents(shape), std::vector<int>{1});
  EXPECT_EQ(contents(values), std::vector<float>{2.0f});

  // A real record larger than the first chunk grows its way in.
  const int n = 300000;
  std::vector<unsigned char> record = le({2, 600, 500});
  for (int i = 0; i < n; ++i) append_i32(record, bits(static_cast<float>(i)));
  ASSERT_EQ(through_pipe(record, &shape, &values), dovidad::ndarray_ok);
  EXPECT_EQ(contents(shape), (std::vector<int>{600, 500}));
  ASSERT_EQ(values.length, n);
  for (int i = 0; i < n; i += 997) EXPECT_EQ(values.data[i], static_cast<float>(i));
}

}  // namespace
