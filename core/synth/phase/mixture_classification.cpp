/*
 * Reduces the control intervals of one step to a few weighted table components, bounds what
 * control errors can cost, and integrates the components over a panel. Classification picks frames
 * and levels independently and multiplies the two choices out; the result remembers its binding
 * and blend level, which the error bound relies on later. Integration places the components in
 * single table cells, sums their moments and widens the sums by a read allowance. Interval results
 * are rounded outward, and a case that cannot be settled yields an empty result instead of an
 * approximation.
 */
#include "core/synth/phase/mixture_classification.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/derivative_anchors.hpp"
#include "core/synth/phase/taylor_projection.hpp"
#include "core/synth/sources/mixture_rate_binding.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_mixture_support.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using Selector = MixtureWeightSelector;

// Serves both as the weight of a lone entry and as the 1 in 1 - w.
constexpr Enclosure kUnitWeight{1.0, 1.0};

AffineMixtureWeight constant_weight(const Enclosure& value, Selector selector) noexcept {
  return AffineMixtureWeight{Enclosure{0.0, 0.0}, value, selector};
}

// The second entry keeps its default Absent selector, which is what makes the pair single and lets
// the component loop skip it.
MixturePair single_entry(std::uint64_t index, Selector selector) noexcept {
  MixturePair pair;
  pair.entries[0] = MixturePairEntry{index, constant_weight(kUnitWeight, selector)};
  return pair;
}

MixturePair affine_entries(std::uint64_t lower, std::uint64_t upper, AffineMixtureWeight a,
                           AffineMixtureWeight b) noexcept {
  MixturePair pair;
  pair.entries[0] = MixturePairEntry{lower, a};
  pair.entries[1] = MixturePairEntry{upper, b};
  return pair;
}

// [lo, hi] of the magnitudes of an interval's values.
Enclosure magnitudes(double lower, double upper) noexcept {
  if (lower >= 0.0) return Enclosure{lower, upper};
  // Negation reverses the order, so the ends swap: [-5, -2] becomes [2, 5].
  if (upper <= 0.0) return Enclosure{-upper, -lower};
  // The interval contains zero, so the smallest magnitude is 0: [-3, 2] becomes [0, 3].
  return Enclosure{0.0, std::max(-lower, upper)};
}

