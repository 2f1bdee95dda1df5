// Physical terms and source settings of a description, and the checks of an
// intent's physical and source parts against the parameter catalogues.
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/json/number_text.hpp"
#include "core/sound/generation/description.hpp"
#include "core/sound/generation/description_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/control_memory.hpp"

namespace veltrane::sound {

using synth::NodeKindTag;
using synth::ParameterKind;

// Reads physical terms such as "cutoff=800hz" and source settings such as "source1.waveform=saw"
// out of a description, and checks the resulting intent against the parameter catalogue. Each term
// parser gets the rest of the description and returns an error, a miss, or the text left after its
// token. Physical terms go straight into PhysicalIntent, while source settings are first collected
// raw, because a control's unit depends on the kind of its slot. build_source_intents resolves
// them once the list is complete and ends in validate_source_intents. The validators take a
// rate_aware flag: without it only catalogue limits count and the sample rate is ignored, with it
// the maxima of Hz parameters are capped as well.
std::string message_number(float value) { return json::display_binary32(value); }
std::string message_number(double value) { return json::display_binary64(value); }

namespace description_text {

// The test for c >= 0 makes a malformed sequence, which arrives as a negative code point, count as
// ordinary text, so it stays inside the token. The Unicode property also covers the ideographic
// space, so Chinese text splits at its own wide spaces.
bool is_white_space(std::int32_t c) noexcept {
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// The code point at the front of `text` and its length in bytes; a
// malformed sequence reads as a negative code point of at least one byte.
std::pair<std::int32_t, std::size_t> front_code_point(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  UChar32 c = 0;
  // U8_NEXT reads the first byte before it looks at the length, so the text must not be empty; the
  // loop in value_token_length guarantees that. The macro moves `at` forward, which is where the
  // returned length comes from.
  U8_NEXT(bytes, at, length, c);
  return {c, static_cast<std::size_t>(at)};
}

// Length in bytes of the value up to the first comma, semicolon, their full-width forms, the
// ideographic full stop or white space. The ASCII "." does not end a token, because decimals need
// it: "1.5db, warm" gives 5. Text that is empty or begins with a separator gives 0, and the
// callers then see an empty token.
std::size_t value_token_length(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    if (rest[0] == ',' || rest[0] == ';' || rest.starts_with("，") || rest.starts_with("。") ||
        rest.starts_with("；")) {
      break;
    }
    const auto [c, length] = front_code_point(rest);
    if (is_white_space(c)) break;
    // Steps over a whole code point, so the separators above are compared only where a character
    // begins. The length is at least one byte even for malformed input, which is what ends the
    // loop.
    at += length;
  }
  return at;
}

// Reads the whole text as one number, or gives nothing. Parsing directly in the target format
// rounds once; going through double first could round a binary32 value twice. from_chars also
// accepts words such as "inf" and "nan", so a result need not be finite, and the later range
// checks have to test for that.
template <class Float>
std::optional<Float> read_decimal(std::string_view text) {
  // Decimal syntax with an optional sign; the reader takes no "+".
  if (text.starts_with('+')) {
    // A second sign is refused here, since from_chars would otherwise take "+-5" as -5.
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // Catches a lone "+" as well as a value that was nothing but its unit, such as "cutoff=hz" after
  // the suffix is cut off.
  if (text.empty()) return std::nullopt;
  Float value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Tested before the range error, so trailing characters are refused even behind a number that
  // overflows: "1e999x" gives nothing, not infinity.
  if (stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Beyond the format's range the nearest value is infinite or zero; a
    // range check refuses the one and judges the other.
    const bool negative = text.starts_with('-');
    // The sign of the exponent tells which end of the range was left. For binary32, "1e60" becomes
    // infinity, "1e-60" becomes 0 and "-1e-60" becomes negative zero.
    const auto exponent = text.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                      text[exponent + 1] == '-';
    const Float magnitude = tiny ? Float(0) : std::numeric_limits<Float>::infinity();
    return negative ? -magnitude : magnitude;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<float> read_binary32(std::string_view text) { return read_decimal<float>(text); }
std::optional<double> read_binary64(std::string_view text) { return read_decimal<double>(text); }

}  // namespace description_text

namespace {

using description_text::read_binary32;
using description_text::read_binary64;
using description_text::value_token_length;

// One row per term. The labels include the "=", so a longer word that merely begins like a label
// does not match, and adding a term takes just a row here plus a setter for its field.
struct PhysicalTermRow {
  std::string_view english;
  std::string_view chinese;
  // An empty suffix matches every token, so such terms demand no unit. A unit written anyway stays
  // in the number and fails there: "sustain=0.5ms" tries to read "0.5ms".
  std::string_view suffix;
  // Sets the field; false when it already holds a different bit pattern.
  bool (*set)(PhysicalIntent&, double);
  // Chooses the width in which the text is parsed. It has to agree with the field behind `set`:
  // true for the double reference pitch, false for the float fields.
  bool binary64;
};

// Differs from == at the edges: 0 and -0 are different here, while a NaN equals another NaN with
// the same bits.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The member pointer is a template argument, so each instance is a plain function that fits the
// table's function pointer. Repeating a term is accepted if it yields the same bits: "motion=2hz"
// followed by "motion=2.0hz" passes, "motion=3hz" does not. On a conflict the first value stays in
// place.
template <std::optional<float> PhysicalIntent::*kMember>
bool set_top(PhysicalIntent& physical, double value) {
  auto& slot = physical.*kMember;
  const auto narrow = static_cast<float>(value);
  if (slot && !same_bits(*slot, narrow)) return false;
  slot = narrow;
  return true;
}
// Nested parts need setters of their own, because a member pointer belongs to one class:
// EnvelopeIntent here, FilterIntent and TuningIntent below.
template <std::optional<float> EnvelopeIntent::*kMember>
bool set_envelope(PhysicalIntent& physical, double value) {
  auto& slot = physical.envelope.*kMember;
  const auto narrow = static_cast<float>(value);
  if (slot && !same_bits(*slot, narrow)) return false;
  slot = narrow;
  return true;
}
template <std::optional<float> FilterIntent::*kMember>
bool set_filter(PhysicalIntent& physical, double value) {
  auto& slot = physical.filter.*kMember;
  const auto narrow = static_cast<float>(value);
  if (slot && !same_bits(*slot, narrow)) return false;
  slot = narrow;
  return true;
}
template <std::optional<float> TuningIntent::*kMember>
bool set_tuning(PhysicalIntent& physical, double value) {
  auto& slot = physical.tuning.*kMember;
  const auto narrow = static_cast<float>(value);
  if (slot && !same_bits(*slot, narrow)) return false;
  slot = narrow;
  return true;
}
// Compares all 64 bits without narrowing, so 440 and 440.00000001 conflict even though both round
// to the same binary32 number.
bool set_reference(PhysicalIntent& physical, double value) {
  auto& slot = physical.tuning.reference_hz;
  if (slot && std::bit_cast<std::uint64_t>(*slot) != std::bit_cast<std::uint64_t>(value)) {
    return false;
  }
  slot = value;
  return true;
}

// Numbers of binary32 terms travel through a double exactly (the widening
// and narrowing are lossless).
constexpr std::array<PhysicalTermRow, 14> kPhysicalTerms{{
    {"decay=", "衰减=", "ms", &set_envelope<&EnvelopeIntent::decay_ms>, false},
    {"sustain=", "维持=", "", &set_envelope<&EnvelopeIntent::sustain>, false},
    {"cutoff=", "截止=", "hz", &set_filter<&FilterIntent::cutoff_hz>, false},
    {"resonance=", "共振=", "", &set_filter<&FilterIntent::resonance>, false},
    {"drive=", "驱动=", "db", &set_filter<&FilterIntent::drive_db>, false},
    {"tracking=", "键跟踪=", "", &set_filter<&FilterIntent::key_tracking>, false},
    {"saturation=", "饱和=", "", &set_filter<&FilterIntent::saturation>, false},
    {"slope=", "斜率=", "db/oct", &set_filter<&FilterIntent::slope_db_per_octave>, false},
    {"filter_gain=", "滤波增益=", "db", &set_filter<&FilterIntent::output_gain_db>, false},
    {"compensation=", "通带补偿=", "", &set_filter<&FilterIntent::passband_compensation>, false},
    {"motion=", "速率=", "hz", &set_top<&PhysicalIntent::motion_hz>, false},
    {"reference=", "参考音高=", "hz", &set_reference, true},
    {"transpose=", "移调=", "st", &set_tuning<&TuningIntent::transpose_semitones>, false},
    {"fine=", "微调=", "cents", &set_tuning<&TuningIntent::fine_cents>, false},
}};

// The dot belongs to the text, so "source12." does not match "source1." and ends as a miss, not as
// a setting of the first slot.
struct SourcePrefix {
  std::string_view text;
  SourceSlot slot;
};
constexpr std::array<SourcePrefix, 6> kSourcePrefixes{{
    {"source1.", SourceSlot::Primary},
    {"源1.", SourceSlot::Primary},
    {"source2.", SourceSlot::Secondary},
    {"源2.", SourceSlot::Secondary},
    {"source3.", SourceSlot::Tertiary},
    {"源3.", SourceSlot::Tertiary},
}};

struct WaveformWord {
  std::string_view text;
  ClassicWaveform waveform;
};
// Looked up byte for byte, so "Saw" is not found. Both languages map to the same enumerators, and
// no later step sees which word was used.
constexpr std::array<WaveformWord, 8> kWaveformWords{{
    {"sine", ClassicWaveform::Sine},
    {"正弦", ClassicWaveform::Sine},
    {"saw", ClassicWaveform::Saw},
    {"锯齿", ClassicWaveform::Saw},
    {"pulse", ClassicWaveform::Pulse},
    {"脉冲", ClassicWaveform::Pulse},
    {"triangle", ClassicWaveform::Triangle},
    {"三角", ClassicWaveform::Triangle},
}};

// The lower-cased suffix a source control's value carries, and the unit
// symbol messages show; both empty for a bare number.
struct UnitSuffix {
  std::string_view suffix;
  std::string_view symbol;
};
// Units without a case here take a bare number. The suffixes of the two decibel units cannot stand
// in for each other: "24db" does not end in "db/oct", and "24db/oct" does not end in "db".
UnitSuffix unit_suffix(synth::ParameterUnit unit) {
  using synth::ParameterUnit;
  switch (unit) {
    case ParameterUnit::Hertz:
      return {"hz", "Hz"};
    case ParameterUnit::Milliseconds:
      return {"ms", "ms"};
    case ParameterUnit::Semitones:
      return {"st", "st"};
    case ParameterUnit::Cents:
      return {"cents", "cents"};
    case ParameterUnit::Cycles:
      return {"cycles", "cycles"};
    case ParameterUnit::Radians:
      return {"rad", "rad"};
    case ParameterUnit::Decibels:
      return {"db", "dB"};
    case ParameterUnit::DecibelsPerOctave:
      return {"db/oct", "dB/oct"};
    case ParameterUnit::SignalPerSecond:
      return {"units/s", "units/s"};
    default:
      return {"", ""};
  }
}

// The rate is clamped before scaling, so even an extreme rate gives a usable limit: 48000 gives
// 21600 Hz, 0 gives 3600 Hz and 1000000 gives 172800 Hz.
float hz_limit(std::uint32_t sample_rate) {
  const float rate = std::clamp(static_cast<float>(sample_rate), 8000.0f, 384000.0f);
  return rate * 0.45f;
}

// The rate can only lower a maximum. With a catalogue maximum of 20000 Hz, a rate of 44100 gives
// 19845 Hz, while 48000 leaves 20000 Hz. Parameters in other units keep their maximum.
float upper_bound(const synth::ParameterDescriptor& entry, bool rate_aware,
                  std::uint32_t sample_rate) {
  float upper = entry.maximum;
  if (rate_aware && entry.unit == synth::ParameterUnit::Hertz) {
    const float limit = hz_limit(sample_rate);
    // A NaN maximum needs its own test, because upper > limit is false for it and the NaN would
    // remain.
    if (std::isnan(upper) || upper > limit) upper = limit;
  }
  return upper;
}

// For messages only; array indices use the slot's raw value, which is one lower.
std::uint8_t slot_number(SourceSlot slot) { return static_cast<std::uint8_t>(slot) + 1; }

}  // namespace

// For "cutoff=800hz, warm" the token is "800hz", the number "800", and ", warm" is returned with
// its separator still in front. Once a label matches, a bad unit or number is an error and no
// other row is tried; a miss means that no label matched and nothing was written. Ranges are not
// checked here but in validate_physical_intent.
TermResult parse_physical_term(PhysicalIntent& physical, std::string_view rest) {
  for (const PhysicalTermRow& row : kPhysicalTerms) {
    // Keeps the spelling found in the text, so messages quote the English or the Chinese label as
    // the user wrote it.
    std::string_view term;
    if (rest.starts_with(row.english)) {
      term = row.english;
    } else if (rest.starts_with(row.chinese)) {
      term = row.chinese;
    } else {
      continue;
    }
    const std::string_view after = rest.substr(term.size());
    const std::string_view token = after.substr(0, value_token_length(after));
    if (!token.ends_with(row.suffix)) {
      return tl::unexpected(fmt::format("{} requires {}", term, row.suffix));
    }
    // Only the suffix is cut off, so a scaled unit fails as a number: "cutoff=2khz" ends in "hz"
    // but leaves "2k".
    const std::string_view number = token.substr(0, token.size() - row.suffix.size());
    std::optional<double> value;
    if (row.binary64) {
      value = read_binary64(number);
    } else if (const auto narrow = read_binary32(number)) {
      value = *narrow;
    }
    if (!value) return tl::unexpected(fmt::format("Invalid {} number", term));
    if (!row.set(physical, *value)) {
      return tl::unexpected(fmt::format("Conflicting {} values", term));
    }
    return after.substr(token.size());
  }
  return TermMiss{};
}

// Waveforms are resolved at once, but a control keeps its value as text until the slot's kind, and
// with it the unit, is known. In "source1.waveform=saw bright" the token is "waveform=saw" and "
// bright" is returned. On an error nothing has been appended to `settings`.
TermResult parse_source_setting(std::vector<RawSourceSetting>& settings, std::string_view rest) {
  for (const SourcePrefix& prefix : kSourcePrefixes) {
    if (!rest.starts_with(prefix.text)) continue;
    const std::string_view after = rest.substr(prefix.text.size());
    const std::string_view token = after.substr(0, value_token_length(after));
    // The token ends at white space, so "source1.waveform = saw" yields just "waveform" and is
    // refused. The split is at the first "="; a later one stays in the value.
    const auto equals = token.find('=');
    if (equals == std::string_view::npos) {
      return tl::unexpected(std::string("Source settings require a control=value assignment"));
    }
    const std::string_view name = token.substr(0, equals);
    const std::string_view value = token.substr(equals + 1);
    if (name == "waveform" || name == "波形") {
      const auto* word = std::find_if(kWaveformWords.begin(), kWaveformWords.end(),
                                      [&](const WaveformWord& w) { return w.text == value; });
      if (word == kWaveformWords.end()) {
        return tl::unexpected(std::string("Unknown classic source waveform"));
      }
      RawSourceSetting& setting = settings.emplace_back();
      setting.slot = prefix.slot;
      setting.setting.emplace<ClassicWaveform>(word->waveform);
    } else {
      const auto parameter = synth::parameter_from_name(name);
      if (!parameter) return tl::unexpected(fmt::format("Unknown source control {}", name));
      RawSourceSetting& setting = settings.emplace_back();
      setting.slot = prefix.slot;
      auto& control = setting.setting.emplace<RawSourceSetting::Control>();
      control.parameter = *parameter;
      // Not inspected at this point: an empty or malformed value is accepted here and refused in
      // build_source_intents.
      control.value_text.assign(value);
    }
    return after.substr(token.size());
  }
  return TermMiss{};
}

// Works in two passes so that the order of the settings in the text does not matter. The first
// groups them by slot and stores the waveforms in the intent; the second asks source_slot_kind,
// which then sees a complete list of slots, and resolves the controls. Earlier contents of
// intent.sources are replaced, and after an error the list may be only partly filled.
TextResult build_source_intents(GenerationIntent& intent,
                                const std::vector<RawSourceSetting>& settings) {
  std::array<std::optional<SourceIntent>, kSourceIntentsMax> by_slot;
  for (const RawSourceSetting& setting : settings) {
    auto& source = by_slot[static_cast<std::size_t>(setting.slot)];
    if (!source) source = SourceIntent{setting.slot, std::nullopt, {}};
    if (const auto* waveform = std::get_if<ClassicWaveform>(&setting.setting)) {
      // Stricter than the physical terms: a second waveform for a slot is refused even if it is
      // the same word.
      if (source->waveform) {
        return tl::unexpected(std::string("Duplicate source waveform assignment"));
      }
      source->waveform = *waveform;
    }
  }
  intent.sources.clear();
  // The list comes out in slot order, not text order, and a slot that was never mentioned gets no
  // entry.
  for (auto& source : by_slot) {
    if (source) intent.sources.push_back(*source);
  }
  for (const RawSourceSetting& setting : settings) {
    const auto* control = std::get_if<RawSourceSetting::Control>(&setting.setting);
    if (control == nullptr) continue;
    const auto kind = source_slot_kind(intent, static_cast<std::uint8_t>(setting.slot));
    if (!kind) return tl::unexpected(kind.error());
    const std::string name = synth::parameter_name(control->parameter);
    const auto* entry = synth::parameter_descriptor_for(*kind, control->parameter);
    if (entry == nullptr) return tl::unexpected(fmt::format("Unavailable source control {}", name));
    const UnitSuffix unit = unit_suffix(entry->unit);
    const std::string_view text = control->value_text;
    if (!text.ends_with(unit.suffix)) {
      return tl::unexpected(
          fmt::format("Source {} requires an explicit {} unit", name, unit.symbol));
    }
    const auto value = read_binary32(text.substr(0, text.size() - unit.suffix.size()));
    if (!value) return tl::unexpected(fmt::format("Invalid source {} number", name));
    // The first pass made exactly one entry for every slot mentioned, so one source matches.
    // Repeated controls are appended as they come; the validation below refuses them.
    for (SourceIntent& source : intent.sources) {
      if (source.slot == setting.slot) source.controls.push_back({control->parameter, *value});
    }
  }
  // No sample rate is available here, so only catalogue limits apply, and the 0 is never read.
  return validate_source_intents(intent, false, 0);
}

// Checks the whole list again without relying on build_source_intents, including slot duplicates
// that function cannot produce. It stops at the first problem, and the intent is not changed.
TextResult validate_source_intents(const GenerationIntent& intent, bool rate_aware,
                                   std::uint32_t sample_rate) {
  std::size_t controls = 0;
  for (const SourceIntent& source : intent.sources) controls += source.controls.size();
  // The limit on controls is a total over all slots, not a limit for each one.
  if (intent.sources.size() > kSourceIntentsMax || controls > kSourceControlsMax) {
    return tl::unexpected(std::string("Source intent exceeds its bounded slots or controls"));
  }
  std::array<bool, kSourceIntentsMax> used{};
  for (const SourceIntent& source : intent.sources) {
    const auto slot = static_cast<std::size_t>(source.slot);
    if (used[slot]) return tl::unexpected(std::string("Duplicate source intent slot"));
    used[slot] = true;
    if (!source.waveform && source.controls.empty()) {
      return tl::unexpected(std::string("Source intent needs an explicit setting"));
    }
    const auto kind = source_slot_kind(intent, static_cast<std::uint8_t>(slot));
    if (!kind) return tl::unexpected(kind.error());
    // These remember the two cutoffs, whatever their order in the list, for the comparison after
    // the loop.
    const SourceControl* low = nullptr;
    const SourceControl* high = nullptr;
    for (std::size_t i = 0; i < source.controls.size(); ++i) {
      const SourceControl& control = source.controls[i];
      const std::string name = synth::parameter_name(control.parameter);
      // Each control is compared with those before it, by the full parameter id. A repeat is
      // refused even with the same value.
      for (std::size_t j = 0; j < i; ++j) {
        if (source.controls[j].parameter == control.parameter) {
          return tl::unexpected(fmt::format("Duplicate source control {}", name));
        }
      }
      const auto* entry = synth::parameter_descriptor_for(*kind, control.parameter);
      if (entry == nullptr) {
        return tl::unexpected(fmt::format("{} source {} has no control {}",
                                          synthesis_family_display_name(intent.family),
                                          slot_number(source.slot), name));
      }
      const float upper = upper_bound(*entry, rate_aware, sample_rate);
      const bool integral = entry->scale == synth::ParameterScale::Integer;
      const float value = control.value;
      // The finiteness test is needed because NaN fails neither range comparison; it also stops
      // the infinity that read_decimal returns on overflow. Both limits are inclusive. For integer
      // parameters 3.0 passes, while 2.5 rounds to 2 and is refused.
      if (!std::isfinite(value) || value < entry->minimum || value > upper ||
          (integral && std::nearbyint(value) != value)) {
        return tl::unexpected(fmt::format("Source {} {} must be finite within {}..{}{}",
                                          slot_number(source.slot), name,
                                          message_number(entry->minimum), message_number(upper),
                                          integral ? " and integral" : ""));
      }
      if (control.parameter.kind == ParameterKind::LowCutoff) low = &control;
      if (control.parameter.kind == ParameterKind::HighCutoff) high = &control;
    }
    const NodeKindTag tag = kind->tag();
    // Applies only if both cutoffs were given; a single one is not compared with the other's
    // default. Equal values are refused too, so 500 and 500 fail.
    if ((tag == NodeKindTag::ColoredNoise || tag == NodeKindTag::PhysicalNoise) && low != nullptr &&
        high != nullptr && !(low->value < high->value)) {
      return tl::unexpected(fmt::format("Source {} low_cutoff ({}) must precede high_cutoff ({})",
                                        slot_number(source.slot), message_number(low->value),
                                        message_number(high->value)));
    }
  }
  return {};
}

// An unset value passes, since only what the description states explicitly is judged. Limits are
// inclusive, and the message shows the upper limit actually applied, which the sample rate may
// have lowered.
TextResult check_physical_control(NodeKindTag kind, ParameterKind parameter,
                                  std::optional<float> value, bool rate_aware,
                                  std::uint32_t sample_rate) {
  if (!value) return {};
  const auto id = synth::ParameterId::fixed(parameter);
  const auto* entry = synth::parameter_descriptor_for(kind, 0, id);
  // The callers name fixed pairs of kind and parameter, so a missing entry means that this code
  // and the catalogue disagree, not that the input is wrong.
  if (entry == nullptr) base::internal_error("physical intent addresses a catalog control");
  const float upper = upper_bound(*entry, rate_aware, sample_rate);
  if (!std::isfinite(*value) || *value < entry->minimum || *value > upper) {
    return tl::unexpected(fmt::format("Explicit {} must be finite within {}..{}",
                                      synth::parameter_name(id), message_number(entry->minimum),
                                      message_number(upper)));
  }
  return {};
}

TextResult validate_envelope_intent(const EnvelopeIntent& envelope, bool rate_aware,
                                    std::uint32_t sample_rate) {
  if (auto checked = check_physical_control(NodeKindTag::Envelope, ParameterKind::Decay,
                                            envelope.decay_ms, rate_aware, sample_rate);
      !checked) {
    return checked;
  }
  return check_physical_control(NodeKindTag::Envelope, ParameterKind::Sustain, envelope.sustain,
                                rate_aware, sample_rate);
}

TextResult validate_filter_intent(const FilterIntent& filter, bool rate_aware,
                                  std::uint32_t sample_rate) {
  // The order of the rows decides which error is reported when several fields are out of range.
  // The limits are those of the ladder filter.
  const std::array<std::pair<ParameterKind, std::optional<float>>, 8> fields{{
      {ParameterKind::Cutoff, filter.cutoff_hz},
      {ParameterKind::Resonance, filter.resonance},
      {ParameterKind::Drive, filter.drive_db},
      {ParameterKind::KeyTracking, filter.key_tracking},
      {ParameterKind::Saturation, filter.saturation},
      {ParameterKind::Slope, filter.slope_db_per_octave},
      {ParameterKind::OutputGain, filter.output_gain_db},
      {ParameterKind::PassbandCompensation, filter.passband_compensation},
  }};
  for (const auto& [parameter, value] : fields) {
    if (auto checked = check_physical_control(NodeKindTag::LadderFilter, parameter, value,
                                              rate_aware, sample_rate);
        !checked) {
      return checked;
    }
  }
  return {};
}

// Checks envelope, filter, motion and tuning in that order and returns the first error. Motion is
// judged by the limits of the LFO rate.
TextResult validate_physical_intent(const PhysicalIntent& physical, bool rate_aware,
                                    std::uint32_t sample_rate) {
  if (auto checked = validate_envelope_intent(physical.envelope, rate_aware, sample_rate);
      !checked) {
    return checked;
  }
  if (auto checked = validate_filter_intent(physical.filter, rate_aware, sample_rate); !checked) {
    return checked;
  }
  if (auto checked = check_physical_control(NodeKindTag::Lfo, ParameterKind::Rate,
                                            physical.motion_hz, rate_aware, sample_rate);
      !checked) {
    return checked;
  }
  // Tuning is checked as a set, not field by field, and takes no sample rate. Transpose and fine
  // count as 0 when unset, while the reference is handed on even when it is unset.
  synth::TuningControls tuning;
  tuning.reference_hz = physical.tuning.reference_hz;
  tuning.transpose_semitones = physical.tuning.transpose_semitones.value_or(0.0f);
  tuning.fine_cents = physical.tuning.fine_cents.value_or(0.0f);
  if (auto valid = synth::validate_master_tuning_controls(tuning); !valid) {
    return tl::unexpected(std::string(valid.error()));
  }
  return {};
}

}  // namespace veltrane::sound
