// det() and inverse() of cumat3 and cumat3f over a million random matrices,
// against Eigen's fixed-size Matrix3d/Matrix3f and GLM's dmat3/mat3 on the
// same inputs. All three store column-major, so each copy holds the same
// nine numbers in the same order. A million matrices stream from memory; the
// first 4096 of them, run as a second size, stay in cache and show the
// arithmetic alone. One thread; after the runs the program prints the ratio
// of each dovidad median to the faster of Eigen's and GLM's.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dovidad/inverse_batch.hpp"
#include "dovidad/cuvect3.hpp"
#include "dovidad/cuvect3f.hpp"

namespace {

constexpr int kCount = 1000000;
constexpr int kInCache = 4096;

template <class T>
std::vector<T> random_storage() {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<T> u(T(-1), T(1));
  std::vector<T> v(9 * static_cast<std::size_t>(kCount));
  for (T& x : v) x = u(rng);
  return v;
}

template <class T>
std::vector<T> const& storage() {
  static const std::vector<T> s = random_storage<T>();
  return s;
}

template <class Mat, class T>
std::vector<Mat> as(Mat (*make)(T const*), int count) {
  std::vector<T> const& s = storage<T>();
  std::vector<Mat> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) out.push_back(make(&s[9 * static_cast<std::size_t>(n)]));
  return out;
}

dovidad::cumat3 make_cumat3(double const* p) {
  dovidad::cumat3 m;
  for (int k = 0; k < 9; ++k) m.dat[k] = p[k];
  return m;
}
dovidad::cumat3f make_cumat3f(float const* p) { return dovidad::cumat3f(p); }
Eigen::Matrix3d make_eigen_d(double const* p) { return Eigen::Map<const Eigen::Matrix3d>(p); }
Eigen::Matrix3f make_eigen_f(float const* p) { return Eigen::Map<const Eigen::Matrix3f>(p); }
glm::dmat3 make_glm_d(double const* p) {
  glm::dmat3 m;
  for (int k = 0; k < 9; ++k) m[k / 3][k % 3] = p[k];
  return m;
}
glm::mat3 make_glm_f(float const* p) {
  glm::mat3 m;
  for (int k = 0; k < 9; ++k) m[k / 3][k % 3] = p[k];
  return m;
}

// Each library's own spelling of the two operations.
double det_of(dovidad::cumat3 const& m) { return m.det(); }
float det_of(dovidad::cumat3f const& m) { return m.det(); }
double det_of(Eigen::Matrix3d const& m) { return m.determinant(); }
float det_of(Eigen::Matrix3f const& m) { return m.determinant(); }
double det_of(glm::dmat3 const& m) { return glm::determinant(m); }
float det_of(glm::mat3 const& m) { return glm::determinant(m); }

dovidad::cumat3 inverse_of(dovidad::cumat3 const& m) { return m.inverse(); }
dovidad::cumat3f inverse_of(dovidad::cumat3f const& m) { return m.inverse(); }
Eigen::Matrix3d inverse_of(Eigen::Matrix3d const& m) { return m.inverse(); }
Eigen::Matrix3f inverse_of(Eigen::Matrix3f const& m) { return m.inverse(); }
glm::dmat3 inverse_of(glm::dmat3 const& m) { return glm::inverse(m); }
glm::mat3 inverse_of(glm::mat3 const& m) { return glm::inverse(m); }

