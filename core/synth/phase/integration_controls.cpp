/*
 * Sets the error limits for integrating one output sample, fills the caller's scratch block with
 * what the panel integration reads, and prepares and accounts for single panels. The accuracy
 * target is first split into tolerances, which a ledger then uses to decide which panels may be
 * accepted on the boundary share. A separate entry point seeds the product tables, links them into
 * a source and starts the run over the dense intervals. Panel cells are later built from that
 * source and share its pointers, so the bundle and the scratch block must stay in place while they
 * are used.
 */
#include "core/synth/phase/integration_controls.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/bounds.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/panel_integration.hpp"

namespace veltrane::synth {
namespace integration_controls_detail {

using interval::Enclosure;
using interval::enclosure_midpoint_radius;
using interval::interval_div_outward;
using interval::interval_mul_outward;
using interval::interval_sub_outward;
using interval::point_enclosure;

// False for NaN as well as for zero and negative values.
bool positive(double x) noexcept { return x > 0.0; }

}  // namespace integration_controls_detail

using namespace integration_controls_detail;

// Each result is the lower end of its enclosure, so interior and boundary shares together cannot
// exceed the target. A target of 1e-6, a fraction of 0.25 and a budget of 10 give values just
// below 7.5e-7, 2.5e-7 and 2.5e-8.
std::optional<IntegrationTolerances> split_integration_tolerance(
    const MixtureIntegrationControls& controls) noexcept {
  const Enclosure a = point_enclosure(controls.accuracy_target);
  const Enclosure f = point_enclosure(controls.boundary_fraction);
  const Enclosure n = point_enclosure(static_cast<double>(controls.boundary_budget));
  IntegrationTolerances t;
  t.interior_tolerance = interval_mul_outward(a, interval_sub_outward({1.0, 1.0}, f)).lower;
  t.boundary_tolerance = interval_mul_outward(a, f).lower;
  // Divides the boundary tolerance already rounded down, so the per-panel share also stays on the
  // low side.
  t.boundary_panel_tolerance = interval_div_outward(point_enclosure(t.boundary_tolerance), n).lower;
  if (!positive(t.interior_tolerance) || !positive(t.boundary_tolerance) ||
      !positive(t.boundary_panel_tolerance)) {
    return std::nullopt;
  }
  return t;
}

// Sums and count start at zero, so each run needs its own ledger.
BoundaryRadiusLedger make_boundary_ledger(const IntegrationTolerances& tolerances,
                                          std::uint32_t capacity) noexcept {
  BoundaryRadiusLedger ledger;
  ledger.boundary_tolerance = tolerances.boundary_tolerance;
  ledger.boundary_panel_tolerance = tolerances.boundary_panel_tolerance;
  ledger.capacity = capacity;
  return ledger;
}

// New sums are gathered in a local array and stored after all eight pass, so a refusal at the last
// element leaves no partial update. With a boundary tolerance of 1, a sum of 0.75 and a radius of
// 0.5, the panel is refused.
bool admit_boundary_panel(BoundaryRadiusLedger& ledger, const Enclosures8& results) noexcept {
  if (ledger.count >= ledger.capacity) return false;
  for (const Enclosure& r : results) {
    if (!bounds_are_finite(r)) return false;
  }
  Doubles8 radii{};
  for (std::size_t q = 0; q < 8; ++q) {
    radii[q] = enclosure_midpoint_radius(results[q]).radius;
    // Written as a negated comparison so that a NaN radius is refused too.
    if (!(radii[q] <= ledger.boundary_panel_tolerance)) return false;
  }
  Doubles8 sums{};
  for (std::size_t q = 0; q < 8; ++q) {
    sums[q] = radius_sum_upper(ledger.radius_sums, radii, q);
    // The per-panel limit does not replace this test, because the capacity is set separately and
    // every sum is rounded up.
    if (!std::isfinite(sums[q]) || sums[q] > ledger.boundary_tolerance) return false;
  }
  ledger.radius_sums = sums;
  ledger.count += 1;
  return true;
}

MixtureIntegrationOutcome validated_integration_controls(const DerivativeBundle& bundle,
                                                         const ValueProductTable& seeds,
                                                         const MixtureComponentProfile& profile,
                                                         std::uint8_t avx2_kernels,
                                                         const MixtureIntegrationContext& context,
                                                         MixtureIntegrationScratch& scratch) {
  // Cells marked filled by an earlier sample would otherwise be taken as this sample's products.
  for (DerivativeProductTable& table : scratch.tables) table = DerivativeProductTable{};
  // The slope products n c_n are the order-1 cells C(n, 1) c_n.
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    const ChannelPolynomial& channel = bundle.channels[c];
    for (std::uint64_t n = 1; n <= channel.order; ++n) {
      base::check_index(n - 1, channel.derivatives.size());
      // Row n of the triangular table starts at n(n + 1)/2 and column k follows at offset k. For n
      // = 3 the row starts at 6, so the slope product goes to cell 7 and comes from
      // derivatives[2].
      const std::uint64_t index = n * (n + 1) / 2 + 1;
      base::check_index(index, DerivativeProductTable::kCells);
      ProductCell& cell = scratch.tables[c].cells[index];
      cell.value = channel.derivatives[n - 1];
      cell.filled = true;
    }
  }
  // Channel 1's values c_n = C(n, 0) c_n that the affine attempt computed.
  for (std::uint64_t n = 0; n < ValueProductTable::kCells; ++n) {
    // An unfilled seed holds no value, so its table cell stays unfilled too.
    if (!seeds.cells[n].filled) continue;
    ProductCell& cell = scratch.tables[index_of(ControlChannel::Level)].cells[n * (n + 1) / 2];
    cell.value = seeds.cells[n].value;
    cell.filled = true;
  }
  scratch.projection = WholeIntervalProjectionSlot{};
  // The source keeps a pointer to the profile, so it points at this copy and does not depend on
  // the caller's argument staying alive.
  scratch.profile = profile;
  ValidatedMixtureSource& source = scratch.source;
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    // These views point into the bundle and this scratch block. Copying the block would leave the
    // copy's source pointing at the original.
    source.channels[c] = {&bundle.channels[c], &scratch.tables[c], bundle.channels[c].order};
  }
  source.bases = bundle.bases;
  source.first_component = &scratch.profile;
  source.projection = &scratch.projection;
  source.avx2_kernels = avx2_kernels;
  MixtureIntegrationRun run{context.plan, &source, context.controls};
  // Overrides the flag from the context's controls so that the run and the source choose the same
  // kernels.
  run.controls.avx2_kernels = avx2_kernels;
  // The trajectory and work pointers are dereferenced without a test, so the context must have
  // both set.
  return integrate_dense_intervals(run, *context.trajectory, *context.work, scratch);
}

