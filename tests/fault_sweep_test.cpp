// Fault sweeps over every operation that calls the runtime: each operation is
// run once to count its runtime calls per site, then once for every one of
// those calls with that call failing. Under every fault the operation must not
// crash or leak, must report the failure the way it documents, and must leave
// the caller's own data as it promises.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dovidad/davud_random.hpp"
#include "dovidad/korcuarray.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "dovidad/hostrt/control.hpp"
#include "dovidad/korcurarray.hpp"
#include "support/guarded_device_buffer.hpp"
#include "support/array_test_support.hpp"
#include "support/nothrow_new_tracker.hpp"

namespace {

using array_test_support::contents;
using array_test_support::device_elements;
using array_test_support::make_array;
using array_test_support::scratch_directory;
using array_test_support::seed_table;

using dovidad::cuarray;
using dovidad::curarray;
using dovidad::hostrt::call_count;
using dovidad::hostrt::fault_site;

constexpr int site_count = static_cast<int>(fault_site::count_);

const char* site_name(fault_site s) {
  switch (s) {
    case fault_site::malloc: return "malloc";
    case fault_site::free: return "free";
    case fault_site::memcpy: return "memcpy";
    case fault_site::memset: return "memset";
    case fault_site::launch: return "launch";
    case fault_site::synchronize: return "synchronize";
    case fault_site::set_device: return "set_device";
    case fault_site::stream: return "stream";
    case fault_site::event: return "event";
    case fault_site::device_query: return "device_query";
    default: return "?";
  }
}

// The description of the error that a fault at each site injects, as the
// runtime prints it.
const char* injected_description(fault_site s) {
  switch (s) {
    case fault_site::malloc:
    case fault_site::stream:
    case fault_site::event: return "out of memory";
    case fault_site::free: return "invalid device pointer";
    case fault_site::memcpy:
    case fault_site::memset: return "invalid argument";
    case fault_site::launch:
    case fault_site::synchronize: return "unspecified launch failure";
    case fault_site::set_device:
    case fault_site::device_query: return "invalid device ordinal";
    default: return "?";
  }
}

// One run of an operation with at most one runtime call failing.
struct trial {
  fault_site site = fault_site::malloc;
  std::uint64_t nth = 0;  // the failing call at `site`, from 1; 0 for a fault-free run
  std::string out;                    // what the operation printed
  cudaError_t pending = cudaSuccess;  // the error it left pending (read and cleared)
  std::array<std::uint64_t, site_count> calls{};  // its runtime calls, per site

  bool faulted() const { return nth > 0; }
  bool faulted_at(fault_site s) const { return faulted() && site == s; }
  // True if the output holds `format` (one %s) filled with the injected error.
  bool printed(const char* format) const {
    if (!faulted()) return false;
    char line[256];
    std::snprintf(line, sizeof line, format, injected_description(site));
    return out.find(line) != std::string::npos;
  }

  // Runs the operation with the fault armed, capturing what it prints and
  // counting its calls. Set-up and checks outside op are never faulted.
  template <class F>
  void run(F&& op) {
    std::array<std::uint64_t, site_count> before{};
    for (int i = 0; i < site_count; ++i) before[i] = call_count(static_cast<fault_site>(i));
    if (faulted()) dovidad::hostrt::inject_fault(site, static_cast<int>(nth));
    testing::internal::CaptureStdout();
    op();
    out = testing::internal::GetCapturedStdout();
    dovidad::hostrt::clear_faults();
    for (int i = 0; i < site_count; ++i) calls[i] = call_count(static_cast<fault_site>(i)) - before[i];
    pending = cudaGetLastError();
  }
};

struct operation {
  const char* name;
  // Sets up the caller's state, calls trial::run once, checks, cleans up.
  std::function<void(trial&)> body;
  int devices = 1;
  // A failed cudaFree keeps its block; where the caller's cleanup does not
  // retry the release, the one block it was given stays behind.
  std::size_t stranded_per_failed_free = 1;
};

void PrintTo(const operation& op, std::ostream* os) { *os << op.name; }

void sweep(const operation& op) {
  ASSERT_TRUE(dovidad::hostrt::set_device_count(op.devices));
  std::size_t device_live = dovidad::hostrt::live_allocations();
  const std::size_t host_live = nothrow_new_tracker::live();

  trial dry;
  op.body(dry);
  EXPECT_EQ(dry.pending, cudaSuccess) << "a fault-free run left an error pending";
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live) << "a fault-free run leaked device memory";
  EXPECT_EQ(nothrow_new_tracker::live(), host_live) << "a fault-free run leaked host arrays";