template <class Mat, class T>
void BM_Det(benchmark::State& state, Mat (*make)(T const*)) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Mat> in = as(make, count);
  std::vector<T> out(static_cast<std::size_t>(count));
  for (auto _ : state) {
    for (int n = 0; n < count; ++n) out[n] = det_of(in[n]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

template <class Mat, class T>
void BM_Inverse(benchmark::State& state, Mat (*make)(T const*)) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Mat> in = as(make, count);
  std::vector<Mat> out(static_cast<std::size_t>(count));
  for (auto _ : state) {
    for (int n = 0; n < count; ++n) out[n] = inverse_of(in[n]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The batched inverses: one call over all the matrices.
template <class Mat, class T>
void BM_InverseBatch(benchmark::State& state, Mat (*make)(T const*), void (*batch)(const Mat*, Mat*, int)) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Mat> in = as(make, count);
  std::vector<Mat> out(static_cast<std::size_t>(count));
  for (auto _ : state) {
    batch(in.data(), out.data(), count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The floor for a batch that streams through memory: one-core copies of the
// same bytes, at 1,000,000 matrices. BM_Copy is the C library's memcpy (which
// picks its own store kind; in cache its string-move path is slow when source
// and destination sit at the same offset in their pages, as two large
// vectors do). BM_StreamCopy moves the bytes the way the streaming batch
// does: 16-byte loads with the input fetched 8 KB ahead, streaming stores.
template <class Mat, class T>
void BM_Copy(benchmark::State& state, Mat (*make)(T const*)) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Mat> in = as(make, count);
  std::vector<Mat> out(static_cast<std::size_t>(count));
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), sizeof(Mat) * static_cast<std::size_t>(count));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

#if defined(__SSE2__)
template <class Mat, class T>
void BM_StreamCopy(benchmark::State& state, Mat (*make)(T const*)) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Mat> in = as(make, count);
  std::vector<Mat> out(static_cast<std::size_t>(count) + 1);
  // Streaming stores need 16-byte alignment: start the copy on the first
  // 16-byte boundary of out (the source offset follows; loads are unaligned).
  char* to = reinterpret_cast<char*>(out.data());
  to += (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16;
  const char* from = reinterpret_cast<const char*>(in.data());
  const std::size_t blocks = sizeof(Mat) * static_cast<std::size_t>(count) / 16;
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks; ++b) {
      // As an integer: the address ahead may lie past the input's end (a
      // prefetch never faults).
      if (b % 4 == 0) _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(from) + 16 * b + 8192), _MM_HINT_NTA);
      _mm_stream_pd(reinterpret_cast<double*>(to + 16 * b), _mm_loadu_pd(reinterpret_cast<const double*>(from + 16 * b)));
    }
    _mm_sfence();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The floor for cumat3::inverse on the x86-64 baseline: its nine true
// divisions alone, as the compiler packs them (four two-lane divisions and
// one scalar), each matrix divided by a number of its own that is ready at
// once (no determinant to wait for), stored as the inverse's result is.
void BM_DivisionsOnly(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<dovidad::cumat3> in = as(make_cumat3, count);
  std::vector<dovidad::cumat3> out(static_cast<std::size_t>(count));
  for (auto _ : state) {
    for (int n = 0; n < count; ++n) {
      const double* m = in[n].dat;
      double* r = out[n].dat;
      const __m128d d = _mm_set1_pd(m[0] + 2.0);  // in [1, 3]
      _mm_storeu_pd(r + 0, _mm_div_pd(_mm_loadu_pd(m + 0), d));
      _mm_storeu_pd(r + 2, _mm_div_pd(_mm_loadu_pd(m + 2), d));
      _mm_storeu_pd(r + 4, _mm_div_pd(_mm_loadu_pd(m + 4), d));
      _mm_storeu_pd(r + 6, _mm_div_pd(_mm_loadu_pd(m + 6), d));
      r[8] = m[8] / _mm_cvtsd_f64(d);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
#endif

BENCHMARK_CAPTURE(BM_Det, cumat3, make_cumat3)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Det, eigen_Matrix3d, make_eigen_d)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Det, glm_dmat3, make_glm_d)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Det, cumat3f, make_cumat3f)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Det, eigen_Matrix3f, make_eigen_f)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Det, glm_mat3, make_glm_f)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_Inverse, cumat3, make_cumat3)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inverse, eigen_Matrix3d, make_eigen_d)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inverse, glm_dmat3, make_glm_d)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inverse, cumat3f, make_cumat3f)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inverse, eigen_Matrix3f, make_eigen_f)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inverse, glm_mat3, make_glm_f)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InverseBatch, cumat3, make_cumat3, dovidad::cumat3_inverse_batch)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InverseBatch, cumat3f, make_cumat3f, dovidad::cumat3f_inverse_batch)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Copy, cumat3, make_cumat3)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Copy, cumat3f, make_cumat3f)->Arg(kCount)->Unit(benchmark::kMicrosecond);
#if defined(__SSE2__)
BENCHMARK(BM_DivisionsOnly)->Arg(kCount)->Arg(kInCache)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamCopy, cumat3, make_cumat3)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamCopy, cumat3f, make_cumat3f)->Arg(kCount)->Unit(benchmark::kMicrosecond);
#endif