bool finite(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

// Counts the frames of the first level, so the storage must hold at least one level.
std::size_t frame_count(const MixtureRateBinding& binding) {
  return binding.mixture->harmonics.storage->levels.front().entries.size();
}

// The first level whose band reaches `magnitude`, else the last.
std::size_t first_level_reaching(const MixtureRateBinding& binding, double magnitude) noexcept {
  // Needs a nonempty band list, since size() - 1 would wrap; the classifier turns an empty list
  // away first.
  const std::size_t last = binding.bands.size() - 1;
  for (std::size_t k = 0; k < last; ++k) {
    // With limit 20000, harmonic limits 64, 32 and 16 and magnitude 500, level 0 needs 32000 and
    // fails, level 1 needs 16000 and is chosen.
    if (binding.limit >= binding.bands[k].harmonic_limit * magnitude) return k;
  }
  return last;
}

// Positions 0 to 1 span the frames - 1 gaps between neighbouring frames. A fixed position gives
// constant weights; a moving one gives weights that are affine in the position, which holds only
// while it stays within one gap.
std::optional<MixturePair> classify_frames(std::size_t frames, const MixtureQuery& query) {
  const double a = query.position.lower;
  const double b = query.position.upper;
  const double w = static_cast<double>(frames - 1);
  if (query.fixed_position) {
    const double h = *query.fixed_position;
    if (!std::isfinite(h) || !(a <= h && h <= b)) return std::nullopt;
    const double p = std::clamp(h, 0.0, 1.0) * w;
    // Converting an out-of-range double to an integer is undefined, so p is held to 0..255 before
    // the cast truncates it. With 5 frames and h = 0.6, p is 2.4: frame 2 gets weight 0.6 and
    // frame 3 gets 0.4. At h = 1 both indices are 4 and one entry results.
    const auto i =
        static_cast<std::uint64_t>(static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, p))));
    return mixture_pair(i, std::min<std::uint64_t>(frames - 1, i + 1), Selector::Frame,
                        p - static_cast<double>(i));
  }
  // A single frame must leave here, because w would be 0 below and the index would come out as -1.
  if (b <= 0.0 || frames == 1) return single_entry(0, Selector::Frame);
  if (a >= 1.0) return single_entry(frames - 1, Selector::Frame);
  // An interval reaching across 0 or 1 is partly clamped, so no single affine weight describes it.
  if (!(a >= 0.0) || !(b <= 1.0)) return std::nullopt;
  const Enclosure scaled =
      interval::interval_mul_outward(query.position, interval::point_enclosure(w));
  // Capped at w - 1 so that the top position still has an upper neighbour: with w = 4, [0.98, 1]
  // scales to about [3.92, 4] and uses frames 3 and 4.
  const double i = std::min(std::floor(std::clamp(scaled.lower, 0.0, w)), w - 1.0);
  // The step crosses into the next gap. With w = 4, [0.45, 0.55] scales to about [1.8, 2.2]; the
  // index is 1 and 2.2 exceeds 2.
  if (std::min(w, std::max(0.0, scaled.upper)) > i + 1.0) return std::nullopt;
  const auto index = static_cast<std::uint64_t>(i);
  // The weights are (i + 1) - w x and w x - i, which add up to 1. For w = 4, i = 2 and x = 0.6
  // they are 0.6 and 0.4, as in the fixed case.
  return affine_entries(
      index, index + 1,
      AffineMixtureWeight{Enclosure{-w, -w}, Enclosure{i + 1.0, i + 1.0}, Selector::Frame},
      AffineMixtureWeight{Enclosure{w, w}, Enclosure{-i, -i}, Selector::Frame});
}

struct LevelChoice {
  MixturePair pair;
  // The level whose band was used, which may differ from the entry read: past the blend the pair
  // holds level + 1 while this still names the band.
  std::size_t level = 0;
};

