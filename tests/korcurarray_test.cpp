// curarray<T>: host tables, the device copy, push and pull, the caller's
// device, runtime failures at every call, and the self-check.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/korcurarray.hpp"
#include "support/array_test_support.hpp"
#include "support/leak_checked_test.hpp"
#include "support/nothrow_new_tracker.hpp"

namespace {

using array_test_support::device_image;
using array_test_support::from_device;
using dovidad::curarray;
using dovidad::hostrt::call_count;
using dovidad::hostrt::fault_site;
using dovidad::hostrt::inject_fault;

// What a kernel sees through the device copy, read with plain copies.
struct device_view {
  int device = -2;
  bool devptr_null = false, hostarrays_null = false;
  int N = -1;
  std::vector<int> lengths;
  std::vector<int*> storage;
  std::vector<std::vector<int>> values;
};

device_view read_device(const curarray<int>& a) {
  device_view v;
  const dovidad::detail::curarray_image<int> image = device_image(a.devptr);
  v.device = image.device;
  v.devptr_null = image.devptr == nullptr;
  v.hostarrays_null = image.hostarrays == nullptr;
  v.N = image.N;
  const std::size_t n = image.N > 0 ? static_cast<std::size_t>(image.N) : 0u;
  v.lengths = from_device(image.Narr, n);
  v.storage = from_device(image.devarrays, n);
  for (std::size_t j = 0; j < n; ++j) {
    const int length = v.lengths[j];
    v.values.push_back(length > 0 ? from_device(v.storage[j], static_cast<std::size_t>(length)) : std::vector<int>());
  }
  return v;
}

std::vector<int> host_values(const curarray<int>& a, int j) {
  return a.hostarrays[j] == nullptr ? std::vector<int>() : std::vector<int>(a.hostarrays[j], a.hostarrays[j] + a.Narr[j]);
}

// The device copy mirrors the host exactly.
void expect_mirrored(const curarray<int>& a) {
  ASSERT_NE(a.devptr, nullptr);
  const device_view v = read_device(a);
  EXPECT_EQ(v.device, a.device);
  EXPECT_TRUE(v.devptr_null);
  EXPECT_TRUE(v.hostarrays_null);
  ASSERT_EQ(v.N, a.N);
  for (int j = 0; j < a.N; ++j) {
    EXPECT_EQ(v.lengths[j], a.Narr[j]) << "sub-array " << j;
    EXPECT_EQ(v.storage[j], a.devarrays[j]) << "sub-array " << j;
    EXPECT_EQ(a.Narr[j] == 0, a.devarrays[j] == nullptr) << "sub-array " << j;
    EXPECT_EQ(v.values[j], host_values(a, j)) << "sub-array " << j;
  }
}

// n sub-arrays, sub-array j holding j % 4 elements 100 j, 100 j + 1, ...
void fill_pattern(curarray<int>& a, int n) {
  a.resize(n);
  for (int j = 0; j < n; ++j) {
    a.resize_subarray(j, j % 4);
    for (int k = 0; k < j % 4; ++k) a.hostarrays[j][k] = 100 * j + k;
  }
}


int current_device() {
  int d = -1;
  EXPECT_EQ(cudaGetDevice(&d), cudaSuccess);
  return d;
}

// Errors are reported through cuda_errortrap here, not left to the fixture.
class CurarrayTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    expect_no_pending_error_ = false;
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    cudaSetDevice(0);
    dovidad::hostrt::set_device_count(1);
    LeakCheckedTest::TearDown();
  }
};

// --- Host side ---------------------------------------------------------------

TEST_F(CurarrayTest, ConstructedEmptyAndResizedToEmptySubarrays) {
  curarray<int> a;
  EXPECT_EQ(a.device, -1);
  EXPECT_EQ(a.devptr, nullptr);
  EXPECT_EQ(a.N, 0);
  EXPECT_EQ(a.Narr, nullptr);
  EXPECT_EQ(a.hostarrays, nullptr);
  EXPECT_EQ(a.devarrays, nullptr);
  a.resize(3);
  ASSERT_EQ(a.N, 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(a.Narr[j], 0);
    EXPECT_EQ(a.hostarrays[j], nullptr);
    EXPECT_EQ(a.devarrays[j], nullptr);
  }
  a.resize(-1);  // no-op
  EXPECT_EQ(a.N, 3);
  a.resize(0);
  EXPECT_EQ(a.N, 0);
  EXPECT_EQ(a.Narr, nullptr);
}

