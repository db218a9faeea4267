// Bad input across the public interface: null pointers, counts that are zero,
// negative or near INT_MAX, grids that cannot run, hand-made arrays that break
// their invariants, shapes that do not match, NaN and infinities. Each case
// gets the documented result or message, and device buffers carry a guard
// element at each end so that a write outside them shows.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dovidad/cuvect2.hpp"
#include "dovidad/cuvect2f.hpp"
#include "dovidad/cuvect3.hpp"
#include "dovidad/cuvect3f.hpp"
#include "dovidad/cuvect4.hpp"
#include "dovidad/cuvect4f.hpp"
#include "dovidad/davud_comp128.hpp"
#include "dovidad/davud_comp64.hpp"
#include "dovidad/davud_random.hpp"
#include "dovidad/detail/device_images.hpp"
#include "dovidad/korcuarray.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "dovidad/korcumath.hpp"
#include "dovidad/hostrt/control.hpp"
#include "dovidad/korcurarray.hpp"
#include "support/guarded_device_buffer.hpp"
#include "support/array_test_support.hpp"
#include "support/leak_checked_test.hpp"
#include "support/nothrow_new_tracker.hpp"
#include "support/bit_pattern.hpp"

namespace {

using array_test_support::device_image;
using array_test_support::from_device;
using array_test_support::make_array;
using array_test_support::seed_table;

using dovidad::cuarray;
using dovidad::curarray;
using dovidad::hostrt::call_count;
using dovidad::hostrt::fault_site;

constexpr double dinf = std::numeric_limits<double>::infinity();
constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

using test_support::bits;
using test_support::float_from_bits;

// Device and host leaks, and errors left pending, fail every test.
class BadInput : public LeakCheckedTest {};

// The runtime calls made so far, at the sites that touch memory or launch.
struct runtime_calls {
  std::uint64_t malloc = call_count(fault_site::malloc);
  std::uint64_t memcpy = call_count(fault_site::memcpy);
  std::uint64_t launch = call_count(fault_site::launch);
  bool operator==(const runtime_calls& o) const {
    return malloc == o.malloc && memcpy == o.memcpy && launch == o.launch;
  }
};

// --- Buffer operations: null buffers and counts --------------------------------

// What the caller holds around a buffer operation.
struct caller_state {
  int seed = 12345;
  long seed64 = 54321;
  float first = 99.0f;  // a reduction's result(s)
  float second = 99.0f;
};

struct buffer_operation {
  const char* name;
  std::function<void(float* buf, int n, caller_state& s)> run;
  float first_after_noop, second_after_noop;  // reductions report 0
};

const buffer_operation buffer_operations[] = {
    {"dbuff_sum", [](float* b, int n, caller_state& s) { s.first = dovidad::dbuff_sum(b, n); }, 0.0f, 99.0f},
    {"dbuff_minmax", [](float* b, int n, caller_state& s) { dovidad::dbuff_minmax(b, n, &s.first, &s.second); },
     0.0f, 0.0f},
    {"dbuff_minmax without outputs",
     [](float* b, int n, caller_state&) { dovidad::dbuff_minmax(b, n, nullptr, nullptr); }, 99.0f, 99.0f},
    {"dbuff_setall", [](float* b, int n, caller_state&) { dovidad::dbuff_setall(b, n, 5.0f, 4, 32); }, 99.0f, 99.0f},
    {"dbuff_rand_dpr32", [](float* b, int n, caller_state& s) { dovidad::dbuff_rand_dpr32(b, n, &s.seed, 4, 32); },
     99.0f, 99.0f},
    {"dbuff_rand_dpr32 without seed",
     [](float* b, int n, caller_state&) { dovidad::dbuff_rand_dpr32(b, n, nullptr, 4, 32); }, 99.0f, 99.0f},
    {"dbuff_rand_dpr32n", [](float* b, int n, caller_state& s) { dovidad::dbuff_rand_dpr32n(b, n, &s.seed, 4, 32); },
     99.0f, 99.0f},
    {"dbuff_rand_dpr64", [](float* b, int n, caller_state& s) { dovidad::dbuff_rand_dpr64(b, n, &s.seed64, 4, 32); },
     99.0f, 99.0f},
};

// A null buffer or a count of zero or less is a quiet no-op that makes no
// runtime call at all (reductions report 0). A count near INT_MAX with a real
// buffer is not among the cases: a device pointer carries no length, so such a
// count cannot be told from a real one (and the buffer would need 8 GiB).
TEST_F(BadInput, BufferOperationsIgnoreNullBuffersAndCountsBelowOne) {
  const std::vector<float> values(64, 3.0f);
  guarded_device_buffer buf(values);
  const struct {
    bool null_buffer;
    int n;
  } cases[] = {{true, 1}, {true, 64}, {true, INT_MAX}, {true, 0}, {true, -1}, {true, INT_MIN},
               {false, 0}, {false, -1}, {false, -64}, {false, INT_MIN}};
  for (const auto& op : buffer_operations) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op.name) + (c.null_buffer ? " on null, n = " : " on a buffer, n = ") +
                   std::to_string(c.n));
      caller_state s;
      const runtime_calls before;
      EXPECT_EQ(printed([&] { op.run(c.null_buffer ? nullptr : buf.get(), c.n, s); }), "");
      EXPECT_TRUE(runtime_calls() == before) << "the runtime was called";
      EXPECT_EQ(bits(s.first), bits(op.first_after_noop));
      EXPECT_EQ(bits(s.second), bits(op.second_after_noop));
      EXPECT_EQ(s.seed, 12345);
      EXPECT_EQ(s.seed64, 54321L);
    }
  }
  EXPECT_EQ(buf.read(), values);
}

