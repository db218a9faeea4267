// cucomp128 exp, log, sin, pow and division against std::complex<double> on
// the same 1,000,000 inputs. Prints the cucomp128/std time ratios after the
// runs.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dovidad/davud_comp128.hpp"

namespace {

using dovidad::cmp::cucomp128;
using std_complex = std::complex<double>;

constexpr int kCount = 1000000;

// Parts in [-3, 3]: no overflow in exp or sin, no zero divisor, and points on
// both sides of every branch cut.
struct inputs {
  // Element k of z and sz, and of w and sw, holds the same pair of doubles, so both libraries work
  // on equal operands.
  std::vector<cucomp128> z, w;
  std::vector<std_complex> sz, sw;
};

// Built once, on the first call. Callers evaluate it as an argument before the timing loop starts,
// so generation is never timed.
const inputs& shared_inputs() {
  static const inputs in = [] {
    inputs v;
    // The constant seed repeats the same sequence on each run, keeping results comparable between
    // runs.
    std::mt19937_64 gen(20240607);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int k = 0; k < kCount; ++k) {
      // Separate declarators draw in a fixed order, a to d; calls placed directly in an argument
      // list could be evaluated in any order.
      const double a = u(gen), b = u(gen), c = u(gen), d = u(gen);
      v.z.push_back(dovidad::cmp::dtocomp(a, b));
      v.w.push_back(dovidad::cmp::dtocomp(c, d));
      v.sz.emplace_back(a, b);
      v.sw.emplace_back(c, d);
    }
    return v;
  }();
  return in;
}

// The callable's type is a template parameter, so the compiler can inline the lambda into the
// loop. The output vector is allocated and zeroed before timing.
template <class C, class F>
void run_unary(benchmark::State& state, const std::vector<C>& in, F f) {
  std::vector<C> out(kCount);
  for (auto _ : state) {
    for (int k = 0; k < kCount; ++k) out[k] = f(in[k]);
    // Exposing the output pointer and then clobbering memory forces the results to be written in
    // each iteration, though nothing reads them.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class C, class F>
void run_binary(benchmark::State& state, const std::vector<C>& a, const std::vector<C>& b, F f) {
  std::vector<C> out(kCount);
  for (auto _ : state) {
    for (int k = 0; k < kCount; ++k) out[k] = f(a[k], b[k]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_exp_cucomp128(benchmark::State& s) { run_unary(s, shared_inputs().z, [](cucomp128 z) { return dovidad::cmp::exp(z); }); }
void BM_exp_std(benchmark::State& s) { run_unary(s, shared_inputs().sz, [](std_complex z) { return std::exp(z); }); }
void BM_log_cucomp128(benchmark::State& s) { run_unary(s, shared_inputs().z, [](cucomp128 z) { return dovidad::cmp::log(z); }); }
void BM_log_std(benchmark::State& s) { run_unary(s, shared_inputs().sz, [](std_complex z) { return std::log(z); }); }
void BM_sin_cucomp128(benchmark::State& s) { run_unary(s, shared_inputs().z, [](cucomp128 z) { return dovidad::cmp::sin(z); }); }
void BM_sin_std(benchmark::State& s) { run_unary(s, shared_inputs().sz, [](std_complex z) { return std::sin(z); }); }
void BM_pow_cucomp128(benchmark::State& s) {
  run_binary(s, shared_inputs().z, shared_inputs().w, [](cucomp128 z, cucomp128 w) { return dovidad::cmp::pow(z, w); });
}
void BM_pow_std(benchmark::State& s) {
  run_binary(s, shared_inputs().sz, shared_inputs().sw, [](std_complex z, std_complex w) { return std::pow(z, w); });
}
void BM_div_cucomp128(benchmark::State& s) {
  run_binary(s, shared_inputs().z, shared_inputs().w, [](cucomp128 z, cucomp128 w) { return z / w; });
}
void BM_div_std(benchmark::State& s) {
  run_binary(s, shared_inputs().sz, shared_inputs().sw, [](std_complex z, std_complex w) { return z / w; });
}

// No arguments or real-time option are added, since these would append a suffix to the run name
// and main looks names up exactly.
#define COMPLEX_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)
COMPLEX_BENCH(BM_exp_cucomp128);
COMPLEX_BENCH(BM_exp_std);
COMPLEX_BENCH(BM_log_cucomp128);
COMPLEX_BENCH(BM_log_std);
COMPLEX_BENCH(BM_sin_cucomp128);
COMPLEX_BENCH(BM_sin_std);
COMPLEX_BENCH(BM_pow_cucomp128);
COMPLEX_BENCH(BM_pow_std);
COMPLEX_BENCH(BM_div_cucomp128);
COMPLEX_BENCH(BM_div_std);

// Console output as usual, plus the CPU time per iteration of every run kept
// by name for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Only plain iteration runs are kept, so means and other aggregates stay out, and the count
    // check avoids dividing by zero. The accumulated time covers the whole run, hence the
    // division. A later run of the same name replaces the earlier one.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    // The base class still has to be called, or the usual table would not be printed.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter rep;
  // The reporter is passed by pointer and outlives the run, so its map is filled by the time the
  // ratios are printed.
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  std::printf("\nTime ratios cucomp128 / std::complex<double> (below 1: cucomp128 faster)\n");
  for (const char* op : {"exp", "log", "sin", "pow", "div"}) {
    // The key is rebuilt from the function name, "BM_" + "exp" + "_cucomp128", so renaming a
    // benchmark silently drops its row.
    const auto ours = rep.seconds.find(std::string("BM_") + op + "_cucomp128");
    const auto base = rep.seconds.find(std::string("BM_") + op + "_std");
    // A command-line filter can leave out either side, and then the row is skipped. With 0.030 s
    // against 0.040 s the row prints 0.75.
    if (ours != rep.seconds.end() && base != rep.seconds.end())
      std::printf("%-4s %.2f\n", op, ours->second / base->second);
  }
  return 0;
}
