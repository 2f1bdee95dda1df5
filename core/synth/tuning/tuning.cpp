/*
 * Turns a tuning description into a table of frequencies per key, and holds the checks that scales
 * and keyboard maps must pass. A scale tuning goes from key to degree through the mapping, from
 * degree to cents through the scale, and from cents to Hz relative to the reference key. Explicit
 * key frequencies and equal temperament fill the same table directly, and prepare_tuning_table
 * applies the final range checks to all three. The inner helpers rely on input that has been
 * validated, so validation has to run before them. The functions keep no state between calls.
 */
#include "core/synth/tuning/tuning.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/math/exact_math.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kMaxDescriptionBytes = 4096;
constexpr std::size_t kMaxScaleDegrees = 4096;
constexpr std::size_t kMaxMapEntries = 4096;
constexpr std::uint64_t kMaxEqualDivisionSteps = 4096;
// 80 octaves of 1200 cents, allowed in either direction.
constexpr double kMaxIntervalCents = 96000.0;
// The lower limit lies above zero, which leaves 0.0 free to mark an unmapped key in the table.
constexpr double kMinHz = 0.000001;
constexpr double kMaxHz = 1000000.0;
constexpr std::uint8_t kEqualTemperamentReferenceKey = 69;
constexpr double kEqualTemperamentReferenceHz = 440.0;

tl::unexpected<TuningError> fail(std::string message) {
  return tl::unexpected(TuningError{std::move(message)});
}

// NaN fails both comparisons and so lies outside.
bool hz_in_range(double hz) { return hz >= kMinHz && hz <= kMaxHz; }

// Quotient rounded toward minus infinity and the matching remainder in
// 0..divisor-1. Written so that no intermediate overflows for any `value`.
struct FloorDivision {
  std::int64_t quotient;
  std::int64_t remainder;
};
// `divisor` must be positive. Built-in division rounds toward zero, so -1 by 12 first gives 0 and
// -1, and the correction makes it -1 and 11. That keeps the remainder usable as an index for keys
// and degrees below the origin.
FloorDivision floor_divide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  std::int64_t remainder = value % divisor;
  if (remainder < 0) {
    quotient -= 1;
    remainder += divisor;
  }
  return {quotient, remainder};
}

// The degree that key `key` plays, or nothing for an unmapped entry. The
// key range (first..last) is the caller's concern.
std::optional<std::int64_t> key_degree(const KeyboardMapping& mapping, int key) {
  const std::int64_t offset = static_cast<std::int64_t>(key) - mapping.middle_key;
  // An empty map is linear: the middle key plays degree 0 and each key moves one degree.
  if (mapping.degrees.empty()) return offset;
  const auto [repeat, index] =
      floor_divide(offset, static_cast<std::int64_t>(mapping.degrees.size()));
  const std::optional<std::int32_t>& entry = mapping.degrees[static_cast<std::size_t>(index)];
  if (!entry) return std::nullopt;
  // The map repeats above and below the middle key, each repeat shifted by the formal octave. With
  // 12 entries, middle key 60 and formal octave 12, key 59 has offset -1, so repeat -1 and index
  // 11: an entry of 11 there gives -12 + 11 = -1.
  return repeat * mapping.formal_octave + *entry;
}

// The cents of every degree within one period of a validated scale, degree
// r at index r (index 0 is the unison), so that each key of a table costs
// constant time.
std::vector<double> degree_cents_table(const Scale& scale) {
  std::vector<double> table;
  table.reserve(scale.intervals.size() + 1);
  table.push_back(0.0);
  // Dereferences without a check, which is why the scale must have been validated. The last entry
  // is the period: 3/2 and 2/1 give 0, about 701.955 and 1200.
  for (const Interval& interval : scale.intervals) table.push_back(*interval_to_cents(interval));
  return table;
}