// Chooses a level by magnitude, then places the magnitude before, inside or after that level's
// blend band. Levels k and k + 1 are mixed only inside the band; a step that is partly inside is
// left unclassified.
std::optional<LevelChoice> classify_levels(const MixtureRateBinding& binding,
                                           const MixtureQuery& query, const Enclosure& near,
                                           const Enclosure& wide) {
  const std::size_t count = binding.bands.size();
  const std::size_t last = count - 1;
  if (query.fixed_frequency) {
    const double m = *query.fixed_frequency;
    // The fixed value must lie in both intervals, otherwise the query contradicts itself.
    if (!std::isfinite(m) || !(query.frequency.lower <= m && m <= query.frequency.upper) ||
        !(query.widened_frequency.lower <= m && m <= query.widened_frequency.upper)) {
      return std::nullopt;
    }
    const double magnitude = std::abs(m);
    const std::size_t k = first_level_reaching(binding, magnitude);
    const MixtureBandRecord& band = binding.bands[k];
    double weight = 0.0;
    // The last level has no successor and a zero width would divide by zero; weight 0 then selects
    // level k alone. Otherwise, edge 400, width 100 and magnitude 425 give 0.25 to level k + 1 and
    // 0.75 to level k.
    if (k != last && band.width > 0.0) {
      weight = std::clamp((magnitude - band.lower_edge) / band.width, 0.0, 1.0);
    }
    return LevelChoice{mixture_pair(k, std::min(last, k + 1), Selector::Level, weight), k};
  }

  const double low = near.lower;   // H
  const double high = near.upper;  // G
  // Each end is placed by its own level's band: a moving frequency inside
  // one band keeps one level pair.
  const std::size_t k = first_level_reaching(binding, std::min(low, wide.lower));
  const std::size_t k_upper = first_level_reaching(binding, std::max(high, wide.upper));
  if (k != k_upper) return std::nullopt;
  const MixtureBandRecord& band = binding.bands[k];
  // The step lies wholly before the blend, or there is none, so level k is read alone.
  if (k == last || band.width <= 0.0 || high <= band.lower_edge) {
    return LevelChoice{single_entry(k, Selector::Level), k};
  }
  // The whole step is past the blend. The choice still records k, because band k is the one an
  // error in frequency could move back into.
  if (band.width <= low - band.lower_edge)
    return LevelChoice{single_entry(k + 1, Selector::Level), k};
  // A step that straddles an end of the blend would need a clamped ramp, which one affine weight
  // cannot express.
  if (!(low >= band.lower_edge && high - band.lower_edge <= band.width)) return std::nullopt;
  double sign = 0.0;
  // Weights are functions of the signed frequency, so the magnitude is written as sign times
  // frequency. That is affine only on one side of zero, hence the refusal when both signs occur.
  if (query.frequency.lower >= 0.0) {
    sign = 1.0;
  } else if (query.frequency.upper <= 0.0) {
    sign = -1.0;
  } else {
    return std::nullopt;
  }
  const Enclosure width = interval::point_enclosure(band.width);
  // The upper level's weight (|f| - edge) / width becomes slope f + offset. For edge 400, width
  // 100 and f = -425, the slope is -0.01 and the offset -4, giving 0.25; the lower level's 0.01 f
  // + 5 gives 0.75.
  const Enclosure slope = interval::interval_div_outward(interval::point_enclosure(sign), width);
  const Enclosure offset =
      interval::interval_div_outward(interval::point_enclosure(-band.lower_edge), width);
  const Enclosure lower_slope{-slope.upper, -slope.lower};
  const Enclosure lower_offset = interval::interval_sub_outward(kUnitWeight, offset);
  // The lower slope needs no test of its own, being the negated slope. A very small width can make
  // these quotients overflow.
  if (!finite(slope) || !finite(offset) || !finite(lower_offset)) return std::nullopt;
  return LevelChoice{
      affine_entries(k, k + 1, AffineMixtureWeight{lower_slope, lower_offset, Selector::Level},
                     AffineMixtureWeight{slope, offset, Selector::Level}),
      k};
}

bool nonnegative_finite(double x) noexcept { return std::isfinite(x) && x >= 0.0; }

// The largest 32-bit unsigned value; counters stop here instead of wrapping to zero.
constexpr std::uint32_t kCounterLimit = 4294967295u;

// Adds one unless the counter is at its limit.
bool step_counter(std::uint32_t& counter) noexcept {
  if (counter == kCounterLimit) return false;
  ++counter;
  return true;
}

// One component's table and the cell its panel phase stays in.
struct PointComponent {
  const PeriodicTableEntry* entry = nullptr;
  // Counted from phase zero without wrapping, so it can be negative or exceed the table length; it
  // is reduced only when the table is indexed.
  std::int64_t cell = 0;
  std::uint64_t length = 0;
  // Points into the classification, which must outlive this record.
  const MixtureComponent* component = nullptr;
};

// This is 2^52 - 1, so a cell index and its successor are both exact doubles and the cast to a
// 64-bit integer cannot overflow.
constexpr double kLargestExactCell = 4503599627370495.0;

std::optional<PointComponent> locate_component(const MixtureRateBinding& binding,
                                               const MixtureComponent& component,
                                               const Enclosure& phase) {
  const PeriodicTableEntry* entry = mixture_entry_view(binding, component.level, component.frame);
  if (entry == nullptr) return std::nullopt;
  const std::uint64_t m = entry->cells().size();
  // An empty table fails too, since zero has no single set bit. Scaling by a power of two only
  // changes a double's exponent, apart from overflow and underflow.
  if (!std::has_single_bit(m) || static_cast<std::uint64_t>(static_cast<double>(m)) != m) {
    return std::nullopt;
  }
  const Enclosure scaled =
      interval::interval_mul_outward(phase, interval::point_enclosure(static_cast<double>(m)));
  if (!finite(scaled)) return std::nullopt;
  const double k = std::floor(scaled.lower);
  // The scaled phase must lie strictly inside one cell; touching a boundary declines. With 8
  // cells, [1.30, 1.35] scales to about [10.4, 10.8] and gives cell 10, while [0.24, 0.26] spans
  // cells 1 and 2 and is refused. The negated comparisons also refuse NaN.
  if (!(std::abs(k) <= kLargestExactCell) || std::floor(scaled.upper) != k || !(scaled.lower > k) ||
      !(scaled.upper < k + 1.0)) {
    return std::nullopt;
  }
  return PointComponent{entry, static_cast<std::int64_t>(k), m, &component};
}

}  // namespace

