/*
 * Sums the moments of up to four mixture components over one cell and widens them by error radii.
 * prepare_component bounds a component's amplitude and remainder for the cell, and
 * complete_with_anchors turns the prepared components into one outcome. It first tries
 * coefficients expanded at the run's anchor phase, cached in CompletionState and shifted to the
 * cell's phase, then coefficients computed over the cell's phase directly. init_completion_state
 * must run before a run's first completion, because anchor and cache carry over between cells.
 * Cells and components are matched by address, so they must stay in place until completion.
 */
#include "core/synth/phase/derivative_anchors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_mul_outward;
using interval::is_exact_zero;
using interval::point_enclosure;

constexpr std::uint32_t kAnchorCounterLimit = 4294967295u;
constexpr std::string_view kComponentCountText = "at most four mixture components";
constexpr std::string_view kMissingComponentText = "a counted mixture component is present";
constexpr std::string_view kCelllessCompletionText = "a completion with components has a cell";

bool ends_finite(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

// The finiteness test also turns away NaN and infinity, so a radius that overflowed is refused
// like a negative one.
bool nonnegative(double x) noexcept { return std::isfinite(x) && x >= 0.0; }

bool profile_valid(const MixtureComponentModel& component) noexcept {
  return std::all_of(component.derivative_bounds.begin(), component.derivative_bounds.end(),
                     nonnegative);
}

// The sum is formed in 64 bits so that it cannot wrap at 32: 4294967290 plus 10 stops at
// 4294967295. Unlike set_anchor_counter, reaching the limit is not reported.
void add_saturating(std::uint32_t& counter, std::uint64_t amount) noexcept {
  const std::uint64_t sum = static_cast<std::uint64_t>(counter) + amount;
  counter = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kAnchorCounterLimit));
}

// Sets an anchor counter to `value`; false (the counter at its limit) when
// the value passes it.
bool set_anchor_counter(std::uint32_t& counter, std::uint64_t value) noexcept {
  // A value equal to the limit still succeeds; the first one past it fails, and
  // complete_with_anchors turns that into WorkBudgetExceeded.
  if (value > kAnchorCounterLimit) {
    counter = kAnchorCounterLimit;
    return false;
  }
  counter = static_cast<std::uint32_t>(value);
  return true;
}

// A cell counts as the source's own when both the channel views and the projection agree;
// otherwise its expansions may describe another source.
bool cell_matches(const ValidatedMixtureSource& source, const IntervalCell& cell) noexcept {
  return same_channel_views(cell.channels, source.channels) && cell.projection == source.projection;
}

const DerivativeAnchor* cached(const AnchorCache& cache,
                               const MixtureComponentModel* component) noexcept {
  for (const DerivativeAnchor& slot : cache.slots) {
    if (slot.component == component) return &slot;
  }
  return nullptr;
}

// N is a template argument because the batch evaluator has a fixed width. Entries from N up are
// marked absent and get a copy of the last row's coefficients, so present has to be read before
// the coefficients are used.
template <std::size_t N>
void evaluate_batch(std::span<const MixtureComponentModel* const> components, double lower,
                    double upper, AnchorBatch& batch) {
  std::array<const interval::PeriodicTaylorModel*, N> models{};
  for (std::size_t k = 0; k < N; ++k) {
    base::ensure(components[k] != nullptr, kMissingComponentText);
    models[k] = components[k];
  }
  const auto rows = interval::taylor_batch_evaluate<N>(models, lower, upper);
  for (std::size_t k = 0; k < N; ++k) {
    batch[k].present = rows[k].present;
    batch[k].coefficients = rows[k].a;
  }
  for (std::size_t k = N; k < batch.size(); ++k) {
    batch[k].present = 0;
    batch[k].coefficients = rows[N - 1].a;
  }
}