// --- Fills: grids that cannot run ------------------------------------------------

struct grid_fill {
  const char* name;
  const char* message;  // what a refused grid prints
  void (*run)(float* buf, int n, int* seed, int nblocks, int nthreads);
};

void setall_fill(float* buf, int n, int*, int nblocks, int nthreads) {
  dovidad::dbuff_setall(buf, n, 5.0f, nblocks, nthreads);
}

const char* const setall_refusal = "davud::dbuff_setall error: invalid configuration argument\n";
const char* const fill_refusal = "davud::dbuff_rand_dpr32 error: invalid configuration argument\n";
const grid_fill grid_fills[] = {
    {"dbuff_setall", setall_refusal, setall_fill},
    {"dbuff_rand_dpr32", fill_refusal, dovidad::dbuff_rand_dpr32},
    {"dbuff_rand_dpr32n", fill_refusal, dovidad::dbuff_rand_dpr32n},
};

// A grid with no threads, a negative side, more threads than an int can
// index, or a block larger than a GPU runs is refused before anything is
// allocated: buffer and seed stay as they were. Two negative sides make a
// positive product and must not slip through.
TEST_F(BadInput, FillsRefuseGridsThatCannotRun) {
  const std::vector<float> values(64, 3.0f);
  guarded_device_buffer buf(values);
  const struct {
    int blocks, threads;
  } grids[] = {{0, 1},       {1, 0},          {-1, -1},    {-65536, -65536}, {INT_MIN, 512}, {512, INT_MIN},
               {INT_MIN, -1}, {46341, 46341}, {INT_MAX, 2}, {1, 1025},        {2, INT_MAX}};
  for (const auto& f : grid_fills) {
    for (const auto& g : grids) {
      SCOPED_TRACE(std::string(f.name) + " on " + std::to_string(g.blocks) + " x " + std::to_string(g.threads));
      int seed = 77;
      const runtime_calls before;
      EXPECT_EQ(printed([&] { f.run(buf.get(), buf.size(), &seed, g.blocks, g.threads); }), f.message);
      EXPECT_EQ(call_count(fault_site::malloc), before.malloc) << "allocated for a grid it refuses";
      EXPECT_EQ(seed, 77);
    }
  }
  EXPECT_EQ(buf.read(), values);
}

// The largest block a GPU runs is accepted, also with more threads than elements.
TEST_F(BadInput, FillsRunTheLargestBlock) {
  for (const auto& f : grid_fills) {
    SCOPED_TRACE(f.name);
    guarded_device_buffer buf(std::vector<float>(64, 3.0f));
    int seed = 77;
    EXPECT_EQ(printed([&] { f.run(buf.get(), buf.size(), &seed, 1, 1024); }), "");
    const std::vector<float> out = buf.read();
    if (f.run == setall_fill) {
      EXPECT_EQ(out, std::vector<float>(64, 5.0f));
    } else {
      EXPECT_EQ(seed, seed_table(77, 1024).back());
      for (float x : out) EXPECT_NE(x, 3.0f);
    }
  }
}

