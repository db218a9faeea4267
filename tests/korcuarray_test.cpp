// cuarray<T>: resize, the device copy and its statuses, copy semantics and
// the self-checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/korcuarray.hpp"
#include "support/array_test_support.hpp"
#include "support/leak_checked_test.hpp"

namespace {

using dovidad::cuarray;
using dovidad::hostrt::fault_site;
using dovidad::hostrt::inject_fault;

using array_test_support::device_elements;
using array_test_support::device_image;

// Device and host leaks fail every test.
using CuarrayTest = LeakCheckedTest;

TEST_F(CuarrayTest, ResizeKeepsThePrefixAndZeroFills) {
  cuarray<int> a;
  EXPECT_EQ(a.length, 0);
  EXPECT_EQ(a.data, nullptr);
  a.resize(3);
  EXPECT_EQ(std::vector<int>(a.data, a.data + 3), (std::vector<int>{0, 0, 0}));
  a.data[0] = 7;
  a.data[1] = 8;
  a.data[2] = 9;
  a.resize(5);
  EXPECT_EQ(std::vector<int>(a.data, a.data + 5), (std::vector<int>{7, 8, 9, 0, 0}));
  a.resize(2);
  EXPECT_EQ(a.length, 2);
  EXPECT_EQ(std::vector<int>(a.data, a.data + 2), (std::vector<int>{7, 8}));
  for (int n : {0, -1, -2147483647 - 1}) {
    a.resize(4);
    a.resize(n);
    EXPECT_EQ(a.length, 0) << n;
    EXPECT_EQ(a.data, nullptr) << n;
  }
}

TEST_F(CuarrayTest, FailedHostAllocationLeavesTheArrayAsItWas) {
  cuarray<float> a;
  a.resize(2);
  a.data[1] = 4.5f;
  float* before = a.data;
  nothrow_new_tracker::fail_nth(1);
  a.resize(10);
  EXPECT_EQ(a.length, 2);
  EXPECT_EQ(a.data, before);
  EXPECT_EQ(a.data[1], 4.5f);
}

TEST_F(CuarrayTest, CopiesAreDeepAndMovesTransferOwnership) {
  cuarray<int> a;
  a.resize(3);
  a.data[2] = 42;
  cuarray<int> b(a);
  ASSERT_NE(b.data, a.data);
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(b.data[2], 42);
  b.data[2] = 1;
  EXPECT_EQ(a.data[2], 42);
  cuarray<int> c;
  c = a;
  c = c;  // self-assignment keeps the contents
  EXPECT_EQ(c.data[2], 42);
  cuarray<int> empty;
  c = empty;
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(c.data, nullptr);
  int* owned = a.data;
  cuarray<int> d(std::move(a));
  EXPECT_EQ(d.data, owned);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.length, 0);
  b = std::move(d);
  EXPECT_EQ(b.data, owned);
  EXPECT_EQ(d.data, nullptr);
}

// An array built inside a kernel owns device-heap memory and releases it
// there when it goes out of scope.
__global__ void device_heap_kf(int* out) {
  dovidad::cuarray<int> local;
  local.data = static_cast<int*>(malloc(4 * sizeof(int)));
  local.length = 4;
  for (int i = 0; i < 4; ++i) local.data[i] = i * i;
  *out = local.data[3];
}

TEST_F(CuarrayTest, ArrayBuiltInAKernelReleasesDeviceHeapMemory) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof(int)), cudaSuccess);
  DOVIDAD_LAUNCH(device_heap_kf, 1, 1)(d);
  int v = 0;
  cudaMemcpy(&v, d, sizeof v, cudaMemcpyDeviceToHost);
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(dovidad::hostrt::in_kernel());
  cudaFree(d);
}

TEST_F(CuarrayTest, SendBuildsAMatchingDeviceCopy) {
  cuarray<float> a;
  a.resize(4);
  for (int i = 0; i < 4; ++i) a.data[i] = 0.5f * static_cast<float>(i);
  cuarray<float>* d = nullptr;
  ASSERT_EQ(a.device_send(&d), 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(device_elements(d), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f}));

  // Same length: the object stays where it is, only the elements are rewritten.
  const auto before = device_image(d);
  a.data[3] = -2.0f;
  cuarray<float>* same = d;
  ASSERT_EQ(a.device_send(&d), 1);
  EXPECT_EQ(d, same);
  const auto after = device_image(d);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(device_elements(d).back(), -2.0f);

  // Another length: object and buffer are replaced.
  a.resize(6);
  ASSERT_EQ(a.device_send(&d), 1);
  EXPECT_EQ(device_elements(d), (std::vector<float>{0.0f, 0.5f, 1.0f, -2.0f, 0.0f, 0.0f}));
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_ + 2);

  a.device_free(&d);
  EXPECT_EQ(d, nullptr);
  a.device_free(&d);  // a second free does nothing
  EXPECT_EQ(d, nullptr);
}

TEST_F(CuarrayTest, EmptyArraySendsAnEmptyDeviceObject) {
  cuarray<float> empty;
  cuarray<float>* d = nullptr;
  ASSERT_EQ(empty._device_send_overwrite(&d), 1);
  const auto image = device_image(d);
  EXPECT_EQ(image.length, 0);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(dovidad::test_cuarray_sum(&empty), 0.0f);
  empty.device_free(&d);
  EXPECT_EQ(d, nullptr);
}

