// The moments of one panel of a moment20 read by Taylor composition: the
// point read of a classified mixture with 1, 2 and 4 components, the
// completion of the same components by derivative anchors and by the plain
// path, and one component's amplitude solve, each as a ratio to the same
// panel's eight moments by the 16-point Gauss rule in plain double (no
// bounds) in the same run; the packed kernels against the scalar ones; and
// the bytes of the per-panel records and the completion state.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/interval/gauss16.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/derivative_anchors.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/phase/trajectory.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"

namespace {

using namespace veltrane::synth;
using veltrane::interval::Enclosure;

constexpr double kLookupRate = 192000.0;

// Builds a one-cycle table of 256 samples per frame from six harmonics with amplitudes 0.3 / n.
// The frame number enters only as a phase offset of 0.1 * (n + f) cycles, so the frames share
// their harmonic magnitudes and differ in phase: harmonic 1 is offset by 0.1 of a cycle in frame 0
// and by 0.2 in frame 1.
WavetableSpec spec_of(std::size_t frames) {
  WavetableSpec spec;
  spec.id = 1;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double x = 0.0;
      for (int n = 1; n <= 6; ++n) {
        x += 0.3 / n * std::sin(2.0 * M_PI * (n * (i / 256.0) + 0.1 * (n + f)));
      }
      frame[i] = static_cast<float>(x);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// The caller's frequency reaches only the last field of each point. The phase advances by about
// 0.002 per point whatever that frequency is, so the fixtures differ in the frequency they are
// classified by and not in the phase they read.
PhaseTrajectory trajectory_at(double frequency) {
  PhaseTrajectory trajectory;
  trajectory.increment = 0.002;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    // Point 9 is the origin: x = 0 there, so its phase is 12.5 and its frequency is the argument
    // itself. Point 10 has x = 1 and a phase of about 12.50202.
    const double x = static_cast<double>(p) - 9.0;
    trajectory.points[p] = {12.5 + 0.002 * x + 0.0001 * std::sin(0.2 * x), 0.0,
                            0.8 + 0.05 * std::cos(0.15 * x), 0.3 + 0.001 * x,
                            frequency * (1.0 + 0.002 * std::sin(0.2 * x))};
  }
  return trajectory;
}

// One panel of one read, with everything its integration needs.
struct PanelFixture {
  // Keeps alive the Taylor models that the components array points into.
  std::shared_ptr<const WavetableMixtureTemplate> mixture;
  MixtureRateBinding binding;
  DerivativeBundle bundle;
  std::array<DerivativeProductTable, kControlChannels> tables{};
  WholeIntervalProjectionSlot slot;
  ValidatedMixtureSource source;
  // Holds the addresses of binding and source, so both must stay where they are for as long as the
  // run is used.
  MixtureIntegrationRun run;
  IntervalCell cell;
  MixtureClassification classification;
  MixturePointPanel panel;
  // Non-owning pointers into mixture->taylor. Entries from component_count onwards stay null.
  std::array<const MixtureComponentModel*, 4> components{};
  std::array<ComponentPreparation, 4> preparations{};
  std::vector<std::vector<std::array<double, 2>>> harmonics;
  // Set by the last statement of the constructor. An early return leaves it false, and the members
  // behind that point then keep their default values.
  bool ready = false;