// --- Buffer operations: NaN and infinities in the data ---------------------------------

TEST_F(BadInput, ReductionsCarryInfinitiesAndNaNThrough) {
  const struct {
    std::vector<float> values;
    float sum, min, max;  // NaN: any NaN
  } cases[] = {
      {{1.0f, finf, 2.0f}, finf, 1.0f, finf},
      {{finf, -finf, 0.0f}, fnan, -finf, finf},
      {{-finf}, -finf, -finf, -finf},
      {{FLT_MAX, FLT_MAX}, finf, FLT_MAX, FLT_MAX},  // the sum overflows
      {{1.0f, fnan, 3.0f}, fnan, 1.0f, 3.0f},        // a NaN after the first element is skipped
  };
  auto same = [](float got, float want) { return std::isnan(want) ? std::isnan(got) : bits(got) == bits(want); };
  for (const auto& c : cases) {
    guarded_device_buffer buf(c.values);
    float mn = 0.0f, mx = 0.0f;
    const float sum = dovidad::dbuff_sum(buf.get(), buf.size());
    dovidad::dbuff_minmax(buf.get(), buf.size(), &mn, &mx);
    EXPECT_TRUE(same(sum, c.sum)) << sum << " for " << c.values.size() << " values";
    EXPECT_TRUE(same(mn, c.min)) << mn;
    EXPECT_TRUE(same(mx, c.max)) << mx;
    EXPECT_EQ(buf.read().size(), c.values.size());  // guards checked
  }
}

TEST_F(BadInput, SetallStoresSpecialValuesBitForBit) {
  for (std::uint32_t pattern : {0x7fc01234u, 0xffc00001u, 0xff800000u, 0x80000000u, 0x00000001u}) {
    guarded_device_buffer buf(std::vector<float>(40, 1.0f));
    dovidad::dbuff_setall(buf.get(), buf.size(), float_from_bits(pattern), 3, 4);
    for (float x : buf.read()) ASSERT_EQ(bits(x), pattern);
  }
}

// --- Array file writer and reader ----------------------------------------------------

// An array that breaks the invariant: a length with no storage behind it.
template <typename T>
cuarray<T> without_storage(int length) {
  cuarray<T> a;
  a.length = length;
  return a;
}