// The larger of m - lower and upper - m, each rounded up.
double completion_radius(const Enclosure& x) noexcept {
  // Each end is halved before the addition so that two large ends cannot overflow. The midpoint
  // may be rounded, so both distances are measured from the rounded m and the larger one covers
  // the interval: [1, 4] gives m = 2.5 and a radius of at least 1.5.
  const double m = 0.5 * x.lower + 0.5 * x.upper;
  return std::max(
      interval::interval_sub_outward(point_enclosure(m), point_enclosure(x.lower)).upper,
      interval::interval_sub_outward(point_enclosure(x.upper), point_enclosure(m)).upper);
}

// Ends a completion whose anchor counter passed its limit. All count components are booked as
// refinements, and the outcome is Failed rather than Declined.
CompletionOutcome exhausted(PhaseMixtureWork& work, std::size_t count) {
  add_saturating(work.taylor_preflight_refinements, count);
  CompletionOutcome outcome;
  outcome.kind = CompletionKind::Failed;
  outcome.failure = PhaseMixtureFailure::WorkBudgetExceeded;
  return outcome;
}

// Empty moments keep the default kind, Declined, so a widening that overflowed is a refusal and
// not a failure.
CompletionOutcome completed(const std::optional<Moments8>& moments) {
  CompletionOutcome outcome;
  if (!moments) return outcome;
  outcome.kind = CompletionKind::Completed;
  outcome.moments = *moments;
  return outcome;
}

void add_moments(Moments8& sums, const Moments8& moments) noexcept {
  for (std::size_t q = 0; q < 8; ++q) sums[q] = interval_add_outward(sums[q], moments[q]);
}

}  // namespace

// Declined means that the arguments do not belong together: another source's cell, too many
// descriptors, or a foreign coefficient array. Failed, the initial status, is what the early
// returns leave when a numeric step gives no usable bound.
ComponentPreparationResult prepare_component(const ValidatedMixtureSource& source,
                                             const IntervalCell& cell,
                                             const MixtureComponentModel& component,
                                             std::span<const AmplitudeDescriptor> descriptors,
                                             std::size_t count,
                                             const WholeIntervalCompletion* completion,
                                             std::span<const Enclosure> cell_coefficients) {
  ComponentPreparationResult result;
  if (!same_channel_views(cell.channels, source.channels) || count > 2 ||
      count > descriptors.size() || cell.projection != source.projection) {
    result.status = PreparationStatus::Declined;
    return result;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!ends_finite(descriptors[i].factor) || !ends_finite(descriptors[i].offset)) return result;
  }
  const auto packed = pack_derived_polynomials(cell.expansions[1], cell.expansions[3],
                                               cell.expansions[2], descriptors, count);
  if (!packed) return result;
  const auto amplitude = amplitude_series_product(*packed);
  if (!amplitude) return result;
  if (!profile_valid(component)) return result;
  // Compared by address and length, so even an equal copy of the array is declined.
  if (cell_coefficients.data() != cell.expansions[0].data() ||
      cell_coefficients.size() != kChannelCoefficients) {
    result.status = PreparationStatus::Declined;
    return result;
  }
  const auto remainder = anchor_remainder_bound(cell, component_profile(component), *packed,
                                                descriptors, count, completion, cell_coefficients);
  if (!remainder) return result;
  // The remainder is scaled by the upper end of each mass weight, which gives one error radius per
  // moment. complete_component_from_anchor later adds these as plus and minus terms.
  const Doubles8 radii = upper_ends_times_point(cell.mass_weights, *remainder);
  if (!std::all_of(radii.begin(), radii.end(), nonnegative)) return result;
  result.status = PreparationStatus::Prepared;
  // The cell and component are kept as pointers, and the completion compares them by address, so
  // both must outlive the preparation.
  result.preparation = ComponentPreparation{&cell, &component, *amplitude, radii, *remainder};
  return result;
}

// The anchor is marked absent first and set only once a phase value exists. Without a source or a
// value the run still works, with each cell taking the plain path.
void init_completion_state(const MixtureIntegrationRun& run, CompletionState& state) {
  state.anchor_present = false;
  state.anchor_phase = Enclosure{};
  state.projection_used = false;
  state.projection.reset();
  state.cache = AnchorCache{};
  if (run.source == nullptr) return;
  const auto values = channels01_values_in_cell(*run.source, 16, 0.0, 0.0, 1.0);
  if (!values) return;
  state.anchor_present = true;
  // One end is enough, because the anchor is only a centre of expansion: the coefficients are
  // computed at this very point and shift_derivative_anchor measures its distance from it.
  state.anchor_phase = point_enclosure((*values)[0].lower);
}

