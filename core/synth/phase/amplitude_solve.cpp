/*
 * Encloses the moments of amplitude times table over one panel by composing the table cell's
 * Taylor coefficients with the projection rows, multiplying by the amplitude series and projecting
 * the product. solve_mixture_amplitude then widens the result by a tail bound for the terms it
 * leaves out. anchor_remainder_bound gives a separate bound for orders 24 and up, trying the
 * Cauchy route before the majorant series. Both measure the panel by panel_reach, and non-finite
 * bounds lead to an absent or invalid result.
 */
#include "core/synth/phase/amplitude_solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/synth/phase/channels.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::interval_add_zero_aware;
using interval::interval_mul_zero_aware;
using interval::point_enclosure;

constexpr Enclosure kEmptyTerm{0.0, 0.0};

bool finite_bounds(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

// The upper end of |x|, NaN-aware.
double magnitude(const Enclosure& x) noexcept {
  // A NaN end has to count as infinite: std::max can drop a NaN, depending on argument order, and
  // the magnitude would then look finite.
  if (std::isnan(x.lower) || std::isnan(x.upper)) return std::numeric_limits<double>::infinity();
  return std::max(std::abs(x.lower), std::abs(x.upper));
}

// |x| as an interval.
Enclosure absolute(const Enclosure& x) noexcept {
  if (x.lower >= 0.0) return x;
  if (x.upper <= 0.0) return Enclosure{-x.upper, -x.lower};
  return Enclosure{0.0, std::max(-x.lower, x.upper)};
}

std::optional<double> majorant_remainder(const IntervalCell& cell,
                                         const MixtureComponentProfile& profile,
                                         std::span<const AmplitudeDescriptor> descriptors,
                                         std::size_t count, double reach) {
  ValidatedMixtureSource source;
  source.channels = cell.channels;
  source.bases = cell.bases;
  source.projection = cell.projection;
  source.avx2_kernels = cell.avx2_kernels;
  const auto expansions = channel_expansions_in_cell(
      source, cell.interval_index, cell.lower, cell.upper, cell.half_width, cell.avx2_kernels != 0);
  if (!expansions) return std::nullopt;
  const auto packed = pack_derived_polynomials((*expansions)[1], (*expansions)[3], (*expansions)[2],
                                               descriptors, count);
  if (!packed) return std::nullopt;
  const auto amplitude = amplitude_series_product(*packed);
  if (!amplitude) return std::nullopt;
  // Entry 0 stays zero, so the composition below runs in the deviation from the phase's constant
  // term. The higher entries are the largest magnitudes of the phase coefficients.
  CoefficientArray majorant{};
  for (std::size_t k = 1; k < kChannelCoefficients; ++k) {
    majorant[k] = point_enclosure(magnitude((*expansions)[0][k]));
  }
  const auto bounds = profile_bound_intervals(profile.derivative_bounds);
  const ComposedSeries composed = compose_series(bounds, 25, majorant, kChannelCoefficients);
  // The sum bounds the order-24 coefficient of amplitude times table: amplitude order j pairs with
  // composed order 24 - j, for example 2 with 22. Multiplying by reach to the 24th power turns it
  // into a bound over the panel.
  Enclosure sum = kEmptyTerm;
  for (std::size_t j = 0; j < 25; ++j) {
    sum = interval_add_zero_aware(
        sum, interval_mul_zero_aware(absolute((*amplitude)[j]), composed[24 - j]));
  }
  Enclosure power{1.0, 1.0};
  for (int i = 0; i < 24; ++i) power = interval_mul_zero_aware(power, point_enclosure(reach));
  const double bound = interval_mul_zero_aware(sum, power).upper;
  if (!std::isfinite(bound) || bound < 0.0) return std::nullopt;
  return bound;
}

}  // namespace

MixtureComponentProfile component_profile(const interval::PeriodicTaylorModel& model) noexcept {
  return MixtureComponentProfile{model.derivative_bounds, model.harmonics.size()};
}

double panel_reach(const IntervalCell& cell) noexcept {
  return std::max(magnitude(cell.lower_normalized), magnitude(cell.upper_normalized));
}