std::array<AmplitudeDescriptor, 2> component_descriptors(
    const MixtureComponent& component) noexcept {
  return {AmplitudeDescriptor{component.frame_weight.slope, component.frame_weight.offset,
                              AmplitudeChannel::Position},
          AmplitudeDescriptor{component.level_weight.slope, component.level_weight.offset,
                              AmplitudeChannel::Frequency}};
}

MixturePair mixture_pair(std::uint64_t lower, std::uint64_t upper, MixtureWeightSelector selector,
                         double w) {
  // An entry of weight zero is dropped, which spares a component that would otherwise have to be
  // located and solved.
  if (lower != upper && w != 0.0 && w != 1.0) {
    const Enclosure weight = interval::point_enclosure(w);
    return affine_entries(
        lower, upper,
        constant_weight(interval::interval_sub_outward(kUnitWeight, weight), selector),
        constant_weight(weight, selector));
  }
  return single_entry(w == 0.0 ? lower : upper, selector);
}

std::optional<MixtureClassification> classify_frame_mixture_at_position(
    const MixtureRateBinding& binding, const MixtureQuery& query) {
  // Checked first because the floors, clamps and comparisons that follow assume finite ends.
  if (!finite(query.position) || !finite(query.frequency) || !finite(query.widened_frequency)) {
    return std::nullopt;
  }
  // Both must hold before the helpers run: the frame count dereferences the mixture and the level
  // search subtracts one from the band count.
  if (!binding.mixture || binding.bands.empty()) return std::nullopt;
  const std::optional<MixturePair> frames = classify_frames(frame_count(binding), query);
  if (!frames) return std::nullopt;
  const Enclosure near = magnitudes(query.frequency.lower, query.frequency.upper);
  const Enclosure wide = magnitudes(query.widened_frequency.lower, query.widened_frequency.upper);
  const std::optional<LevelChoice> levels = classify_levels(binding, query, near, wide);
  if (!levels) return std::nullopt;

  MixtureClassification result;
  // The widened magnitudes are kept for the blend margin in mixture_bound_fits.
  result.magnitude_lower = wide.lower;
  result.magnitude_upper = wide.upper;
  result.level = levels->level;
  // Keeps the address, not a copy, so the classification must not outlive the binding.
  result.binding = &binding;
  result.fixed_position = query.fixed_position.has_value();
  result.fixed_frequency = query.fixed_frequency.has_value();
  // Two entries a side at most give four products, which is the capacity of the component array.
  // Two frames on a single level give two components.
  for (const MixturePairEntry& frame : frames->entries) {
    if (frame.weight.selector == Selector::Absent) continue;
    for (const MixturePairEntry& level : levels->pair.entries) {
      if (level.weight.selector == Selector::Absent) continue;
      result.components[result.component_count++] =
          MixtureComponent{level.index, frame.index, frame.weight, level.weight};
    }
  }
  return result;
}

