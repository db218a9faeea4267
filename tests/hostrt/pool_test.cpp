// The worker pool under launches: back-to-back jobs of different sizes,
// kernels that launch kernels, and several host threads launching at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "dovidad/hostrt/control.hpp"
#include "dovidad/runtime.hpp"
#include "support/grid_stride_bodies.hpp"
#include "support/within_time.hpp"

namespace {

using test_support::add_one_body;
using test_support::within;

__global__ void add1_kf(int* v, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) v[i] += 1;
}

// A small job right after a larger one (and the reverse), many times: a
// worker late from one job must not run, or count, an item of the next.
TEST(HostPool, BackToBackLaunchesRunEveryThreadOnce) {
  constexpr int small = 256, large = 4096, rounds = 20000;
  std::vector<int> a(small, 0), b(large, 0);
  within(std::chrono::seconds(120), "back-to-back launches", [&] {
    for (int r = 0; r < rounds; ++r) {
      DOVIDAD_LAUNCH(add1_kf, small / 64, 64)(a.data(), small);
      DOVIDAD_LAUNCH(add1_kf, large / 64, 64)(b.data(), large);
    }
  });
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  int wrong = 0;
  for (int x : a) wrong += x != rounds;
  for (int x : b) wrong += x != rounds;
  EXPECT_EQ(wrong, 0) << "elements not incremented exactly once per launch";
}

TEST(HostPool, BackToBackGridStrideLaunchesRunEveryElementOnce) {
  constexpr int small = 256, large = 4096, rounds = 20000;
  std::vector<int> a(small, 0), b(large, 0);
  within(std::chrono::seconds(120), "back-to-back grid-stride launches", [&] {
    for (int r = 0; r < rounds; ++r) {
      dovidad::launch_grid_stride(1, 8, add_one_body{a.data(), small});  // fewer items than the large one
      dovidad::launch_grid_stride(large / 64, 64, add_one_body{b.data(), large});
    }
  });
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  int wrong = 0;
  for (int x : a) wrong += x != rounds;
  for (int x : b) wrong += x != rounds;
  EXPECT_EQ(wrong, 0) << "elements not incremented exactly once per launch";
}

struct coordinates {
  unsigned thread_x, block_x, block_dim_x, grid_dim_x;
};

__global__ void child_kf(coordinates* out) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  out[i] = coordinates{threadIdx.x, blockIdx.x, blockDim.x, gridDim.x};
}

// Thread 0 of each block launches a child grid, then every thread records
// the coordinates it sees.
__global__ void parent_kf(coordinates* out, coordinates* child_out, dim3 child_grid, dim3 child_block) {
  if (threadIdx.x == 0) {
    const unsigned child_threads = child_grid.x * child_block.x;
    DOVIDAD_LAUNCH(child_kf, child_grid, child_block)(child_out + blockIdx.x * child_threads);
  }
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  out[i] = coordinates{threadIdx.x, blockIdx.x, blockDim.x, gridDim.x};
}

void expect_coordinates(const std::vector<coordinates>& out, unsigned grid, unsigned block, const char* what) {
  int wrong = 0;
  for (unsigned b = 0; b < grid; ++b) {
    for (unsigned t = 0; t < block; ++t) {
      const coordinates& c = out[b * block + t];
      wrong += c.thread_x != t || c.block_x != b || c.block_dim_x != block || c.grid_dim_x != grid;
    }
  }
  EXPECT_EQ(wrong, 0) << what << ": threads that saw wrong coordinates, of " << grid * block;
}

