// Blocks on the host runtime: shared memory, __syncthreads and its reducing
// forms, warp shuffles and votes, each against a serial oracle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"

// This program's scalar allocations (every form of new but the array ones,
// which the library's defaults and the sanitizers' pair among themselves),
// counted, and a switch that makes every
// request of 32 KiB or more fail (a block record's arrays for 1024 threads
// are that large; its other allocations are smaller).
namespace {
std::atomic<long> live_news{0};
std::atomic<bool> refuse_large_news{false};
constexpr std::size_t large_request = 32u << 10;

void* counted_new(std::size_t bytes, std::size_t alignment) {
  if (bytes >= large_request && refuse_large_news.load()) throw std::bad_alloc();
  const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, rounded > 0 ? rounded : alignment)
                                                  : std::malloc(bytes > 0 ? bytes : 1);
  if (p == nullptr) throw std::bad_alloc();
  live_news.fetch_add(1);
  return p;
}

// Out of line, so that the compiler does not pair a visible malloc with a
// delete expression and warn.
__attribute__((noinline)) void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  live_news.fetch_sub(1);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t bytes) { return counted_new(bytes, alignof(std::max_align_t)); }
void* operator new(std::size_t bytes, std::align_val_t a) { return counted_new(bytes, static_cast<std::size_t>(a)); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return counted_new(bytes, alignof(std::max_align_t));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return counted_new(bytes, static_cast<std::size_t>(a));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }

