// The first stage of a moment read of one output sample: the trajectory
// model, its expansion and the derivative bundle, for a still, a uniform and
// a modulated control window, each as a ratio to a plain double evaluation
// of the five channels' 20-point interpolant at the sample's 32 points in
// the same run; the packed channel Taylor sweep against the scalar one; the
// four-channel cell expansion per call; and the bytes one read keeps.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/trajectory.hpp"

namespace {

using namespace veltrane::synth;
using veltrane::interval::Enclosure;

enum class Shape { Still, Uniform, Modulated };

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::Still:
      return "still";
    case Shape::Uniform:
      return "uniform";
    case Shape::Modulated:
      return "modulated";
  }
  // Reached only for a value outside the three enumerators; with no default case, a compiler can
  // still warn when a new shape lacks a name.
  return "";
}

// Builds the control window around x = 0. Point p sits at x = p - 9, so index 0 is x = -9, index 9
// is x = 0 and the last of the 20 points is x = 10. The same numbering underlies the nodes in
// plain_weights, so the two have to move together.
PhaseTrajectory trajectory_of(Shape shape) {
  PhaseTrajectory trajectory;
  // The flag has to agree with the points: 0.01 is also the phase step between neighbours in the
  // uniform shape, which runs from 12.41 at x = -9 to 12.6 at x = 10.
  trajectory.uniform = shape == Shape::Uniform;
  trajectory.increment = 0.01;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    const double x = static_cast<double>(p) - 9.0;
    TrajectoryPoint& point = trajectory.points[p];
    // These constants are the whole still shape; the other two overwrite some or all of the
    // fields.
    point = {12.5, 0.0, 0.8, 0.3, 440.0};
    if (shape == Shape::Uniform) point.unwrapped_phase = 12.5 + 0.01 * x;
    // All five channels vary here, each along its own curve, so none is constant. Position, for
    // example, climbs from 0.21 at x = -9 to 0.4 at x = 10.
    if (shape == Shape::Modulated) {
      point.unwrapped_phase = 12.5 + 0.01 * x + 0.0005 * std::sin(0.2 * x);
      point.phase_offset = 0.2 * std::sin(0.1 * x);
      point.level = 0.8 + 0.1 * std::cos(0.15 * x);
      point.position = 0.3 + 0.01 * x;
      point.frequency = 440.0 * (1.0 + 0.005 * std::sin(0.2 * x));
    }
  }
  return trajectory;
}

