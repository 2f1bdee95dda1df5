// Rigorous bounds on periodic frames: batch Taylor evaluation per model count
// and harmonic count (time per harmonic), moment placements and a 200-cell
// run through the moment tree against summing its cell moments, the tail and
// Cauchy bounds with and without their caches, and the preparation of trees,
// certificates and Taylor models per frame of 2048 cells. After the table,
// each form is printed as a ratio to its reference from the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/interval/cauchy_bound.hpp"
#include "core/interval/cell_taylor.hpp"
#include "core/interval/harmonic_certificate.hpp"
#include "core/interval/moment_tree.hpp"
#include "core/interval/taylor_model.hpp"

namespace {

namespace iv = veltrane::interval;
using iv::Enclosure;

// Times the interval bounds in pairs, a faster form against a plain one on the same input, and the
// preparation steps on their own. Inputs come from seeded generators, so both forms of a pair see
// equal data. register_all gives each case a name, the recording reporter keeps the times while
// the benchmarks run, and print_ratios looks them up by name afterwards. Names are therefore the
// link between registration and ratios and must be changed in both places.
constexpr std::uint64_t kFrameLength = 2048;
// 2048 / 32 - 1 = 63 harmonics. TreeFixture keeps the same proportion by hand: 256 / 32 - 1 = 7.
constexpr std::uint64_t kFrameHarmonics = kFrameLength / 32 - 1;

// Element n belongs to harmonic n + 1 and both its parts are at most 1 / (n + 1) in size. The same
// seed gives the same coefficients again, which the paired benchmarks rely on.
std::vector<iv::HarmonicCoefficient> random_harmonics(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<iv::HarmonicCoefficient> c(count);
  for (std::size_t n = 0; n < count; ++n) {
    c[n] = {unit(rng) / static_cast<double>(n + 1), unit(rng) / static_cast<double>(n + 1)};
  }
  return c;
}

iv::PeriodicTable band_limited_table(std::uint64_t n, std::size_t harmonics, std::uint64_t seed) {
  const auto c = random_harmonics(harmonics, seed);
  std::vector<double> samples(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    double sum = 0.0;
    for (std::size_t k = 1; k <= harmonics; ++k) {
      // Reducing k * j modulo n in integers keeps the angle within one turn without rounding: n =
      // 256, k = 7, j = 100 gives 700 % 256 = 188. The factor 2 below adds the conjugate
      // coefficient's share, which makes the sum real.
      const double angle = 2.0 * M_PI * static_cast<double>((k * j) % n) / static_cast<double>(n);
      sum += 2.0 * (c[k - 1].re * std::cos(angle) - c[k - 1].im * std::sin(angle));
    }
    samples[j] = sum;
  }
  return iv::build_periodic_table(n, n * 64, samples);
}

template <std::size_t N>
void taylor_batch(benchmark::State& state) {
  const auto h = static_cast<std::size_t>(state.range(0));
  const auto table = iv::prepare_harmonic_taylor_table(h, h * 384, std::nullopt);
  std::vector<iv::PeriodicTaylorModel> models;
  for (std::size_t k = 0; k < N; ++k) {
    const auto c = random_harmonics(h, 10 + k);
    models.push_back(iv::taylor_preparation(c, table, h, 0));
  }
  std::array<const iv::PeriodicTaylorModel*, N> batch;
  // The pointers are taken only once models is full, because a push_back that reallocates would
  // leave earlier ones dangling.
  for (std::size_t k = 0; k < N; ++k) batch[k] = &models[k];
  double a = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iv::taylor_batch_evaluate<N>(batch, a, a + 1e-3));
    // Shifts the interval a little on each iteration, so that successive evaluations do not get
    // identical input; its width stays about 1e-3.
    a += 1e-7;
  }
  // The flags turn h into time per iteration divided by h: 256 ns at h = 128 shows as 2 ns. That
  // time covers all N models of the batch and is not divided by N.
  state.counters["per_harmonic"] =
      benchmark::Counter(static_cast<double>(h), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The reference for taylor_batch<4>. It uses the same seeds 10 to 13, table, start and step, so
// the two differ only in evaluating the models one at a time. A change to either setup must be
// made in both.
void taylor_four_singles(benchmark::State& state) {
  const auto h = static_cast<std::size_t>(state.range(0));
  const auto table = iv::prepare_harmonic_taylor_table(h, h * 384, std::nullopt);
  std::vector<iv::PeriodicTaylorModel> models;
  for (std::size_t k = 0; k < 4; ++k) {
    models.push_back(iv::taylor_preparation(random_harmonics(h, 10 + k), table, h, 0));
  }
  double a = 0.125;
  for (auto _ : state) {
    for (const auto& model : models) {
      benchmark::DoNotOptimize(iv::taylor_batch_evaluate<1>({&model}, a, a + 1e-3));
    }
    a += 1e-7;
  }
}

// Members are initialised in the order declared, and the constructor body then builds the tree
// from the finished table. Benchmarks create the fixture before their timing loop, so none of this
// is timed.
struct TreeFixture {
  iv::PeriodicTable table = band_limited_table(256, 7, 3);
  iv::MomentTree tree;
  iv::MonomialMomentMatrix matrix = iv::monomial_moment_matrix();
  TreeFixture() {
    // The entries follow the pattern of prepare_tree's row for a table of 256: 7 harmonics, 256 /
    // 4 - 1 = 63 nodes and 63 * 128. They have to change together with the table size above.
    iv::MomentTreePlanRow row{1, 40, 7, 256, 63, 63 * 128, 256};
    const std::vector<iv::PeriodicTableView> views{iv::view_of(table)};
    const std::vector<iv::MomentTreeBank> banks{{7, views}};
    tree = std::move((*iv::moment_tree_build(std::vector{row}, banks))[0][0]);
  }
};

void place_one(benchmark::State& state) {
  const TreeFixture fixture;
  double s = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iv::place_moments(fixture.tree.nodes[5], {s, s}, {0.7, 0.7}, false));
    // s creeps from 0.1 towards 0.5 and starts over, which varies the input while keeping the
    // lower end below the fixed 0.7.
    s = s < 0.5 ? s + 1e-9 : 0.1;
  }
}