namespace {

// The classic shared-memory tree reduction, one partial sum per block.
template <unsigned Threads>
__global__ void block_sum_kf(const std::int64_t* in, std::int64_t* out, int n) {
  __shared__ std::int64_t partial[Threads];
  const unsigned t = threadIdx.x;
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + t;
  partial[t] = i < n ? in[i] : 0;
  __syncthreads();
  for (unsigned stride = Threads / 2; stride > 0; stride /= 2) {
    if (t < stride) partial[t] += partial[t + stride];
    __syncthreads();
  }
  if (t == 0) out[blockIdx.x] = partial[0];
}

template <unsigned Threads>
void check_block_sums(int n) {
  const int blocks = static_cast<int>((n + Threads - 1) / Threads);
  std::vector<std::int64_t> in(n), out(blocks, -1);
  for (int i = 0; i < n; ++i) in[i] = (static_cast<std::int64_t>(i) * 2654435761LL) % 1000003 - 500000;
  DOVIDAD_LAUNCH(block_sum_kf<Threads>, blocks, Threads)(in.data(), out.data(), n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (int b = 0; b < blocks; ++b) {
    std::int64_t expect = 0;
    for (int i = b * static_cast<int>(Threads); i < n && i < (b + 1) * static_cast<int>(Threads); ++i) expect += in[i];
    ASSERT_EQ(out[b], expect) << Threads << " threads, block " << b;
  }
}

TEST(HostBlock, TreeReductionInSharedMemory) {
  check_block_sums<256>(256 * 300 + 17);
  check_block_sums<1024>(1024 * 20);
  check_block_sums<64>(64 * 999 + 1);
  check_block_sums<2>(41);
  check_block_sums<1>(7);
}

// A kernel whose blocks met at barriers is split into finer runs of blocks
// from its second launch on: every block still runs.
TEST(HostBlock, RepeatedLaunchesOfAKernelWithBarriersCoverEveryBlock) {
  for (int launch = 0; launch < 3; ++launch) check_block_sums<32>(32 * 4099 + 5);
}

// Threads past the end return before the barriers; they count as arrived.
__global__ void early_return_kf(const int* in, int* out, int n) {
  __shared__ int tile[128];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  tile[threadIdx.x] = in[i];
  __syncthreads();
  const int last = (n - 1 - static_cast<int>(blockIdx.x * blockDim.x));
  const int live = last < static_cast<int>(blockDim.x) ? last + 1 : static_cast<int>(blockDim.x);
  // Each live thread reads its right neighbour (wrapping among live ones).
  const int right = tile[(threadIdx.x + 1) % live];
  __syncthreads();
  tile[threadIdx.x] = right;
  __syncthreads();
  out[i] = tile[threadIdx.x];
}

TEST(HostBlock, ThreadsThatReturnBeforeABarrierCountAsArrived) {
  for (int n : {1, 127, 128, 129, 1000, 128 * 37 - 5}) {
    const int blocks = (n + 127) / 128;
    std::vector<int> in(n), out(n, -1);
    std::iota(in.begin(), in.end(), 1000);
    DOVIDAD_LAUNCH(early_return_kf, blocks, 128)(in.data(), out.data(), n);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess) << n;
    for (int i = 0; i < n; ++i) {
      const int base = i / 128 * 128;
      const int live = n - base < 128 ? n - base : 128;
      ASSERT_EQ(out[i], in[base + (i - base + 1) % live]) << "n " << n << " element " << i;
    }
  }
}

struct vote_results {
  int count, all, any;
};

// Every thread asks three questions about predicates of the whole block.
__global__ void block_votes_kf(vote_results* out, int modulus, int skip_from) {
  const unsigned t = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  if (static_cast<int>(t) >= skip_from) return;  // these never vote
  const int p = static_cast<int>((t + blockIdx.x) % static_cast<unsigned>(modulus)) == 0;
  vote_results r;
  r.count = __syncthreads_count(p);
  r.all = __syncthreads_and(p);
  r.any = __syncthreads_or(static_cast<int>(t) == skip_from - 1 && modulus > 1000);
  out[blockIdx.x * blockDim.x * blockDim.y * blockDim.z + t] = r;
}

TEST(HostBlock, SyncthreadsCountAndOrAgreeWithASerialVote) {
  const struct {
    dim3 block;
    int modulus, skip_from;
  } cases[] = {{dim3(256), 3, 256}, {dim3(16, 4, 2), 5, 128}, {dim3(100), 1, 100},
               {dim3(64), 7, 40},   {dim3(33), 2000, 33},      {dim3(1), 1, 1}};
  for (const auto& c : cases) {
    const unsigned threads = c.block.x * c.block.y * c.block.z;
    const unsigned blocks = 6;
    std::vector<vote_results> out(blocks * threads, vote_results{-1, -1, -1});
    DOVIDAD_LAUNCH(block_votes_kf, blocks, c.block)(out.data(), c.modulus, c.skip_from);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (unsigned b = 0; b < blocks; ++b) {
      int count = 0;
      for (int t = 0; t < c.skip_from; ++t) count += (static_cast<unsigned>(t) + b) % c.modulus == 0;
      const int all = count == c.skip_from;
      const int any = c.modulus > 1000;
      for (int t = 0; t < c.skip_from; ++t) {
        const vote_results& r = out[b * threads + t];
        ASSERT_EQ(r.count, count) << "block " << b << " thread " << t;
        ASSERT_EQ(r.all, all) << "block " << b << " thread " << t;
        ASSERT_EQ(r.any, any) << "block " << b << " thread " << t;
      }
    }
  }
}

// The standard tiled transpose: a 2-D shared tile, padded against bank
// conflicts, filled and read across a barrier by a 32 x 8 block.
__global__ void transpose_kf(const float* in, float* out, int width, int height) {
  __shared__ float tile[32][33];
  unsigned x = blockIdx.x * 32 + threadIdx.x;
  unsigned y = blockIdx.y * 32 + threadIdx.y;
  for (unsigned j = 0; j < 32; j += 8) {
    if (x < static_cast<unsigned>(width) && y + j < static_cast<unsigned>(height))
      tile[threadIdx.y + j][threadIdx.x] = in[(y + j) * width + x];
  }
  __syncthreads();
  x = blockIdx.y * 32 + threadIdx.x;
  y = blockIdx.x * 32 + threadIdx.y;
  for (unsigned j = 0; j < 32; j += 8) {
    if (x < static_cast<unsigned>(height) && y + j < static_cast<unsigned>(width))
      out[(y + j) * height + x] = tile[threadIdx.x][threadIdx.y + j];
  }
}

TEST(HostBlock, TwoDimensionalSharedTileTranspose) {
  for (auto [w, h] : {std::pair<int, int>{96, 64}, {100, 37}, {32, 32}, {1, 70}}) {
    std::vector<float> in(w * h), out(w * h, -1.0f);
    for (int i = 0; i < w * h; ++i) in[i] = static_cast<float>(i);
    DOVIDAD_LAUNCH(transpose_kf, dim3((w + 31) / 32, (h + 31) / 32), dim3(32, 8))(in.data(), out.data(), w, h);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) ASSERT_EQ(out[c * h + r], in[r * w + c]) << w << "x" << h << " at " << r << "," << c;
    }
  }
}