// Console output as usual, plus the median CPU time per iteration of every
// benchmark, kept by name and size for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  explicit ratio_reporter(OutputOptions options) : ConsoleReporter(options) {}
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && r.iterations > 0)
        seconds[r.run_name.function_name + "/" + r.run_name.args] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

// ours / the faster of the two baselines, at both sizes.
void print_ratio(const ratio_reporter& rep, const std::string& ours, const std::string& eigen, const std::string& glm) {
  std::printf("%-28s", ours.c_str());
  for (int count : {kCount, kInCache}) {
    const std::string size = "/" + std::to_string(count);
    const auto a = rep.seconds.find(ours + size), b = rep.seconds.find(eigen + size), c = rep.seconds.find(glm + size);
    if (a == rep.seconds.end() || b == rep.seconds.end() || c == rep.seconds.end()) {
      std::printf("  %7d: -   ", count);
      continue;
    }
    std::printf("  %7d: %.2f", count, a->second / (b->second < c->second ? b->second : c->second));
  }
  std::printf("\n");
}

// ours / a single reference row, at both sizes.
void print_over(const ratio_reporter& rep, const std::string& ours, const std::string& reference) {
  const std::string label = ours.substr(3) + " / " + reference.substr(3, reference.find('/') - 3);
  std::printf("%-36s", label.c_str());
  for (int count : {kCount, kInCache}) {
    const std::string size = "/" + std::to_string(count);
    const auto a = rep.seconds.find(ours + size), b = rep.seconds.find(reference + size);
    if (a == rep.seconds.end() || b == rep.seconds.end()) {
      std::printf("  %7d: -   ", count);
      continue;
    }
    std::printf("  %7d: %.2f", count, a->second / b->second);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colour only on a terminal, so that piped output reads as plain columns.
  ratio_reporter rep(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                            : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  std::printf("\nMedian time ratios to the faster of Eigen and GLM, one thread (below 1: dovidad faster)\n");
  print_ratio(rep, "BM_Det/cumat3", "BM_Det/eigen_Matrix3d", "BM_Det/glm_dmat3");
  print_ratio(rep, "BM_Det/cumat3f", "BM_Det/eigen_Matrix3f", "BM_Det/glm_mat3");
  print_ratio(rep, "BM_Inverse/cumat3", "BM_Inverse/eigen_Matrix3d", "BM_Inverse/glm_dmat3");
  print_ratio(rep, "BM_Inverse/cumat3f", "BM_Inverse/eigen_Matrix3f", "BM_Inverse/glm_mat3");
  print_ratio(rep, "BM_InverseBatch/cumat3", "BM_Inverse/eigen_Matrix3d", "BM_Inverse/glm_dmat3");
  print_ratio(rep, "BM_InverseBatch/cumat3f", "BM_Inverse/eigen_Matrix3f", "BM_Inverse/glm_mat3");
  print_ratio(rep, "BM_DivisionsOnly", "BM_Inverse/eigen_Matrix3d", "BM_Inverse/glm_dmat3");
  print_ratio(rep, "BM_Copy/cumat3", "BM_Inverse/eigen_Matrix3d", "BM_Inverse/glm_dmat3");
  print_ratio(rep, "BM_Copy/cumat3f", "BM_Inverse/eigen_Matrix3f", "BM_Inverse/glm_mat3");
  print_ratio(rep, "BM_StreamCopy/cumat3", "BM_Inverse/eigen_Matrix3d", "BM_Inverse/glm_dmat3");
  print_ratio(rep, "BM_StreamCopy/cumat3f", "BM_Inverse/eigen_Matrix3f", "BM_Inverse/glm_mat3");
  std::printf("\nBatch time over a copy of the same bytes, same run\n");
  print_over(rep, "BM_InverseBatch/cumat3", "BM_Copy/cumat3");
  print_over(rep, "BM_InverseBatch/cumat3f", "BM_Copy/cumat3f");
  print_over(rep, "BM_InverseBatch/cumat3", "BM_StreamCopy/cumat3");
  print_over(rep, "BM_InverseBatch/cumat3f", "BM_StreamCopy/cumat3f");
  return 0;
}