// `scale_degree_to_cents` for a validated scale given by its degree table.
double degree_distance(const std::vector<double>& degree_cents, std::int64_t from,
                       std::int64_t to) {
  const auto count = static_cast<std::int64_t>(degree_cents.size()) - 1;
  // A scale without intervals puts every degree at distance zero, and leaving here also avoids a
  // division by zero.
  if (count == 0) return 0.0;
  const double period = degree_cents.back();
  const FloorDivision to_split = floor_divide(to, count);
  const FloorDivision from_split = floor_divide(from, count);
  // With one interval per period the quotients span the whole 64-bit range,
  // so their difference needs a wider integer to stay exact.
  const __int128 periods =
      static_cast<__int128>(to_split.quotient) - static_cast<__int128>(from_split.quotient);
  // Whole periods plus the difference of positions within the period. In the table 0, 701.955,
  // 1200, going from 0 to 3 is one period and remainder 1, so 1901.955 cents; going from 0 to -1
  // is -1200 + 701.955 = -498.045.
  return period * static_cast<double>(periods) +
         degree_cents[static_cast<std::size_t>(to_split.remainder)] -
         degree_cents[static_cast<std::size_t>(from_split.remainder)];
}

TuningResult<PreparedTuning> prepare_scale_table(const TuningSpec::Scale& tuning) {
  if (auto valid = validate_scale(tuning.scale); !valid) return tl::unexpected(valid.error());
  const KeyboardMapping& mapping = tuning.mapping;
  if (auto valid = validate_keyboard_mapping(mapping); !valid) {
    return tl::unexpected(valid.error());
  }
  // Validation guarantees the reference key's entry is mapped.
  const std::optional<std::int64_t> reference_degree = key_degree(mapping, mapping.reference_key);
  const std::vector<double> degree_cents = degree_cents_table(tuning.scale);
  PreparedTuning table;
  for (int key = mapping.first_key; key <= mapping.last_key; ++key) {
    const std::optional<std::int64_t> degree = key_degree(mapping, key);
    // Unmapped keys, like those outside first..last, are not written and keep the value a new
    // PreparedTuning gives them.
    if (!degree) continue;
    // Distances start at the reference key's degree, so that key gets exactly zero cents. It may
    // lie outside first..last and still anchor the others.
    const double cents = degree_distance(degree_cents, *reference_degree, *degree);
    // 1200 cents double the frequency: with a reference of 440 Hz, +1200 cents gives 880 Hz.
    const double hz = math::exact::exp2(cents / 1200.0) * mapping.reference_hz;
    if (!hz_in_range(hz)) {
      return fail(fmt::format("mapped key {} frequency outside supported Hz range", key));
    }
    table.key_hz[static_cast<std::size_t>(key)] = hz;
  }
  table.reference_key = mapping.reference_key;
  table.is_equal_temperament = false;
  return table;
}

TuningResult<PreparedTuning> prepare_key_frequency_table(const TuningSpec::KeyFrequencies& tuning) {
  if (tuning.name.size() > kMaxDescriptionBytes) {
    return fail("description exceeds 4096 UTF-8 bytes");
  }
  // Both conditions must hold before the list is indexed with the reference key below.
  if (tuning.reference_key >= kTuningKeyCount || tuning.frequencies_hz.size() != kTuningKeyCount) {
    return fail("absolute tuning requires 128 keys and a 0..127 reference");
  }
  if (!tuning.frequencies_hz[tuning.reference_key]) {
    return fail("reference key cannot be unmapped");
  }
  PreparedTuning table;
  for (std::size_t key = 0; key < kTuningKeyCount; ++key) {
    // Unmapped keys become 0.0, which hides whether the caller gave nothing or a literal zero.
    // prepare_tuning_table goes back to the original list to tell them apart and also checks the
    // range of the values.
    table.key_hz[key] = tuning.frequencies_hz[key].value_or(0.0);
  }
  table.reference_key = tuning.reference_key;
  table.is_equal_temperament = false;
  return table;
}

PreparedTuning equal_temperament_table() {
  PreparedTuning table;
  for (std::size_t key = 0; key < kTuningKeyCount; ++key) {
    // The key is cast to int first because an unsigned subtraction would wrap for keys below 69.
    // Key 81 gives 12 semitones and so 880 Hz.
    const double semitones = static_cast<double>(static_cast<int>(key) - 69);
    table.key_hz[key] = math::exact::exp2(semitones / 12.0) * kEqualTemperamentReferenceHz;
  }
  table.reference_key = kEqualTemperamentReferenceKey;
  table.is_equal_temperament = true;
  return table;
}

}  // namespace