AnchorBatch build_derivative_anchors(std::span<const MixtureComponentModel* const> components,
                                     std::size_t count, double lower, double upper) {
  AnchorBatch batch{};
  // A count beyond the span becomes zero, so the batch comes back with each entry absent instead
  // of reading past the end. A count above four ends the same way through the default case.
  if (count > components.size()) count = 0;
  switch (count) {
    case 1:
      evaluate_batch<1>(components, lower, upper, batch);
      break;
    case 2:
      evaluate_batch<2>(components, lower, upper, batch);
      break;
    case 3:
      evaluate_batch<3>(components, lower, upper, batch);
      break;
    case 4:
      evaluate_batch<4>(components, lower, upper, batch);
      break;
    default:
      break;
  }
  return batch;
}

// Only lower is stored as the expansion centre, so the two ends should be the same point, as they
// are for the anchor phase in complete_with_anchors. False means that nothing was stored.
bool anchor_cache_store(AnchorCache& cache, const MixtureComponentModel& component, double lower,
                        double upper, const AnchorCoefficients& coefficients) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) return false;
  if (!std::all_of(coefficients.begin(), coefficients.end(), ends_finite)) return false;
  if (!profile_valid(component)) return false;
  DerivativeAnchor* slot = nullptr;
  // A component that already has a slot is overwritten in place, so it cannot occupy two slots and
  // leave a stale one for cached to find.
  for (DerivativeAnchor& candidate : cache.slots) {
    if (candidate.component == &component) {
      slot = &candidate;
      break;
    }
  }
  // New components take the slots in turn, so a fifth distinct one replaces the entry in slot 0.
  if (slot == nullptr) {
    slot = &cache.slots[cache.cursor];
    cache.cursor = (cache.cursor + 1) % 4;
  }
  *slot = DerivativeAnchor{&component, lower, coefficients};
  return true;
}

