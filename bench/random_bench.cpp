// dpr32 draws per second against the same generator written inline, filling
// a host buffer the way one GPU thread fills its slice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dovidad/davud_random.hpp"

namespace {

constexpr int kDraws = 1 << 16;

// The reference: (25137 s + 1) mod 2^29 on unsigned state, scaled by 2^-29.
inline float plain_uniform(unsigned& s) {
  s = (s * 25137u + 1u) & 0x1FFFFFFFu;
  return static_cast<float>(static_cast<int>(s)) * 0x1p-29f;
}

void BM_PlainLcgUniform(benchmark::State& state) {
  std::vector<float> out(kDraws);
  unsigned s = 133;
  for (auto _ : state) {
    for (float& v : out) v = plain_uniform(s);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PlainLcgUniform);

void BM_Dpr32Randf(benchmark::State& state) {
  std::vector<float> out(kDraws);
  int seed = 133;
  for (auto _ : state) {
    for (float& v : out) v = dovidad::dpr32_randf(&seed);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Dpr32Randf);

void BM_PlainLcgNormal(benchmark::State& state) {
  std::vector<float> out(kDraws);
  unsigned s = 133;
  for (auto _ : state) {
    for (float& v : out) {
      const float u1 = plain_uniform(s);
      const float u2 = plain_uniform(s);
      v = ::sqrtf(-2.0f * ::logf(u1)) * ::cosf(u2 * 6.2831855f);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PlainLcgNormal);

void BM_Dpr32Randnf(benchmark::State& state) {
  std::vector<float> out(kDraws);
  int seed = 133;
  for (auto _ : state) {
    for (float& v : out) v = dovidad::dpr32_randnf(&seed);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Dpr32Randnf);

}  // namespace

BENCHMARK_MAIN();