// Moments of adjoining pieces add up coefficient by coefficient once all are placed on the same
// step; both run benchmarks accumulate this way.
iv::BernsteinMoments add(const iv::BernsteinMoments& a, const iv::BernsteinMoments& b) {
  iv::BernsteinMoments out;
  for (int k = 0; k < 8; ++k) out.m[k] = iv::interval_add_zero_aware(a.m[k], b.m[k]);
  return out;
}

// The moments of cells 0 .. 199 over one step, a placed piece per stored
// block or per cell.
void run_by_tree(benchmark::State& state) {
  const TreeFixture fixture;
  constexpr std::uint64_t kRun = 200;
  for (auto _ : state) {
    iv::BernsteinMoments sum{};
    std::uint64_t p = 0;
    while (p < kRun) {
      // Asks for a stored block that starts at p, passing the cells still to cover, and falls back
      // to a single cell where there is none. If blocks of 128, 64 and 8 were offered in turn, p
      // would go 0, 128, 192, 200 and three placements would replace 200. A length above kRun - p
      // would carry the run past its end.
      const iv::MomentTreeEntry entry = iv::moment_tree_entry(fixture.tree, p, kRun - p, 1);
      const std::uint64_t length = entry.present ? entry.value : 1;
      const auto own = entry.present
                           ? std::optional(fixture.tree.nodes[entry.node])
                           : iv::cell_bernstein_moments(fixture.table.cells[p], fixture.matrix);
      // Maps cell positions onto the step from 0 to 1: a block of 64 cells at p = 128 runs from
      // 0.64 to 0.96.
      const double s0 = static_cast<double>(p) / kRun, s1 = static_cast<double>(p + length) / kRun;
      const auto placed = iv::place_moments(*own, {s0, s0}, {s1, s1}, false);
      sum = add(sum, *placed);
      p += length;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The reference for run_by_tree: the same cells and step, but always one placement per cell.
// Computing each cell's own moments is part of the time, as it is for the single cells in the tree
// version.
void run_by_cells(benchmark::State& state) {
  const TreeFixture fixture;
  constexpr std::uint64_t kRun = 200;
  for (auto _ : state) {
    iv::BernsteinMoments sum{};
    for (std::uint64_t p = 0; p < kRun; ++p) {
      const auto own = iv::cell_bernstein_moments(fixture.table.cells[p], fixture.matrix);
      const double s0 = static_cast<double>(p) / kRun, s1 = static_cast<double>(p + 1) / kRun;
      sum = add(sum, *iv::place_moments(*own, {s0, s0}, {s1, s1}, false));
    }
    benchmark::DoNotOptimize(sum);
  }
}

// Each entry is an enclosure of zero width, and entry k is at most scale / (k + 1) in size: with
// scale 0.3, entry 2 stays within 0.1.
std::vector<Enclosure> series(std::size_t length, double scale, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Enclosure> s(length);
  for (std::size_t k = 0; k < length; ++k) {
    const double v = unit(rng) * scale / static_cast<double>(k + 1);
    s[k] = {v, v};
  }
  return s;
}

// Reads exactly 20 entries, so v must hold at least that many; the callers pass series of length
// 20.
iv::TaylorSeries as_series(const std::vector<Enclosure>& v) {
  iv::TaylorSeries s;
  for (std::size_t i = 0; i < 20; ++i) s[i] = v[i];
  return s;
}

void tail_bounds(benchmark::State& state) {
  const auto harmonics = static_cast<int>(state.range(0));
  const bool cached = state.range(1) != 0;
  std::array<Enclosure, 8> t;
  for (auto& e : t) e = {0.5, 0.75};
  iv::TaylorSeries s = as_series(series(20, 0.3, 1));
  s[0] = {0, 0};
  const std::vector<iv::TaylorSeries> factors{as_series(series(20, 1.0, 2))};
  for (auto _ : state) {
    // A new cache per iteration means that each one starts cold and only the calls inside it can
    // share work. With 1 harmonic there is no earlier call to profit from, so that case shows the
    // cost of using the cache, and 64 shows what reuse brings. The uncached form constructs the
    // cache too but passes null.
    iv::TailPowerCache cache;
    for (int d = 0; d < harmonics; ++d) {
      benchmark::DoNotOptimize(
          iv::composed_tail_bound(t, s, factors, 0.125, cached ? &cache : nullptr));
    }
  }
}

void cauchy_bounds(benchmark::State& state) {
  const auto harmonics = static_cast<std::uint64_t>(state.range(0));
  const bool cached = state.range(1) != 0;
  const auto phase = series(20, 0.01, 3);
  const auto factor = series(20, 1.0, 4);
  // The spans only refer to factor, which has to outlive them.
  const std::vector<std::span<const Enclosure>> factors{factor};
  for (auto _ : state) {
    // Plan and cache are made in both forms and handed over only in the cached one, so the cost of
    // making the plan is on both sides of the ratio.
    iv::CauchyPhasePlan plan = iv::make_cauchy_phase_plan(phase);
    iv::TailPowerCache cache;
    // Starts at 1, unlike the loop in tail_bounds, because d is an argument of the bound here and
    // not just a repeat count.
    for (std::uint64_t d = 1; d <= harmonics; ++d) {
      const iv::CauchyBoundContext context{cached ? &plan : nullptr, d, 24,
                                           cached ? &cache : nullptr};
      benchmark::DoNotOptimize(
          iv::cauchy_coefficient_bounds(phase, factors, 1.0, d, 0.125, context));
    }
  }
}

void prepare_tree(benchmark::State& state) {
  const iv::PeriodicTable table = band_limited_table(kFrameLength, kFrameHarmonics, 5);
  const std::vector<iv::PeriodicTableView> views{iv::view_of(table)};
  const std::vector<iv::MomentTreeBank> banks{{kFrameHarmonics, views}};
  // The node count is 2048 / 4 - 1 = 511, and the byte counter below uses it. That counter is
  // computed from record sizes, not measured.
  const iv::MomentTreePlanRow row{1,
                                  40,
                                  kFrameHarmonics,
                                  kFrameLength,
                                  kFrameLength / 4 - 1,
                                  (kFrameLength / 4 - 1) * 128,
                                  kFrameLength};
  for (auto _ : state) benchmark::DoNotOptimize(iv::moment_tree_build(std::vector{row}, banks));
  state.counters["bytes_per_frame"] =
      static_cast<double>(iv::kMomentTreeRecordBytes + row.node_count * iv::kMomentTreeNodeBytes);
}

void prepare_certificate(benchmark::State& state) {
  const iv::PeriodicTable table = band_limited_table(kFrameLength, kFrameHarmonics, 6);
  for (auto _ : state) {
    benchmark::DoNotOptimize(iv::harmonic_certificate(iv::view_of(table), kFrameHarmonics));
  }
  // One certificate plus 63 coefficients, worked out from the type sizes.
  state.counters["bytes_per_frame"] = static_cast<double>(
      sizeof(iv::HarmonicCertificate) + kFrameHarmonics * sizeof(iv::HarmonicCoefficient));
}

void prepare_taylor_model(benchmark::State& state) {
  // The table is prepared outside the loop, so the figure is the cost of one more model once a
  // table exists. The byte counter leaves the table out as well.
  const auto table =
      iv::prepare_harmonic_taylor_table(kFrameHarmonics, kFrameHarmonics * 384, std::nullopt);
  const auto c = random_harmonics(kFrameHarmonics, 7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(iv::taylor_preparation(c, table, kFrameHarmonics, 0));
  }
  state.counters["bytes_per_frame"] = static_cast<double>(
      iv::kPeriodicTaylorModelRecordBytes + kFrameHarmonics * sizeof(iv::HarmonicCoefficient));
}

// "/" and the number. Appended piece by piece: GCC 12 at -O3 reports "/" +
// std::string as an overlapping copy (a false positive inside the standard
// string).
std::string slash_number(int value) {
  std::string text = "/";
  text += std::to_string(value);
  return text;
}

void register_all() {
  for (int h : {32, 128, 512}) {
    const std::string suffix = slash_number(h);
    // The library appends each argument to the name, so with the suffix already there h = 32 is
    // reported as "taylor/batch1/32/32".
    benchmark::RegisterBenchmark(("taylor/batch1" + suffix).c_str(), taylor_batch<1>)->Arg(h);
    benchmark::RegisterBenchmark(("taylor/batch2" + suffix).c_str(), taylor_batch<2>)->Arg(h);
    benchmark::RegisterBenchmark(("taylor/batch3" + suffix).c_str(), taylor_batch<3>)->Arg(h);
    benchmark::RegisterBenchmark(("taylor/batch4" + suffix).c_str(), taylor_batch<4>)->Arg(h);
    benchmark::RegisterBenchmark(("taylor/four_singles" + suffix).c_str(), taylor_four_singles)
        ->Arg(h);
  }
  benchmark::RegisterBenchmark("moments/place_moments", place_one);
  benchmark::RegisterBenchmark("moments/run200/tree", run_by_tree);
  benchmark::RegisterBenchmark("moments/run200/cells", run_by_cells);
  for (int harmonics : {1, 64}) {
    // Both arguments are appended to the name, the harmonics and then 1 or 0, giving for example
    // "tail/composed_tail_bound/64/cached/64/1".
    for (int cached : {1, 0}) {
      const std::string suffix = slash_number(harmonics) + (cached ? "/cached" : "/uncached");
      benchmark::RegisterBenchmark(("tail/composed_tail_bound" + suffix).c_str(), tail_bounds)
          ->Args({harmonics, cached});
      benchmark::RegisterBenchmark(("tail/cauchy_coefficient_bounds" + suffix).c_str(),
                                   cauchy_bounds)
          ->Args({harmonics, cached});
    }
  }
  benchmark::RegisterBenchmark("prepare/moment_tree", prepare_tree)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("prepare/harmonic_certificate", prepare_certificate)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("prepare/taylor_model", prepare_taylor_model)
      ->Unit(benchmark::kMillisecond);
}

void print_ratios(const veltrane::bench::TimeRecordingReporter& reporter) {
  std::printf("\nratios (time / reference time, same run)\n");
  for (int h : {32, 128, 512}) {
    // Doubles the number to rebuild the reported name, "/32/32": once from the registered suffix
    // and once from the appended argument.
    std::string suffix = slash_number(h);
    suffix += slash_number(h);
    reporter.print_ratio("taylor/batch4" + suffix, "taylor/four_singles" + suffix);
  }
  reporter.print_ratio("moments/run200/tree", "moments/run200/cells");
  for (const char* harmonics : {"1", "64"}) {
    for (const char* bound : {"tail/composed_tail_bound", "tail/cauchy_coefficient_bounds"}) {
      const std::string base = std::string(bound) + "/" + harmonics;
      // The trailing 1 or 0 is the cached argument and must agree with the word before it, or the
      // name matches no benchmark that was registered.
      reporter.print_ratio(base + "/cached/" + harmonics + "/1",
                           base + "/uncached/" + harmonics + "/0");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so whatever is left is unknown and ends
  // the program with 1 before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  // The same reporter object has to serve the run and the ratios, since it carries the recorded
  // times from one to the other.
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter);
  return 0;
}
