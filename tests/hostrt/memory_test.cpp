// Pinned, managed and pitched memory, symbol copies, poisoned memory, the
// checks every kind of copy makes, sticky device errors and cudaDeviceReset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/leak_checked_test.hpp"

namespace {

using dovidad::hostrt::fault_site;

// Device and host leaks and a pending error fail every test.
using HostMemory = LeakCheckedTest;

// Every kind must keep a copy inside the live block it touches; the host-to-
// host and inferred kinds used to copy past the end and out of freed blocks.
TEST_F(HostMemory, EveryCopyKindRefusesOverrunsAndFreedBlocks) {
  // Neither kind names a device side: one claims that both pointers are host memory, the other
  // leaves the direction to be inferred. The same results are expected from both, including
  // success when a host-to-host copy writes into a live device block.
  for (cudaMemcpyKind kind : {cudaMemcpyHostToHost, cudaMemcpyDefault}) {
    SCOPED_TRACE(kind);
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
    int host[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(cudaMemcpy(d, host, 4 * sizeof(int), kind), cudaSuccess);  // inside: fine
    EXPECT_EQ(cudaMemcpy(d, host, 5 * sizeof(int), kind), cudaErrorInvalidValue);
    // Reading the error also clears it. Each refused call is therefore followed by its own read,
    // which keeps one failure from being taken for the next and leaves nothing pending for the
    // fixture.
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    int back[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The block holds elements 0 to 3. Three ints from d + 2 would need elements 2, 3 and 4, so
    // the copy starts inside the block but ends one int past it.
    EXPECT_EQ(cudaMemcpy(back, d + 2, 3 * sizeof(int), kind), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    ASSERT_EQ(cudaFree(d), cudaSuccess);
    // The pointer keeps its old value after the free, so it can be tried as a source here and as a
    // destination just below.
    EXPECT_EQ(cudaMemcpy(back, d, sizeof(int), kind), cudaErrorInvalidValue);  // freed
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d, host, sizeof(int), kind), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    // The marker 9 occurs neither in the host array nor in the poison, so even a partly executed
    // copy would show.
    for (int v : back) EXPECT_EQ(v, 9) << "a refused copy wrote to the host";
    // Neither array belongs to a tracked block, so there is no block end to compare with and all
    // eight ints must go through.
    EXPECT_EQ(cudaMemcpy(back, host, sizeof host, kind), cudaSuccess);  // plain host memory
    EXPECT_EQ(back[7], 8);
  }
}

TEST_F(HostMemory, FreshDeviceMemoryIsPoisonedUnlessTurnedOff) {
  float* f = nullptr;
  // Three doubles take 24 bytes, the same as six floats, so one block can be read back in both
  // widths.
  ASSERT_EQ(cudaMalloc(&f, 3 * sizeof(double)), cudaSuccess);
  float fh[6];
  ASSERT_EQ(cudaMemcpy(fh, f, sizeof fh, cudaMemcpyDeviceToHost), cudaSuccess);
  std::uint32_t bits = 0;
  // The raw bits are compared because a NaN is unequal even to itself, and isnan alone would not
  // tell one NaN pattern from another.
  std::memcpy(&bits, &fh[0], 4);
  // With all bits set, the exponent is all ones and the mantissa is not zero, which makes a NaN of
  // both float and double. The same bytes are -1 as a signed int, so one fill shows up in all
  // three types read here.
  EXPECT_EQ(bits, 0xFFFFFFFFu);
  for (float v : fh) EXPECT_TRUE(std::isnan(v));
  double dh[3];
  ASSERT_EQ(cudaMemcpy(dh, f, sizeof dh, cudaMemcpyDeviceToHost), cudaSuccess);
  for (double v : dh) EXPECT_TRUE(std::isnan(v));
  int ih = 0;
  ASSERT_EQ(cudaMemcpy(&ih, f, sizeof ih, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(ih, -1);
  ASSERT_EQ(cudaFree(f), cudaSuccess);

  float* m = nullptr;
  ASSERT_EQ(cudaMallocManaged(&m, 4 * sizeof(float)), cudaSuccess);
  EXPECT_TRUE(std::isnan(m[3]));  // managed memory reads on the host directly
  ASSERT_EQ(cudaFree(m), cudaSuccess);

  // Poison is off from this point, so the block below is allocated without the fill. The checks
  // above need it on and have to stay ahead of this line.
  dovidad::hostrt::scoped_poison off(false);
  EXPECT_FALSE(dovidad::hostrt::poison());
  unsigned char* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
  // The host writes through a device pointer directly. That works only because the emulated device
  // memory lies in the host's address space; on a real device it would need cudaMemset.
  std::memset(p, 0x11, 64);  // no poison: the fill is the test's own
  unsigned char back[64];
  ASSERT_EQ(cudaMemcpy(back, p, 64, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back[63], 0x11);
  ASSERT_EQ(cudaFree(p), cudaSuccess);
}

TEST_F(HostMemory, PinnedHostMemoryHasItsOwnRelease) {
  double* h = nullptr;
  ASSERT_EQ(cudaMallocHost(&h, 16 * sizeof(double)), cudaSuccess);
  for (int i = 0; i < 16; ++i) h[i] = i;
  double* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 16 * sizeof(double)), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d, h, 16 * sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d, h, 17 * sizeof(double), cudaMemcpyHostToDevice), cudaErrorInvalidValue);  // past pinned end
  EXPECT_EQ(cudaMemcpy(h, h + 1, sizeof(double), cudaMemcpyHostToDevice), cudaErrorInvalidValue);  // not device memory
  // Pinned and device memory are released by different calls, and each call refuses the other's
  // block with its own code. A refusal must leave the block live, since both h and d are released
  // properly further down.
  EXPECT_EQ(cudaFree(h), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaFreeHost(d), cudaErrorInvalidValue);
  // Several calls have failed since the last read, but only the latest code is kept: the one from
  // cudaFreeHost, not the cudaErrorInvalidDevicePointer before it.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(h), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(h), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);
  char* a = nullptr;
  EXPECT_EQ(cudaHostAlloc(&a, 8, cudaHostAllocMapped | cudaHostAllocPortable), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(a), cudaSuccess);
  // Both allocators are expected to refuse this flag value. Nothing is freed afterwards, so a
  // block allocated in spite of the refusal would count as a leak.
  EXPECT_EQ(cudaHostAlloc(&a, 8, 0x100), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMallocManaged(&a, 8, 0x100), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(HostMemory, PitchedRowsAndTwoDimensionalCopies) {
  constexpr int w = 5, h = 3;
  float* d = nullptr;
  std::size_t pitch = 0;
  ASSERT_EQ(cudaMallocPitch(&d, &pitch, w * sizeof(float), h), cudaSuccess);
  // A row needs only 5 floats, or 20 bytes, yet rows start 512 bytes apart. Device rows must be
  // stepped by the returned pitch, never by the row width.
  EXPECT_EQ(pitch, 512u);
  EXPECT_EQ(pitch % 512, 0u);
  // The destination has one column more than the source, so its pitch is 24 bytes while 20 are
  // copied per row. The spare column must stay zero.
  float src[h][w], back[h][w + 1];
  // Every cell gets a different value, for example 24 at row 2, column 4, so a mixed-up row or a
  // wrong pitch on either side shows as a mismatch.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) src[r][c] = r * 10.0f + c;
  std::memset(back, 0, sizeof back);
  ASSERT_EQ(cudaMemcpy2D(d, pitch, src, w * sizeof(float), w * sizeof(float), h, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2D(back, (w + 1) * sizeof(float), d, pitch, w * sizeof(float), h, cudaMemcpyDeviceToHost),
            cudaSuccess);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) EXPECT_EQ(back[r][c], r * 10.0f + c);
    EXPECT_EQ(back[r][w], 0.0f) << "the copy wrote past the row width";
  }
  ASSERT_EQ(cudaMemset2D(d, pitch, 0, w * sizeof(float), h), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2D(back, (w + 1) * sizeof(float), d, pitch, w * sizeof(float), h, cudaMemcpyDeviceToHost),
            cudaSuccess);
  // This cell held 24 after the first copy, so a zero here shows that the fill reached the end of
  // the last row.
  EXPECT_EQ(back[2][4], 0.0f);

  struct bad {
    std::size_t dpitch, spitch, width, height;
    cudaError_t want;
  };
  // The first two rows break one pitch each: 8 bytes of width against a pitch of 4. The last one
  // guards the span arithmetic: two pitches of SIZE_MAX / 2 make SIZE_MAX - 1, and adding the
  // width of 4 wraps to 2, which would look like a tiny copy that fits.
  const bad cases[] = {
      {pitch, 4, 8, 1, cudaErrorInvalidPitchValue},           // width above the source pitch
      {4, w * sizeof(float), 8, 1, cudaErrorInvalidPitchValue},  // width above the destination pitch
      {pitch, w * sizeof(float), w * sizeof(float), h + 1, cudaErrorInvalidValue},  // one row too many
      {SIZE_MAX / 2, 4, 4, 3, cudaErrorInvalidValue},                               // span overflows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cudaMemcpy2D(d, c.dpitch, src, c.spitch, c.width, c.height, cudaMemcpyHostToDevice), c.want);
    EXPECT_EQ(cudaGetLastError(), c.want);
  }
  // A height of 5 exceeds the three rows of the block, yet the call succeeds: with zero width no
  // byte is touched, so the row count must not be held against the block.
  EXPECT_EQ(cudaMemcpy2D(d, pitch, src, 4, 0, 5, cudaMemcpyHostToDevice), cudaSuccess);  // nothing to copy
  EXPECT_EQ(cudaMemset2D(d, pitch, 0, pitch + 1, 1), cudaErrorInvalidPitchValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidPitchValue);
  void* p = nullptr;
  // Rounding this width up to the next multiple of 512 would wrap to zero. The call has to report
  // that it is out of memory instead of returning a tiny block.
  EXPECT_EQ(cudaMallocPitch(&p, &pitch, SIZE_MAX - 2, 2), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMallocPitch(&p, nullptr, 4, 2), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
}

// These variables outlive a single test, so a test must write the contents it relies on before
// reading them. Host code here reads them by name as well as through the copy calls.
__constant__ float coefficients[4];
__device__ int counter_table[3];

TEST_F(HostMemory, SymbolCopiesStayInsideTheVariable) {
  const float c[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  ASSERT_EQ(cudaMemcpyToSymbol(coefficients, c, sizeof c), cudaSuccess);
  EXPECT_EQ(coefficients[3], 3.5f);
  const float tail[2] = {7.0f, 8.0f};
  // The offset counts bytes, not elements: 8 bytes skip two floats, so 7 and 8 replace elements 2
  // and 3 and the variable then holds 0.5, 1.5, 7, 8.
  ASSERT_EQ(cudaMemcpyToSymbol(coefficients, tail, sizeof tail, 2 * sizeof(float)), cudaSuccess);
  float back[4] = {};
  ASSERT_EQ(cudaMemcpyFromSymbol(back, coefficients, sizeof back), cudaSuccess);
  EXPECT_EQ(back[0], 0.5f);
  EXPECT_EQ(back[3], 8.0f);

  // Device to device, through a device buffer.
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 3 * sizeof(int)), cudaSuccess);
  const int v[3] = {4, 5, 6};
  ASSERT_EQ(cudaMemcpy(d, v, sizeof v, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpyToSymbol(counter_table, d, sizeof v, 0, cudaMemcpyDeviceToDevice), cudaSuccess);
  EXPECT_EQ(counter_table[2], 6);
  // Same sizes and kind as the accepted call above, but the source is now a host array, which a
  // device-to-device copy must not take.
  EXPECT_EQ(cudaMemcpyToSymbol(counter_table, v, sizeof v, 0, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);

  void* address = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(cudaGetSymbolAddress(&address, counter_table), cudaSuccess);
  EXPECT_EQ(address, static_cast<void*>(counter_table));
  EXPECT_EQ(cudaGetSymbolSize(&size, counter_table), cudaSuccess);
  EXPECT_EQ(size, sizeof counter_table);

  struct bad {
    std::size_t bytes, offset;
    cudaMemcpyKind kind;
    cudaError_t want;
  };
  // The variable is 16 bytes long. The second row starts at byte 12 and would end at 20. In the
  // third, SIZE_MAX + 4 wraps to 3, so a check that merely added offset and size would let it
  // pass. The last has a valid range but a direction that reads from the device, which makes no
  // sense for writing a variable.
  const bad cases[] = {
      {5 * sizeof(float), 0, cudaMemcpyHostToDevice, cudaErrorInvalidValue},  // larger than the variable
      {2 * sizeof(float), 3 * sizeof(float), cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {sizeof(float), SIZE_MAX, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {sizeof(float), 0, cudaMemcpyDeviceToHost, cudaErrorInvalidMemcpyDirection},
  };
  // Five floats cover the largest request in the table, so the source is long enough and only the
  // variable's own size can be the reason for a refusal.
  float big[5] = {};
  for (const auto& b : cases) {
    EXPECT_EQ(cudaMemcpyToSymbol(coefficients, big, b.bytes, b.offset, b.kind), b.want);
    EXPECT_EQ(cudaGetLastError(), b.want);
  }
  EXPECT_EQ(cudaMemcpyFromSymbol(big, coefficients, 5 * sizeof(float)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyFromSymbol(nullptr, coefficients, sizeof(float)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(back[1], 1.5f);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
}

// Reading a variable back mirrors writing it: an offset into it, a device
// buffer checked as device memory, and the asynchronous forms on a stream.
TEST_F(HostMemory, SymbolCopiesReadBackAndQueueOnStreams) {
  const int v[3] = {4, 5, 6};
  ASSERT_EQ(cudaMemcpyToSymbol(counter_table, v, sizeof v), cudaSuccess);
  int tail[2] = {};
  // An offset of one int skips the 4, which leaves 5 and 6 for the two elements.
  ASSERT_EQ(cudaMemcpyFromSymbol(tail, counter_table, sizeof tail, sizeof(int)), cudaSuccess);
  EXPECT_EQ(tail[0], 5);
  EXPECT_EQ(tail[1], 6);
  EXPECT_EQ(cudaMemcpyFromSymbol(tail, counter_table, 0, 3 * sizeof(int)), cudaSuccess);  // empty, at the end
  // The same offset with one int asks for bytes 12 to 15 of a 12-byte variable. An offset equal to
  // the size is valid only for an empty copy.
  EXPECT_EQ(cudaMemcpyFromSymbol(tail, counter_table, sizeof(int), 3 * sizeof(int)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyFromSymbol(tail, counter_table, sizeof(int), 0, cudaMemcpyHostToDevice),
            cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaMemcpyFromSymbol(tail, counter_table, sizeof(int), 0, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue)
      << "a host buffer passed as device memory";
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);

  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 3 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpyFromSymbol(d, counter_table, sizeof v, 0, cudaMemcpyDeviceToDevice), cudaSuccess);
  int back[3] = {};
  ASSERT_EQ(cudaMemcpy(back, d, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back[2], 6);

  // With deferral on, queued work waits until the stream is synchronised, which lets the host look
  // at the variable between queueing and running.
  dovidad::hostrt::scoped_stream_deferral deferred(true);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  const int w[3] = {7, 8, 9};
  ASSERT_EQ(cudaMemcpyToSymbolAsync(counter_table, w, sizeof w, 0, cudaMemcpyHostToDevice, s), cudaSuccess);
  EXPECT_EQ(counter_table[0], 4) << "a deferred copy ran before its stream";
  // Queued behind the write, this copy must see its result. Element 2 is 9 if the order is kept
  // and 6 if this copy ran first. Only d[0] is overwritten, so d[1] keeps the 5 from the earlier
  // full copy.
  ASSERT_EQ(cudaMemcpyFromSymbolAsync(d, counter_table, sizeof(int), 2 * sizeof(int), cudaMemcpyDeviceToDevice, s),
            cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  EXPECT_EQ(counter_table[0], 7);
  ASSERT_EQ(cudaMemcpy(back, d, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(back[1], 5);
  // The range is checked when the call is made, not when the stream runs: 16 bytes against a
  // 12-byte variable fail at once even with deferral on.
  EXPECT_EQ(cudaMemcpyToSymbolAsync(counter_table, w, 4 * sizeof(int), 0, cudaMemcpyHostToDevice, s),
            cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  // The pointers and the range are valid here, so the destroyed stream handle is the only thing
  // left to refuse.
  EXPECT_EQ(cudaMemcpyFromSymbolAsync(back, counter_table, sizeof(int), 0, cudaMemcpyDeviceToHost, s),
            cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
}

// The write comes before the throw, so the caller has to pass a live device int even though the
// kernel never finishes.
__global__ void faulting_kernel(int* out) {
  *out = 1;
  throw std::runtime_error("kernel fault");  // the host runtime's stand-in for a trap
}

TEST_F(HostMemory, AFaultedDeviceStaysFailedUntilReset) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof(int)), cudaSuccess);
  // The error is set directly, without a kernel, on device 0, the thread's current device. The
  // route through a faulting kernel is taken at the end of the test.
  dovidad::hostrt::detail::set_sticky_error(cudaErrorIllegalAddress);
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress) << "reading the error cleared it";
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorIllegalAddress);
  int h = 0;
  void* p = nullptr;
  cudaStream_t s = nullptr;
  EXPECT_EQ(cudaMemcpy(&h, d, sizeof h, cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaMalloc(&p, 4), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaMemset(d, 0, 4), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaStreamCreate(&s), cudaErrorIllegalAddress);
  // Even the free is refused, so d stays allocated and only the reset can release it.
  EXPECT_EQ(cudaFree(d), cudaErrorIllegalAddress);

  // Another emulated device is unaffected.
  ASSERT_TRUE(dovidad::hostrt::set_device_count(2));
  // Leaving the failed device must still work, otherwise a thread could not go on with a healthy
  // one.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);  // the thread's last failed call, read once
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&p, 4), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  // cudaDeviceReset acts on the thread's current device, so the thread has to return to the failed
  // one first.
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

  // Reset clears the error and releases the device's memory, streams and events.
  cudaEvent_t e = nullptr;
  EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(dovidad::hostrt::live_allocations(), device_live_) << "reset left the device's memory allocated";
  // The reset has already released this block, so its old address is no longer known to the
  // runtime.
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidDevicePointer);
  // These handles could not be created while the device was failed. They are made after the first
  // reset, and a second one then shows that resetting a healthy device also invalidates its
  // streams and events.
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventQuery(e), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  // Restores the single device. The properties test later in this file expects ordinal 1 to be
  // invalid and depends on this.
  dovidad::hostrt::set_device_count(1);

  // A kernel that faults fails the device in the same way.
  ASSERT_EQ(cudaMalloc(&d, sizeof(int)), cudaSuccess);
  // The fault is not looked for at the launch itself but at the next synchronise, and the calls
  // after that repeat it.
  DOVIDAD_LAUNCH(faulting_kernel, 1, 1)(d);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaMemset(d, 0, sizeof(int)), cudaErrorLaunchFailure);
  // There is no cudaFree for d: it would be refused before the reset, and the reset releases the
  // block anyway.
  EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Memory a reset releases is freed memory like any other: a kernel that still
// holds a pointer from before the reset reads poison, not the old values.
TEST_F(HostMemory, ResetPoisonsTheMemoryItReleases) {
  float* managed = nullptr;
  std::uint32_t* device = nullptr;
  ASSERT_EQ(cudaMallocManaged(&managed, 4 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&device, 4 * sizeof(std::uint32_t)), cudaSuccess);
  const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::memcpy(managed, values, sizeof values);
  // A fresh block is already filled with poison. Unless it is overwritten first, the check below
  // would pass even if the reset wrote nothing; the values copied into the managed block serve the
  // same purpose.
  ASSERT_EQ(cudaMemset(device, 0, 4 * sizeof(std::uint32_t)), cudaSuccess);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  // The released blocks are held back from the heap, so reading them here
  // reads what a stale kernel would.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &managed[i], sizeof bits);
    EXPECT_EQ(bits, 0xFFFFFFFFu) << "managed element " << i;
    EXPECT_EQ(device[i], 0xFFFFFFFFu) << "device element " << i;
  }
  // The start value 7 differs from both the old zero and the poison, so a copy that ran in spite
  // of the refusal would be noticed whichever it read.
  std::uint32_t back = 7;
  EXPECT_EQ(cudaMemcpy(&back, device, sizeof back, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(back, 7u) << "a copy read a block the reset released";
}

TEST_F(HostMemory, DevicePropertiesDescribeTheEmulatedDevice) {
  cudaDeviceProp p;
  ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
  EXPECT_GT(std::strlen(p.name), 0u);
  EXPECT_EQ(p.totalGlobalMem, dovidad::hostrt::device_capacity());
  EXPECT_EQ(p.sharedMemPerBlock, 48u * 1024u);
  EXPECT_EQ(p.warpSize, 32);
  EXPECT_EQ(p.maxThreadsPerBlock, 1024);
  EXPECT_EQ(p.maxThreadsDim[0], 1024);
  EXPECT_EQ(p.maxThreadsDim[2], 64);
  EXPECT_EQ(p.maxGridSize[0], 2147483647);
  EXPECT_EQ(p.maxGridSize[1], 65535);
  EXPECT_GE(p.multiProcessorCount, 1);
  // Major and minor are joined into one number, so capability 7.5 gives 75 and any later one
  // passes too.
  EXPECT_GE(p.major * 10 + p.minor, 75);

  struct attr_case {
    cudaDeviceAttr attr;
    int want;
  };
  // Most expected values come from the property structure filled above, so the two queries cannot
  // drift apart without failing here.
  const attr_case cases[] = {
      {cudaDevAttrMaxThreadsPerBlock, p.maxThreadsPerBlock},
      {cudaDevAttrMaxBlockDimY, p.maxThreadsDim[1]},
      {cudaDevAttrMaxGridDimZ, p.maxGridSize[2]},
      {cudaDevAttrMaxSharedMemoryPerBlock, 48 * 1024},
      {cudaDevAttrWarpSize, 32},
      {cudaDevAttrMultiProcessorCount, p.multiProcessorCount},
      {cudaDevAttrComputeCapabilityMajor, p.major},
      {cudaDevAttrComputeCapabilityMinor, p.minor},
      {cudaDevAttrManagedMemory, 1},
  };
  for (const auto& c : cases) {
    // No attribute in the table is expected to be -7, so a call that returns success without
    // storing a result is caught.
    int v = -7;
    EXPECT_EQ(cudaDeviceGetAttribute(&v, c.attr, 0), cudaSuccess) << c.attr;
    EXPECT_EQ(v, c.want) << c.attr;
  }
  int v = -7;
  EXPECT_EQ(cudaDeviceGetAttribute(&v, static_cast<cudaDeviceAttr>(12345), 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceGetAttribute(&v, cudaDevAttrWarpSize, 1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaDeviceGetAttribute(nullptr, cudaDevAttrWarpSize, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetDeviceProperties(&p, -1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue);
  // One check covers the refused calls above: none of them may have written to the output.
  EXPECT_EQ(v, -7);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

// Programs may log or compare raw codes, so the numeric value matters as much as the name and the
// text. A change to any of the three breaks this table.
TEST_F(HostMemory, NewErrorCodesKeepCudasNumbersAndTexts) {
  struct code {
    cudaError_t e;
    int number;
    const char* name;
    const char* text;
  };
  const code codes[] = {
      {cudaErrorInvalidPitchValue, 12, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
      {cudaErrorInvalidSymbol, 13, "cudaErrorInvalidSymbol", "invalid device symbol"},
      {cudaErrorInsufficientDriver, 35, "cudaErrorInsufficientDriver",
       "CUDA driver version is insufficient for CUDA runtime version"},
      {cudaErrorInvalidResourceHandle, 400, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
      {cudaErrorNotReady, 600, "cudaErrorNotReady", "device not ready"},
      {cudaErrorLaunchOutOfResources, 701, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
      {cudaErrorNotSupported, 801, "cudaErrorNotSupported", "operation not supported"},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(static_cast<int>(c.e), c.number);
    EXPECT_STREQ(cudaGetErrorName(c.e), c.name);
    EXPECT_STREQ(cudaGetErrorString(c.e), c.text);
  }
}

}  // namespace