std::vector<unsigned char> file_bytes(FILE* fp) {
  std::fflush(fp);
  std::rewind(fp);
  std::vector<unsigned char> out;
  for (int c; (c = std::fgetc(fp)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  return out;
}

TEST_F(BadInput, WriterRefusesBrokenArraysAndShapesWithoutWriting) {
  FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  const cuarray<int> shape = make_array<int>({2});
  const cuarray<int> negative_length = without_storage<int>(-1);
  const cuarray<int> unbacked_shape = without_storage<int>(2);
  const cuarray<float> two = make_array<float>({1.0f, 2.0f});
  const cuarray<float> one = make_array<float>({1.0f});
  const cuarray<float> nothing;
  const cuarray<float> negative_buffer = without_storage<float>(-5);
  const cuarray<float> unbacked_buffer = without_storage<float>(3);
  // (2^31 - 1)^2 * 2 still fits 64 bits; times 3 it does not.
  const cuarray<int> largest_product = make_array<int>({INT_MAX, INT_MAX, 2});
  const cuarray<int> beyond_64_bits = make_array<int>({INT_MAX, INT_MAX, 3});
  const cuarray<int> most_negative = make_array<int>({INT_MIN});
  const struct {
    const char* what;
    FILE* fp;
    const cuarray<int>* shape;
    const cuarray<float>* buffer;
    const char* message;
    int status;
  } cases[] = {
      {"no stream and no shape", nullptr, nullptr, &two, "fwrite_ndarray: fp=NULL\n",
       dovidad::ndarray_invalid_argument},
      {"negative shape length", fp, &negative_length, &two, "fwrite_ndarray: shape=NULL\n",
       dovidad::ndarray_invalid_argument},
      {"shape without storage", fp, &unbacked_shape, &two, "fwrite_ndarray: shape=NULL\n",
       dovidad::ndarray_invalid_argument},
      {"negative buffer length", fp, &shape, &negative_buffer, "fwrite_ndarray: buffer=NULL\n",
       dovidad::ndarray_invalid_argument},
      {"buffer without storage", fp, &shape, &unbacked_buffer, "fwrite_ndarray: buffer=NULL\n",
       dovidad::ndarray_invalid_argument},
      {"largest product", fp, &largest_product, &one,
       "fwrite_ndarray: buffer is size 1, while shape is size 9223372028264841218\n", dovidad::ndarray_size_mismatch},
      {"product beyond 64 bits", fp, &beyond_64_bits, &one,
       "fwrite_ndarray: buffer is size 1, while shape is size 9223372036854775807\n", dovidad::ndarray_size_mismatch},
      {"INT_MIN extent with an element", fp, &most_negative, &one,
       "fwrite_ndarray: buffer is size 1, while shape is size 0\n", dovidad::ndarray_size_mismatch},
      {"INT_MIN extent, empty buffer", fp, &most_negative, &nothing, "", dovidad::ndarray_ok},
  };
  for (const auto& c : cases) {
    int status = 0;
    EXPECT_EQ(printed([&] { status = dovidad::fwrite_ndarray(c.fp, c.shape, c.buffer); }), c.message) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
  // Only the last, valid record: one extent of INT_MIN and no elements.
  EXPECT_EQ(file_bytes(fp), (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0x80}));
  std::fclose(fp);
}

TEST_F(BadInput, ReaderOnAStreamOpenForWritingKeepsTheArrays) {
  char name[] = "/tmp/dovidad_wo_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* wo = fdopen(fd, "w");
  ASSERT_NE(wo, nullptr);
  cuarray<int> shape = make_array<int>({4});
  cuarray<float> values = make_array<float>({1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(dovidad::fread_ndarray(wo, &shape, &values), dovidad::ndarray_io_error);
  EXPECT_EQ(std::vector<int>(shape.data, shape.data + shape.length), std::vector<int>{4});
  EXPECT_EQ(std::vector<float>(values.data, values.data + values.length), (std::vector<float>{1, 2, 3, 4}));
  std::fclose(wo);
  std::remove(name);
}

// --- cuarray in states that break its invariant ------------------------------------------

// A negative length, or a length without storage, sends as the empty array:
// a device object with length 0 and no buffer, which the sum kernel reads as 0.
TEST_F(BadInput, CuarrayWithoutUsableStorageSendsAsEmpty) {
  for (int length : {-1, INT_MIN, 3, INT_MAX}) {
    SCOPED_TRACE(length);
    cuarray<float> a = without_storage<float>(length);
    cuarray<float>* d = nullptr;
    ASSERT_EQ(a.device_send(&d), 1);
    const dovidad::detail::cuarray_image<float> image = device_image(d);
    EXPECT_EQ(image.length, 0);
    EXPECT_EQ(image.data, nullptr);
    a.device_free(&d);
    EXPECT_EQ(d, nullptr);

    float sum = -1.0f;
    EXPECT_EQ(printed([&] { sum = dovidad::test_cuarray_sum(&a); }), "error: res=1\n");
    EXPECT_EQ(sum, 0.0f);

    const cuarray<float> copy(a);
    EXPECT_EQ(copy.length, 0);
    EXPECT_EQ(copy.data, nullptr);
    a.resize(2);  // from no storage: two zeros
    ASSERT_EQ(a.length, 2);
    EXPECT_EQ(a.data[0], 0.0f);
    EXPECT_EQ(a.data[1], 0.0f);
  }
}

// --- curarray: extreme indices and lengths ----------------------------------------------

std::vector<std::vector<int>> host_subarrays(const curarray<int>& a) {
  std::vector<std::vector<int>> out;
  for (int j = 0; j < a.N; ++j) {
    out.push_back(a.hostarrays[j] == nullptr ? std::vector<int>()
                                             : std::vector<int>(a.hostarrays[j], a.hostarrays[j] + a.Narr[j]));
  }
  return out;
}

TEST_F(BadInput, CurarrayIgnoresExtremeIndicesAndLengths) {
  curarray<int> a;
  a.resize(3);
  a.resize_subarray(1, 2);
  a.hostarrays[1][1] = 7;
  const auto before = host_subarrays(a);
  a.resize(INT_MIN);
  const struct {
    int j, n;
  } cases[] = {{INT_MIN, 1}, {INT_MAX, 1}, {3, 1}, {-1, 0}, {1, INT_MIN}, {1, -1}, {0, INT_MIN}};
  for (const auto& c : cases) a.resize_subarray(c.j, c.n);
  EXPECT_EQ(a.N, 3);
  EXPECT_EQ(host_subarrays(a), before);
}

__global__ void negative_length_kf(curarray<int>* d) { d->Narr[1] = -5; }

// A kernel that stores a negative length: pull adopts an empty sub-array,
// and the next push mirrors that back, with nothing leaked on either side.
TEST_F(BadInput, CurarrayPullAdoptsANegativeDeviceLengthAsEmpty) {
  curarray<int> a;
  a.resize(3);
  for (int j = 0; j < 3; ++j) a.resize_subarray(j, 2);
  ASSERT_EQ(dovidad::curarray_device_new(&a), dovidad::curarray_ok);
  DOVIDAD_LAUNCH(negative_length_kf, 1, 1)(a.devptr);
  EXPECT_EQ(printed([&] { EXPECT_EQ(dovidad::curarray_pull(&a), dovidad::curarray_ok); }), "");
  EXPECT_EQ(a.Narr[1], 0);
  EXPECT_EQ(a.hostarrays[1], nullptr);
  EXPECT_EQ(a.Narr[0], 2);
  EXPECT_EQ(printed([&] { EXPECT_EQ(dovidad::curarray_push(&a), dovidad::curarray_ok); }), "");
  // The device copy's length table.
  EXPECT_EQ(from_device(device_image(a.devptr).Narr, 3), (std::vector<int>{2, 0, 2}));
}

// --- Scalar helpers: infinities -------------------------------------------------------------

// Bit patterns computed separately with Python's math.atan2 and the library's
// full turn 0x401921FB54442D19.
TEST_F(BadInput, AnglesOfInfiniteOperands) {
  const struct {
    double a, b;
    std::uint64_t angle;
  } cases[] = {
      {dinf, 1.0, 0x3ff921fb54442d18ull},   {1.0, dinf, 0x0ull},
      {1.0, -dinf, 0x400921fb54442d18ull},  {-1.0, -dinf, 0x400921fb54442d1aull},
      {dinf, dinf, 0x3fe921fb54442d18ull},  {-dinf, dinf, 0x4015fdbbe9bba776ull},
      {-dinf, -dinf, 0x400f6a7a29553860ull}, {-dinf, 0.0, 0x4012d97c7f3321d3ull},
      {dinf, dnan, 0x0ull},                 {dnan, -dinf, 0x0ull},  // a NaN operand gives 0
  };
  for (const auto& c : cases) EXPECT_EQ(bits(dovidad::arg(c.a, c.b)), c.angle) << c.a << ", " << c.b;
  // argf computes in float and widens the float angle before the lift.
  EXPECT_EQ(bits(dovidad::argf(finf, 1.0f)), 0x3ff921fb60000000ull);
  EXPECT_EQ(bits(dovidad::argf(-finf, -finf)), 0x400f6a7a28885a32ull);
  EXPECT_EQ(bits(dovidad::argf(-finf, 0.0f)), 0x4012d97c7c442d19ull);
  EXPECT_EQ(bits(dovidad::argf(fnan, finf)), bits(0.0));
}

TEST_F(BadInput, AzimuthAndElevationOfInfiniteDirections) {
  const std::uint64_t half_pi = 0x3ff921fb54442d18ull;     // atan2(inf, 0)
  const std::uint64_t quarter_turn = 0x3FF921FB54442D19ull;  // the library's pi / 2
  const struct {
    double x, y, z;
    std::uint64_t az, el;
  } cases[] = {
      {dinf, 0.0, 0.0, half_pi, 0},
      {0.0, dinf, 0.0, 0, 0},
      {-dinf, 0.0, 0.0, 0x4012d97c7f3321d3ull, 0},
      {0.0, 0.0, dinf, 0, quarter_turn},                        // on the z axis
      {0.0, 0.0, -dinf, 0, quarter_turn | 0x8000000000000000ull},
      {dnan, dinf, 0.0, 0, 0},                                  // a NaN component: both 0
      {dinf, 0.0, dnan, 0, 0},
  };
  for (const auto& c : cases) {
    double az = -1.0, el = -1.0;
    dovidad::get_azel(c.x, c.y, c.z, az, el);
    EXPECT_EQ(bits(az), c.az) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(bits(el), c.el) << c.x << " " << c.y << " " << c.z;
    double paz = -1.0;
    dovidad::get_azel(c.x, c.y, c.z, &paz, nullptr);
    EXPECT_EQ(bits(paz), c.az);
  }
  float az = -1.0f, el = -1.0f;
  dovidad::get_azelf(finf, 0.0f, 0.0f, az, el);
  EXPECT_EQ(bits(az), 0x3fc90fdbu);
  EXPECT_EQ(bits(el), bits(0.0f));
  dovidad::get_azelf(0.0f, 0.0f, -finf, az, el);
  EXPECT_EQ(bits(az), bits(0.0f));
  EXPECT_EQ(bits(el), 0xbfc90fdbu);
  dovidad::get_azelf(fnan, 1.0f, finf, az, el);
  EXPECT_EQ(bits(az), bits(0.0f));
  EXPECT_EQ(bits(el), bits(0.0f));
}

template <typename T>
void check_min_max_with_infinities() {
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const struct {
    T a, b, min, max;
  } cases[] = {{inf, -inf, -inf, inf}, {-inf, inf, -inf, inf}, {nan, -inf, -inf, -inf},
               {inf, nan, inf, inf},   {inf, inf, inf, inf},   {-inf, T(0), -inf, T(0)}};
  for (const auto& c : cases) {
    EXPECT_EQ(dovidad::min(c.a, c.b), c.min) << c.a << " " << c.b;
    EXPECT_EQ(dovidad::max(c.a, c.b), c.max) << c.a << " " << c.b;
  }
}

TEST_F(BadInput, MinMaxAndAbsoluteValuesOfInfinities) {
  check_min_max_with_infinities<double>();
  check_min_max_with_infinities<float>();
  EXPECT_EQ(dovidad::dabs(-dinf), dinf);
  EXPECT_EQ(dovidad::fabs(-finf), finf);
  EXPECT_TRUE(std::isnan(dovidad::dabs(dnan)));
}

// Any NaN or infinite coordinate makes every hash NaN, whichever place it has.
TEST_F(BadInput, HashesOfNonFiniteCoordinatesAreNaN) {
  for (float bad : {fnan, finf, -finf}) {
    for (int place = 0; place < 4; ++place) {
      float c[4] = {1.5f, -2.0f, 3.25f, 7.0f};
      c[place] = bad;
      if (place < 3) {
        EXPECT_TRUE(std::isnan(dovidad::fhash3d_su(c[0], c[1], c[2]))) << bad << " at " << place;
      }
      EXPECT_TRUE(std::isnan(dovidad::fhash4d_su(c[0], c[1], c[2], c[3]))) << bad << " at " << place;
    }
  }
}

// --- Vectors: normalise and project degenerate directions -----------------------------------

// Each vector type's element type, size, and its own normalize and proj.
template <class Elem, int Dim, auto Normalize, auto Proj>
struct vector_ops {
  using T = Elem;
  static constexpr int dim = Dim;
  template <class V>
  static V normalize(V a) {
    return Normalize(a);
  }
  template <class V>
  static V proj(V a, V b) {
    return Proj(a, b);
  }
};
template <class V>
struct vector_family;
template <>
struct vector_family<dovidad::cuvect2> : vector_ops<double, 2, dovidad::cuvect2_normalize, dovidad::cuvect2_proj> {};
template <>
struct vector_family<dovidad::cuvect2f> : vector_ops<float, 2, dovidad::cuvect2f_normalize, dovidad::cuvect2f_proj> {};
template <>
struct vector_family<dovidad::cuvect3> : vector_ops<double, 3, dovidad::cuvect3_normalize, dovidad::cuvect3_proj> {};
template <>
struct vector_family<dovidad::cuvect3f> : vector_ops<float, 3, dovidad::cuvect3f_normalize, dovidad::cuvect3f_proj> {};
template <>
struct vector_family<dovidad::cuvect4> : vector_ops<double, 4, dovidad::cuvect4_normalize, dovidad::cuvect4_proj> {};
template <>
struct vector_family<dovidad::cuvect4f> : vector_ops<float, 4, dovidad::cuvect4f_normalize, dovidad::cuvect4f_proj> {};

template <class V>
class VectorBadInput : public ::testing::Test {};
using vector_types = ::testing::Types<dovidad::cuvect2, dovidad::cuvect2f, dovidad::cuvect3, dovidad::cuvect3f,
                                      dovidad::cuvect4, dovidad::cuvect4f>;
TYPED_TEST_SUITE(VectorBadInput, vector_types);

// Zero, NaN and underflowing lengths, and (with no scaling) overflowing ones,
// normalise to the zero vector and project onto it as zero; an infinite
// component normalises to NaN there (inf / inf) and zeros elsewhere.
TYPED_TEST(VectorBadInput, DegenerateDirections) {
  using F = vector_family<TypeParam>;
  using T = typename F::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T huge = sizeof(T) == 8 ? T(1e200) : T(1e20f);
  const T tiny = sizeof(T) == 8 ? T(1e-200) : T(1e-30f);
  const struct {
    const char* what;
    T first, second;
    bool gives_zero;
  } cases[] = {{"zero", T(0), T(0), true},     {"NaN", nan, T(1), true},          {"underflow", tiny, tiny, true},
               {"overflow", huge, T(0), true}, {"infinite", inf, T(0), false},    {"inf and NaN", inf, nan, true},
               {"negative zero", -T(0), -T(0), true}};
  TypeParam onto;
  for (int k = 0; k < F::dim; ++k) onto[k] = T(k + 1);
  for (const auto& c : cases) {
    TypeParam v;
    v[0] = c.first;
    v[1] = c.second;
    const TypeParam n = F::normalize(v);
    const TypeParam p = F::proj(onto, v);
    for (int k = 0; k < F::dim; ++k) {
      if (c.gives_zero || k > 0) {
        EXPECT_EQ(n[k], T(0)) << c.what << " component " << k;
      } else {
        EXPECT_TRUE(std::isnan(n[k])) << c.what;
      }
      if (c.gives_zero) {
        EXPECT_EQ(p[k], T(0)) << c.what << " projection " << k;
      } else {
        EXPECT_TRUE(std::isnan(p[k])) << c.what << " projection " << k;  // the dot product is NaN
      }
    }
  }
}

// --- Matrices: inverses of zero, NaN and underflowing determinants --------------------------

enum class singular_result { infinities, zeros };

// Each matrix type's element type, size, and documented answers.
template <class Elem, int N, singular_result Singular, bool NanIsSingular>
struct matrix_rules {
  using T = Elem;
  static constexpr int n = N;
  static constexpr singular_result singular = Singular;
  static constexpr bool nan_is_singular = NanIsSingular;  // else a NaN determinant is divided by
};
template <class M>
struct matrix_family;
template <>
struct matrix_family<dovidad::cumat2> : matrix_rules<double, 2, singular_result::infinities, false> {};
template <>
struct matrix_family<dovidad::cumat2f> : matrix_rules<float, 2, singular_result::infinities, false> {};
template <>
struct matrix_family<dovidad::cumat3> : matrix_rules<double, 3, singular_result::infinities, false> {};
template <>
struct matrix_family<dovidad::cumat3f> : matrix_rules<float, 3, singular_result::infinities, false> {};
template <>
struct matrix_family<dovidad::cumat4> : matrix_rules<double, 4, singular_result::zeros, true> {};
template <>
struct matrix_family<dovidad::cumat4f> : matrix_rules<float, 4, singular_result::infinities, true> {};

template <class M>
class MatrixBadInput : public ::testing::Test {};
using matrix_types = ::testing::Types<dovidad::cumat2, dovidad::cumat2f, dovidad::cumat3, dovidad::cumat3f,
                                      dovidad::cumat4, dovidad::cumat4f>;
TYPED_TEST_SUITE(MatrixBadInput, matrix_types);

// Each family's documented answer for a matrix it cannot invert: the zero
// matrix, an identity scaled so far down that the determinant underflows to
// zero (its true inverse exists, the documented rule still applies), and an
// identity with one NaN.
TYPED_TEST(MatrixBadInput, InversesItCannotForm) {
  using F = matrix_family<TypeParam>;
  using T = typename F::T;
  constexpr int n = F::n;
  const T fill = F::singular == singular_result::infinities ? std::numeric_limits<T>::infinity() : T(0);
  const T tiny = sizeof(T) == 8 ? T(1e-200) : T(1e-30f);
  auto scaled_identity = [](T s) {
    TypeParam m;
    for (int i = 0; i < n; ++i) m.dat[i + n * i] = s;
    return m;
  };
  TypeParam with_nan = scaled_identity(T(1));
  with_nan.dat[0] = std::numeric_limits<T>::quiet_NaN();
  const struct {
    const char* what;
    TypeParam m;
    bool singular;  // else every element NaN
  } cases[] = {{"zero", TypeParam(), true},
               {"underflowing determinant", scaled_identity(tiny), true},
               {"NaN element", with_nan, F::nan_is_singular}};
  for (const auto& c : cases) {
    const TypeParam inv = c.m.inverse();
    for (int k = 0; k < n * n; ++k) {
      if (c.singular) {
        EXPECT_EQ(bits(inv.dat[k]), bits(fill)) << c.what << " element " << k;
      } else {
        EXPECT_TRUE(std::isnan(inv.dat[k])) << c.what << " element " << k;
      }
    }
  }
}

// --- Complex division and angles of degenerate numbers --------------------------------------

template <class C>
struct complex_family;
template <>
struct complex_family<dovidad::cmp::cucomp128> {
  using T = double;
  static dovidad::cmp::cucomp128 make(T a, T b) { return dovidad::cmp::dtocomp(a, b); }
};
template <>
struct complex_family<dovidad::cmp::cucomp64> {
  using T = float;
  static dovidad::cmp::cucomp64 make(T a, T b) { return dovidad::cmp::dtocomp64(a, b); }
};

template <class C>
class ComplexBadInput : public ::testing::Test {};
using complex_types = ::testing::Types<dovidad::cmp::cucomp128, dovidad::cmp::cucomp64>;
TYPED_TEST_SUITE(ComplexBadInput, complex_types);

// A zero divisor, real or complex, gives (+inf, +inf) (covered with the other
// non-positive squared magnitudes in the unit tests); the rest follow IEEE
// rules: a NaN real divisor gives NaN parts, an infinite one zeros, and a
// complex divisor whose squared magnitude overflows zeros or NaN.
TYPED_TEST(ComplexBadInput, DivisionByDegenerateDivisors) {
  using F = complex_family<TypeParam>;
  using T = typename F::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T huge = sizeof(T) == 8 ? T(1e200) : T(1e20f);
  const TypeParam z = F::make(T(1), T(-2));
  auto parts = [](TypeParam q) { return std::vector<std::uint64_t>{bits(double(q.re)), bits(double(q.im))}; };
  const std::vector<std::uint64_t> infinities = parts(F::make(inf, inf));
  const std::vector<std::uint64_t> zeros = parts(F::make(T(0), T(0)));
  EXPECT_EQ(parts(z / T(0)), infinities);
  EXPECT_EQ(parts(z / -T(0)), infinities);
  EXPECT_EQ(parts(z / inf), parts(F::make(T(0), -T(0))));
  const TypeParam by_nan = z / nan;
  EXPECT_TRUE(std::isnan(by_nan.re) && std::isnan(by_nan.im));
  EXPECT_EQ(parts(F::make(T(1), T(1)) / F::make(huge, T(0))), zeros);  // den = +inf
  const TypeParam by_infinite = z / F::make(inf, T(0));
  EXPECT_TRUE(std::isnan(by_infinite.re) && std::isnan(by_infinite.im));
  // The argument of a NaN or zero number is 0, so log keeps a 0 imaginary part.
  EXPECT_EQ(F::make(nan, T(1)).arg(), T(0));
  EXPECT_EQ(F::make(T(1), nan).arg(), T(0));
  EXPECT_EQ(dovidad::cmp::log(F::make(nan, T(1))).im, T(0));
}

// --- The error report with no text -------------------------------------------------------------

TEST_F(BadInput, ErrortrapWithANullMessage) {
  int result = -1;
  EXPECT_EQ(printed([&] { result = dovidad::cuda_errortrap(nullptr); }), "");
  EXPECT_EQ(result, 0);
  ASSERT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
  EXPECT_EQ(printed([&] { result = dovidad::cuda_errortrap(nullptr); }), " :invalid device ordinal\n");
  EXPECT_EQ(result, 1);
}

}  // namespace