  std::uint64_t trials = 0;
  for (int i = 0; i < site_count; ++i) {
    for (std::uint64_t k = 1; k <= dry.calls[i]; ++k) {
      trial t;
      t.site = static_cast<fault_site>(i);
      t.nth = k;
      std::ostringstream where;
      where << op.name << ": " << site_name(t.site) << " call " << k << " of " << dry.calls[i] << " fails";
      SCOPED_TRACE(where.str());
      op.body(t);
      ++trials;
      ASSERT_GE(t.calls[i], k) << "the fault was never reached";
      const std::size_t live = dovidad::hostrt::live_allocations();
      ASSERT_GE(live, device_live) << "more device blocks released than allocated";
      EXPECT_LE(live - device_live, t.site == fault_site::free ? op.stranded_per_failed_free : 0u)
          << "device memory leaked";
      EXPECT_EQ(nothrow_new_tracker::live(), host_live) << "host arrays leaked";
      device_live = live;  // what a refused release kept is beyond anyone's reach
      cudaSetDevice(0);
    }
  }
  EXPECT_GT(trials, 0u);
  ::testing::Test::RecordProperty("faulted_runs", static_cast<int>(trials));
  dovidad::hostrt::set_device_count(1);
  cudaSetDevice(0);
}

class FaultSweep : public ::testing::TestWithParam<operation> {
 protected:
  void SetUp() override {
    dovidad::hostrt::clear_faults();
    cudaGetLastError();
  }
};

TEST_P(FaultSweep, EveryFailedRuntimeCall) { sweep(GetParam()); }

std::string operation_name(const ::testing::TestParamInfo<operation>& info) { return info.param.name; }

// --- Shared helpers ------------------------------------------------------------

int current_device() {
  int d = -1;
  EXPECT_EQ(cudaGetDevice(&d), cudaSuccess);
  return d;
}

// Small integers, so that every float sum of them is exact in any order.
std::vector<float> small_integers(int n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i % 9 - 4);
  return v;
}

// Element k of a fill, from the shared oracle.
float grid_draw(const std::vector<int>& table, long long k, bool normal) {
  return normal ? array_test_support::grid_draw(table, k, array_test_support::normal_draw)
                : array_test_support::grid_draw(table, k, array_test_support::uniform_draw);
}

// --- cuarray transfers and self-checks -----------------------------------------

const std::vector<float> sample_values = {1.5f, -2.0f, 4.0f, 0.25f, 8.0f};  // sums to 11.75 exactly

// Status 1 means a device copy that mirrors the host. Under a fault that is
// allowed only when a release failed (the new copy is still whole and the
// pending error tells of the stranded block); any other failure must give a
// negative status. The caller's cleanup then shows *dptr is safe to free.
void expect_transfer_outcome(const trial& t, int status, const cuarray<float>& a, cuarray<float>* d) {
  if (status == 1) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(device_elements(d), contents(a));
    if (t.faulted()) {
      EXPECT_EQ(t.site, fault_site::free) << "a failed call reported as success";
      EXPECT_EQ(t.pending, cudaErrorInvalidDevicePointer);
    }
  } else {
    EXPECT_TRUE(t.faulted()) << "status " << status << " without a fault";
    EXPECT_LT(status, 0);
  }
  EXPECT_EQ(t.out, "") << "transfers print nothing";
}

// A transfer from an array in a given state: with no copy yet, or with a
// copy made before the host array changed by `change`.
operation cuarray_transfer(const char* name, std::vector<float> values, bool existing_copy,
                           std::function<void(cuarray<float>&)> change,
                           int (cuarray<float>::*transfer)(cuarray<float>**)) {
  return {name, [=](trial& t) {
            cuarray<float> a = make_array(values);
            cuarray<float>* d = nullptr;
            if (existing_copy) {
              ASSERT_EQ(a.device_send(&d), 1);
            }
            const std::vector<float> old_copy = existing_copy ? contents(a) : std::vector<float>();
            cuarray<float>* const kept = d;
            if (change) change(a);
            const std::vector<float> host_before = contents(a);
            int status = 0;
            t.run([&] { status = (a.*transfer)(&d); });
            EXPECT_EQ(contents(a), host_before) << "the host array changed";
            expect_transfer_outcome(t, status, a, d);
            // A copy of the same length is only rewritten: on failure it stays
            // where it was, stale but whole.
            if (status != 1 && existing_copy && transfer == &cuarray<float>::device_send &&
                old_copy.size() == host_before.size()) {
              EXPECT_EQ(d, kept);
              if (d != nullptr) {
                EXPECT_EQ(device_elements(d), old_copy);
              }
            }
            a.device_free(&d);
            EXPECT_EQ(d, nullptr);
          }};
}