// Re-centres the cached expansion from the anchor phase to the given phase. The 24 known
// coefficients are shifted as a polynomial, then each is widened by what the bounded order-24 term
// can add to it.
std::optional<AnchorCoefficients> shift_derivative_anchor(const AnchorCache& cache,
                                                          const MixtureComponentModel& component,
                                                          const Enclosure& phase) {
  const DerivativeAnchor* anchor = cached(cache, &component);
  if (anchor == nullptr || !ends_finite(phase)) return std::nullopt;
  const auto& bounds = component.derivative_bounds;
  // A zero bound at order 0 is taken to mean that the component vanishes, so the coefficients are
  // exact zeros and no rounding width enters.
  if (bounds[0] == 0.0) return AnchorCoefficients{};
  const Enclosure d = interval::interval_sub_outward(phase, point_enclosure(anchor->phase));
  const AnchorCoefficients& a = anchor->coefficients;
  if (!ends_finite(d) || !std::all_of(a.begin(), a.end(), ends_finite) ||
      !nonnegative(bounds[24])) {
    return std::nullopt;
  }

  // Taylor shift of the degree-23 part by synthetic division.
  AnchorCoefficients b{};
  std::size_t length = 1;
  b[0] = a[23];
  // With an exact zero shift the steps below only copy, so the coefficients come back as they were
  // instead of being widened by outward rounding.
  const bool still = is_exact_zero(d);
  // Each pass multiplies the polynomial so far by (x + d) and adds a[i]. The inner loop runs
  // downward because b[j] needs the old b[j - 1]. For 1 + 2x + 3x^2 and d = 2, b goes from {3} to
  // {8, 3} to {17, 14, 3}, which is 17 + 14x + 3x^2.
  for (std::size_t i = 23; i-- > 0;) {
    b[length] = b[length - 1];
    for (std::size_t j = length - 1; j >= 1; --j) {
      b[j] = still ? b[j - 1] : interval_add_outward(interval_mul_outward(b[j], d), b[j - 1]);
    }
    b[0] = still ? a[i] : interval_add_outward(interval_mul_outward(b[0], d), a[i]);
    ++length;
  }

  // The largest distance in d bounds the tail for each phase in the enclosure. When it is zero,
  // the higher powers are set to exact zeros instead of being multiplied out.
  const double reach = std::max(std::abs(d.lower), std::abs(d.upper));
  std::array<Enclosure, 25> powers{};
  powers[0] = Enclosure{1.0, 1.0};
  for (std::size_t k = 1; k < 25; ++k) {
    powers[k] = reach == 0.0 ? Enclosure{0.0, 0.0}
                             : interval_mul_outward(powers[k - 1], point_enclosure(reach));
  }
  const Enclosure tail = point_enclosure(bounds[24]);
  double binomial = 1.0;  // C(24, k), exact in binary64
  // A term c(x + d)^24 with |c| at most bounds[24] adds C(24, k) c d^(24 - k) to coefficient k.
  // For k = 23 the radius is therefore 24 times reach times bounds[24], rounded up.
  for (std::size_t k = 0; k < 24; ++k) {
    const double r =
        interval::interval_mul_zero_aware(interval::interval_mul_zero_aware(tail, powers[24 - k]),
                                          point_enclosure(binomial))
            .upper;
    if (!nonnegative(r)) return std::nullopt;
    b[k] = interval_add_outward(b[k], Enclosure{-r, r});
    // Multiplying before dividing keeps each quotient a whole number: 1 * 24 / 1 = 24, then 24 *
    // 23 / 2 = 276, then 276 * 22 / 3 = 2024.
    binomial = binomial * static_cast<double>(24 - k) / static_cast<double>(k + 1);
  }
  // Order 24 has no computed coefficient, only a bound on its size, so its enclosure is symmetric
  // about zero.
  b[24] = Enclosure{-bounds[24], bounds[24]};
  if (!std::all_of(b.begin(), b.end(), ends_finite)) return std::nullopt;
  return b;
}

// Composes the component with the cell's phase by summing coefficient k times power row k,
// multiplies by the amplitude series and projects the product onto eight moments. Empty
// derivatives give an empty result, so callers can pass on a failed shift unchecked.
std::optional<ComponentCompletion> complete_component_from_anchor(
    const ValidatedMixtureSource& source, const ComponentPreparation& preparation,
    const MixtureComponentModel& component, const TaylorProjection& projection,
    const std::optional<AnchorCoefficients>& derivatives) {
  if (preparation.cell == nullptr || !cell_matches(source, *preparation.cell) ||
      preparation.component != &component || projection.cell != preparation.cell || !derivatives ||
      !std::all_of(derivatives->begin(), derivatives->end(), ends_finite)) {
    return std::nullopt;
  }
  // Mismatched records above are an ordinary refusal, but a projection without its full set of
  // rows is an internal error.
  base::ensure(projection.rows != nullptr && projection.row_count == kTaylorTerms,
               "a completion reads all 24 power rows");
  const std::uint8_t kernels = preparation.cell->avx2_kernels;
  TaylorValues composed{};
  // The derivatives hold 25 entries and this loop reads the first 24; the error allowance enters
  // below through the preparation's radii.
  for (std::size_t k = 0; k < kTaylorTerms; ++k) {
    interval::packed_multiply_accumulate(kernels, (*derivatives)[k], (*projection.rows)[k],
                                         composed);
  }
  const TaylorValues product = series_product(kernels, preparation.amplitude, composed);
  const Moments8 projected = project_taylor_values(product, projection_matrix(projection), kernels);

  ComponentCompletion result;
  result.remainder = preparation.remainder;
  for (std::size_t q = 0; q < 8; ++q) {
    const double r = preparation.radii[q];
    if (!nonnegative(r)) return std::nullopt;
    result.moments[q] = interval_add_outward(projected[q], Enclosure{-r, r});
    // Adding a zero interval leaves the value alone but passes it through outward rounding a
    // second time.
    result.rounded[q] = interval_add_outward(result.moments[q], Enclosure{-0.0, 0.0});
    const auto first = interval::enclosure_midpoint_radius(result.moments[q]);
    const auto second = interval::enclosure_midpoint_radius(result.rounded[q]);
    result.midpoints[q] = first.midpoint;
    result.radii[q] = first.radius;
    result.rounded_midpoints[q] = second.midpoint;
    result.rounded_radii[q] = second.radius;
    // Checked after all the arithmetic, so an overflow in any moment discards the whole component
    // instead of yielding a partial result.
    if (!ends_finite(result.moments[q]) || !ends_finite(result.rounded[q]) ||
        !nonnegative(first.radius) || !nonnegative(second.radius)) {
      return std::nullopt;
    }
  }
  return result;
}