  // The stages run in dependency order: table, Taylor mixture, rate binding, trajectory model,
  // derivative bundle, cell expansions, projection weights, classification, and then the
  // preparation of each classified component. A stage that is checked and refuses ends
  // construction with ready still false.
  PanelFixture(std::size_t frames, double frequency) {
    auto storage = prepare_wavetable_reconstruction(spec_of(frames));
    if (!storage) return;
    auto built = prepare_wavetable_mixture(*storage);
    if (!built) return;
    mixture = *built;
    auto bound = bind_mixture_rate(*mixture_rate_binding_shape(mixture, kLookupRate), std::nullopt);
    if (!bound) return;
    binding = std::move(*bound);
    const auto model = model_phase_trajectory(trajectory_at(frequency));
    if (!model) return;
    bundle = *build_derivative_bundle(*model);
    // The channels refer to this fixture's own bundle and tables by address, while the order is
    // copied, so the bundle must be assigned before this loop.
    for (std::size_t c = 0; c < kControlChannels; ++c) {
      source.channels[c] = {&bundle.channels[c], &tables[c], bundle.channels[c].order};
    }
    source.bases = bundle.bases;
    source.projection = &slot;
    // Reduces the kernel level to a 0 or 1 flag. The cell copies the same flag below, so both ask
    // for the same kind of kernel.
    source.avx2_kernels = veltrane::interval::packed_kernel_level() != 0 ? 1 : 0;
    run = MixtureIntegrationRun{&binding, &source, {}};
    cell.channels = source.channels;
    cell.bases = source.bases;
    cell.projection = &slot;
    // The panel covers [0.25, 0.3125] of interval 12. Its midpoint 0.28125 and half width 0.03125
    // are exact in binary, so (s - midpoint) / half_width maps the two ends to exactly -1 and 1.
    cell.interval_index = 12;
    cell.lower = 0.25;
    cell.upper = 0.3125;
    cell.midpoint = 0.28125;
    cell.half_width = 0.03125;
    cell.avx2_kernels = source.avx2_kernels;
    const auto expansions =
        channel_expansions_in_cell(source, 12, cell.midpoint, cell.midpoint, cell.half_width, true);
    if (!expansions) return;
    // The expansions are polynomials in the normalized coordinate u, in the order phase, level,
    // frequency, position. The range calls below and the Gauss reference index them by that order.
    cell.expansions = *expansions;
    cell.lower_normalized = {-1.0, -1.0};
    cell.upper_normalized = {1.0, 1.0};
    const auto matrix = build_projection_matrix(cell);
    if (!matrix) return;
    // Takes the upper end of the first entry in each of the eight matrix rows for both bounds, so
    // each mass weight is a single point and not an interval.
    for (std::size_t j = 0; j < 8; ++j)
      cell.mass_weights[j] = {(*matrix)[j][0].upper, (*matrix)[j][0].upper};
    MixtureQuery query;
    // The query takes ranges over the whole panel and not values at its midpoint, so the
    // classification is asked about all positions and frequencies the panel can reach. The widened
    // frequency is the same range, with no extra margin.
    query.position = range(cell.expansions[3]);
    query.frequency = range(cell.expansions[2]);
    query.widened_frequency = query.frequency;
    const auto classified = classify_frame_mixture_at_position(binding, query);
    if (!classified) return;
    classification = *classified;
    panel.mass_weights = cell.mass_weights;
    panel.allowances.fill(1e-6);
    panel.level = range(cell.expansions[1]);
    for (std::size_t c = 0; c < classification.component_count; ++c) {
      const MixtureComponent& component = classification.components[c];
      components[c] = &mixture->taylor[component.level][component.frame];
      // The descriptors live for one pass of the loop. What is kept from the pass is the
      // preparation, the model pointer and the copied harmonics.
      const std::array<AmplitudeDescriptor, 2> descriptors = component_descriptors(component);
      const auto prepared = prepare_component(source, cell, *components[c], descriptors, 2, nullptr,
                                              cell.expansions[0]);
      if (prepared.status != PreparationStatus::Prepared) return;
      preparations[c] = prepared.preparation;
      // Copies the coefficients into plain pairs for the Gauss reference. Entry n of the list
      // belongs to harmonic n + 1.
      std::vector<std::array<double, 2>> list;
      for (const auto& h : components[c]->harmonics) list.push_back({h.re, h.im});
      harmonics.push_back(std::move(list));
    }
    ready = true;
  }
  // A copy would still point into the original through run, source and cell. Declaring this
  // constructor also suppresses the implicit move, so a fixture stays where it was built.
  PanelFixture(const PanelFixture&) = delete;