TEST_F(CurarrayTest, ResizeSubarrayKeepsThePrefixAndIgnoresBadArguments) {
  curarray<int> a;
  a.resize(2);
  a.resize_subarray(1, 3);
  EXPECT_EQ(host_values(a, 1), (std::vector<int>{0, 0, 0}));
  a.hostarrays[1][0] = 7;
  a.hostarrays[1][2] = 9;
  a.resize_subarray(1, 5);
  EXPECT_EQ(host_values(a, 1), (std::vector<int>{7, 0, 9, 0, 0}));
  a.resize_subarray(1, 2);
  EXPECT_EQ(host_values(a, 1), (std::vector<int>{7, 0}));
  int* storage = a.hostarrays[1];
  for (auto [j, n] : {std::pair<int, int>{-1, 4}, {2, 4}, {1, -3}, {1, 2}}) a.resize_subarray(j, n);
  EXPECT_EQ(a.hostarrays[1], storage);
  EXPECT_EQ(host_values(a, 1), (std::vector<int>{7, 0}));
  EXPECT_EQ(a.Narr[0], 0);
  a.resize_subarray(1, 0);
  EXPECT_EQ(a.Narr[1], 0);
  EXPECT_EQ(a.hostarrays[1], nullptr);
  // A failed allocation changes nothing.
  a.resize_subarray(0, 2);
  a.hostarrays[0][1] = 4;
  nothrow_new_tracker::fail_nth(1);
  a.resize_subarray(0, 6);
  EXPECT_EQ(host_values(a, 0), (std::vector<int>{0, 4}));
  nothrow_new_tracker::fail_nth(3);  // the third of the three new tables
  a.resize(8);
  EXPECT_EQ(a.N, 2);
  EXPECT_EQ(host_values(a, 0), (std::vector<int>{0, 4}));
}

TEST_F(CurarrayTest, ResizeReleasesExistingSubarraysOnHostAndDevice) {
  curarray<int> a;
  fill_pattern(a, 6);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  EXPECT_GT(dovidad::hostrt::live_allocations(), device_live_);
  a.resize(4);
  // The old copy described storage that no longer exists: it is gone too.
  EXPECT_EQ(a.devptr, nullptr);
  EXPECT_EQ(a.device, -1);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_);
  ASSERT_EQ(a.N, 4);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(a.Narr[j], 0);

  // The copy of an array without sub-arrays is left for curarray_device_new.
  curarray<int> b;
  ASSERT_EQ(dovidad::curarray_device_new(&b), dovidad::curarray_ok);
  curarray<int>* copy = b.devptr;
  b.resize(3);
  EXPECT_EQ(b.devptr, copy);
  EXPECT_EQ(dovidad::curarray_push(&b), dovidad::curarray_stale_device_copy);
  EXPECT_EQ(dovidad::curarray_pull(&b), dovidad::curarray_stale_device_copy);
  b.resize_subarray(2, 2);
  ASSERT_EQ(dovidad::curarray_device_new(&b), dovidad::curarray_ok);
  expect_mirrored(b);
}

// --- The device copy and the transfers ---------------------------------------------

TEST_F(CurarrayTest, DeviceNewMirrorsTheHostAndDeleteRemovesIt) {
  curarray<int> a;
  fill_pattern(a, 9);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  EXPECT_EQ(a.device, 0);
  expect_mirrored(a);
  // A second device_new rebuilds from scratch without leaking the first.
  const std::size_t live = dovidad::hostrt::live_allocations();
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), live);
  expect_mirrored(a);

  EXPECT_EQ(dovidad::curarray_device_delete(&a), dovidad::curarray_ok);
  EXPECT_EQ(a.device, -1);
  EXPECT_EQ(a.devptr, nullptr);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(a.devarrays[j], nullptr);
    std::vector<int> want;
    for (int k = 0; k < j % 4; ++k) want.push_back(100 * j + k);
    EXPECT_EQ(host_values(a, j), want);  // host sub-arrays untouched
  }
  EXPECT_EQ(dovidad::curarray_device_delete(&a), dovidad::curarray_nothing_to_do);
}

