// What bounds and feeds the adaptive integration of one output sample: the
// split of the accuracy target into interior and boundary tolerances, the
// ledger of panels admitted on the boundary tolerance, the validated source
// of the sample's four control channels with their lazily filled product
// tables, and the prepared cell of one candidate panel. The large records of
// one sample live in a scratch block the caller owns, so a read can keep
// them off its stack; nothing here allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tl/expected.hpp>

#include "core/interval/affine_moments.hpp"
#include "core/interval/cauchy_bound.hpp"
#include "core/interval/cell_taylor.hpp"
#include "core/interval/enclosure.hpp"
#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/derivative_anchors.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

// All three strictly positive.
struct IntegrationTolerances {
  double interior_tolerance = 0.0;
  double boundary_tolerance = 0.0;
  double boundary_panel_tolerance = 0.0;
};

// Absent unless every tolerance comes out above zero (so for a boundary
// fraction of 0 or 1 and a boundary budget of 0).
std::optional<IntegrationTolerances> split_integration_tolerance(
    const MixtureIntegrationControls& controls) noexcept;

// The panels of one interval run admitted on the boundary tolerance. Every
// sum stays at most `boundary_tolerance`, `count` at most `capacity`.
struct BoundaryRadiusLedger {
  Doubles8 radius_sums{};
  double boundary_tolerance = 0.0;
  double boundary_panel_tolerance = 0.0;
  std::uint32_t count = 0;
  std::uint32_t capacity = 0;
};

BoundaryRadiusLedger make_boundary_ledger(const IntegrationTolerances& tolerances,
                                          std::uint32_t capacity) noexcept;

// Admits the panel's eight results when the ledger has room, every bound is
// finite, no radius exceeds the per-panel tolerance and no running sum
// would pass the boundary tolerance; the ledger changes only on admission.
bool admit_boundary_panel(BoundaryRadiusLedger& ledger, const Enclosures8& results) noexcept;

// A candidate panel [begin, end] of an interval's local coordinate.
struct CandidatePanel {
  double begin = 0.0;
  double end = 0.0;
  std::uint8_t depth = 0;
};

// A run never holds more than depth limit + 1 panels; the limit's low byte
// must therefore be at most 52.
inline constexpr std::size_t kPanelStackEntries = 53;
inline constexpr std::uint32_t kDeepestPanelLimit = 52;

// What the panel integration keeps per candidate panel and per sample.
struct PanelScratch {
  std::array<CandidatePanel, kPanelStackEntries> stack{};
  // The write-once cell of the current candidate panel.
  IntervalCell cell{};
  bool cell_built = false;
  std::array<ComponentPreparation, 4> preparations{};
  CompletionState completion{};
  // The caches the whole-interval panel's remainders may use.
  interval::CauchyPhasePlan cauchy_plan{};
  interval::TailPowerCache tail_powers{};
  WholeIntervalCompletion whole{};
};

// The 32 dense intervals of one output sample, in interval order.
struct DenseIntervalResults {
  std::array<IntervalMoments, kDenseIntervals> intervals{};
};

// The sample's large records: the four channel tables (840 cells), channel
// 1's affine seeds, the whole-interval projection slot, the validated
// source, the per-panel slots and the results. Each read resets what it
// uses; a block serves one read at a time.
struct MixtureIntegrationScratch {
  // The sample's four control channels; the views and tables point into it.
  DerivativeBundle bundle{};
  std::array<DerivativeProductTable, kControlChannels> tables{};
  // Channel 1's c_n, filled by the affine attempt; present cells seed the
  // panel path.
  ValueProductTable seeds{};
  WholeIntervalProjectionSlot projection{};
  MixtureComponentProfile profile{};
  ValidatedMixtureSource source{};
  PanelScratch panels{};
  // The harmonic path's moments of each interval.
  std::array<Enclosures8, kDenseIntervals> carrier_moments{};
  DenseIntervalResults results{};
  // The affine reader's cell-moment rule tables, built with the block.
  interval::AffineMomentTables moment_tables = interval::build_affine_moment_tables();
};

// One sample's integration: the trajectory, the read-wide counters, the
// source's mixture and the controls.
struct MixtureIntegrationContext {
  const PhaseTrajectory* trajectory = nullptr;
  PhaseMixtureWork* work = nullptr;
  const MixtureRateBinding* plan = nullptr;
  MixtureIntegrationControls controls{};
};

// The total of candidate panels after the last interval, the 32 records in
// the scratch's results; or the first interval's failure.
using MixtureIntegrationOutcome = tl::expected<std::uint32_t, PhaseMixtureIntegrationError>;

// Seeds the four tables from the bundle's slope products and channel 1's
// present affine seeds, assembles the validated source in the scratch and
// integrates the 32 intervals by panels.
MixtureIntegrationOutcome validated_integration_controls(const DerivativeBundle& bundle,
                                                         const ValueProductTable& seeds,
                                                         const MixtureComponentProfile& profile,
                                                         std::uint8_t avx2_kernels,
                                                         const MixtureIntegrationContext& context,
                                                         MixtureIntegrationScratch& scratch);

// Builds `cell` for [lower, upper] of interval `interval_index` with the
// panel's mass weights as its basis record; the first failing check is
// returned and `cell` is then unspecified.
std::optional<IntervalCellFailure> prepare_interval_cell(const ValidatedMixtureSource& source,
                                                         std::uint64_t interval_index, double lower,
                                                         double upper,
                                                         const Enclosures8& mass_weights,
                                                         IntervalCell& cell);

// An error of interval `interval_index` over [begin, end] with a copy of the
// counters.
PhaseMixtureIntegrationError mixture_integration_error(std::uint64_t interval_index, double begin,
                                                       double end, const PhaseMixtureWork& work,
                                                       PhaseMixtureFailure failure) noexcept;

// `WorkBudgetExceeded` at interval i over [0, 1]: a counter of the closed
// forms overflowed or the work budget ran out before an interval.
inline tl::unexpected<PhaseMixtureIntegrationError> work_budget_exceeded(
    std::uint64_t i, const PhaseMixtureWork& work) noexcept {
  return tl::unexpected(
      mixture_integration_error(i, 0.0, 1.0, work, PhaseMixtureFailure::WorkBudgetExceeded));
}

// Adds `amount` unless the counter would pass its maximum (then unchanged).
bool checked_counter_add(std::uint32_t& counter, std::uint64_t amount) noexcept;
bool checked_counter_add(std::uint64_t& counter, std::uint64_t amount) noexcept;

}  // namespace veltrane::synth
