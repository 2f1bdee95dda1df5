// The tuning model of a patch: equal temperament, a scale with a keyboard
// mapping, or absolute key frequencies, and the 128-key frequency table that
// playing reads.
//
// Everything here is a pure function run on control threads (compile,
// document loading, the tuning window); only `prepared_key_hz` is meant for
// the audio thread, where it is a single table read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <type_traits>
#include <variant>
#include <vector>

namespace veltrane::synth {

// One scale step.
//
// The alternatives carry no default member initialisers: inside the
// enclosing class those would make the variant look not default
// constructible. Value-initialisation (`Interval{}`, `Cents{}`) zeroes them.
struct Interval {
  // A pitch distance in cents.
  struct Cents {
    double value;
    friend bool operator==(const Cents&, const Cents&) = default;
  };
  // The frequency ratio numerator/denominator.
  struct Ratio {
    std::uint64_t numerator;
    std::uint64_t denominator;
    friend bool operator==(const Ratio&, const Ratio&) = default;
  };

  std::variant<Cents, Ratio> payload;

  friend bool operator==(const Interval&, const Interval&) = default;
};

// A scale of pitch steps above a base pitch. Degree 0 is the unison and is
// not stored; degree k (1 <= k <= n) is `intervals[k - 1]`; the last interval
// is the period after which the degrees repeat.
struct Scale {
  std::string name;  // the scale's description, UTF-8
  std::vector<Interval> intervals;

  friend bool operator==(const Scale&, const Scale&) = default;
};

// How the keys 0..127 reach the degrees of a scale.
struct KeyboardMapping {
  std::uint8_t first_key = 0;  // keys outside first..=last are unmapped
  std::uint8_t last_key = 127;
  std::uint8_t middle_key = 60;     // the key on which entry 0 lies
  std::uint8_t reference_key = 69;  // the key that sounds at `reference_hz`
  double reference_hz = 440.0;
  // Scale degrees by which each repetition of the pattern advances; any
  // value, zero and negative included.
  std::int32_t formal_octave = 0;
  // Empty is the linear mapping (key k plays degree k - middle_key); an
  // absent entry is an unmapped key.
  std::vector<std::optional<std::int32_t>> degrees;

  friend bool operator==(const KeyboardMapping&, const KeyboardMapping&) = default;
};

// The tuning of a patch.
struct TuningSpec {
  // Twelve equal steps per octave with key 69 at 440 Hz.
  struct EqualTemperament {
    friend bool operator==(const EqualTemperament&, const EqualTemperament&) = default;
  };
  struct Scale {
    synth::Scale scale;
    KeyboardMapping mapping;
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  // Absolute frequencies, one entry per key 0..127; an absent entry is an
  // unmapped key.
  struct KeyFrequencies {
    std::string name;
    std::uint8_t reference_key = 69;
    std::vector<std::optional<double>> frequencies_hz;
    friend bool operator==(const KeyFrequencies&, const KeyFrequencies&) = default;
  };

  // Alternatives stand in the order of the JSON variants.
  std::variant<EqualTemperament, Scale, KeyFrequencies> payload;

  bool is_equal_temperament() const noexcept {
    return std::holds_alternative<EqualTemperament>(payload);
  }

  // Member-wise; 0.0 and -0.0 compare equal here although they are written
  // differently, so callers that need identical documents also compare the
  // compact JSON texts.
  friend bool operator==(const TuningSpec&, const TuningSpec&) = default;
};

static_assert(std::is_default_constructible_v<Interval>);
static_assert(std::is_default_constructible_v<TuningSpec>);
static_assert(std::is_default_constructible_v<TuningSpec::KeyFrequencies>);

inline constexpr std::size_t kTuningKeyCount = 128;

// The table a compiled program plays from. A plain value.
struct PreparedTuning {
  // Indexed by MIDI key; 0 marks an unmapped key, every other value is
  // finite within 0.000001..=1000000.
  std::array<double, kTuningKeyCount> key_hz{};
  double reference_hz = 440.0;
  std::uint8_t reference_key = 69;
  bool is_equal_temperament = true;

  friend bool operator==(const PreparedTuning&, const PreparedTuning&) = default;
};

// A refused interval, scale, mapping or tuning: one fixed lower-case text.
// Patch-level callers wrap it ("invalid tuning: ...").
struct TuningError {
  std::string message;
  friend bool operator==(const TuningError&, const TuningError&) = default;
};

template <class T>
using TuningResult = tl::expected<T, TuningError>;

// The size of an interval in cents.
TuningResult<double> interval_to_cents(const Interval& interval);

// Checks the description length, the interval count and every interval.
TuningResult<void> validate_scale(const Scale& scale);

// The cents from degree `from` to degree `to`; degrees outside 0..n fold
// into further periods.
TuningResult<double> scale_degree_to_cents(const Scale& scale, std::int64_t from, std::int64_t to);

// A scale of `steps` equal divisions of `period` (the last interval is
// `period` itself, unchanged).
TuningResult<Scale> build_equal_division_scale(std::uint64_t steps, const Interval& period);

// Checks keys, reference frequency, entry count and the reference key's entry.
TuningResult<void> validate_keyboard_mapping(const KeyboardMapping& mapping);

// The 128-key frequency table of a tuning, or the first refusal.
TuningResult<PreparedTuning> prepare_tuning_table(const TuningSpec& tuning);

// The tuning's reference frequency when it offers a valid one: 440 for
// equal temperament, the mapping's reference for a scale, the reference
// key's entry for key frequencies.
std::optional<double> tuning_reference_hz(const TuningSpec& tuning);

// Whether `tuning_reference_hz` offers a value.
bool tuning_reference_is_valid(const TuningSpec& tuning);

// The mapping a scale gets when the sound has none yet: keys 0..127, every
// key the next degree from key 60, key 69 at 440 Hz, 12 degrees a repetition.
KeyboardMapping default_keyboard_mapping();

// The scale tuning of a scale and a keyboard mapping, refused with the table
// builder's first text when the pair cannot tune every mapped key.
tl::expected<TuningSpec, std::string> join_scale_and_keyboard_map(Scale scale,
                                                                  KeyboardMapping mapping);

// The frequency of `key` (0 when unmapped or beyond 127). Audio thread.
inline double prepared_key_hz(const PreparedTuning& tuning, std::uint8_t key) noexcept {
  return key < kTuningKeyCount ? tuning.key_hz[key] : 0.0;
}

}  // namespace veltrane::synth