TEST(HostPool, NestedLaunchKeepsEachGridsCoordinates) {
  const struct {
    dim3 parent_grid, parent_block, child_grid, child_block;
  } cases[] = {
      {dim3(16), dim3(64), dim3(1), dim3(1)},    // a 1 x 1 child runs inline at once
      {dim3(16), dim3(64), dim3(8), dim3(32)},   // a child of several items
      {dim3(64), dim3(4), dim3(32), dim3(16)},   // many parent items, one per worker at least
  };
  for (const auto& c : cases) {
    const unsigned parent_threads = c.parent_grid.x * c.parent_block.x;
    const unsigned child_threads = c.child_grid.x * c.child_block.x;
    std::vector<coordinates> out(parent_threads), child_out(c.parent_grid.x * child_threads);
    within(std::chrono::seconds(60), "nested launch", [&] {
      DOVIDAD_LAUNCH(parent_kf, c.parent_grid, c.parent_block)(out.data(), child_out.data(), c.child_grid,
                                                               c.child_block);
    });
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    expect_coordinates(out, c.parent_grid.x, c.parent_block.x, "parent");
    for (unsigned b = 0; b < c.parent_grid.x; ++b) {
      std::vector<coordinates> one(child_out.begin() + b * child_threads, child_out.begin() + (b + 1) * child_threads);
      expect_coordinates(one, c.child_grid.x, c.child_block.x, "child");
    }
    EXPECT_FALSE(dovidad::hostrt::in_kernel());
  }
}

// Children of different parent threads share their elements: atomic adds.
struct atomic_add1_body : test_support::stateless_body<int> {
  void visit(int&, int k) const { __atomic_fetch_add(&v[k], 1, __ATOMIC_RELAXED); }
};

struct nested_body : test_support::stateless_body<int> {
  void visit(int&, int k) const {
    if (k % 97 == 0) dovidad::launch_grid_stride(2, 8, atomic_add1_body{v + n, 16});
    v[k] += 1;
  }
};

TEST(HostPool, GridStrideBodyMayLaunchAGridStrideBody) {
  constexpr int n = 20000;
  std::vector<int> v(n + 16, 0);
  within(std::chrono::seconds(60), "nested grid-stride launch",
         [&] { dovidad::launch_grid_stride(64, 64, nested_body{v.data(), n}); });
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  for (int k = 0; k < n; ++k) ASSERT_EQ(v[k], 1) << "element " << k;
  const int launches = (n + 96) / 97;
  for (int k = n; k < n + 16; ++k) ASSERT_EQ(__atomic_load_n(&v[k], __ATOMIC_RELAXED), launches) << "child element " << k - n;
}

// Several host threads launching back to back, each kernel launching a child:
// every launch runs once and completely, and a thread's last error is its own.
TEST(HostPool, SeveralHostThreadsLaunchBackToBack) {
  constexpr int host_threads = 4, rounds = 300, n = 1024;
  std::vector<std::vector<int>> data(host_threads, std::vector<int>(n, 0));
  std::vector<std::vector<coordinates>> outs(host_threads, std::vector<coordinates>(8 * 32));
  std::vector<std::vector<coordinates>> child_outs(host_threads, std::vector<coordinates>(8 * 4));
  std::vector<int> clean(host_threads, 0);
  within(std::chrono::seconds(120), "concurrent launches", [&] {
    std::vector<std::thread> threads;
    for (int h = 0; h < host_threads; ++h) {
      threads.emplace_back([&, h] {
        bool ok = true;
        for (int r = 0; r < rounds; ++r) {
          DOVIDAD_LAUNCH(add1_kf, n / 32, 32)(data[h].data(), n);
          DOVIDAD_LAUNCH(parent_kf, 8, 32)(outs[h].data(), child_outs[h].data(), dim3(2), dim3(2));
          ok = ok && cudaGetLastError() == cudaSuccess;
        }
        clean[h] = ok;
      });
    }
    for (auto& t : threads) t.join();
  });
  for (int h = 0; h < host_threads; ++h) {
    EXPECT_TRUE(clean[h]) << "host thread " << h;
    for (int i = 0; i < n; ++i) ASSERT_EQ(data[h][i], rounds) << "host thread " << h << " element " << i;
    expect_coordinates(outs[h], 8, 32, "parent");
  }
}

}  // namespace