TuningResult<double> interval_to_cents(const Interval& interval) {
  double cents = 0.0;
  if (const auto* ratio = std::get_if<Interval::Ratio>(&interval.payload)) {
    // Checked before the division, since a zero on either side has no finite logarithm.
    if (ratio->numerator == 0 || ratio->denominator == 0) {
      return fail("ratio numerator and denominator must be positive");
    }
    const double quotient =
        static_cast<double>(ratio->numerator) / static_cast<double>(ratio->denominator);
    cents = math::exact::log2(quotient) * 1200.0;
  } else {
    cents = std::get<Interval::Cents>(interval.payload).value;
  }
  // The finite test is needed for NaN, which would slip through the comparison with the limit.
  // Negative cents are valid.
  if (!std::isfinite(cents) || std::fabs(cents) > kMaxIntervalCents) {
    return fail("interval must be finite and within +/-96000 cents");
  }
  return cents;
}

// Intervals may descend, repeat or be negative, and the list may be empty; only their number,
// their size and the length of the name are limited.
TuningResult<void> validate_scale(const Scale& scale) {
  if (scale.name.size() > kMaxDescriptionBytes) {
    return fail("description exceeds 4096 UTF-8 bytes");
  }
  if (scale.intervals.size() > kMaxScaleDegrees) return fail("scale exceeds 4096 degrees");
  for (const Interval& interval : scale.intervals) {
    if (auto cents = interval_to_cents(interval); !cents) return tl::unexpected(cents.error());
  }
  return {};
}

// Validates and builds the degree table on each call, so the cost grows with the scale.
// prepare_scale_table builds the table once for all its keys instead.
TuningResult<double> scale_degree_to_cents(const Scale& scale, std::int64_t from, std::int64_t to) {
  if (auto valid = validate_scale(scale); !valid) return tl::unexpected(valid.error());
  return degree_distance(degree_cents_table(scale), from, to);
}

TuningResult<Scale> build_equal_division_scale(std::uint64_t steps, const Interval& period) {
  if (steps < 1 || steps > kMaxEqualDivisionSteps) {
    return fail("equal division requires 1..4096 steps");
  }
  const TuningResult<double> period_cents = interval_to_cents(period);
  if (!period_cents) return tl::unexpected(period_cents.error());
  Scale scale;
  scale.name = fmt::format("{} equal divisions", steps);
  scale.intervals.reserve(static_cast<std::size_t>(steps));
  const auto step_count = static_cast<double>(steps);
  // Starts at 1 because the unison is implied, and stops before the last step, which is the period
  // itself. Twelve steps of 2/1 give 100 to 1100 cents and then 2/1; one step gives just the
  // period.
  for (std::uint64_t k = 1; k < steps; ++k) {
    const double cents = static_cast<double>(k) * *period_cents / step_count;
    scale.intervals.push_back(Interval{Interval::Cents{cents}});
  }
  // Stored as it was given, so a ratio stays a ratio instead of turning into rounded cents.
  scale.intervals.push_back(period);
  return scale;
}

TuningResult<void> validate_keyboard_mapping(const KeyboardMapping& mapping) {
  // The key fields are unsigned, so upper bounds are enough. The middle and reference keys need
  // not lie between first and last.
  if (mapping.last_key < mapping.first_key || mapping.first_key >= kTuningKeyCount ||
      mapping.last_key >= kTuningKeyCount || mapping.middle_key >= kTuningKeyCount ||
      mapping.reference_key >= kTuningKeyCount) {
    return fail("keyboard keys must be within 0..127 and first <= last");
  }
  if (!hz_in_range(mapping.reference_hz)) {
    return fail("reference frequency must be within 0.000001..1000000 Hz");
  }
  if (mapping.degrees.size() > kMaxMapEntries) return fail("keyboard map exceeds 4096 entries");
  if (mapping.degrees.empty()) return {};
  // The reference key has to play a degree because prepare_scale_table measures every other key
  // from it and dereferences this result unchecked.
  if (!key_degree(mapping, mapping.reference_key)) {
    return fail("reference key cannot be unmapped");
  }
  return {};
}