std::vector<operation> cuarray_operations() {
  auto set_first = [](cuarray<float>& a) { a.data[0] = 100.0f; };
  auto grow = [](cuarray<float>& a) {
    a.resize(7);
    a.data[6] = 9.0f;
  };
  return {
      cuarray_transfer("device_send_first_copy", sample_values, false, nullptr, &cuarray<float>::device_send),
      cuarray_transfer("device_send_same_length", sample_values, true, set_first, &cuarray<float>::device_send),
      cuarray_transfer("device_send_new_length", {1.0f, 2.0f, 3.0f}, true, grow, &cuarray<float>::device_send),
      cuarray_transfer("device_send_empty_array", {}, false, nullptr, &cuarray<float>::device_send),
      cuarray_transfer("overwrite_existing_copy", sample_values, true, set_first,
                       &cuarray<float>::_device_send_overwrite),
      {"device_free",
       [](trial& t) {
         cuarray<float> a = make_array(sample_values);
         cuarray<float>* d = nullptr;
         ASSERT_EQ(a.device_send(&d), 1);
         t.run([&] { a.device_free(&d); });
         if (d != nullptr) {
           EXPECT_TRUE(t.faulted_at(fault_site::memcpy)) << "only a copy that cannot be read is kept";
           EXPECT_EQ(device_elements(d), sample_values) << "a kept copy is whole";
           a.device_free(&d);
         }
         EXPECT_EQ(d, nullptr);
         EXPECT_EQ(contents(a), sample_values);
         EXPECT_EQ(t.out, "");
         // device_free returns nothing: a failure can only show as the error.
         if (t.faulted()) {
           EXPECT_NE(t.pending, cudaSuccess);
         }
       }},
      {"test_cuarray_sum",
       [](trial& t) {
         cuarray<float> a = make_array(sample_values);
         float sum = -1.0f;
         t.run([&] { sum = dovidad::test_cuarray_sum(&a); });
         EXPECT_EQ(contents(a), sample_values);
         int res = 0;
         ASSERT_EQ(std::sscanf(t.out.c_str(), "error: res=%d\n", &res), 1) << t.out;
         if (!t.faulted()) {
           EXPECT_EQ(t.out, "error: res=1\n");
           EXPECT_EQ(sum, 11.75f);
           return;
         }
         // The kernel's errors are reported after the wait; the calls after
         // that report are not checked and show only as the pending error.
         if (sum != 11.75f) {
           EXPECT_TRUE(t.printed("test_cuarray_sum Error: %s\n") || t.pending != cudaSuccess) << t.out;
         }
         EXPECT_TRUE(res < 0 || t.printed("%s") || t.pending != cudaSuccess) << "the fault left no trace";
       }},
      {"test_cuarray",
       [](trial& t) {
         t.run([] { dovidad::test_cuarray(); });
         const std::string head = "q1.length=100\nerror: res=";
         ASSERT_EQ(t.out.compare(0, head.size(), head), 0) << t.out;
         const std::size_t last = t.out.rfind("sum of array: ");
         ASSERT_NE(last, std::string::npos) << t.out;
         const bool right_sum = t.out.compare(last, std::string::npos, "sum of array: 4950\n") == 0;
         if (!t.faulted()) {
           EXPECT_EQ(t.out, "q1.length=100\nerror: res=1\nsum of array: 4950\n");
         }
         if (!right_sum) {
           EXPECT_TRUE(t.printed("test_cuarray_sum Error: %s\n") || t.pending != cudaSuccess) << t.out;
         }
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Cuarray, FaultSweep, ::testing::ValuesIn(cuarray_operations()), operation_name);

// --- Buffer operations ------------------------------------------------------------

// A wrapper reports every failure itself with its message, so none is left
// pending for the next operation to misreport, and prints nothing otherwise.
void expect_reported_by(const trial& t, const char* format) {
  if (t.faulted()) {
    EXPECT_TRUE(t.printed(format)) << "not reported: " << t.out;
  } else {
    EXPECT_EQ(t.out, "");
  }
  EXPECT_EQ(t.pending, cudaSuccess) << "an error was left for the next operation to report";
}

operation random_fill(const char* name, bool normal) {
  return {name, [normal](trial& t) {
            const int n = 300, blocks = 2, threads = 16, first_seed = 77;
            const std::vector<int> table = seed_table(first_seed, blocks * threads);
            std::vector<float> filled(n);
            for (int k = 0; k < n; ++k) filled[k] = grid_draw(table, k, normal);
            const std::vector<float> untouched(n, -7.0f);
            guarded_device_buffer buf(untouched);
            int seed = first_seed;
            auto* const fill = normal ? dovidad::dbuff_rand_dpr32n : dovidad::dbuff_rand_dpr32;
            t.run([&] { fill(buf.get(), n, &seed, blocks, threads); });
            expect_reported_by(t, "davud::dbuff_rand_dpr32 error: %s\n");
            const std::vector<float> out = buf.read();
            // Without its seed table on the device the fill cannot run, and
            // the caller's seed stays where it was.
            const bool table_delivered = !t.faulted_at(fault_site::malloc) && !t.faulted_at(fault_site::memcpy);
            EXPECT_EQ(seed, table_delivered ? table.back() : first_seed);
            if (!table_delivered) {
              EXPECT_EQ(out, untouched);
            }
            EXPECT_TRUE(out == filled || out == untouched) << "a fill that ran in part";
            if (out != filled) {
              EXPECT_TRUE(t.faulted());
            }
          }};
}

std::vector<operation> buffer_operations() {
  return {
      {"dbuff_sum",
       [](trial& t) {
         const std::vector<float> values = small_integers(500);
         float exact = 0.0f;
         for (float v : values) exact += v;
         guarded_device_buffer buf(values);
         float sum = -1.0f;
         t.run([&] { sum = dovidad::dbuff_sum(buf.get(), buf.size()); });
         EXPECT_EQ(buf.read(), values);
         expect_reported_by(t, "davud::dbuff_sum error: %s\n");
         if (t.faulted_at(fault_site::malloc)) {
           EXPECT_EQ(sum, 0.0f) << "no tables: documented as 0";
         }
         if (sum != exact) {
           EXPECT_TRUE(t.faulted()) << sum;
         }
       }},
      {"dbuff_minmax",
       [](trial& t) {
         const std::vector<float> values = small_integers(500);  // -4 .. 4
         guarded_device_buffer buf(values);
         float mn = 99.0f, mx = 99.0f;
         t.run([&] { dovidad::dbuff_minmax(buf.get(), buf.size(), &mn, &mx); });
         EXPECT_EQ(buf.read(), values);
         expect_reported_by(t, "davud::dbuff_minmax error: %s\n");
         EXPECT_NE(mn, 99.0f) << "the minimum is always written";
         EXPECT_NE(mx, 99.0f) << "the maximum is always written";
         if (t.faulted_at(fault_site::malloc)) {
           EXPECT_EQ(mn, 0.0f);
           EXPECT_EQ(mx, 0.0f);
         }
         if (mn != -4.0f || mx != 4.0f) {
           EXPECT_TRUE(t.faulted()) << mn << " " << mx;
         }
       }},
      {"dbuff_setall",
       [](trial& t) {
         const std::vector<float> before(300, -1.0f), after(300, 2.5f);
         guarded_device_buffer buf(before);
         t.run([&] { dovidad::dbuff_setall(buf.get(), buf.size(), 2.5f, 2, 16); });
         expect_reported_by(t, "davud::dbuff_setall error: %s\n");
         const std::vector<float> out = buf.read();
         EXPECT_TRUE(out == after || out == before) << "a fill that ran in part";
         if (out != after) {
           EXPECT_TRUE(t.faulted());
         }
       }},
      random_fill("dbuff_rand_dpr32", false),
      random_fill("dbuff_rand_dpr32n", true),
  };
}

INSTANTIATE_TEST_SUITE_P(Buffers, FaultSweep, ::testing::ValuesIn(buffer_operations()), operation_name);

// --- curarray transfers on a second GPU ----------------------------------------------
//
// The array lives on device 1 and the caller works on device 0, so a transfer
// that fails to switch or to switch back is seen. New here beyond the unit's
// own sweep: the returned status, the reports, the caller's device and the
// host sub-arrays under every fault.

// n sub-arrays, sub-array j holding j % 4 elements 100 j, 100 j + 1, ...
void fill_pattern(curarray<int>& a, int n) {
  a.resize(n);
  for (int j = 0; j < n; ++j) {
    a.resize_subarray(j, j % 4);
    for (int k = 0; k < j % 4; ++k) a.hostarrays[j][k] = 100 * j + k;
  }
}

std::vector<std::vector<int>> host_subarrays(const curarray<int>& a) {
  std::vector<std::vector<int>> out;
  for (int j = 0; j < a.N; ++j) {
    out.push_back(a.hostarrays[j] == nullptr ? std::vector<int>()
                                             : std::vector<int>(a.hostarrays[j], a.hostarrays[j] + a.Narr[j]));
  }
  return out;
}

// An array with a device copy on device 1, the caller back on device 0.
void on_second_device(curarray<int>& a) {
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  fill_pattern(a, 7);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

// A fault is reported (report_format, one %s) or left pending for the caller.
// The caller is back on its device unless the runtime refused the way back,
// and then the status says so. curarray_ok under a fault is left only for a
// device switch the transfer could do without (callers check the result).
void expect_curarray_outcome(const trial& t, int status, int caller_device, const char* report_format) {
  const bool restored = current_device() == caller_device;
  if (!t.faulted()) {
    EXPECT_EQ(status, dovidad::curarray_ok);
    EXPECT_EQ(t.out, "");
    EXPECT_TRUE(restored);
    return;
  }
  const bool reported = report_format != nullptr && t.printed(report_format);
  EXPECT_TRUE(reported || t.pending != cudaSuccess) << "the fault left no trace: " << t.out;
  if (!restored) {
    EXPECT_TRUE(t.faulted_at(fault_site::set_device)) << "the caller's device was not restored";
    EXPECT_NE(status, dovidad::curarray_ok) << "the caller was left on the array's device under a success";
  }
  if (status == dovidad::curarray_ok) {
    EXPECT_TRUE(t.faulted_at(fault_site::set_device)) << "a failed call reported as success";
  }
}

__global__ void scale_and_shrink_kf(curarray<int>* d) {
  for (int i = 0; i < d->N; ++i) {
    for (int k = 0; k < d->Narr[i]; ++k) d->devarrays[i][k] *= 10;
  }
  d->Narr[3] = 1;
}

std::vector<operation> curarray_operations() {
  const int two_devices = 2;
  const std::size_t retried = 0;  // the destructor retries a refused release
  return {
      {"curarray_device_new",
       [](trial& t) {
         curarray<int> a;
         fill_pattern(a, 7);
         const auto host_before = host_subarrays(a);
         ASSERT_EQ(cudaSetDevice(1), cudaSuccess);  // the copy goes to the current device
         int status = 0;
         t.run([&] { status = dovidad::curarray_device_new(&a); });
         expect_curarray_outcome(t, status, 1, nullptr);
         EXPECT_EQ(host_subarrays(a), host_before);
         if (status == dovidad::curarray_ok) {
           EXPECT_EQ(a.device, 1);
         }
         ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
       },
       two_devices, retried},
      {"curarray_push",
       [](trial& t) {
         curarray<int> a;
         on_second_device(a);
         a.resize_subarray(1, 5);
         a.resize_subarray(2, 0);
         a.resize_subarray(4, 6);
         a.hostarrays[6][0] = 66;
         const auto host_before = host_subarrays(a);
         int status = 0;
         t.run([&] { status = dovidad::curarray_push(&a); });
         expect_curarray_outcome(t, status, 0, "curarray_push cuda error: :%s\n");
         EXPECT_EQ(host_subarrays(a), host_before) << "push changed the host side";
       },
       two_devices, retried},
      {"curarray_pull",
       [](trial& t) {
         curarray<int> a;
         on_second_device(a);
         DOVIDAD_LAUNCH(scale_and_shrink_kf, 1, 1)(a.devptr);
         ASSERT_EQ(cudaGetLastError(), cudaSuccess);
         int status = 0;
         t.run([&] { status = dovidad::curarray_pull(&a); });
         expect_curarray_outcome(t, status, 0, " :%s\n");
         if (status == dovidad::curarray_ok) {
           EXPECT_EQ(host_subarrays(a)[3], std::vector<int>{3000});
           EXPECT_EQ(host_subarrays(a)[6], (std::vector<int>{6000, 6010}));
         }
       },
       two_devices, retried},
      {"curarray_device_delete",
       [](trial& t) {
         curarray<int> a;
         on_second_device(a);
         const auto host_before = host_subarrays(a);
         int status = 0;
         t.run([&] { status = dovidad::curarray_device_delete(&a); });
         expect_curarray_outcome(t, status, 0, nullptr);
         EXPECT_EQ(host_subarrays(a), host_before);
         if (status == dovidad::curarray_ok) {
           EXPECT_EQ(a.devptr, nullptr);
           EXPECT_EQ(a.device, -1);
         }
       },
       two_devices, retried},
  };
}

INSTANTIATE_TEST_SUITE_P(Curarray, FaultSweep, ::testing::ValuesIn(curarray_operations()), operation_name);

// --- Self-checks of the array units ----------------------------------------------------

// Element 0 of each record of the fill self-check's file, or NaN if absent.
std::array<float, 2> first_elements_of_records() {
  std::array<float, 2> first{dovidad::fnan, dovidad::fnan};
  FILE* fp = std::fopen(scratch_directory::file, "rb");
  if (fp == nullptr) return first;
  const long record = 12 + 4L * 25000000L;
  for (int r = 0; r < 2; ++r) {
    std::int32_t header[3] = {0, 0, 0};
    if (fseeko(fp, r * record, SEEK_SET) != 0 || std::fread(header, sizeof header[0], 3, fp) != 3) break;
    if (header[0] != 2 || header[1] != 5000 || header[2] != 5000) break;
    if (std::fread(&first[r], sizeof(float), 1, fp) != 1) break;
  }
  std::fclose(fp);
  return first;
}

bool is_one_of_the_fill_check_lines(const std::string& line) {
  for (const char* prefix : {"dbuff_rand_dpr32 exec time: ", "dbuff_rand_dpr32n exec time: ",
                             "copy (5000,5000) to host time: ", "davud::dbuff_rand_dpr32 error: ",
                             "davud::test_dbuff_rand_dpr32 error: "}) {
    if (line.compare(0, std::string(prefix).size(), prefix) == 0) return true;
  }
  return line == "Tests of dbuff_rand_dpr32...";
}

std::vector<operation> self_check_operations() {
  return {
      {"test_korcurarray1",
       [](trial& t) {
         int result = -1;
         t.run([&] { result = dovidad::test_korcurarray1(); });
         if (!t.faulted()) {
           std::string expected = "test_korcurarray1:\n";
           for (int j = 0; j < 5; ++j) expected += "array[" + std::to_string(j) + "], size 5\n";
           for (int j = 0; j < 5; ++j) expected += "array[" + std::to_string(j) + "], size " + std::to_string(j) + "\n";
           EXPECT_EQ(t.out, expected);
           EXPECT_EQ(result, 0);
           return;
         }
         // Every error is trapped and printed by one of the routine's reports,
         // the last of them just before it returns.
         EXPECT_TRUE(t.printed(" :%s\n") || t.printed("debug error trap 1: %s\n")) << t.out;
         EXPECT_EQ(t.pending, cudaSuccess);
         EXPECT_TRUE(result == 0 || result == 1);
         EXPECT_EQ(result == 1, t.printed("debug: error trap 3 :%s\n"));
       }},
      {"test_dbuff_rand_dpr32",
       [](trial& t) {
         scratch_directory dir(true);
         t.run([] { dovidad::test_dbuff_rand_dpr32(); });
         std::istringstream lines(t.out);
         int count = 0;
         for (std::string line; std::getline(lines, line); ++count) {
           EXPECT_TRUE(is_one_of_the_fill_check_lines(line)) << line;
         }
         // Without its device buffer the routine stops after the error line.
         const bool no_buffer = t.printed("Tests of dbuff_rand_dpr32...\ndavud::test_dbuff_rand_dpr32 error: %s\n");
         EXPECT_GE(count, no_buffer ? 2 : 5);
         EXPECT_EQ(t.out.rfind("Tests of dbuff_rand_dpr32...\n", 0), 0u);
         // Every failed runtime call shows as an error line, the fill's own
         // or the routine's. Otherwise the file holds the two fills.
         static const std::vector<int> uniform_table = seed_table(15, 256 * 512);
         static const std::vector<int> normal_table = seed_table(uniform_table.back(), 256 * 512);
         const std::array<float, 2> first = first_elements_of_records();
         const bool reported =
             t.printed("davud::dbuff_rand_dpr32 error: %s\n") || t.printed("davud::test_dbuff_rand_dpr32 error: %s\n");
         const bool file_right =
             first[0] == grid_draw(uniform_table, 0, false) && first[1] == grid_draw(normal_table, 0, true);
         if (!file_right) {
           EXPECT_TRUE(t.faulted()) << first[0] << " " << first[1];
         }
         if (t.faulted()) {
           EXPECT_TRUE(reported) << "the fault left no error line";
         }
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(SelfChecks, FaultSweep, ::testing::ValuesIn(self_check_operations()), operation_name);

// --- The runtime's own calls, as a user's program makes them ------------------

// Each program checks every call, stops at the first failure, releases what
// it made and returns that failure; on success it returns cudaSuccess and
// its result.
struct program_result {
  cudaError_t first_error = cudaSuccess;
  std::vector<int> data;
};

// A step runs only while every earlier call succeeded; a release runs
// whatever happened before. Both keep the first failure in `r`.
#define DOVIDAD_SWEEP_STEP(call)                              \
  do {                                                        \
    if (r.first_error == cudaSuccess) r.first_error = (call); \
  } while (0)
#define DOVIDAD_SWEEP_RELEASE(call)                       \
  do {                                                    \
    const cudaError_t e_ = (call);                        \
    if (r.first_error == cudaSuccess) r.first_error = e_; \
  } while (0)

// Pinned staging, a stream, events, asynchronous copies and a fill.
program_result stream_pipeline() {
  program_result r;
  constexpr int n = 64;
  int* pinned = nullptr;
  int* d = nullptr;
  cudaStream_t s = nullptr;
  cudaEvent_t start = nullptr, stop = nullptr;
  DOVIDAD_SWEEP_STEP(cudaMallocHost(&pinned, n * sizeof(int)));
  DOVIDAD_SWEEP_STEP(cudaMalloc(&d, n * sizeof(int)));
  DOVIDAD_SWEEP_STEP(cudaStreamCreate(&s));
  DOVIDAD_SWEEP_STEP(cudaEventCreate(&start));
  DOVIDAD_SWEEP_STEP(cudaEventCreate(&stop));
  if (r.first_error == cudaSuccess) {
    for (int i = 0; i < n; ++i) pinned[i] = i;
  }
  DOVIDAD_SWEEP_STEP(cudaEventRecord(start, s));
  DOVIDAD_SWEEP_STEP(cudaMemcpyAsync(d, pinned, n * sizeof(int), cudaMemcpyHostToDevice, s));
  DOVIDAD_SWEEP_STEP(cudaMemsetAsync(d + n / 2, 0, n / 2 * sizeof(int), s));
  DOVIDAD_SWEEP_STEP(cudaMemcpyAsync(pinned, d, n * sizeof(int), cudaMemcpyDeviceToHost, s));
  DOVIDAD_SWEEP_STEP(cudaEventRecord(stop, s));
  DOVIDAD_SWEEP_STEP(cudaEventSynchronize(stop));
  DOVIDAD_SWEEP_STEP(cudaEventQuery(stop));
  DOVIDAD_SWEEP_STEP(cudaStreamWaitEvent(0, stop, 0));
  DOVIDAD_SWEEP_STEP(cudaStreamQuery(s));
  DOVIDAD_SWEEP_STEP(cudaStreamSynchronize(s));
  float ms = 0.0f;
  DOVIDAD_SWEEP_STEP(cudaEventElapsedTime(&ms, start, stop));
  if (r.first_error == cudaSuccess) r.data.assign(pinned, pinned + n);
  // Release what exists, reporting a failed release too.
  if (stop != nullptr) DOVIDAD_SWEEP_RELEASE(cudaEventDestroy(stop));
  if (start != nullptr) DOVIDAD_SWEEP_RELEASE(cudaEventDestroy(start));
  if (s != nullptr) DOVIDAD_SWEEP_RELEASE(cudaStreamDestroy(s));
  DOVIDAD_SWEEP_RELEASE(cudaFree(d));
  DOVIDAD_SWEEP_RELEASE(cudaFreeHost(pinned));
  return r;
}

__constant__ int sweep_table[8];

// Managed and pitched memory, 2-D copies and symbols.
program_result memory_kinds() {
  program_result r;
  int* managed = nullptr;
  int* pitched = nullptr;
  std::size_t pitch = 0;
  cudaDeviceProp prop;
  int warp = 0;
  DOVIDAD_SWEEP_STEP(cudaGetDeviceProperties(&prop, 0));
  DOVIDAD_SWEEP_STEP(cudaDeviceGetAttribute(&warp, cudaDevAttrWarpSize, 0));
  DOVIDAD_SWEEP_STEP(cudaMallocManaged(&managed, 8 * sizeof(int)));
  DOVIDAD_SWEEP_STEP(cudaMallocPitch(&pitched, &pitch, 4 * sizeof(int), 2));
  const int rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  DOVIDAD_SWEEP_STEP(cudaMemcpy2D(pitched, pitch, rows, 4 * sizeof(int), 4 * sizeof(int), 2, cudaMemcpyHostToDevice));
  DOVIDAD_SWEEP_STEP(
      cudaMemcpy2D(managed, 4 * sizeof(int), pitched, pitch, 4 * sizeof(int), 2, cudaMemcpyDeviceToDevice));
  DOVIDAD_SWEEP_STEP(cudaMemcpyToSymbol(sweep_table, managed, 8 * sizeof(int), 0, cudaMemcpyDeviceToDevice));
  int back[8] = {};
  DOVIDAD_SWEEP_STEP(cudaMemcpyFromSymbol(back, sweep_table, sizeof back));
  DOVIDAD_SWEEP_STEP(cudaDeviceSynchronize());
  if (r.first_error == cudaSuccess) r.data.assign(back, back + 8);
  DOVIDAD_SWEEP_RELEASE(cudaFree(pitched));
  DOVIDAD_SWEEP_RELEASE(cudaFree(managed));
  return r;
}

__global__ void sweep_scale(int* data, int n) {
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n;
       i += static_cast<int>(gridDim.x * blockDim.x)) {
    data[i] *= 3;
  }
}

// Kernel attributes, occupancy and memory hints, then a launch sized by them.
program_result tuned_launch() {
  program_result r;
  constexpr int n = 40;
  int* managed = nullptr;
  int min_grid = 0, block = 0, resident = 0;
  cudaFuncAttributes attributes;
  const cudaMemLocation device0{cudaMemLocationTypeDevice, 0};
  DOVIDAD_SWEEP_STEP(cudaFuncSetAttribute(sweep_scale, cudaFuncAttributeMaxDynamicSharedMemorySize, 1024));
  DOVIDAD_SWEEP_STEP(cudaFuncGetAttributes(&attributes, sweep_scale));
  DOVIDAD_SWEEP_STEP(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, sweep_scale, 0, 32));
  DOVIDAD_SWEEP_STEP(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&resident, sweep_scale, block, 0));
  DOVIDAD_SWEEP_STEP(cudaMallocManaged(&managed, n * sizeof(int)));
  if (r.first_error == cudaSuccess) {
    for (int i = 0; i < n; ++i) managed[i] = i;
  }
  DOVIDAD_SWEEP_STEP(cudaMemAdvise(managed, n * sizeof(int), cudaMemAdviseSetPreferredLocation, device0));
  DOVIDAD_SWEEP_STEP(cudaMemPrefetchAsync(managed, n * sizeof(int), device0, 0));
  if (r.first_error == cudaSuccess) {
    const int grid = min_grid < (n + block - 1) / block ? min_grid : (n + block - 1) / block;
    DOVIDAD_LAUNCH(sweep_scale, grid, block)(managed, n);
    r.first_error = cudaPeekAtLastError();
  }
  DOVIDAD_SWEEP_STEP(cudaDeviceSynchronize());
  if (r.first_error == cudaSuccess) r.data.assign(managed, managed + n);
  DOVIDAD_SWEEP_RELEASE(cudaFree(managed));
  return r;
}

#undef DOVIDAD_SWEEP_STEP
#undef DOVIDAD_SWEEP_RELEASE

// Every failure reaches the program; otherwise its result is right.
void check_program(trial& t, const std::function<program_result()>& program, const std::vector<int>& want) {
  program_result r;
  t.run([&] { r = program(); });
  if (t.faulted()) {
    EXPECT_NE(r.first_error, cudaSuccess) << "a failed call reported as success";
    EXPECT_NE(t.pending, cudaSuccess) << "the failure was not the last error";
  } else {
    EXPECT_EQ(r.first_error, cudaSuccess);
    EXPECT_EQ(r.data, want);
  }
}

std::vector<int> pipeline_result() {
  std::vector<int> v(64);
  for (int i = 0; i < 64; ++i) v[static_cast<std::size_t>(i)] = i < 32 ? i : 0;
  return v;
}

std::vector<operation> runtime_operations() {
  return {
      {"stream_pipeline", [](trial& t) { check_program(t, stream_pipeline, pipeline_result()); }},
      {"stream_pipeline_deferred",
       [](trial& t) {
         dovidad::hostrt::scoped_stream_deferral defer(true);
         check_program(t, stream_pipeline, pipeline_result());
       }},
      {"memory_kinds", [](trial& t) { check_program(t, memory_kinds, {1, 2, 3, 4, 5, 6, 7, 8}); }},
      {"tuned_launch",
       [](trial& t) {
         std::vector<int> want(40);
         for (int i = 0; i < 40; ++i) want[static_cast<std::size_t>(i)] = 3 * i;
         check_program(t, tuned_launch, want);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Runtime, FaultSweep, ::testing::ValuesIn(runtime_operations()), operation_name);

}  // namespace