// Lagrange weights of the 20 points at t = (k + 1) / 32, formed once.
std::array<std::array<double, 32>, kTrajectoryPoints> plain_weights() {
  std::array<std::array<double, 32>, kTrajectoryPoints> w{};
  for (int r = 0; r < 20; ++r) {
    for (int k = 0; k < 32; ++k) {
      // The first output point is t = 1/32 and the last is t = 1, which falls on the node r = 10:
      // there that weight is 1 and the other nineteen are 0.
      const double t = (k + 1) / 32.0;
      double l = 1.0;
      for (int m = -9; m <= 10; ++m) {
        // Skipping the node's own factor also avoids a division by zero.
        if (m != r - 9) l *= (t - m) / static_cast<double>((r - 9) - m);
      }
      w[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = l;
    }
  }
  return w;
}

// The reference for the trajectory ratios. The weights are formed before the loop, so a pass costs
// only the 5 x 32 sums of 20 products each.
void plain_interpolant(benchmark::State& state) {
  const PhaseTrajectory trajectory = trajectory_of(Shape::Modulated);
  const auto w = plain_weights();
  std::array<std::array<double, 32>, kTrajectoryChannels> out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(trajectory.points.data());
    for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
      for (std::size_t k = 0; k < 32; ++k) {
        double sum = 0.0;
        for (std::size_t r = 0; r < kTrajectoryPoints; ++r) {
          sum += w[r][k] * trajectory_value(trajectory, r, c);
        }
        out[c][k] = sum;
      }
    }
    // Exposing the address of out and then clobbering memory makes the stores count as observed;
    // without this the sums could be removed as dead code.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Times the model and the bundle together, from the finished points on; building the trajectory
// stays outside the loop.
void model_and_bundle(benchmark::State& state, Shape shape) {
  const PhaseTrajectory trajectory = trajectory_of(shape);
  for (auto _ : state) {
    benchmark::DoNotOptimize(trajectory.points.data());
    const auto model = model_phase_trajectory(trajectory);
    const auto bundle = build_derivative_bundle(*model);
    benchmark::DoNotOptimize(bundle);
  }
}

// The mixture source holds pointers to the bundle, tables and projection of this same object. A
// copied or moved Source would still point into the old one, so it has to stay where it was
// constructed.
struct Source {
  DerivativeBundle bundle;
  std::array<DerivativeProductTable, kControlChannels> tables{};
  WholeIntervalProjectionSlot projection;
  ValidatedMixtureSource source;

  static DerivativeBundle modulated_bundle() {
    const PhaseTrajectory trajectory = trajectory_of(Shape::Modulated);
    return *build_derivative_bundle(*model_phase_trajectory(trajectory));
  }

  Source() : bundle(modulated_bundle()) {
    for (std::size_t c = 0; c < kControlChannels; ++c) {
      source.channels[c] = {&bundle.channels[c], &tables[c], bundle.channels[c].order};
    }
    source.bases = bundle.bases;
    source.projection = &projection;
  }
};

void taylor_coefficients(benchmark::State& state, bool packed) {
  Source s;
  // Both ends are 0.1, so the sweep is evaluated at a single point rather than over a width.
  const Enclosure t{0.1, 0.1};
  // Fill the tables first: the sweep itself is measured.
  benchmark::DoNotOptimize(channel_taylor_coefficients(s.source.channels[0], t, false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(channel_taylor_coefficients(s.source.channels[0], t, packed));
  }
}

// Unlike the Taylor benchmark this one has no warming call, so work done on first use of a cell is
// part of the measured time.
void expansions_in_cell(benchmark::State& state, bool packed) {
  Source s;
  std::uint64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(channel_expansions_in_cell(s.source, k, 0.25, 0.75, 0.5, packed));
    // Steps through cells 0 to 31 and wraps, as (31 + 1) & 31 = 0, so the time is an average over
    // the 32 cells.
    k = (k + 1) & 31;
  }
}

void print_memory() {
  // Only sizeof is summed, so storage that a record might hold on the heap is not included.
  const std::size_t records = sizeof(PhaseTrajectory) + sizeof(TrajectoryModel) +
                              sizeof(TrajectoryExpansion) + sizeof(DerivativeBundle) +
                              sizeof(ValidatedMixtureSource) + sizeof(WholeIntervalProjectionSlot);
  const std::size_t tables = kControlChannels * sizeof(DerivativeProductTable);
  std::printf(
      "\nmemory of one read: records %zu bytes, four 210-cell tables %zu bytes, total %zu\n",
      records, tables, records + tables);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("trajectory/plain_interpolant_5x32", plain_interpolant);
  for (Shape shape : {Shape::Still, Shape::Uniform, Shape::Modulated}) {
    // This text is built again for print_ratio below; the two must stay identical, since the ratio
    // is looked up by name.
    const std::string name = std::string("trajectory/model_and_bundle/") + shape_name(shape);
    benchmark::RegisterBenchmark(name.c_str(), model_and_bundle, shape);
  }
  benchmark::RegisterBenchmark("channels/taylor_coefficients/scalar", taylor_coefficients, false);
  benchmark::RegisterBenchmark("channels/taylor_coefficients/packed", taylor_coefficients, true);
  benchmark::RegisterBenchmark("channels/expansions_in_cell/scalar", expansions_in_cell, false);
  benchmark::RegisterBenchmark("channels/expansions_in_cell/packed", expansions_in_cell, true);
  // The reporter gathers the times during the run, so the ratios can be printed only after
  // RunSpecifiedBenchmarks returns.
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  for (Shape shape : {Shape::Still, Shape::Uniform, Shape::Modulated}) {
    reporter.print_ratio(std::string("trajectory/model_and_bundle/") + shape_name(shape),
                         "trajectory/plain_interpolant_5x32");
  }
  reporter.print_ratio("channels/taylor_coefficients/packed",
                       "channels/taylor_coefficients/scalar");
  reporter.print_ratio("channels/expansions_in_cell/packed", "channels/expansions_in_cell/scalar");
  print_memory();
  return 0;
}