struct lane_results {
  int down, up, bfly, idx, ballot, any, all;
  double wide;
};

__global__ void warp_ops_kf(lane_results* out, int width, int delta, int skip_from) {
  const unsigned t = threadIdx.x;
  if (static_cast<int>(t) >= skip_from) return;
  const int v = static_cast<int>(t * t + 3 * blockIdx.x);
  lane_results r;
  r.down = __shfl_down_sync(0xffffffffu, v, static_cast<unsigned>(delta), width);
  r.up = __shfl_up_sync(0xffffffffu, v, static_cast<unsigned>(delta), width);
  r.bfly = __shfl_xor_sync(0xffffffffu, v, delta, width);
  r.idx = __shfl_sync(0xffffffffu, v, (static_cast<int>(t) * 7 + 1) % 32, width);
  r.ballot = static_cast<int>(__ballot_sync(0xffffffffu, v % 3 == 0));
  r.any = __any_sync(0xffffffffu, v == 5 * 5 + 3 * static_cast<int>(blockIdx.x));
  r.all = __all_sync(0xffffffffu, v >= 0);
  r.wide = __shfl_down_sync(0xffffffffu, static_cast<double>(v) + 0.5, 1u);
  out[blockIdx.x * blockDim.x + t] = r;
}

// The lane CUDA reads for each shuffle, or -1 where a lane gets its own value.
int source_lane(int kind, int lane, int arg, int width) {
  const int segment = lane & ~(width - 1);
  switch (kind) {
    case 0: return lane - segment + arg < width ? lane + arg : lane;
    case 1: return lane - segment >= arg ? lane - arg : lane;
    case 2: return (lane ^ arg) < segment + width && (lane ^ arg) >= segment ? lane ^ arg : lane;
    default: return segment + (arg & (width - 1));
  }
}