std::optional<ComponentCellMoments> solve_mixture_amplitude(
    const IntervalCell& cell, const TablePhaseSeries& table, const TaylorProjection& projection,
    const WholeIntervalCompletion* completion) {
  // The cells are compared by address, so data made for an equal copy of this cell is refused too.
  if (table.cell != &cell || projection.cell != &cell || table.entry == nullptr) {
    return std::nullopt;
  }
  const interval::CellTaylorModel taylor =
      interval::cell_taylor_bounds(*table.entry, table.fraction);
  if (!taylor.present) return std::nullopt;
  const PackedPolynomialSet& packed = table.amplitude_polynomials;
  base::ensure(packed.count <= 3, "amplitude factor count is 1 to 3");
  base::ensure(projection.rows != nullptr && projection.row_count >= 8,
               "projection rows of the panel");

  ComponentCellMoments result;
  const double reach = panel_reach(cell);
  const interval::TailBound tail = interval::composed_tail_bound(
      taylor.coefficients, table.deviation,
      std::span<const interval::TaylorSeries>(packed.arrays.data(), packed.count), reach,
      completion != nullptr ? completion->tail_powers : nullptr);
  // The count is stored before the tail is tested, so a caller sees how many radii were tried even
  // when the result is not valid.
  result.term_count = tail.radii_tried;
  if (!tail.present) return result;

  TaylorValues composed{};
  Enclosure power{1.0, 1.0};
  for (std::size_t i = 0; i < 8; ++i) {
    // power holds table.length to the i-th power, which scales Taylor coefficient i before it
    // multiplies row i. With length 2048, the factor at i = 2 is 4194304.
    const Enclosure scale = interval_mul_zero_aware(taylor.coefficients[i], power);
    interval::packed_multiply_accumulate(cell.avx2_kernels, scale, (*projection.rows)[i], composed);
    if (i < 7) power = interval_mul_zero_aware(power, table.length);
  }
  for (const Enclosure& term : composed) {
    if (!finite_bounds(term)) return result;
  }
  const TaylorValues product = series_product(cell.avx2_kernels, table.amplitude, composed);
  result.moments = project_taylor_values(product, projection_matrix(projection), cell.avx2_kernels);
  for (std::size_t k = 0; k < 8; ++k) {
    // The tail bound holds across the panel, so it can move moment k by at most the bound times
    // that moment's mass weight: 0.125 and 1e-6 give a widening of about 1.25e-7. An early return
    // here leaves valid false and the moments partly widened, so they must not be used.
    const double widen =
        interval_mul_zero_aware(cell.mass_weights[k], point_enclosure(tail.bound)).upper;
    if (!std::isfinite(widen) || widen < 0.0) return result;
    result.moments[k] = interval::interval_add_outward(result.moments[k], Enclosure{-widen, widen});
  }
  result.valid = std::all_of(result.moments.begin(), result.moments.end(), finite_bounds);
  return result;
}

std::optional<double> anchor_remainder_bound(
    const IntervalCell& cell, const MixtureComponentProfile& profile,
    const PackedPolynomialSet& packed, std::span<const AmplitudeDescriptor> descriptors,
    std::size_t count, const WholeIntervalCompletion* completion,
    std::optional<std::span<const Enclosure>> coefficients) {
  const double reach = panel_reach(cell);
  const std::span<const Enclosure> phase =
      coefficients ? *coefficients : std::span<const Enclosure>(cell.expansions[0]);
  std::array<std::span<const Enclosure>, 3> factors{};
  const std::size_t factor_count = std::min<std::uint64_t>(packed.count, 3);
  for (std::size_t i = 0; i < factor_count; ++i) factors[i] = packed.arrays[i];
  interval::CauchyBoundContext context;
  context.plan = completion != nullptr ? completion->cauchy_plan : nullptr;
  context.exp_key = profile.highest_harmonic;
  context.order = 24;
  context.power_cache = completion != nullptr ? completion->tail_powers : nullptr;
  const interval::CauchyBound cauchy = interval::cauchy_coefficient_bounds(
      phase, std::span<const std::span<const Enclosure>>(factors.data(), factor_count),
      profile.derivative_bounds[0], profile.highest_harmonic, reach, context);
  // A Cauchy result that is present but negative or not finite ends in an absent bound; the
  // majorant is tried only when the route gives no result.
  if (cauchy.present) {
    if (!std::isfinite(cauchy.bound) || cauchy.bound < 0.0) return std::nullopt;
    return cauchy.bound;
  }
  return majorant_remainder(cell, profile, descriptors, count, reach);
}

std::array<Enclosure, 25> profile_bound_intervals(const std::array<double, 25>& bounds) noexcept {
  std::array<Enclosure, 25> result{};
  for (std::size_t k = 0; k < 25; ++k) result[k] = point_enclosure(bounds[k]);
  return result;
}

bool radii_cover_enclosures(const std::array<Enclosure, 8>& enclosures,
                            const std::array<double, 8>& radii) noexcept {
  for (std::size_t i = 0; i < 8; ++i) {
    const Enclosure& e = enclosures[i];
    if (!finite_bounds(e)) return false;
    // Halving before adding keeps the midpoint finite for very large ends. Because it is rounded,
    // the two half-widths may differ and the larger one counts: for {1, 3} the radius must reach
    // at least 1.
    const double m = 0.5 * e.lower + 0.5 * e.upper;
    const double below =
        interval::interval_sub_outward(point_enclosure(m), point_enclosure(e.lower)).upper;
    const double above =
        interval::interval_sub_outward(point_enclosure(e.upper), point_enclosure(m)).upper;
    // Written as a negated test so that a NaN radius fails too.
    if (!(radii[i] >= std::max(below, above))) return false;
  }
  return true;
}

}  // namespace veltrane::synth