TEST_F(CurarrayTest, PushReallocatesOnlyWhatChanged) {
  curarray<int> a;
  fill_pattern(a, 8);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  int* const kept = a.devarrays[3];

  // Same length, new values: data only.
  a.hostarrays[3][0] = -1;
  std::uint64_t mallocs = call_count(fault_site::malloc), frees = call_count(fault_site::free);
  EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_ok);
  EXPECT_EQ(call_count(fault_site::malloc), mallocs);
  EXPECT_EQ(call_count(fault_site::free), frees);
  EXPECT_EQ(a.devarrays[3], kept);
  expect_mirrored(a);

  // New length: that sub-array's storage is replaced (one release, one
  // allocation); to length 0: released, the device records null and 0.
  a.resize_subarray(3, 6);
  a.resize_subarray(5, 0);
  mallocs = call_count(fault_site::malloc);
  frees = call_count(fault_site::free);
  EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_ok);
  EXPECT_EQ(call_count(fault_site::malloc) - mallocs, 1u);
  EXPECT_EQ(call_count(fault_site::free) - frees, 2u);
  EXPECT_EQ(a.devarrays[5], nullptr);
  expect_mirrored(a);
  EXPECT_EQ(read_device(a).lengths[5], 0);
}

// Kernels that act on the device copy as client kernels might.
__global__ void scale_values_kf(curarray<int>* d) {
  for (int i = 0; i < d->N; ++i) {
    for (int k = 0; k < d->Narr[i]; ++k) d->devarrays[i][k] *= 10;
  }
}
__global__ void shrink_and_swap_kf(curarray<int>* d) {
  d->Narr[2] = 1;  // sub-array 2 keeps its first element only
  int* first = d->devarrays[1];
  const int first_length = d->Narr[1];
  d->devarrays[1] = d->devarrays[3];
  d->Narr[1] = d->Narr[3];
  d->devarrays[3] = first;
  d->Narr[3] = first_length;
}

TEST_F(CurarrayTest, PullBringsBackKernelWritesAndTableChanges) {
  curarray<int> a;
  fill_pattern(a, 6);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  // Values only: host storage is reused.
  std::vector<int*> storage(a.hostarrays, a.hostarrays + 6);
  DOVIDAD_LAUNCH(scale_values_kf, 1, 1)(a.devptr);
  EXPECT_EQ(printed([&] { EXPECT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_ok); }), "");
  EXPECT_EQ(std::vector<int*>(a.hostarrays, a.hostarrays + 6), storage);
  EXPECT_EQ(host_values(a, 3), (std::vector<int>{3000, 3010, 3020}));

  // The kernel shrank one sub-array and swapped two: the host adopts both.
  DOVIDAD_LAUNCH(shrink_and_swap_kf, 1, 1)(a.devptr);
  ASSERT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_ok);
  EXPECT_EQ(host_values(a, 1), (std::vector<int>{3000, 3010, 3020}));
  EXPECT_EQ(host_values(a, 2), (std::vector<int>{2000}));
  EXPECT_EQ(host_values(a, 3), (std::vector<int>{1000}));
  expect_mirrored(a);
  // A push after the pull changes nothing on the device.
  const std::uint64_t mallocs = call_count(fault_site::malloc);
  EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_ok);
  EXPECT_EQ(call_count(fault_site::malloc), mallocs);
  expect_mirrored(a);
}

TEST_F(CurarrayTest, TransfersWithoutAUsableDeviceCopyTouchNothing) {
  EXPECT_EQ(dovidad::curarray_push<int>(nullptr), dovidad::curarray_nothing_to_do);
  EXPECT_EQ(dovidad::curarray_pull<int>(nullptr), dovidad::curarray_nothing_to_do);
  EXPECT_EQ(dovidad::curarray_device_new<int>(nullptr), dovidad::curarray_nothing_to_do);
  EXPECT_EQ(dovidad::curarray_device_delete<int>(nullptr), dovidad::curarray_nothing_to_do);

  curarray<int> a;
  fill_pattern(a, 5);
  const std::uint64_t copies = call_count(fault_site::memcpy);
  EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_no_device_copy);
  EXPECT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_no_device_copy);
  EXPECT_EQ(call_count(fault_site::memcpy), copies);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_);

  // N changed behind the copy's back: its tables have 5 entries, not 7 or 3.
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  for (int n : {7, 3}) {
    const int real = a.N;
    a.N = n;
    EXPECT_EQ(printed([&] {
                EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_stale_device_copy);
                EXPECT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_stale_device_copy);
              }),
              "");
    a.N = real;
  }
  expect_mirrored(a);
}