TuningResult<PreparedTuning> prepare_tuning_table(const TuningSpec& tuning) {
  TuningResult<PreparedTuning> built;
  double reference_hz = kEqualTemperamentReferenceHz;
  if (const auto* scale = std::get_if<TuningSpec::Scale>(&tuning.payload)) {
    built = prepare_scale_table(*scale);
    reference_hz = scale->mapping.reference_hz;
  } else if (const auto* keys = std::get_if<TuningSpec::KeyFrequencies>(&tuning.payload)) {
    built = prepare_key_frequency_table(*keys);
    // Read only on success, as the builder is what proves that the reference key is a valid index.
    if (built) reference_hz = built->key_hz[keys->reference_key];
  } else {
    built = equal_temperament_table();
  }
  if (!built) return built;
  PreparedTuning& table = *built;

  // Zero is the unmapped mark; NaN is not zero and is refused here.
  for (std::size_t key = 0; key < kTuningKeyCount; ++key) {
    const double hz = table.key_hz[key];
    if (hz != 0.0 && !hz_in_range(hz)) {
      return fail(fmt::format("key {} frequency outside 0.000001..1000000 Hz", key));
    }
  }
  if (const auto* keys = std::get_if<TuningSpec::KeyFrequencies>(&tuning.payload)) {
    for (const std::optional<double>& entry : keys->frequencies_hz) {
      // The range check above skips zeros, so a listed 0.0 has to be caught here, in the original
      // entries, where an unmapped key is an empty optional.
      if (entry && *entry == 0.0) return fail("zero Hz must be an explicit unmapped/null key");
    }
  }
  // Earlier checks already cover every reachable case; kept so that no
  // table ever leaves here with an unusable reference.
  if (!hz_in_range(reference_hz)) return fail("invalid tuning reference");
  table.reference_hz = reference_hz;
  return built;
}

// Looks at the reference alone and builds no table, so a result does not mean that
// prepare_tuning_table would accept the whole tuning.
std::optional<double> tuning_reference_hz(const TuningSpec& tuning) {
  if (const auto* scale = std::get_if<TuningSpec::Scale>(&tuning.payload)) {
    const double hz = scale->mapping.reference_hz;
    return hz_in_range(hz) ? std::optional<double>(hz) : std::nullopt;
  }
  if (const auto* keys = std::get_if<TuningSpec::KeyFrequencies>(&tuning.payload)) {
    // This may run on a tuning that was not validated, so the index is checked before use.
    if (keys->reference_key >= keys->frequencies_hz.size()) return std::nullopt;
    const std::optional<double>& entry = keys->frequencies_hz[keys->reference_key];
    if (!entry || !hz_in_range(*entry)) return std::nullopt;
    return entry;
  }
  return kEqualTemperamentReferenceHz;
}

bool tuning_reference_is_valid(const TuningSpec& tuning) {
  return tuning_reference_hz(tuning).has_value();
}

// With a linear map, key 69 plays degree 69 - 60 = 9. In a scale of twelve equal steps to the
// octave, key 60 then lies 900 cents below 440 Hz, at about 261.63 Hz.
KeyboardMapping default_keyboard_mapping() {
  KeyboardMapping mapping;
  mapping.first_key = 0;
  mapping.last_key = 127;
  mapping.middle_key = 60;
  mapping.reference_key = 69;
  mapping.reference_hz = 440.0;
  mapping.formal_octave = 12;
  return mapping;
}

tl::expected<TuningSpec, std::string> join_scale_and_keyboard_map(Scale scale,
                                                                  KeyboardMapping mapping) {
  TuningSpec tuning{TuningSpec::Scale{std::move(scale), std::move(mapping)}};
  // The table's checks are the whole validation of a scale tuning: the scale,
  // the mapping, and every mapped key landing in the supported range.
  if (auto table = prepare_tuning_table(tuning); !table) {
    return tl::unexpected(std::move(table.error().message));
  }
  return tuning;
}

}  // namespace veltrane::synth