TEST(HostBlock, WarpShufflesAndVotesAgreeWithASerialWarp) {
  const struct {
    int threads, width, delta, skip_from;
  } cases[] = {{64, 32, 1, 64}, {64, 32, 5, 64}, {96, 16, 3, 96}, {64, 8, 2, 64}, {48, 32, 4, 48}, {64, 32, 16, 50}};
  for (const auto& c : cases) {
    const int blocks = 3;
    std::vector<lane_results> out(blocks * c.threads);
    DOVIDAD_LAUNCH(warp_ops_kf, blocks, c.threads)(out.data(), c.width, c.delta, c.skip_from);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int b = 0; b < blocks; ++b) {
      auto value = [&](int t) { return t * t + 3 * b; };
      // A lane reads a lane that has returned, or does not exist: its own value.
      auto read = [&](int t, int src_lane) {
        const int src = t / 32 * 32 + src_lane;
        return src < c.skip_from ? value(src) : value(t);
      };
      for (int t = 0; t < c.skip_from; ++t) {
        const int lane = t % 32;
        const lane_results& r = out[b * c.threads + t];
        const std::string where = "case " + std::to_string(c.threads) + "/" + std::to_string(c.width) + "/" +
                                  std::to_string(c.delta) + " block " + std::to_string(b) + " thread " + std::to_string(t);
        EXPECT_EQ(r.down, read(t, source_lane(0, lane, c.delta, c.width))) << where;
        EXPECT_EQ(r.up, read(t, source_lane(1, lane, c.delta, c.width))) << where;
        EXPECT_EQ(r.bfly, read(t, source_lane(2, lane, c.delta, c.width))) << where;
        EXPECT_EQ(r.idx, read(t, source_lane(3, lane, (t * 7 + 1) % 32, c.width))) << where;
        unsigned ballot = 0;
        bool any = false;
        for (int l = 0; l < 32; ++l) {
          const int u = t / 32 * 32 + l;
          if (u >= c.skip_from) continue;
          if (value(u) % 3 == 0) ballot |= 1u << l;
          any = any || value(u) == 5 * 5 + 3 * b;
        }
        EXPECT_EQ(static_cast<unsigned>(r.ballot), ballot) << where;
        EXPECT_EQ(r.any, any) << where;
        EXPECT_EQ(r.all, 1) << where;
        EXPECT_EQ(r.wide, static_cast<double>(read(t, source_lane(0, lane, 1, 32))) + 0.5) << where;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A warp reduction by xor butterflies, as warp-level CUDA code writes it.
__global__ void warp_sum_kf(const int* in, int* out) {
  int v = in[blockIdx.x * blockDim.x + threadIdx.x];
  for (int m = 16; m > 0; m /= 2) v += __shfl_xor_sync(0xffffffffu, v, m);
  if (threadIdx.x % warpSize == 0) out[(blockIdx.x * blockDim.x + threadIdx.x) / warpSize] = v;
  __syncwarp();
}

TEST(HostBlock, WarpButterflyReduction) {
  const int blocks = 40, threads = 256, n = blocks * threads;
  std::vector<int> in(n), out(n / 32, 0);
  for (int i = 0; i < n; ++i) in[i] = (i * 37) % 101 - 50;
  DOVIDAD_LAUNCH(warp_sum_kf, blocks, threads)(in.data(), out.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (int w = 0; w < n / 32; ++w) {
    int expect = 0;
    for (int l = 0; l < 32; ++l) expect += in[w * 32 + l];
    ASSERT_EQ(out[w], expect) << "warp " << w;
  }
}

// Dynamic shared memory sized at launch.
__global__ void reverse_kf(const int* in, int* out, int n, int* misaligned) {
  DOVIDAD_DYNAMIC_SHARED(int, buffer);
  const int t = static_cast<int>(threadIdx.x);
  if (t == 0 && reinterpret_cast<std::uintptr_t>(buffer) % 16 != 0) *misaligned = 1;
  const int base = static_cast<int>(blockIdx.x * blockDim.x);
  buffer[t] = base + t < n ? in[base + t] : 0;
  __syncthreads();
  const int back = static_cast<int>(blockDim.x) - 1 - t;
  if (base + t < n && base + back < n) out[base + t] = buffer[back];
}

TEST(HostBlock, DynamicSharedMemorySizedAtLaunch) {
  const int n = 128 * 50;
  std::vector<int> in(n), out(n, -1);
  std::iota(in.begin(), in.end(), 0);
  int misaligned = 0;
  DOVIDAD_LAUNCH(reverse_kf, n / 128, 128, 128 * sizeof(int))(in.data(), out.data(), n, &misaligned);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], i / 128 * 128 + 127 - i % 128) << i;
  EXPECT_EQ(misaligned, 0);
}

// A cooperative block (after a barrier) launching a grid of its own, which
// has barriers too: both keep their coordinates and shared memory.
__global__ void inner_sum_kf(const int* in, int* out) {
  __shared__ int s[32];
  s[threadIdx.x] = in[threadIdx.x];
  __syncthreads();
  if (threadIdx.x == 0) {
    int sum = 0;
    for (int i = 0; i < 32; ++i) sum += s[i];
    out[blockIdx.x] = sum;
  }
}

__global__ void outer_kf(const int* in, int* inner_out, int* seen) {
  __shared__ int s[64];
  s[threadIdx.x] = static_cast<int>(threadIdx.x);
  __syncthreads();
  if (threadIdx.x == 5) DOVIDAD_LAUNCH(inner_sum_kf, 2, 32)(in, inner_out + 2 * blockIdx.x);
  __syncthreads();
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  seen[i] = s[63 - threadIdx.x] * 1000 + static_cast<int>(threadIdx.x) + 100000 * static_cast<int>(blockIdx.x);
}

TEST(HostBlock, CooperativeBlockLaunchesAKernelWithBarriers) {
  const int blocks = 20;
  std::vector<int> in(32), inner(2 * blocks, -1), seen(blocks * 64, -1);
  std::iota(in.begin(), in.end(), 1);
  DOVIDAD_LAUNCH(outer_kf, blocks, 64)(in.data(), inner.data(), seen.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (int b = 0; b < 2 * blocks; ++b) ASSERT_EQ(inner[b], 32 * 33 / 2) << b;
  for (int b = 0; b < blocks; ++b) {
    for (int t = 0; t < 64; ++t) ASSERT_EQ(seen[b * 64 + t], (63 - t) * 1000 + t + 100000 * b) << b << " " << t;
  }
}

// Several host threads launching barrier kernels back to back.
TEST(HostBlock, SeveralHostThreadsRunCooperativeBlocks) {
  constexpr int host_threads = 4, rounds = 10, n = 64 * 50;
  std::vector<std::vector<std::int64_t>> outs(host_threads, std::vector<std::int64_t>(n / 64));
  std::vector<std::int64_t> in(n);
  std::iota(in.begin(), in.end(), 0);
  std::vector<int> bad(host_threads, 0);
  std::vector<std::thread> threads;
  for (int h = 0; h < host_threads; ++h) {
    threads.emplace_back([&, h] {
      for (int r = 0; r < rounds; ++r) {
        DOVIDAD_LAUNCH(block_sum_kf<64>, n / 64, 64)(in.data(), outs[h].data(), n);
        bad[h] += cudaGetLastError() != cudaSuccess;
        for (int b = 0; b < n / 64; ++b) bad[h] += outs[h][b] != 64 * 64 * b + 63 * 32;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int h = 0; h < host_threads; ++h) EXPECT_EQ(bad[h], 0) << "host thread " << h;
}

// Blocks of one shape after another, and with different first threads to
// reach the barrier (those before it return first): each thread keeps its
// own coordinates and shared slot, whatever the block before it left.
__global__ void mirror_after_skip_kf(int* out, unsigned* coordinates, int skip) {
  __shared__ int slot[1024];
  const int threads = static_cast<int>(blockDim.x * blockDim.y * blockDim.z);
  const int me = static_cast<int>(threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z));
  if (me < skip) return;
  slot[me] = me * 7 + static_cast<int>(blockIdx.x);
  __syncthreads();
  const int mirrored = slot[skip + threads - 1 - me];
  __syncthreads();
  slot[me] = mirrored + 1;
  __syncthreads();
  out[static_cast<int>(blockIdx.x) * threads + me] = slot[me];
  coordinates[static_cast<int>(blockIdx.x) * threads + me] = threadIdx.x | threadIdx.y << 10 | threadIdx.z << 20;
}

TEST(HostBlock, BlocksOfChangingShapesKeepTheirOwnThreads) {
  struct launch_case {
    dim3 block;
    int skip;
  };
  const launch_case cases[] = {{dim3(256), 0},    {dim3(16, 16), 5}, {dim3(64), 63},  {dim3(8, 4, 2), 1},
                               {dim3(256), 200},  {dim3(1024), 0},   {dim3(256), 0},  {dim3(16, 16), 0}};
  const int blocks = 37;
  for (const launch_case& c : cases) {
    const int threads = static_cast<int>(c.block.x * c.block.y * c.block.z);
    std::vector<int> out(blocks * threads, -1);
    std::vector<unsigned> coordinates(blocks * threads, ~0u);
    DOVIDAD_LAUNCH(mirror_after_skip_kf, blocks, c.block)(out.data(), coordinates.data(), c.skip);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int b = 0; b < blocks; ++b) {
      for (int t = 0; t < threads; ++t) {
        const unsigned x = t % c.block.x, y = t / c.block.x % c.block.y, z = t / (c.block.x * c.block.y);
        const int expect = t < c.skip ? -1 : (c.skip + threads - 1 - t) * 7 + b + 1;
        const unsigned expect_coordinates = t < c.skip ? ~0u : x | y << 10 | z << 20;
        ASSERT_EQ(out[b * threads + t], expect) << threads << " threads, skip " << c.skip << ", block " << b;
        ASSERT_EQ(coordinates[b * threads + t], expect_coordinates)
            << threads << " threads, skip " << c.skip << ", block " << b << ", thread " << t;
      }
    }
  }
}

// Lanes that return before a warp operation take no part in it, also when
// an earlier block on the same worker had them offer values.
__global__ void warp_after_return_kf(int* shuffled, unsigned* ballots, int live_lanes) {
  if (static_cast<int>(threadIdx.x) >= live_lanes) return;
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  shuffled[i] = __shfl_down_sync(0xffffffffu, i, 1);
  ballots[i] = __ballot_sync(0xffffffffu, 1);
}

TEST(HostBlock, ReturnedLanesOfALaterBlockTakeNoPart) {
  const int blocks = 64;
  for (int live : {32, 16, 1, 31}) {
    std::vector<int> shuffled(blocks * 32, -1);
    std::vector<unsigned> ballots(blocks * 32, 0);
    DOVIDAD_LAUNCH(warp_after_return_kf, blocks, 32)(shuffled.data(), ballots.data(), live);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const unsigned mask = live == 32 ? ~0u : (1u << live) - 1;
    for (int b = 0; b < blocks; ++b) {
      for (int lane = 0; lane < live; ++lane) {
        const int i = b * 32 + lane;
        ASSERT_EQ(shuffled[i], lane + 1 < live ? i + 1 : i) << live << " live lanes, block " << b << ", lane " << lane;
        ASSERT_EQ(ballots[i], mask) << live << " live lanes, block " << b << ", lane " << lane;
      }
    }
  }
}

// Warp operations over part of a warp: only the lanes of the mask take part,
// and the other lanes of the warp go on meanwhile. Each thread t of a block
// offers partial_value(t) and writes one result.
enum class partial_case { disjoint_halves, ballot_during_barrier, all_over_disjoint_halves, syncwarp_half,
                          narrow_width, named_lanes_returned, beyond_partial_warp };

__host__ __device__ int partial_value(unsigned t) { return static_cast<int>(t * t + 1); }

__global__ void partial_mask_kf(partial_case which, int* out) {
  __shared__ int s[64];
  const unsigned t = threadIdx.x, lane = t % 32;
  const int v = partial_value(t);
  int r = -1;
  switch (which) {
    case partial_case::disjoint_halves:  // a sum over the low half and a maximum over the high half, interleaved
      r = v;
      for (int m = 8; m > 0; m /= 2) {
        if (lane < 16) {
          r += __shfl_xor_sync(0x0000ffffu, r, m);
        } else {
          const int other = __shfl_xor_sync(0xffff0000u, r, m);
          r = other > r ? other : r;
        }
      }
      break;
    case partial_case::ballot_during_barrier:
      if ((lane / 4) % 2 == 0) r = static_cast<int>(__ballot_sync(0x0f0f0f0fu, lane % 3 == 0));
      __syncthreads();
      if ((lane / 4) % 2 != 0) r = 0;
      break;
    case partial_case::all_over_disjoint_halves:
      r = lane < 24 ? __all_sync(0x00ffffffu, lane != 5) * 2 + __any_sync(0x00ffffffu, lane == 5)
                    : __all_sync(0xff000000u, lane != 5) * 2 + __any_sync(0xff000000u, lane == 5);
      break;
    case partial_case::syncwarp_half:  // the low half trades through shared memory while the high half waits
      if (lane < 16) {
        s[t] = v;
        __syncwarp(0x0000ffffu);
        r = s[t - lane + 15 - lane];
      }
      __syncthreads();
      if (lane >= 16) r = s[t - 16];
      break;
    case partial_case::narrow_width:
      r = lane < 16 ? __shfl_sync(0x0000ffffu, v, 3, 8) : __shfl_down_sync(0xffff0000u, v, 2u, 8);
      break;
    case partial_case::named_lanes_returned:
      if (lane >= 10 && lane < 16) return;
      if (lane < 10) r = static_cast<int>(__ballot_sync(0x0000ffffu, 1));
      __syncthreads();
      if (lane >= 16) r = 0;
      break;
    case partial_case::beyond_partial_warp: {  // a 40-thread block: its last warp has 8 lanes
      const unsigned mask = t < 32 ? 0xffffffffu : 0x0000ffffu;
      r = static_cast<int>(__ballot_sync(mask, 1) % 1000) + __shfl_down_sync(mask, v, 1u) * 1000;
      break;
    }
  }
  out[blockIdx.x * blockDim.x + t] = r;
}

constexpr int unwritten = -3;  // what a thread that returned early leaves in place

// Expected result of thread t (lane t % 32 of its warp).
int partial_expected(partial_case which, unsigned t) {
  const unsigned lane = t % 32, warp_first = t - lane;
  auto value_of_lane = [&](unsigned l) { return partial_value(warp_first + l); };
  switch (which) {
    case partial_case::disjoint_halves: {
      int sum = 0, max = 0;
      for (unsigned l = 0; l < 16; ++l) sum += value_of_lane(l);
      for (unsigned l = 16; l < 32; ++l) max = value_of_lane(l) > max ? value_of_lane(l) : max;
      return lane < 16 ? sum : max;
    }
    case partial_case::ballot_during_barrier:  // named lanes whose lane % 3 == 0
      return (lane / 4) % 2 == 0 ? static_cast<int>(0x0f0f0f0fu & 0x49249249u) : 0;
    case partial_case::all_over_disjoint_halves: return lane < 24 ? 1 : 2;  // lane 5 is in the low mask only
    case partial_case::syncwarp_half: return lane < 16 ? value_of_lane(15 - lane) : value_of_lane(lane - 16);
    case partial_case::narrow_width:
      if (lane < 16) return value_of_lane(lane / 8 * 8 + 3);
      return lane % 8 < 6 ? value_of_lane(lane + 2) : value_of_lane(lane);
    case partial_case::named_lanes_returned: return lane < 10 ? 0x3ff : lane < 16 ? unwritten : 0;
    case partial_case::beyond_partial_warp:
      if (t < 32) return static_cast<int>(0xffffffffu % 1000) + (lane < 31 ? value_of_lane(lane + 1) : value_of_lane(lane)) * 1000;
      return 0xff + (lane < 7 ? value_of_lane(lane + 1) : value_of_lane(lane)) * 1000;
  }
  return -2;
}

TEST(HostBlock, WarpOperationsOverPartialMasksAgreeWithClosedForms) {
  struct {
    const char* name;
    partial_case which;
    unsigned threads;
  } const cases[] = {
      {"two halves shuffle with disjoint masks", partial_case::disjoint_halves, 64},
      {"ballot over a subset while the others wait at a barrier", partial_case::ballot_during_barrier, 64},
      {"all and any over disjoint masks", partial_case::all_over_disjoint_halves, 64},
      {"__syncwarp over the low half", partial_case::syncwarp_half, 64},
      {"width 8 with half-warp masks", partial_case::narrow_width, 64},
      {"named lanes that returned take no part", partial_case::named_lanes_returned, 64},
      {"mask beyond a partial last warp", partial_case::beyond_partial_warp, 40},
  };
  const unsigned blocks = 8;
  for (const auto& c : cases) {
    std::vector<int> out(blocks * c.threads, unwritten);
    DOVIDAD_LAUNCH(partial_mask_kf, blocks, c.threads)(c.which, out.data());
    const cudaError_t launched = cudaGetLastError();
    if (launched != cudaSuccess) cudaDeviceReset();
    ASSERT_EQ(launched, cudaSuccess) << c.name;
    for (unsigned i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], partial_expected(c.which, i % c.threads)) << c.name << ", thread " << i % c.threads;
    }
  }
}

__global__ void wide_block_kf(int* out) {
  __shared__ int s[1024];
  s[threadIdx.x] = static_cast<int>(threadIdx.x);
  __syncthreads();
  out[threadIdx.x] = s[1023 - threadIdx.x];
}

// The first thread turns the allocator off just before the block's first
// barrier, where the block needs records for its 1024 threads.
__global__ void refuse_records_kf(int* out) {
  if (threadIdx.x == 0) refuse_large_news.store(true);
  __syncthreads();
  out[threadIdx.x] = static_cast<int>(threadIdx.x);
}

// A block whose records cannot be had fails its launch as short of memory,
// and keeps nothing: failing again and again leaves as many allocations
// live as failing once, and the next block of that shape runs. Each launch
// comes from a new host thread (a one-block launch runs on the launching
// thread), which has no spare records yet.
TEST(HostBlock, BlockRecordsThatCannotBeHadFailTheLaunchAndLeakNothing) {
  std::vector<int> out(1024, -1);
  auto failing_launch = [&] {
    cudaError_t e = cudaSuccess;
    std::thread([&] {
      DOVIDAD_LAUNCH(refuse_records_kf, 1, 1024)(out.data());
      e = cudaGetLastError();
      refuse_large_news.store(false);
    }).join();
    cudaDeviceReset();
    return e;
  };
  EXPECT_EQ(failing_launch(), cudaErrorMemoryAllocation);
  const long live_after_one = live_news.load();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(failing_launch(), cudaErrorMemoryAllocation) << i;
  EXPECT_EQ(live_news.load(), live_after_one);
  DOVIDAD_LAUNCH(wide_block_kf, 1, 1024)(out.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (int t = 0; t < 1024; ++t) ASSERT_EQ(out[t], 1023 - t) << t;
}

}  // namespace