TEST_F(CurarrayTest, TransfersRestoreTheCallersDevice) {
  ASSERT_TRUE(dovidad::hostrt::set_device_count(2));
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  curarray<int> a;
  fill_pattern(a, 5);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  EXPECT_EQ(a.device, 1);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  std::size_t free0 = 0, total = 0, free1_before = 0, free1_after = 0;
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  cudaMemGetInfo(&free1_before, &total);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  cudaMemGetInfo(&free0, &total);

  a.resize_subarray(1, 1000);
  EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_ok);
  EXPECT_EQ(current_device(), 0);
  EXPECT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_ok);
  EXPECT_EQ(current_device(), 0);
  std::size_t free0_after = 0;
  cudaMemGetInfo(&free0_after, &total);
  EXPECT_EQ(free0_after, free0);  // the new storage went to the array's device
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  cudaMemGetInfo(&free1_after, &total);
  EXPECT_LT(free1_after, free1_before);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  expect_mirrored(a);
  EXPECT_EQ(dovidad::curarray_device_delete(&a), dovidad::curarray_ok);
  EXPECT_EQ(current_device(), 0);
}

// --- Runtime failures ---------------------------------------------------------------

// One scenario: an array in some state, an operation, and a way back to a
// mirrored device copy once the faults are gone.
struct scenario {
  const char* name;
  std::function<void(curarray<int>&)> prepare;
  std::function<void(curarray<int>&)> operation;
};

TEST_F(CurarrayTest, EveryFailedRuntimeCallLeavesAConsistentArray) {
  const scenario scenarios[] = {
      {"device_new", [](curarray<int>& a) { fill_pattern(a, 7); },
       [](curarray<int>& a) { dovidad::curarray_device_new(&a); }},
      {"device_new over a copy",
       [](curarray<int>& a) {
         fill_pattern(a, 7);
         dovidad::curarray_device_new(&a);
       },
       [](curarray<int>& a) { dovidad::curarray_device_new(&a); }},
      {"push of changed lengths",
       [](curarray<int>& a) {
         fill_pattern(a, 7);
         dovidad::curarray_device_new(&a);
         a.resize_subarray(1, 5);
         a.resize_subarray(2, 0);
         a.resize_subarray(4, 3);
         a.hostarrays[6][0] = 77;
       },
       [](curarray<int>& a) { dovidad::curarray_push(&a); }},
      {"pull of kernel changes",
       [](curarray<int>& a) {
         fill_pattern(a, 7);
         dovidad::curarray_device_new(&a);
         DOVIDAD_LAUNCH(shrink_and_swap_kf, 1, 1)(a.devptr);
         a.resize_subarray(5, 9);  // host-only change, overruled by the pull
       },
       [](curarray<int>& a) { dovidad::curarray_pull(&a); }},
      {"device_delete",
       [](curarray<int>& a) {
         fill_pattern(a, 7);
         dovidad::curarray_device_new(&a);
       },
       [](curarray<int>& a) { dovidad::curarray_device_delete(&a); }},
      {"resize",
       [](curarray<int>& a) {
         fill_pattern(a, 7);
         dovidad::curarray_device_new(&a);
       },
       [](curarray<int>& a) { a.resize(3); }},
  };
  const fault_site sites[] = {fault_site::malloc, fault_site::free, fault_site::memcpy, fault_site::set_device};
  std::uint64_t iterations = 0;
  for (const auto& s : scenarios) {
    for (fault_site site : sites) {
      // A dry run counts the calls the operation makes at this site.
      std::uint64_t calls = 0;
      printed([&] {
        curarray<int> a;
        s.prepare(a);
        const std::uint64_t before = call_count(site);
        s.operation(a);
        calls = call_count(site) - before;
      });
      iterations += calls;
      // Recovery either pushes at once or first pulls, which adopts whatever
      // the failed operation left in the device tables.
      for (std::uint64_t run = 0; run < 2 * calls; ++run) {
        const std::uint64_t nth = run / 2 + 1;
        const bool pull_first = run % 2 == 1;
        SCOPED_TRACE(std::string(s.name) + ", site " + std::to_string(static_cast<int>(site)) + ", call " +
                     std::to_string(nth) + (pull_first ? ", pull first" : ""));
        {
          curarray<int> a;
          // The reports of the failed call are checked where their texts matter.
          printed([&] {
            s.prepare(a);
            inject_fault(site, static_cast<int>(nth));
            s.operation(a);
            dovidad::hostrt::clear_faults();
            cudaGetLastError();
            // Recovery: the next transfers mirror the host again.
            if (a.devptr != nullptr) {
              if (pull_first) dovidad::curarray_pull(&a);
              dovidad::curarray_push(&a);
            } else {
              dovidad::curarray_device_new(&a);
            }
          });
          EXPECT_EQ(current_device(), 0);
          if (a.devptr == nullptr) {
            ADD_FAILURE() << "no device copy after recovery";
          } else {
            expect_mirrored(a);
          }
        }
        ASSERT_EQ(dovidad::hostrt::live_allocations(), device_live_);
        ASSERT_EQ(nothrow_new_tracker::live(), host_live_);
      }
    }
  }
  EXPECT_GT(iterations, 60u) << iterations;  // the sweep reached the operations' calls
}