std::optional<Moments8> widen_completion(const Moments8& moments,
                                         const std::array<double, 8>& radii) noexcept {
  Moments8 widened{};
  for (std::size_t q = 0; q < 8; ++q) {
    // A negative radius would make an interval with its ends reversed, and the sum could then be
    // narrower than the input.
    if (!nonnegative(radii[q])) return std::nullopt;
    widened[q] = interval_add_outward(moments[q], Enclosure{-radii[q], radii[q]});
    if (!ends_finite(widened[q])) return std::nullopt;
  }
  return widened;
}

// Runs the anchor path when there is an anchor and a projection, and the plain path if that does
// not give an accepted result. Only the anchor path is compared with the tolerances. An anchor
// counter passing its limit ends the call as Failed; other refusals are Declined.
CompletionOutcome complete_with_anchors(const MixtureIntegrationRun& run, const IntervalCell* cell,
                                        std::span<const ComponentPreparation> preparations,
                                        std::span<const MixtureComponentModel* const> components,
                                        std::size_t count,
                                        const std::array<double, 8>& completion_radii,
                                        const std::array<double, 8>& tolerances,
                                        CompletionState& state, PhaseMixtureWork& work) {
  // Without a cell there are no components to sum, so the moments are zero widened by the
  // completion radii.
  if (cell == nullptr) {
    base::ensure(count == 0, kCelllessCompletionText);
    return completed(widen_completion(Moments8{}, completion_radii));
  }
  base::ensure(count <= 4, kComponentCountText);
  base::ensure(count <= preparations.size() && count <= components.size(), kMissingComponentText);
  base::ensure(run.source != nullptr, "an interval run reads its source");
  const ValidatedMixtureSource& source = *run.source;

  // A projection belongs to one cell, so the previous one is dropped before state.rows is used
  // again. If preparation gives nothing, it stays empty, which rules out the anchor path and makes
  // the plain path decline.
  state.projection.reset();
  state.projection_used = true;
  if (auto projection = prepare_taylor_projection(*cell, state.rows)) {
    state.projection = *projection;
  }
  const Enclosure phase = cell->expansions[0][0];

  if (count > 0 && state.anchor_present && state.projection) {
    bool anchored = true;
    bool all_cached = true;
    for (std::size_t j = 0; j < count; ++j) {
      all_cached = all_cached && cached(state.cache, components[j]) != nullptr;
    }
    if (!all_cached) {
      // The builds are charged before the work is done, and for all count components even if some
      // were cached, since the whole batch is rebuilt.
      if (!set_anchor_counter(work.derivative_anchor_builds,
                              std::uint64_t{work.derivative_anchor_builds} + count)) {
        return exhausted(work, count);
      }
      const AnchorBatch batch = build_derivative_anchors(
          components, count, state.anchor_phase.lower, state.anchor_phase.upper);
      // Starting from an empty cache gives the at most four components a slot each, so storing one
      // cannot evict another of the same batch.
      state.cache = AnchorCache{};
      for (std::size_t j = 0; j < count; ++j) {
        // An entry that is absent or refused by the store is simply missing from the cache; the
        // loop below notices this and gives up the anchor path.
        if (batch[j].present != 0) {
          anchor_cache_store(state.cache, *components[j], state.anchor_phase.lower,
                             state.anchor_phase.upper, batch[j].coefficients);
        }
      }
    }
    Moments8 sums{};
    // The counters are set from their starting values plus the position: from 7 shifts, the third
    // component (j = 2) sets 10.
    const std::uint64_t shifts = work.derivative_anchor_shifts;
    const std::uint64_t attempts = work.derivative_anchor_completion_attempts;
    for (std::size_t j = 0; j < count && anchored; ++j) {
      if (cached(state.cache, components[j]) == nullptr) {
        anchored = false;
        break;
      }
      if (!set_anchor_counter(work.derivative_anchor_shifts, shifts + 1 + j)) {
        return exhausted(work, count);
      }
      const auto shifted = shift_derivative_anchor(state.cache, *components[j], phase);
      if (!set_anchor_counter(work.derivative_anchor_completion_attempts, attempts + 1 + j)) {
        return exhausted(work, count);
      }
      const auto completion = complete_component_from_anchor(
          source, preparations[j], *components[j], *state.projection, shifted);
      if (!completion) {
        anchored = false;
        break;
      }
      add_moments(sums, completion->moments);
    }
    if (anchored) {
      const auto widened = widen_completion(sums, completion_radii);
      // Every moment must have a radius within its own tolerance; one that is too wide sends the
      // whole cell to the plain path.
      bool accepted = widened.has_value();
      for (std::size_t q = 0; accepted && q < 8; ++q) {
        accepted = completion_radius((*widened)[q]) <= tolerances[q];
      }
      if (accepted) {
        add_saturating(work.taylor_completion_attempts, count);
        return completed(widened);
      }
    }
    // Counted only when the anchor path was tried and gave no accepted result, not when it was
    // skipped for lack of an anchor.
    if (!set_anchor_counter(work.derivative_anchor_fallbacks,
                            std::uint64_t{work.derivative_anchor_fallbacks} + 1)) {
      return exhausted(work, count);
    }
  }

  // These coefficients hold over the cell's whole phase enclosure, so they need no shift and no
  // cache.
  const AnchorBatch batch = build_derivative_anchors(components, count, phase.lower, phase.upper);
  Moments8 sums{};
  // Without a projection no component can be completed, so one attempt and one failure are booked
  // and the rest count as refinements: three components give 1, 1 and 2.
  if (!state.projection) {
    add_saturating(work.taylor_completion_attempts, 1);
    add_saturating(work.taylor_completion_failures, 1);
    add_saturating(work.taylor_preflight_refinements, count > 0 ? count - 1 : 0);
    return CompletionOutcome{};
  }
  const std::uint64_t attempts = work.taylor_completion_attempts;
  for (std::size_t i = 1; i <= count; ++i) {
    work.taylor_completion_attempts =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(attempts + i, kAnchorCounterLimit));
    std::optional<AnchorCoefficients> derivatives;
    if (batch[i - 1].present != 0) derivatives = batch[i - 1].coefficients;
    const auto completion = complete_component_from_anchor(
        source, preparations[i - 1], *components[i - 1], *state.projection, derivatives);
    if (!completion) {
      add_saturating(work.taylor_completion_failures, 1);
      // The components not reached are booked as refinements. With four components and a failure
      // at i = 2, attempts grow by 2, failures by 1 and refinements by 2.
      add_saturating(work.taylor_preflight_refinements, count - i);
      return CompletionOutcome{};
    }
    add_moments(sums, completion->moments);
  }
  return completed(widen_completion(sums, completion_radii));
}

// The % operator takes the sign of x, so a negative remainder is lifted by the divisor's size: -7
// and 3 give -1, then 2. For a negative divisor r - divisor does the same without negating the
// divisor, which would overflow for the smallest value.
std::int64_t signed_euclidean_remainder(std::int64_t x, std::int64_t divisor) {
  base::ensure(divisor != 0, "Euclidean remainder by zero");
  base::ensure(!(x == std::numeric_limits<std::int64_t>::min() && divisor == -1),
               "Euclidean remainder overflows");
  const std::int64_t r = x % divisor;
  if (r >= 0) return r;
  return divisor > 0 ? r + divisor : r - divisor;
}

}  // namespace veltrane::synth