// [0.25, 0.5] gives midpoint 0.375 and half width 0.125, and its ends map to enclosures of -1 and
// 1. The cell is written after the last check has passed.
std::optional<IntervalCellFailure> prepare_interval_cell(const ValidatedMixtureSource& source,
                                                         std::uint64_t interval_index, double lower,
                                                         double upper,
                                                         const Enclosures8& mass_weights,
                                                         IntervalCell& cell) {
  if (interval_index > 31) return IntervalCellFailure::IndexOutOfRange;
  // NaN makes the ordered comparisons false, so the finite tests are what reject it.
  if (!std::isfinite(lower) || lower >= upper || upper > 1.0 || lower < 0.0 ||
      !std::isfinite(upper)) {
    return IntervalCellFailure::InvalidBounds;
  }
  const double midpoint = 0.5 * lower + 0.5 * upper;
  const double half_width = (upper - lower) * 0.5;
  // Valid bounds can still collapse: from 0 to the smallest subnormal, the half width rounds to 0,
  // and the normalization below would divide by it.
  if (half_width <= 0.0 || midpoint > upper || std::isinf(half_width) || lower > midpoint) {
    return IntervalCellFailure::DegenerateCell;
  }
  const auto expansions = channel_expansions_in_cell(source, interval_index, midpoint, midpoint,
                                                     half_width, source.avx2_kernels != 0);
  if (!expansions) return IntervalCellFailure::ExpansionFailed;
  const Enclosure h{half_width, half_width};
  const Enclosure m{midpoint, midpoint};
  // The ends are enclosed and not set to exactly -1 and 1, because the midpoint and half width may
  // have been rounded.
  const Enclosure lower_normalized =
      interval_div_outward(interval_sub_outward({lower, lower}, m), h);
  const Enclosure upper_normalized =
      interval_div_outward(interval_sub_outward({upper, upper}, m), h);
  if (!bounds_are_finite(lower_normalized) || !bounds_are_finite(upper_normalized)) {
    return IntervalCellFailure::DegenerateCell;
  }
  // The channel views are copied as pointers, so the cell works on the same lazily filled tables
  // as the source.
  cell.channels = source.channels;
  cell.bases = source.bases;
  cell.projection = source.projection;
  cell.interval_index = interval_index;
  cell.lower = lower;
  cell.upper = upper;
  cell.midpoint = midpoint;
  cell.half_width = half_width;
  cell.expansions = *expansions;
  cell.lower_normalized = lower_normalized;
  cell.upper_normalized = upper_normalized;
  cell.mass_weights = mass_weights;
  cell.avx2_kernels = source.avx2_kernels;
  return std::nullopt;
}

PhaseMixtureIntegrationError mixture_integration_error(std::uint64_t interval_index, double begin,
                                                       double end, const PhaseMixtureWork& work,
                                                       PhaseMixtureFailure failure) noexcept {
  PhaseMixtureIntegrationError error;
  error.interval_index = interval_index;
  error.begin = begin;
  error.end = end;
  error.work = work;
  error.failure = failure;
  return error;
}

bool checked_counter_add(std::uint32_t& counter, std::uint64_t amount) noexcept {
  const std::uint64_t sum = std::uint64_t{counter} + amount;
  // The amount is tested by itself because the 64-bit sum can wrap: a counter of 5 plus 2^64 - 1
  // gives 4, which would pass the second test.
  if (amount > std::numeric_limits<std::uint32_t>::max() ||
      sum > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  counter = static_cast<std::uint32_t>(sum);
  return true;
}

bool checked_counter_add(std::uint64_t& counter, std::uint64_t amount) noexcept {
  std::uint64_t sum = 0;
  // The builtin writes the wrapped result to the local sum, so the counter keeps its value on
  // overflow.
  if (__builtin_add_overflow(counter, amount, &sum)) return false;
  counter = sum;
  return true;
}

}  // namespace veltrane::synth
