// Packed enclosure kernels per lane count and kernel level (also with one
// lane in eight not finite, which sends its group to the scalar kernel),
// periodic hulls against plain binary64 Horner over the same cells, and the
// affine cell moments per kernel and method. After the table, each vector or
// enclosure form is printed as a ratio to its reference from the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/interval/affine_moments.hpp"
#include "core/interval/fast_moments.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/interval/packed_lanes.hpp"
#include "core/interval/periodic_hull.hpp"

namespace {

using veltrane::interval::Enclosure;

// Times interval arithmetic on three kinds of work: packed lane kernels, hulls over a periodic
// table of cell polynomials, and the moments of a single cell. Registration gives each benchmark a
// path-like name, the reporter records its time, and the last step pairs names to print ratios, so
// a renamed benchmark must be renamed in the ratio code too. Inputs come from fixed seeds and are
// built before the timed loops, so paired benchmarks work on the same data. The AVX2 forms are
// registered only where avx2_usable reports true.
enum class Kernel { kMultiplyAccumulate, kHornerStep, kHornerMultipoint, kSymmetricAccumulate };

const char* kernel_name(Kernel kernel) {
  switch (kernel) {
    case Kernel::kMultiplyAccumulate:
      return "multiply_accumulate";
    case Kernel::kHornerStep:
      return "horner_step";
    case Kernel::kHornerMultipoint:
      return "horner_step_multipoint";
    case Kernel::kSymmetricAccumulate:
      return "symmetric_accumulate";
  }
  // Reached only by a value outside the four enumerators, since each case returns.
  return "";
}

// Each lane starts at a random x and is one millionth of the range wide: 2e-6 for -1 to 1, 2e-7
// for 0.4 to 0.6. The upper end may pass high by that much.
std::vector<Enclosure> random_lanes(std::size_t count, double low, double high, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(low, high);
  std::vector<Enclosure> lanes(count);
  for (Enclosure& e : lanes) {
    const double x = value(rng);
    e = {x, x + (high - low) * 1e-6};
  }
  return lanes;
}

void packed_kernel(benchmark::State& state, Kernel kernel, std::uint8_t level, bool non_finite) {
  namespace iv = veltrane::interval;
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Enclosure> src = random_lanes(count, -1.0, 1.0, 1);
  std::vector<Enclosure> other = random_lanes(count, -1.0, 1.0, 2);
  std::vector<Enclosure> points = random_lanes(count, 0.4, 0.6, 3);
  std::vector<Enclosure> dst = random_lanes(count, -1.0, 1.0, 4);
  if (non_finite) {
    // Whole lines sit at 3, 11, 19 and so on, so 8 lanes hold one of them and 20 lanes hold three.
    for (std::size_t k = 3; k < count; k += 8) src[k] = iv::kWholeLine;
  }
  const Enclosure s{0.5, 0.5000001};
  // The lanes of dst are filled once and carry over from one iteration to the next, which keeps
  // refilling out of the measured time.
  for (auto _ : state) {
    switch (kernel) {
      case Kernel::kMultiplyAccumulate:
        iv::packed_multiply_accumulate(level, s, src, dst);
        break;
      case Kernel::kHornerStep:
        iv::packed_horner_step(level, s, src, dst);
        break;
      case Kernel::kHornerMultipoint:
        // The packed multipoint call takes no level argument, so the scalar form has to be called
        // directly.
        if (level == 0) {
          // The casts read each Enclosure as two adjacent doubles, so they depend on that type
          // holding just its two ends without padding. The count passed along is in lanes, not in
          // doubles.
          iv::lanes::horner_step_multipoint_scalar(reinterpret_cast<const double*>(points.data()),
                                                   reinterpret_cast<const double*>(src.data()),
                                                   reinterpret_cast<double*>(dst.data()), count);
        } else {
          iv::packed_horner_step_multipoint(points, src, dst);
        }
        break;
      case Kernel::kSymmetricAccumulate:
        iv::packed_symmetric_accumulate(level, 1e-3, src, other, dst);
        break;
    }
    benchmark::DoNotOptimize(dst.data());
    // Together with the escaped data pointer, this makes the compiler treat the stored lanes as
    // observed, so the kernel's writes can't be dropped.
    benchmark::ClobberMemory();
  }
  // The rate multiplies the lane count by the iterations, and kInvert turns lanes per second into
  // seconds per lane: 64 lanes in 32 ns show as 0.5 ns.
  state.counters["lane"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

veltrane::interval::PeriodicTable random_table(std::size_t n) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> samples(n);
  for (double& s : samples) s = value(rng);
  return veltrane::interval::build_periodic_table(n, n * 64, samples);
}

constexpr std::size_t kTableCells = 2048;

// Nested form of a degree seven polynomial, lowest coefficient last, with plain rounding and no
// error bound. With c[0] = 1, c[1] = 2 and the rest zero, u = 0.5 gives 2.
double plain_horner(const veltrane::interval::CellPolynomial& cell, double u) {
  const auto& c = cell.c;
  return ((((((c[7] * u + c[6]) * u + c[5]) * u + c[4]) * u + c[3]) * u + c[2]) * u + c[1]) * u +
         c[0];
}

void table_hull(benchmark::State& state) {
  const auto table = random_table(kTableCells);
  const auto view = veltrane::interval::view_of(table);
  for (auto _ : state) benchmark::DoNotOptimize(veltrane::interval::periodic_table_hull(view));
  state.counters["cell"] = benchmark::Counter(
      kTableCells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void table_plain_horner(benchmark::State& state) {
  const auto table = random_table(kTableCells);
  for (auto _ : state) {
    // Starting from plus and minus infinity lets the first value replace both ends.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const auto& cell : table.cells) {
      // One evaluation per cell at a fixed u, so low and high are extremes of samples, not bounds
      // over the cells. This is the cost floor the enclosure form is compared with.
      const double y = plain_horner(cell, 0.5);
      low = std::min(low, y);
      high = std::max(high, y);
    }
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
  state.counters["cell"] = benchmark::Counter(
      kTableCells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Windows of about two and a half cells stepping through the period.
constexpr double kWindowWidth = 2.5 / kTableCells;
// The step is no whole number of cells, so windows begin at changing offsets within a cell: 0,
// 0.37, 0.74, then 1.11 cells.
constexpr double kWindowStep = 0.37 / kTableCells;

void window_hull(benchmark::State& state) {
  const auto table = random_table(kTableCells);
  const auto view = veltrane::interval::view_of(table);
  double start = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        veltrane::interval::periodic_window_hull(view, {start, start + kWindowWidth}, 0.0));
    start += kWindowStep;
    // Restarts after roughly 5480 steps. A start of at most 0.99 puts the window's end near
    // 0.9912, so no window crosses the end of the period.
    if (start > 0.99) start = 0.0;
  }
}

void window_plain_horner(benchmark::State& state) {
  const auto table = random_table(kTableCells);
  double start = 0.0;
  for (auto _ : state) {
    const double from = start * kTableCells;
    const double to = (start + kWindowWidth) * kTableCells;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    // Both end cells count. A start of 0 covers 0 to 2.5 and visits cells 0, 1 and 2; a start of
    // 0.74 cells ends at 3.24 and visits four. The start must follow the same steps as in
    // window_hull for the ratio to compare equal windows.
    for (auto k = static_cast<std::size_t>(from); k <= static_cast<std::size_t>(to); ++k) {
      const double y = plain_horner(table.cells[k % kTableCells], 0.5);
      low = std::min(low, y);
      high = std::max(high, y);
    }
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
    start += kWindowStep;
    if (start > 0.99) start = 0.0;
  }
}

// Shared input of the moment benchmarks, built in full before timing starts. The piece has narrow
// enclosures as ends, and the cell is index 9 of a 64-cell table.
struct MomentCase {
  veltrane::interval::AffineMomentTables tables = veltrane::interval::build_affine_moment_tables();
  veltrane::interval::CellPolynomial cell = random_table(64).cells[9];
  veltrane::interval::AffinePiece piece{
      {0.1, 0.1000001}, {0.8, 0.8000001}, {0.2, 0.2}, {0.7, 0.7000000001}};
};

void cell_moments(benchmark::State& state, bool whole_step, std::uint8_t vectorized) {
  const MomentCase m;
  // Only the time ends change between the two variants: exact 0 and 1 for the whole step, the
  // piece's own ends otherwise. The phase ends stay the same.
  const Enclosure time_start = whole_step ? Enclosure{0.0, 0.0} : m.piece.time_start;
  const Enclosure time_end = whole_step ? Enclosure{1.0, 1.0} : m.piece.time_end;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltrane::interval::affine_moments_cell(
        m.tables, m.cell, m.piece.phase_start, m.piece.phase_end, time_start, time_end,
        vectorized));
  }
}

void fast_moments(benchmark::State& state) {
  const MomentCase m;
  double value = 0.0, slope = 0.0;
  // Sums |c[j]| and j * |c[j]|, which bound the polynomial and its derivative for |u| up to 1.
  // Coefficients 0.5, -0.25 and 0.1 give about 0.85 and 0.45. The factor 1 + 1e-12 lifts each term
  // well above the rounding error of these short sums. Both are found outside the timed loop.
  for (int j = 0; j < 8; ++j) {
    value += std::abs(m.cell.c[j]) * (1 + 1e-12);
    slope += j * std::abs(m.cell.c[j]) * (1 + 1e-12);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        veltrane::interval::fast_affine_moments(m.cell, value, slope, m.piece));
  }
}

using RecordingReporter = veltrane::bench::TimeRecordingReporter;

const std::vector<std::int64_t> kLaneCounts{8, 20, 64, 1024};

void register_all() {
  const bool avx2 = veltrane::interval::lanes::avx2_usable();
  for (Kernel kernel : {Kernel::kMultiplyAccumulate, Kernel::kHornerStep, Kernel::kHornerMultipoint,
                        Kernel::kSymmetricAccumulate}) {
    for (bool non_finite : {false, true}) {
      for (std::uint8_t level : {0, 1}) {
        // With AVX2 the loops give 16 names and, over four lane counts, 64 packed benchmarks;
        // without it, half as many.
        if (level != 0 && !avx2) continue;
        const std::string name = std::string("packed/") + kernel_name(kernel) +
                                 (non_finite ? "/one_in_eight_non_finite" : "/finite") +
                                 (level == 0 ? "/scalar" : "/avx2");
        benchmark::RegisterBenchmark(name.c_str(), packed_kernel, kernel, level, non_finite)
            ->ArgsProduct({kLaneCounts});
      }
    }
  }
  benchmark::RegisterBenchmark("hull/periodic_table_hull/enclosure", table_hull);
  benchmark::RegisterBenchmark("hull/periodic_table_hull/plain_horner", table_plain_horner);
  benchmark::RegisterBenchmark("hull/periodic_window_hull/enclosure", window_hull);
  benchmark::RegisterBenchmark("hull/periodic_window_hull/plain_horner", window_plain_horner);
  for (bool whole_step : {false, true}) {
    for (std::uint8_t vectorized : {0, 1}) {
      if (vectorized != 0 && !avx2) continue;
      const std::string name = std::string("moments/affine_moments_cell/") +
                               (whole_step ? "whole_step" : "sub_step") +
                               (vectorized ? "/avx2" : "/scalar");
      benchmark::RegisterBenchmark(name.c_str(), cell_moments, whole_step, vectorized);
    }
  }
  benchmark::RegisterBenchmark("moments/fast_affine_moments", fast_moments);
}

void print_ratios(const RecordingReporter& reporter) {
  std::printf("\nratios (time / reference time, same run)\n");
  for (const auto& [name, time] : reporter.times()) {
    const std::size_t at = name.find("/avx2");
    if (at != std::string::npos) {
      // Replaces only the five characters of /avx2 and keeps what follows, so
      // packed/horner_step/finite/avx2/64 is paired with packed/horner_step/finite/scalar/64.
      // Where no AVX2 form ran, this loop prints nothing.
      reporter.print_ratio(name, std::string(name).replace(at, 5, "/scalar"));
    }
  }
  reporter.print_ratio("hull/periodic_table_hull/enclosure",
                       "hull/periodic_table_hull/plain_horner");
  reporter.print_ratio("hull/periodic_window_hull/enclosure",
                       "hull/periodic_window_hull/plain_horner");
  // The sub-step scalar run is the matching reference because it uses the same cell and the same
  // piece.
  reporter.print_ratio("moments/fast_affine_moments",
                       "moments/affine_moments_cell/sub_step/scalar");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the library's own flags, so what remains is unknown and ends
  // the run with exit code 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter);
  return 0;
}