TEST_F(CurarrayTest, FailuresAreReportedWithTheTransfersTexts) {
  curarray<int> a;
  fill_pattern(a, 3);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  a.resize_subarray(1, 2);
  // The first copy of a push reads the device copy.
  inject_fault(fault_site::memcpy, 1);
  EXPECT_EQ(printed([&] { EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_runtime_error); }),
            "curarray_push cuda error: :invalid argument\n");
  EXPECT_EQ(read_device(a).lengths[1], 1);  // nothing changed yet
  EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_ok);
  inject_fault(fault_site::set_device, 1);
  EXPECT_EQ(printed([&] { dovidad::curarray_pull(&a); }), "dbg1 :invalid device ordinal\n");
  inject_fault(fault_site::memcpy, 1);
  EXPECT_EQ(printed([&] { dovidad::curarray_pull(&a); }), "dbg2 :invalid argument\n");
  inject_fault(fault_site::memcpy, 2);
  EXPECT_EQ(printed([&] { dovidad::curarray_pull(&a); }), "dbg3 :invalid argument\n");
  inject_fault(fault_site::memcpy, 4);  // sub-arrays 1 and 2 are copied third and fourth
  EXPECT_EQ(printed([&] { dovidad::curarray_pull(&a); }), "2 dbg 2 :invalid argument\n");
}

// --- Destruction and the self-check ---------------------------------------------------

__global__ void destroy_on_device_kf(int* out) {
  curarray<int> local;
  local.N = 5;  // members that a host destructor would act on
  local.devptr = reinterpret_cast<curarray<int>*>(out);
  *out = local.device;
}

TEST_F(CurarrayTest, DestructorsReleaseOnTheHostOnly) {
  {
    curarray<int> a;
    fill_pattern(a, 12);
    ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  }
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_);
  // In device code the destructor only resets the members.
  int* out = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), sizeof(int)), cudaSuccess);
  DOVIDAD_LAUNCH(destroy_on_device_kf, 1, 1)(out);
  // A host release would have taken out as the device copy and freed it.
  int device = 0;
  ASSERT_EQ(cudaMemcpy(&device, out, sizeof device, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(device, -1);
  cudaFree(out);
}

TEST_F(CurarrayTest, SelfCheckPrintsTheSizesAndFillsTheSubarrays) {
  int result = -1;
  const std::string out = printed([&] { result = dovidad::test_korcurarray1(); });
  std::string expected = "test_korcurarray1:\n";
  for (int j = 0; j < 5; ++j) expected += "array[" + std::to_string(j) + "], size 5\n";
  for (int j = 0; j < 5; ++j) expected += "array[" + std::to_string(j) + "], size " + std::to_string(j) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(result, 0);
}

TEST_F(CurarrayTest, SelfCheckKernelWritesIndicesIntoEverySubarray) {
  curarray<int> a;
  a.resize(300);
  for (int j = 0; j < 300; ++j) a.resize_subarray(j, j % 7);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  DOVIDAD_LAUNCH(dovidad::test_korcurarray1_kf1, 128, 1)(a.devptr);
  ASSERT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_ok);
  for (int j = 0; j < 300; ++j) {
    std::vector<int> want;
    for (int k = 0; k < j % 7; ++k) want.push_back(k);
    ASSERT_EQ(host_values(a, j), want) << j;
  }
}

}  // namespace
