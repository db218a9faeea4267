// 4x4 determinant and inverse throughput of cumat4 / cumat4f against Eigen's
// fixed-size matrices and GLM, on the same 1,000,000 random matrices; the
// inverses also on the first 4,096 of them, which stay in cache and show the
// arithmetic without the memory stream. Prints the dovidad/baseline time
// ratios after the runs.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dovidad/cuvect4.hpp"
#include "dovidad/cuvect4f.hpp"
#include "dovidad/inverse_batch.hpp"

namespace {

// Every buffer below holds exactly this many matrices, so a count passed to the run functions must
// not exceed it. In double precision one set of 4x4 matrices takes 1,000,000 * 128 bytes = 128 MB,
// in single precision 64 MB.
constexpr int kCount = 1000000;
// 4,096 double matrices are 512 KB of input and 512 KB of results; float needs half of that.
constexpr int kInCache = 4096;

// Random elements in [-1, 1] plus 2 on the diagonal: well conditioned (no
// |det| below 2.5e-4), so no input takes the singular branch.
template <class T>
const std::vector<T>& random_elements() {
  // Built on the first call for each T and kept until exit. The fixed seed gives the same elements
  // in every run with the same library, so ratios from separate runs compare like with like.
  static const std::vector<T> e = [] {
    std::mt19937_64 gen(20240607);
    std::uniform_real_distribution<T> u(T(-1), T(1));
    std::vector<T> v(static_cast<std::size_t>(kCount) * 16);
    // k % 16 is the place within one matrix, and the diagonal places 0, 5, 10 and 15 are its
    // multiples of 5. For k = 21 the place is 5, so 2 is added; for k = 20 it is 4, so nothing is.
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = u(gen) + (k % 16 % 5 == 0 ? T(2) : T(0));
    return v;
  }();
  return e;
}

// All three libraries store a 4x4 matrix as 16 column-major elements, so
// every one gets the same bytes.
template <class M, class T>
const std::vector<M>& inputs() {
  // The memcpy below fills an array of M from a flat array of T. Padding inside M would shift
  // every matrix after the first, so such a type must fail to compile.
  static_assert(sizeof(M) == 16 * sizeof(T), "16 packed elements");
  // One copy per matrix type, shared by its determinant, inverse and batch runs. They take it by
  // const reference, so no run can change the input of the next.
  static const std::vector<M> mats = [] {
    const std::vector<T>& e = random_elements<T>();
    std::vector<M> v(kCount);
    // The cast to void* keeps compilers from warning about raw writes into a class type. The byte
    // count equals the size of v because of the assertion above.
    std::memcpy(static_cast<void*>(v.data()), e.data(), e.size() * sizeof(T));
    return v;
  }();
  return mats;
}

// Results go to a buffer whose pages were written before timing starts, so
// no library pays for first-touch page faults.
template <class R>
std::vector<R>& output() {
  // One buffer per result type: the determinant runs of one precision all write the same array of
  // T, while each matrix type has its own array for inverses. Old contents don't matter, since a
  // run overwrites the elements it covers.
  static std::vector<R> out = [] {
    std::vector<R> v(kCount);
    // The vector's constructor alone is not enough, as a matrix type whose default constructor
    // leaves its elements unset would leave the pages untouched.
    std::memset(static_cast<void*>(v.data()), 0, v.size() * sizeof(R));
    return v;
  }();
  return out;
}

// M and T are named by the caller, and Det is deduced from the lambda, so each library's call can
// be inlined into the loop.
template <class M, class T, class Det>
void run_det(benchmark::State& state, Det det) {
  // Both buffers are fetched before the loop, which keeps generating, copying and page touching
  // out of the measured time.
  const std::vector<M>& in = inputs<M, T>();
  std::vector<T>& out = output<T>();
  for (auto _ : state) {
    // One iteration covers the whole array, so the reported time is for kCount matrices, not for
    // one.
    for (int k = 0; k < kCount; ++k) out[k] = det(in[k]);
    // Nothing reads the results. Letting the pointer escape and then clobbering memory makes the
    // stores count as observed; otherwise the compiler could drop the work.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Makes the items-per-second column read as matrices per second, comparable between the full and
  // the in-cache sizes.
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Same scheme as run_det, but the result is a whole matrix, so the full-size run writes as many
// bytes as it reads. A smaller count uses a prefix of the same buffers.
template <class M, class T, class Inv>
void run_inverse(benchmark::State& state, Inv inv, int count = kCount) {
  const std::vector<M>& in = inputs<M, T>();
  std::vector<M>& out = output<M>();
  for (auto _ : state) {
    for (int k = 0; k < count; ++k) out[k] = inv(in[k]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_det_cumat4(benchmark::State& s) { run_det<dovidad::cumat4, double>(s, [](const dovidad::cumat4& m) { return m.det(); }); }
void BM_det_eigen4d(benchmark::State& s) { run_det<Eigen::Matrix4d, double>(s, [](const Eigen::Matrix4d& m) { return m.determinant(); }); }
void BM_det_glm_dmat4(benchmark::State& s) { run_det<glm::dmat4, double>(s, [](const glm::dmat4& m) { return glm::determinant(m); }); }
void BM_inverse_cumat4(benchmark::State& s) { run_inverse<dovidad::cumat4, double>(s, [](const dovidad::cumat4& m) { return dovidad::minverse(m); }); }
// Eigen's inverse() returns an unevaluated expression. Constructing a Matrix4d from it makes the
// lambda return a finished matrix, as the other libraries' calls do.
void BM_inverse_eigen4d(benchmark::State& s) { run_inverse<Eigen::Matrix4d, double>(s, [](const Eigen::Matrix4d& m) { return Eigen::Matrix4d(m.inverse()); }); }
void BM_inverse_glm_dmat4(benchmark::State& s) { run_inverse<glm::dmat4, double>(s, [](const glm::dmat4& m) { return glm::inverse(m); }); }

void BM_det_cumat4f(benchmark::State& s) { run_det<dovidad::cumat4f, float>(s, [](const dovidad::cumat4f& m) { return m.det(); }); }
void BM_det_eigen4f(benchmark::State& s) { run_det<Eigen::Matrix4f, float>(s, [](const Eigen::Matrix4f& m) { return m.determinant(); }); }
void BM_det_glm_mat4(benchmark::State& s) { run_det<glm::mat4, float>(s, [](const glm::mat4& m) { return glm::determinant(m); }); }
void BM_inverse_cumat4f(benchmark::State& s) { run_inverse<dovidad::cumat4f, float>(s, [](const dovidad::cumat4f& m) { return m.inverse(); }); }
void BM_inverse_eigen4f(benchmark::State& s) { run_inverse<Eigen::Matrix4f, float>(s, [](const Eigen::Matrix4f& m) { return Eigen::Matrix4f(m.inverse()); }); }
void BM_inverse_glm_mat4(benchmark::State& s) { run_inverse<glm::mat4, float>(s, [](const glm::mat4& m) { return glm::inverse(m); }); }

// The batched inverses over the same matrices, in one call per iteration.
template <class M, class T, class Batch>
void run_inverse_batch(benchmark::State& state, Batch batch, int count = kCount) {
  const std::vector<M>& in = inputs<M, T>();
  std::vector<M>& out = output<M>();
  for (auto _ : state) {
    // The callee gets separate input and output arrays, so this never measures inversion in place.
    batch(in.data(), out.data(), count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_inverse_batch_cumat4(benchmark::State& s) { run_inverse_batch<dovidad::cumat4, double>(s, dovidad::cumat4_inverse_batch); }
void BM_inverse_batch_cumat4f(benchmark::State& s) { run_inverse_batch<dovidad::cumat4f, float>(s, dovidad::cumat4f_inverse_batch); }

// The inverses again over the first kInCache matrices.
void BM_cached_inverse_cumat4(benchmark::State& s) { run_inverse<dovidad::cumat4, double>(s, [](const dovidad::cumat4& m) { return dovidad::minverse(m); }, kInCache); }
void BM_cached_inverse_eigen4d(benchmark::State& s) { run_inverse<Eigen::Matrix4d, double>(s, [](const Eigen::Matrix4d& m) { return Eigen::Matrix4d(m.inverse()); }, kInCache); }
void BM_cached_inverse_glm_dmat4(benchmark::State& s) { run_inverse<glm::dmat4, double>(s, [](const glm::dmat4& m) { return glm::inverse(m); }, kInCache); }
void BM_cached_inverse_cumat4f(benchmark::State& s) { run_inverse<dovidad::cumat4f, float>(s, [](const dovidad::cumat4f& m) { return m.inverse(); }, kInCache); }
void BM_cached_inverse_eigen4f(benchmark::State& s) { run_inverse<Eigen::Matrix4f, float>(s, [](const Eigen::Matrix4f& m) { return Eigen::Matrix4f(m.inverse()); }, kInCache); }
void BM_cached_inverse_glm_mat4(benchmark::State& s) { run_inverse<glm::mat4, float>(s, [](const glm::mat4& m) { return glm::inverse(m); }, kInCache); }
void BM_cached_inverse_batch_cumat4(benchmark::State& s) { run_inverse_batch<dovidad::cumat4, double>(s, dovidad::cumat4_inverse_batch, kInCache); }
void BM_cached_inverse_batch_cumat4f(benchmark::State& s) { run_inverse_batch<dovidad::cumat4f, float>(s, dovidad::cumat4f_inverse_batch, kInCache); }

// BENCHMARK registers fn under its own name, and print_ratio looks results up by that name.
// Renaming a function therefore means changing the strings in main too.
#define MAT4_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)
MAT4_BENCH(BM_det_cumat4);
MAT4_BENCH(BM_det_eigen4d);
MAT4_BENCH(BM_det_glm_dmat4);
MAT4_BENCH(BM_inverse_cumat4);
MAT4_BENCH(BM_inverse_eigen4d);
MAT4_BENCH(BM_inverse_glm_dmat4);
MAT4_BENCH(BM_det_cumat4f);
MAT4_BENCH(BM_det_eigen4f);
MAT4_BENCH(BM_det_glm_mat4);
MAT4_BENCH(BM_inverse_cumat4f);
MAT4_BENCH(BM_inverse_eigen4f);
MAT4_BENCH(BM_inverse_glm_mat4);
MAT4_BENCH(BM_inverse_batch_cumat4);
MAT4_BENCH(BM_inverse_batch_cumat4f);
// The unit only affects the console table; the ratios are formed from the stored times in seconds.
#define MAT4_CACHED_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)
MAT4_CACHED_BENCH(BM_cached_inverse_cumat4);
MAT4_CACHED_BENCH(BM_cached_inverse_eigen4d);
MAT4_CACHED_BENCH(BM_cached_inverse_glm_dmat4);
MAT4_CACHED_BENCH(BM_cached_inverse_cumat4f);
MAT4_CACHED_BENCH(BM_cached_inverse_eigen4f);
MAT4_CACHED_BENCH(BM_cached_inverse_glm_mat4);
MAT4_CACHED_BENCH(BM_cached_inverse_batch_cumat4);
MAT4_CACHED_BENCH(BM_cached_inverse_batch_cumat4f);

// Console output as usual, plus the median CPU time per iteration of every
// benchmark, kept by name for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by function name without arguments, which is enough here because each size has its own
  // function.
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single repetitions and the other aggregates, such as mean and standard deviation, are passed
    // over. With one repetition there is no median, so the map stays empty.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && r.iterations > 0)
        seconds[r.run_name.function_name] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    // The base class does the printing; without this call the usual table would be lost.
    ConsoleReporter::ReportRuns(runs);
  }
};

// Prints nothing if any of the three medians is missing, for example when a filter on the command
// line left one benchmark out.
void print_ratio(const ratio_reporter& rep, const std::string& ours, const std::string& eigen, const std::string& glm) {
  const auto a = rep.seconds.find(ours), b = rep.seconds.find(eigen), c = rep.seconds.find(glm);
  if (a == rep.seconds.end() || b == rep.seconds.end() || c == rep.seconds.end()) return;
  // With ours at 10, Eigen at 20 and GLM at 25, the line shows /eigen 0.50, /glm 0.40 and /best
  // 0.50.
  const double best = b->second < c->second ? b->second : c->second;
  // The width of 31 fits the longest name, BM_cached_inverse_batch_cumat4f, so the columns line
  // up.
  std::printf("%-31s /eigen %.2f  /glm %.2f  /best %.2f\n", ours.c_str(), a->second / b->second,
              a->second / c->second, a->second / best);
}

}  // namespace

int main(int argc, char** argv) {
  // Medians of repetitions run in random order, so that load from other
  // processes on a shared machine falls on every library alike. Flags given
  // on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  // Writable arrays, because Initialize takes char** and a string literal does not convert to
  // char*. args stores only pointers to them, so they have to outlive the parsing.
  char repetitions[] = "--benchmark_repetitions=7";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  // Inserted right after the program name and ahead of the user's flags.
  args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
  int count = static_cast<int>(args.size());
  // Initialize removes the flags it knows and lowers count, so whatever remains is an unknown
  // argument and ends the program with 1.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  ratio_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  std::printf("\nMedian time ratios (below 1: dovidad faster)\n");
  print_ratio(rep, "BM_det_cumat4", "BM_det_eigen4d", "BM_det_glm_dmat4");
  print_ratio(rep, "BM_inverse_cumat4", "BM_inverse_eigen4d", "BM_inverse_glm_dmat4");
  print_ratio(rep, "BM_det_cumat4f", "BM_det_eigen4f", "BM_det_glm_mat4");
  print_ratio(rep, "BM_inverse_cumat4f", "BM_inverse_eigen4f", "BM_inverse_glm_mat4");
  // The baselines have no batch call here, so the batch is set against their one-at-a-time
  // inverses.
  print_ratio(rep, "BM_inverse_batch_cumat4", "BM_inverse_eigen4d", "BM_inverse_glm_dmat4");
  print_ratio(rep, "BM_inverse_batch_cumat4f", "BM_inverse_eigen4f", "BM_inverse_glm_mat4");
  std::printf("In cache (%d matrices)\n", kInCache);
  print_ratio(rep, "BM_cached_inverse_cumat4", "BM_cached_inverse_eigen4d", "BM_cached_inverse_glm_dmat4");
  print_ratio(rep, "BM_cached_inverse_cumat4f", "BM_cached_inverse_eigen4f", "BM_cached_inverse_glm_mat4");
  print_ratio(rep, "BM_cached_inverse_batch_cumat4", "BM_cached_inverse_eigen4d", "BM_cached_inverse_glm_dmat4");
  print_ratio(rep, "BM_cached_inverse_batch_cumat4f", "BM_cached_inverse_eigen4f", "BM_cached_inverse_glm_mat4");
  return 0;
}
