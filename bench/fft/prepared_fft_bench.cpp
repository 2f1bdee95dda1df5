// Forward transforms of the prepared FFT per size and precision next to
// FFTW's (FFTW_ESTIMATE, interleaved complex, in place). Ends with a table of
// the prepared FFT's time divided by FFTW's.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/fft/prepared_fft.hpp"

namespace {

using veltrane::fft::PreparedFft;

// Seeded with the count, so each run sees the same input, and two calls with one count return
// equal vectors. Values are drawn as double and then narrowed, so both precisions get the same
// numbers up to rounding.
template <class T>
std::vector<T> random_values(std::size_t count) {
  std::mt19937 rng(static_cast<unsigned>(count));
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<T> values(count);
  for (T& v : values) v = static_cast<T>(value(rng));
  return values;
}

// Takes real and imaginary parts in separate arrays, where FFTW gets them interleaved. The plan is
// made before the loop and not timed. The copy is timed, and the FFTW runs copy the same 2 * n
// values, so it weighs on both sides of the ratio.
template <class T>
void prepared(benchmark::State& state, std::uint64_t n) {
  const PreparedFft<T> plan = veltrane::fft::prepared_fft_plan<T>(n);
  const std::vector<T> input_real = random_values<T>(n), input_imaginary = random_values<T>(n);
  std::vector<T> real(n), imaginary(n);
  for (auto _ : state) {
    // Fresh input each time keeps the values from growing to infinity.
    std::copy(input_real.begin(), input_real.end(), real.begin());
    std::copy(input_imaginary.begin(), input_imaginary.end(), imaginary.begin());
    veltrane::fft::prepared_fft_forward(plan, std::span<T>(real), std::span<T>(imaginary));
    benchmark::DoNotOptimize(real.data());
    benchmark::DoNotOptimize(imaginary.data());
  }
}

void fftw_double(benchmark::State& state, std::uint64_t n) {
  const int size = static_cast<int>(n);
  const std::vector<double> input = random_values<double>(2 * n);
  // fftw_malloc gives the alignment that FFTW's SIMD code wants, and its memory must go back
  // through fftw_free.
  auto* data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
  // Passing the same pointer twice asks for an in-place transform. Only the address matters here;
  // the loop fills the values afterwards.
  fftw_plan plan = fftw_plan_dft_1d(size, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state) {
    // Views the n complex pairs as 2 * n doubles in a row, real part first.
    std::copy(input.begin(), input.end(), &data[0][0]);
    fftw_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftw_destroy_plan(plan);
  fftw_free(data);
}

// Single precision has its own fftwf_ functions and types. Plans and memory of the two sets must
// not be mixed.
void fftw_float(benchmark::State& state, std::uint64_t n) {
  const int size = static_cast<int>(n);
  const std::vector<float> input = random_values<float>(2 * n);
  auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
  fftwf_plan plan = fftwf_plan_dft_1d(size, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), &data[0][0]);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Leaves out aggregates such as mean and median, and the iteration test avoids dividing by
      // zero. With repetitions a later run overwrites the earlier time, while the name enters the
      // order once.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        if (!seconds_.count(run.benchmark_name())) order_.push_back(run.benchmark_name());
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    std::printf("\nprepared FFT time / FFTW time (FFTW_ESTIMATE, forward):\n");
    for (const std::string& name : order_) {
      // Pairs by name: "prepared/f64/64" loses its 9-character prefix and is looked up as
      // "fftw/f64/64". A size whose partner did not run is passed over.
      if (name.rfind("prepared/", 0) != 0) continue;
      const auto reference = seconds_.find("fftw/" + name.substr(9));
      if (reference == seconds_.end() || reference->second <= 0) continue;
      std::printf("  %-12s %6.2f\n", name.substr(9).c_str(), seconds_.at(name) / reference->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
  // The map sorts by text, which would put 1024 before 64; this list keeps the order of the runs.
  std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Six sizes, 64, 256, 1024, 4096, 16384 and 65536. The two names of a pair may differ only in
  // the part before the first slash, or no ratio is printed.
  for (std::uint64_t n = 64; n <= 65536; n *= 4) {
    const std::string size = std::to_string(n);
    benchmark::RegisterBenchmark(("prepared/f64/" + size).c_str(), prepared<double>, n);
    benchmark::RegisterBenchmark(("fftw/f64/" + size).c_str(), fftw_double, n);
    benchmark::RegisterBenchmark(("prepared/f32/" + size).c_str(), prepared<float>, n);
    benchmark::RegisterBenchmark(("fftw/f32/" + size).c_str(), fftw_float, n);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