// Adds up independent costs: the mixture's rounding, the phase error times the slope bound, and,
// for controls that move, the frame and level steps times how far an error can shift the blend.
std::optional<double> mixture_bound_fits(const MixtureRateBinding& binding,
                                         const MixtureClassification& classification,
                                         double phase_error, double position_error,
                                         double frequency_error) {
  if (classification.binding != &binding || !binding.mixture) return std::nullopt;
  if (!nonnegative_finite(phase_error) || !nonnegative_finite(position_error) ||
      !nonnegative_finite(frequency_error)) {
    return std::nullopt;
  }
  using interval::interval_add_zero_aware;
  using interval::interval_mul_zero_aware;
  using interval::point_enclosure;
  const WavetableMixtureTemplate& mixture = *binding.mixture;
  Enclosure bound = interval_add_zero_aware(
      point_enclosure(mixture.rounding_bound),
      interval_mul_zero_aware(point_enclosure(mixture.slope_bound), point_enclosure(phase_error)));

  const std::size_t frames = frame_count(binding);
  // A fixed position or a single frame adds no frame term.
  if (frames != 1 && !classification.fixed_position) {
    const double span = static_cast<double>(frames - 1);
    // Turns the position error into frame units: with 5 frames, an error of 0.001 shifts the read
    // by 0.004 frames, plus an allowance for rounding.
    const Enclosure reach = interval_add_zero_aware(
        interval_mul_zero_aware(point_enclosure(span), point_enclosure(position_error)),
        rounding_allowance(span));
    bound = interval_add_zero_aware(
        bound, interval_mul_zero_aware(point_enclosure(mixture.frame_step_bound), reach));
  }
  const std::size_t k = classification.level;
  if (k >= binding.bands.size()) return std::nullopt;
  const MixtureBandRecord& band = binding.bands[k];
  // The last level, a zero-width band and a fixed frequency have no moving blend, so they add no
  // level term.
  if (k + 1 != binding.bands.size() && !classification.fixed_frequency && band.width > 0.0) {
    const Enclosure margin =
        position_error_bound(classification.magnitude_lower, classification.magnitude_upper,
                             band.lower_edge, band.width);
    // The frequency error as a fraction of the blend: 2 Hz over a width of 100 is 0.02, before the
    // margin is added.
    Enclosure share =
        interval_add_zero_aware(interval::interval_div_outward(point_enclosure(frequency_error),
                                                               point_enclosure(band.width)),
                                margin);
    // A blend weight cannot change by more than 1, so a larger share would only inflate the bound.
    share = Enclosure{std::clamp(share.lower, 0.0, 1.0), std::clamp(share.upper, 0.0, 1.0)};
    // NaN passes through std::clamp, so it is replaced here by the widest share instead of
    // spoiling the bound.
    if (std::isnan(share.lower) || std::isnan(share.upper)) share = Enclosure{0.0, 1.0};
    bound = interval_add_zero_aware(
        bound, interval_mul_zero_aware(point_enclosure(band.level_step_bound), share));
  }
  if (!nonnegative_finite(bound.upper)) return std::nullopt;
  return bound.upper;
}

