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

// Fills the buffer with draw() in each iteration; draw keeps its generator's
// state, as one GPU thread does.
template <class Draw>
void fill_with_draws(benchmark::State& state, Draw draw) {
  std::vector<float> out(kDraws);
  for (auto _ : state) {
    for (float& v : out) v = draw();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_PlainLcgUniform(benchmark::State& state) {
  fill_with_draws(state, [s = 133u]() mutable { return plain_uniform(s); });
}
BENCHMARK(BM_PlainLcgUniform);

void BM_Dpr32Randf(benchmark::State& state) {
  fill_with_draws(state, [seed = 133]() mutable { return dovidad::dpr32_randf(&seed); });
}
BENCHMARK(BM_Dpr32Randf);

void BM_PlainLcgNormal(benchmark::State& state) {
  fill_with_draws(state, [s = 133u]() mutable {
    const float u1 = plain_uniform(s);
    const float u2 = plain_uniform(s);
    return ::sqrtf(-2.0f * ::logf(u1)) * ::cosf(u2 * 6.2831855f);
  });
}
BENCHMARK(BM_PlainLcgNormal);

void BM_Dpr32Randnf(benchmark::State& state) {
  fill_with_draws(state, [seed = 133]() mutable { return dovidad::dpr32_randnf(&seed); });
}
BENCHMARK(BM_Dpr32Randnf);

}  // namespace

BENCHMARK_MAIN();