  // Bounds a polynomial for |u| <= 1, where no term above the constant can exceed the magnitude of
  // its coefficient. With coefficients [2, 2], [-0.5, 0.25] and [0.1, 0.1] the spread is 0.5 + 0.1
  // = 0.6, so the result is about [1.4, 2.6], rounded outward.
  static Enclosure range(const CoefficientArray& p) {
    double spread = 0.0;
    for (std::size_t k = 1; k < p.size(); ++k)
      spread += std::max(std::abs(p[k].lower), std::abs(p[k].upper));
    return veltrane::interval::interval_add_outward(p[0], Enclosure{-spread, spread});
  }
};

// The first call builds all three fixtures, whichever one it asks for, and later calls reuse them.
// The callers fetch their fixture before the timed loop, so construction is not measured. The
// counts 1, 2 and 4 are what the frame numbers and frequencies are meant to yield; point_read
// checks the count it gets. Any argument other than 1 or 2 returns the last fixture.
PanelFixture& fixture_of(int components) {
  static PanelFixture one(1, 200.0);
  static PanelFixture two(2, 200.0);
  static PanelFixture four(2, 440.0);
  return components == 1 ? one : components == 2 ? two : four;
}

// Horner evaluation from the highest coefficient down, using the midpoint of each enclosure.
// Coefficients 1, 2, 3 at u = 0.5 give 3, then 3.5, then 2.75. The test k-- > 0 lets the unsigned
// index reach 0 and stop without wrapping.
double value_of(const CoefficientArray& p, double u) {
  double sum = 0.0;
  for (std::size_t k = p.size(); k-- > 0;) sum = sum * u + 0.5 * (p[k].lower + p[k].upper);
  return sum;
}

// The argument must match the weight: plain_gauss16 passes the position to a frame weight and the
// frequency to a level weight.
double weight_of(const AffineMixtureWeight& w, double x) {
  return 0.5 * (w.slope.lower + w.slope.upper) * x + 0.5 * (w.offset.lower + w.offset.upper);
}

// The reference: the 16-point rule in plain double over the same panel.
void plain_gauss16(benchmark::State& state, int components) {
  PanelFixture& f = fixture_of(components);
  if (!f.ready) {
    state.SkipWithError("panel not classified");
    return;
  }
  std::array<double, 16> nodes{}, weights{};
  // Nodes and weights are worked out before the timed loop. The lower end of each enclosure serves
  // as the plain value, and each weight is multiplied by the panel width, 0.0625, so the sum is
  // taken over s.
  for (unsigned i = 0; i < 16; ++i) {
    const auto node = veltrane::interval::gauss16_mapped_node(i, f.cell.lower, f.cell.upper);
    nodes[i] = node->node.lower;
    weights[i] = node->weight.lower * (f.cell.upper - f.cell.lower);
  }
  for (auto _ : state) {
    std::array<double, 8> moments{};
    for (unsigned i = 0; i < 16; ++i) {
      const double s = nodes[i];
      // The expansions take u, while the moment basis further down takes s itself, so both
      // coordinates are needed.
      const double u = (s - f.cell.midpoint) / f.cell.half_width;
      const double phase = value_of(f.cell.expansions[0], u);
      const double level = value_of(f.cell.expansions[1], u);
      const double frequency = value_of(f.cell.expansions[2], u);
      const double position = value_of(f.cell.expansions[3], u);
      double value = 0.0;
      for (std::size_t c = 0; c < f.classification.component_count; ++c) {
        const MixtureComponent& component = f.classification.components[c];
        double wave = 0.0;
        for (std::size_t n = 0; n < f.harmonics[c].size(); ++n) {
          const double angle = 2.0 * M_PI * static_cast<double>(n + 1) * phase;
          // Twice the real part of the coefficient times exp(i * angle): the list holds one side
          // of the spectrum, and the factor 2 stands for the conjugate terms.
          wave += 2.0 *
                  (f.harmonics[c][n][0] * std::cos(angle) - f.harmonics[c][n][1] * std::sin(angle));
        }
        value += weight_of(component.frame_weight, position) *
                 weight_of(component.level_weight, frequency) * wave;
      }
      value *= level * weights[i];
      // Builds the powers of s and 1 - s for the degree 7 Bernstein basis, binomial(7, k) * s^k *
      // (1 - s)^(7 - k). rp[k] holds (1 - s)^k, hence the reversed index 7 - k in the sum. At s =
      // 0.25 the first basis value is 0.75^7, about 0.133, and the eight values add up to 1.
      double t = 1.0, r = 1.0;
      std::array<double, 8> tp{}, rp{};
      for (unsigned k = 0; k < 8; ++k) {
        tp[k] = t;
        rp[k] = r;
        t *= s;
        r *= 1.0 - s;
      }
      static constexpr double kBinomial[] = {1, 7, 21, 35, 35, 21, 7, 1};
      for (unsigned k = 0; k < 8; ++k) moments[k] += value * kBinomial[k] * tp[k] * rp[7 - k];
    }
    benchmark::DoNotOptimize(moments);
  }
}

void point_read(benchmark::State& state, int components) {
  PanelFixture& f = fixture_of(components);
  // The ratio is reported under the component count, so a panel classified into another number of
  // components is skipped and not timed under the wrong name.
  if (!f.ready || f.classification.component_count != static_cast<unsigned>(components)) {
    state.SkipWithError("panel not classified as asked");
    return;
  }
  {
    PhaseMixtureWork work;
    const auto first =
        integrate_mixture_point(f.run, f.cell, f.classification, f.panel, work, nullptr);
    // The result has two layers: the outer one is empty on an error, the inner one when the read
    // declines the panel. Either would make the loop time something other than a finished read.
    if (!first || !first->has_value()) {
      state.SkipWithError("the point read declined");
      return;
    }
  }
  for (auto _ : state) {
    // Fresh counters in each iteration keep them from adding up over the run. Their construction
    // is part of the measured time.
    PhaseMixtureWork work;
    auto result = integrate_mixture_point(f.run, f.cell, f.classification, f.panel, work, nullptr);
    benchmark::DoNotOptimize(result);
  }
}

void completion(benchmark::State& state, bool anchored) {
  PanelFixture& f = fixture_of(4);
  if (!f.ready) {
    state.SkipWithError("panel not classified");
    return;
  }
  auto completion_state = std::make_unique<CompletionState>();
  init_completion_state(f.run, *completion_state);
  // This can turn the anchors off but not on. If initialization found none, the anchored case
  // stays without them and the check below skips it.
  completion_state->anchor_present = completion_state->anchor_present && anchored;
  std::array<double, 8> tolerances;
  tolerances.fill(1e-6);
  {
    PhaseMixtureWork work;
    // The trial call uses the same completion state as the timed loop, so whatever it leaves there
    // is already present in the first timed iteration.
    const auto first = complete_with_anchors(f.run, &f.cell, f.preparations, f.components,
                                             f.classification.component_count, {}, tolerances,
                                             *completion_state, work);
    // The anchor path counts as taken only if at least one anchor was built and no fallback
    // happened. The plain case needs this to be false, so one comparison with the argument serves
    // both.
    const bool took_anchors =
        work.derivative_anchor_fallbacks == 0 && work.derivative_anchor_builds > 0;
    if (first.kind != CompletionKind::Completed || took_anchors != anchored) {
      state.SkipWithError("the completion did not take the path asked");
      return;
    }
  }
  for (auto _ : state) {
    PhaseMixtureWork work;
    auto outcome = complete_with_anchors(f.run, &f.cell, f.preparations, f.components,
                                         f.classification.component_count, {}, tolerances,
                                         *completion_state, work);
    benchmark::DoNotOptimize(outcome);
  }
}

void amplitude_solve(benchmark::State& state) {
  PanelFixture& f = fixture_of(1);
  if (!f.ready) {
    state.SkipWithError("panel not classified");
    return;
  }
  auto rows = std::make_unique<PowerRows>();
  const auto projection = prepare_finite_taylor_projection(f.cell, *rows);
  const PeriodicTableEntry* entry = mixture_entry_view(f.binding, 0, 0);
  const std::uint64_t m = entry->cells().size();
  // Finds the table cell under the start of the phase expansion. The cell number k stays unwrapped
  // and is passed on that way, while its Euclidean remainder picks the stored cell and would be
  // non-negative even for a negative k. If m were 256, a phase of 12.5 would give k = 3200 and
  // cell 128.
  const double scaled = f.cell.expansions[0][0].lower * static_cast<double>(m);
  const auto k = static_cast<std::int64_t>(std::floor(scaled));
  const MixtureComponent& component = f.classification.components[0];
  const std::array<AmplitudeDescriptor, 2> descriptors = component_descriptors(component);
  const auto table = prepare_table_phase(f.cell, &entry->cells()[signed_euclidean_remainder(k, m)],
                                         m, k, descriptors, 2);
  if (!projection || !table) {
    state.SkipWithError("no table phase");
    return;
  }
  // The projection and the table phase are ready by now, so the timed loop holds the solve alone.
  // A result can be present and still not valid, so both are checked.
  const auto first = solve_mixture_amplitude(f.cell, *table, *projection, nullptr);
  if (!first || !first->valid) {
    state.SkipWithError("the amplitude solve refused");
    return;
  }
  for (auto _ : state) {
    auto moments = solve_mixture_amplitude(f.cell, *table, *projection, nullptr);
    benchmark::DoNotOptimize(moments);
  }
}

// Gives coefficients scale / (k + 1), each as an enclosure one floating-point step wide. The step
// goes towards 1.0, which is upward for negative values too, so the lower end stays below the
// upper one as long as scale is less than 1.
TaylorValues series_of(double scale) {
  TaylorValues series{};
  for (std::size_t k = 0; k < series.size(); ++k) {
    const double x = scale / static_cast<double>(k + 1);
    series[k] = {x, std::nextafter(x, 1.0)};
  }
  return series;
}

// The two series have opposite signs, so the products are negative and their bounds come from
// crossed ends of the factors.
void series_kernel(benchmark::State& state, std::uint8_t packed) {
  const TaylorValues a = series_of(0.5);
  const TaylorValues b = series_of(-0.25);
  for (auto _ : state) {
    auto product = series_product(packed, a, b);
    benchmark::DoNotOptimize(product);
  }
}

void projection_kernel(benchmark::State& state, std::uint8_t packed) {
  PanelFixture& f = fixture_of(1);
  // The matrix is built once, outside the loop, so the time is that of applying it to the values.
  const auto matrix = build_projection_matrix(f.cell);
  const TaylorValues values = series_of(0.75);
  for (auto _ : state) {
    auto moments = project_taylor_enclosure(packed, values, *matrix);
    benchmark::DoNotOptimize(moments);
  }
}

// sizeof counts the objects themselves. Heap storage that a record refers to is not included.
void print_memory() {
  std::printf(
      "\nper-panel records: IntervalCell %zu, MixtureClassification %zu, MixturePointPanel %zu, "
      "TablePhaseSeries %zu, TaylorProjection %zu, ComponentPreparation %zu bytes; "
      "completion state %zu bytes (power rows %zu, anchor cache %zu)\n",
      sizeof(IntervalCell), sizeof(MixtureClassification), sizeof(MixturePointPanel),
      sizeof(TablePhaseSeries), sizeof(TaylorProjection), sizeof(ComponentPreparation),
      sizeof(CompletionState), sizeof(PowerRows), sizeof(AnchorCache));
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the library's own flags from argv, so whatever remains is unknown and ends
  // the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int n : {1, 2, 4}) {
    const std::string count = std::to_string(n);
    // The library keeps its own copy of the name, so the temporary string may be destroyed after
    // the call.
    benchmark::RegisterBenchmark(("panel/plain_gauss16/" + count).c_str(), plain_gauss16, n);
    benchmark::RegisterBenchmark(("panel/integrate_mixture_point/" + count).c_str(), point_read, n);
  }
  benchmark::RegisterBenchmark("panel/complete_with_anchors/anchor/4", completion, true);
  benchmark::RegisterBenchmark("panel/complete_with_anchors/plain/4", completion, false);
  benchmark::RegisterBenchmark("panel/solve_mixture_amplitude/1", amplitude_solve);
  benchmark::RegisterBenchmark("kernels/series_product/scalar", series_kernel, std::uint8_t{0});
  benchmark::RegisterBenchmark("kernels/series_product/packed", series_kernel, std::uint8_t{1});
  benchmark::RegisterBenchmark("kernels/project_taylor_enclosure/scalar", projection_kernel,
                               std::uint8_t{0});
  benchmark::RegisterBenchmark("kernels/project_taylor_enclosure/packed", projection_kernel,
                               std::uint8_t{1});
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  // The ratios look results up by name, so these strings must match the registered ones exactly.
  // Each read is divided by the Gauss run with the same number of components.
  for (int n : {1, 2, 4}) {
    const std::string count = std::to_string(n);
    reporter.print_ratio("panel/integrate_mixture_point/" + count, "panel/plain_gauss16/" + count);
  }
  reporter.print_ratio("panel/complete_with_anchors/anchor/4", "panel/plain_gauss16/4");
  reporter.print_ratio("panel/complete_with_anchors/plain/4", "panel/plain_gauss16/4");
  reporter.print_ratio("panel/solve_mixture_amplitude/1", "panel/plain_gauss16/1");
  // These two ratios have the scalar kernel as reference, so a value below 1 means the packed one
  // is faster.
  reporter.print_ratio("kernels/series_product/packed", "kernels/series_product/scalar");
  reporter.print_ratio("kernels/project_taylor_enclosure/packed",
                       "kernels/project_taylor_enclosure/scalar");
  print_memory();
  return 0;
}