// Runs the cheap checks and locates the components before solving, then sums the moments, widens
// them and tests the result against the panel's allowances. Declining is a normal result that
// holds no moments; an error is returned only for an exhausted counter.
MixturePointResult integrate_mixture_point(const MixtureIntegrationRun& run,
                                           const IntervalCell& cell,
                                           const MixtureClassification& classification,
                                           const MixturePointPanel& panel, PhaseMixtureWork& work,
                                           const WholeIntervalCompletion* completion) {
  using Moments = std::array<Enclosure, 8>;
  const auto declined = MixturePointResult(std::optional<Moments>());
  const auto exhausted = tl::unexpected(PhaseMixtureFailure::WorkBudgetExceeded);
  // Counted before the checks, so declined panels are included in the attempts.
  if (!step_counter(work.reader_polynomial_attempts)) return exhausted;
  base::ensure(run.plan != nullptr, "interval run of a bound mixture");
  const MixtureRateBinding& binding = *run.plan;

  const std::optional<Enclosure> phase = cell_phase_value(cell);
  if (!phase) return declined;
  base::ensure(classification.component_count <= kMaximumMixtureComponents,
               "at most four mixture components");
  if (!finite(panel.level) || !nonnegative_finite(panel.rounding_bound)) return declined;

  // Every component is located before the first solve, so one that straddles a table cell declines
  // the panel without spending an evaluation.
  std::array<PointComponent, kMaximumMixtureComponents> located{};
  for (std::size_t i = 0; i < classification.component_count; ++i) {
    auto component = locate_component(binding, classification.components[i], *phase);
    if (!component) return declined;
    located[i] = *component;
  }
  if (!binding.mixture) return declined;
  const double read_bound = binding.mixture->certificate_bound;
  if (!nonnegative_finite(read_bound)) return declined;
  const Enclosure level_magnitude = magnitudes(panel.level.lower, panel.level.upper);
  // The read error per unit of mass: the panel's rounding bound plus the largest level magnitude
  // times the certificate bound, taken at its upper end. With 1e-9, magnitude 2 and 1e-9 this is
  // about 3e-9.
  const double allowance =
      interval::interval_add_zero_aware(
          interval::point_enclosure(panel.rounding_bound),
          interval::interval_mul_zero_aware(level_magnitude, interval::point_enclosure(read_bound)))
          .upper;
  if (!nonnegative_finite(allowance)) return declined;

  PowerRows rows;
  // Takes only the panel cell, so one projection serves the whole component loop.
  const auto projection = prepare_finite_taylor_projection(cell, rows);
  if (!projection) return declined;

  Moments sums{};
  for (std::size_t i = 0; i < classification.component_count; ++i) {
    const PointComponent& c = located[i];
    // The table is periodic, so cell 10 of a length 8 table reads entry 2.
    const std::int64_t table_cell =
        signed_euclidean_remainder(c.cell, static_cast<std::int64_t>(c.length));
    if (table_cell < 0 || static_cast<std::uint64_t>(table_cell) >= c.entry->cells().size()) {
      return declined;
    }
    const std::array<AmplitudeDescriptor, 2> descriptors = component_descriptors(*c.component);
    // The reduced index selects the table data, while the unwrapped cell is passed along because
    // the phase itself was never reduced.
    const auto table = prepare_table_phase(cell, &c.entry->cells()[table_cell], c.length, c.cell,
                                           descriptors, descriptors.size());
    if (!table) return declined;
    if (!step_counter(work.reader_polynomial_component_evaluations)) return exhausted;
    const auto moments = solve_mixture_amplitude(cell, *table, *projection, completion);
    if (moments) {
      // Terms are added before validity is tested, so a solve that yields unusable moments still
      // counts as work.
      std::uint32_t total = 0;
      if (__builtin_add_overflow(work.reader_polynomial_radius_evaluations, moments->term_count,
                                 &total)) {
        // An overflowing total is pinned at the limit instead of keeping the wrapped sum.
        work.reader_polynomial_radius_evaluations = kCounterLimit;
        return exhausted;
      }
      work.reader_polynomial_radius_evaluations = total;
    }
    if (!moments || !moments->valid) return declined;
    for (std::size_t j = 0; j < 8; ++j) {
      sums[j] = interval::interval_add_outward(sums[j], moments->moments[j]);
    }
  }

  for (std::size_t j = 0; j < 8; ++j) {
    // The radius is the mass weight times the allowance, upper end: 0.5 and 3e-9 give about
    // 1.5e-9, added on both sides. A negative or nonfinite radius declines.
    const double r = interval::interval_mul_zero_aware(panel.mass_weights[j],
                                                       interval::point_enclosure(allowance))
                         .upper;
    if (!nonnegative_finite(r)) return declined;
    sums[j] = interval::interval_add_outward(sums[j], Enclosure{-r, r});
    if (!finite(sums[j])) return declined;
  }
  // Tested after the widening, so the read error counts against the allowances too.
  if (!radii_cover_enclosures(sums, panel.allowances)) return declined;
  if (!step_counter(work.reader_polynomial_admitted_panels)) return exhausted;
  return MixturePointResult(std::optional<Moments>(sums));
}

}  // namespace veltrane::synth
