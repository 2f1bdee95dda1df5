// Parsing speed of the document reader's generic value form against
// nlohmann-json's DOM parser on the same synthetic texts: long number
// arrays (about 20 MB) and many small objects. Prints ours/theirs in time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "bench/support/best_time.hpp"
#include "core/json/number_text.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"

namespace {

using veltrane::json::parse_value;

// Compares two JSON parsers on two large generated texts, one dominated by numbers and one by
// small nested objects. Each text is built on first use, kept for the life of the process and
// handed by reference to both parsers, so they read identical bytes. Registered benchmarks report
// time and throughput first; then main times both parsers again, outside the benchmark library, to
// print one ratio per text.
const std::string& number_arrays() {
  static const std::string text = [] {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> real(-1000.0, 1000.0);
    std::string out = "[";
    // The size is tested only between rows, so the text passes 20 million bytes by up to one row
    // and always ends on a complete one.
    for (int row = 0; out.size() < 20'000'000; ++row) {
      if (row > 0) out += ",\n";
      out += "[";
      for (int i = 0; i < 4096; ++i) {
        if (i > 0) out += ", ";
        // Each row of 4096 mixes 1024 integers below 100000 with 3072 reals, so both number forms
        // are parsed.
        if (i % 4 == 0) {
          out += std::to_string(random() % 100000);
        } else {
          veltrane::json::append_binary64(out, real(random));
        }
      }
      out += "]";
    }
    out += "]";
    return out;
  }();
  return text;
}

const std::string& small_objects() {
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; out.size() < 20'000'000; ++i) {
      // The separator goes before each object but the first, since JSON allows no trailing comma.
      if (i > 0) out += ",\n";
      out += "{\"id\": " + std::to_string(i) + ", \"name\": \"node " + std::to_string(i) +
             "\", \"scale\": 0.5, \"enabled\": true, \"port\": {\"node\": 3, \"port\": 1}, " +
             "\"tags\": [\"a\", \"b\"], \"offset\": null}";
    }
    out += "]";
    return out;
  }();
  return text;
}

void parse_ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The value lives inside the loop body, so the time includes freeing the parsed tree as well
    // as building it. The nlohmann loop does the same.
    auto value = parse_value(text);
    if (!value) state.SkipWithError(value.error().text().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // This call throws on malformed text, so there is no result to test here.
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The text is an argument, so it is complete before the timed loop begins.
void BM_NumberArrays_Ours(benchmark::State& state) { parse_ours(state, number_arrays()); }
void BM_NumberArrays_Nlohmann(benchmark::State& state) { parse_nlohmann(state, number_arrays()); }
void BM_SmallObjects_Ours(benchmark::State& state) { parse_ours(state, small_objects()); }
void BM_SmallObjects_Nlohmann(benchmark::State& state) { parse_nlohmann(state, small_objects()); }

BENCHMARK(BM_NumberArrays_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberArrays_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallObjects_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallObjects_Nlohmann)->Unit(benchmark::kMillisecond);

// Best of several runs, in seconds.
template <class Run>
double best_time(Run&& run) {
  return veltrane::bench::best_seconds(run, 5);
}

void print_ratio(const char* name, const std::string& text) {
  // The temporary result is destroyed within the lambda, so freeing it is timed for both parsers.
  // A printed ratio below 1 means ours took less time.
  const double ours = best_time([&] { benchmark::DoNotOptimize(parse_value(text)); });
  const double theirs = best_time([&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
  std::printf("%s (%.1f MB): ours %.1f ms, nlohmann %.1f ms, ratio ours/nlohmann %.3f\n", name,
              static_cast<double>(text.size()) / 1e6, ours * 1e3, theirs * 1e3, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // These timings don't reuse the results above, so they run even when a filter leaves benchmarks
  // out.
  print_ratio("number arrays", number_arrays());
  print_ratio("small objects", small_objects());
  return 0;
}