// Each failing step gives its status and leaves the caller's pointer safe to
// pass to device_free, with no device memory left behind.
TEST_F(CuarrayTest, EveryOverwriteStatusIsReachable) {
  cuarray<int> full;
  full.resize(8);
  cuarray<int> empty;
  const struct {
    const char* what;
    cuarray<int>* array;
    fault_site site;
    int nth;
    int status;
  } cases[] = {
      {"object allocation", &full, fault_site::malloc, 1, -1},
      {"buffer allocation", &full, fault_site::malloc, 2, -2},
      {"object write", &full, fault_site::memcpy, 1, -3},
      {"element copy", &full, fault_site::memcpy, 2, -3},
      {"empty object allocation", &empty, fault_site::malloc, 1, -4},
  };
  for (const auto& c : cases) {
    cuarray<int>* d = nullptr;
    inject_fault(c.site, c.nth);
    EXPECT_EQ(c.array->_device_send_overwrite(&d), c.status) << c.what;
    cudaGetLastError();
    if (c.status == -1 || c.status == -2 || c.status == -4 || std::string(c.what) == "object write") {
      EXPECT_EQ(d, nullptr) << c.what;
    }
    c.array->device_free(&d);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_) << c.what;
    dovidad::hostrt::clear_faults();
  }
}

TEST_F(CuarrayTest, SendStatusesOnAnExistingCopy) {
  cuarray<int> a;
  a.resize(3);
  a.data[0] = 5;
  cuarray<int>* d = nullptr;
  ASSERT_EQ(a.device_send(&d), 1);
  cuarray<int>* kept = d;

  inject_fault(fault_site::memcpy, 2);  // the element copy after the read-back
  a.data[0] = 6;
  EXPECT_EQ(a.device_send(&d), -1);
  EXPECT_EQ(d, kept);
  EXPECT_EQ(device_elements(d)[0], 5) << "the stale copy stays usable";

  inject_fault(fault_site::memcpy, 1);  // the read-back itself
  EXPECT_EQ(a.device_send(&d), -1);
  EXPECT_EQ(d, kept);

  // A length change goes through the overwrite and reports its status.
  a.resize(4);
  inject_fault(fault_site::malloc, 2);
  EXPECT_EQ(a.device_send(&d), -2);
  EXPECT_EQ(d, nullptr);
  cudaGetLastError();
  ASSERT_EQ(a.device_send(&d), 1);
  EXPECT_EQ(device_elements(d), (std::vector<int>{6, 0, 0, 0}));
  a.device_free(&d);
}

TEST_F(CuarrayTest, NullPointerArgumentsAreRefused) {
  cuarray<int> a;
  a.resize(2);
  EXPECT_LT(a.device_send(nullptr), 0);
  EXPECT_LT(a._device_send_overwrite(nullptr), 0);
  a.device_free(nullptr);
  EXPECT_EQ(dovidad::test_cuarray_sum(nullptr), 0.0f);
}

TEST_F(CuarrayTest, DeviceSumAddsInIndexOrderInFloat) {
  cuarray<float> a;
  a.resize(3);
  a.data[0] = 1.0f;
  a.data[1] = 1e8f;
  a.data[2] = -1e8f;  // (1 + 1e8) - 1e8 in float is 0, not 1
  float sum = 0.0f;
  EXPECT_EQ(printed([&] { sum = dovidad::test_cuarray_sum(&a); }), "error: res=1\n");
  EXPECT_EQ(sum, (1.0f + 1e8f) + -1e8f);
  EXPECT_EQ(sum, 0.0f);
}

TEST_F(CuarrayTest, SumReportsAFailedSendAndSkipsTheLaunch) {
  cuarray<float> a;
  a.resize(4);
  inject_fault(fault_site::malloc, 2);  // the device object (after the sum's float)
  float sum = -1.0f;
  const std::string out = printed([&] { sum = dovidad::test_cuarray_sum(&a); });
  EXPECT_EQ(out.substr(0, 14), "error: res=-1\n");
  EXPECT_EQ(sum, 0.0f);

  inject_fault(fault_site::launch, 1);
  EXPECT_EQ(printed([&] { dovidad::test_cuarray_sum(&a); }),
            "error: res=1\ntest_cuarray_sum Error: unspecified launch failure\n");
}

// 0 + 1 + ... + 99 = 99 * 100 / 2 = 4950, exact in float at every step.
TEST_F(CuarrayTest, SelfCheckPrintsItsThreeLines) {
  EXPECT_EQ(printed(dovidad::test_cuarray), "q1.length=100\nerror: res=1\nsum of array: 4950\n");
}

// Without its 100 elements the self-check reports the empty array it has.
TEST_F(CuarrayTest, SelfCheckWithoutHostMemoryReportsAnEmptyArray) {
  nothrow_new_tracker::fail_nth(1);  // the resize to 100
  EXPECT_EQ(printed(dovidad::test_cuarray), "q1.length=0\nerror: res=1\nsum of array: 0\n");
}

}  // namespace
