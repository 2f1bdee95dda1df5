// Generation intent records: their JSON form and the source slots of each
// synthesis family.
#include "core/sound/generation/generation_intent.hpp"

#include <fmt/format.h>

#include <array>

#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"

namespace veltrane::json {

using sound::ClassicWaveform;
using sound::EnvelopeIntent;
using sound::FilterIntent;
using sound::GenerationIntent;
using sound::PhysicalIntent;
using sound::SoundRole;
using sound::SourceControl;
using sound::SourceIntent;
using sound::SourceSlot;
using sound::SynthesisFamily;
using sound::TuningIntent;

// Names are matched to enumerators by position, so this list must keep the order of SoundRole. The
// display names are derived from it as well, so changing a name here changes both the JSON and the
// messages.
template <>
struct Choice<SoundRole> {
  static constexpr base::EnumNames<SoundRole> kNames =
      base::enum_names<SoundRole>("bass", "lead", "pad", "pluck", "bell", "texture");
};
// Positional like the roles. A new family also needs a case in source_slot_kind.
template <>
struct Choice<SynthesisFamily> {
  static constexpr base::EnumNames<SynthesisFamily> kNames = base::enum_names<SynthesisFamily>(
      "subtractive", "fm", "additive", "spectral", "unison", "noise", "resonant");
};
template <>
struct Choice<SourceSlot> {
  static constexpr base::EnumNames<SourceSlot> kNames =
      base::enum_names<SourceSlot>("primary", "secondary", "tertiary");
};
// Must follow the order of ClassicWaveform, whose numbers source_slot_kind casts directly to
// synth::Waveform.
template <>
struct Choice<ClassicWaveform> {
  static constexpr base::EnumNames<ClassicWaveform> kNames =
      base::enum_names<ClassicWaveform>("sine", "saw", "pulse", "triangle");
};

template <>
struct Record<SourceControl> {
  static constexpr std::string_view kName = "SourceControl";
  static constexpr auto kFields =
      fields(field("parameter", &SourceControl::parameter), field("value", &SourceControl::value));
};
// The slot has no omission rule, while an unset waveform and an empty control list equal their
// defaults and are left out.
template <>
struct Record<SourceIntent> {
  static constexpr std::string_view kName = "SourceIntent";
  static constexpr auto kFields =
      fields(field("slot", &SourceIntent::slot),
             field("waveform", &SourceIntent::waveform, Presence::OptionalOmitDefault),
             field("controls", &SourceIntent::controls, Presence::OptionalOmitDefault));
};
template <>
struct Record<EnvelopeIntent> {
  static constexpr std::string_view kName = "EnvelopeIntent";
  static constexpr auto kFields =
      fields(field("decay_ms", &EnvelopeIntent::decay_ms, Presence::OptionalOmitDefault),
             field("sustain", &EnvelopeIntent::sustain, Presence::OptionalOmitDefault));
};
// A field added to FilterIntent must be listed here and in filter_intent_is_empty. Missing from
// the latter, a filter that sets only the new field would count as empty and be dropped from its
// parent record.
template <>
struct Record<FilterIntent> {
  static constexpr std::string_view kName = "FilterIntent";
  static constexpr auto kFields =
      fields(field("cutoff_hz", &FilterIntent::cutoff_hz, Presence::OptionalOmitDefault),
             field("resonance", &FilterIntent::resonance, Presence::OptionalOmitDefault),
             field("drive_db", &FilterIntent::drive_db, Presence::OptionalOmitDefault),
             field("key_tracking", &FilterIntent::key_tracking, Presence::OptionalOmitDefault),
             field("saturation", &FilterIntent::saturation, Presence::OptionalOmitDefault),
             field("slope_db_per_octave", &FilterIntent::slope_db_per_octave,
                   Presence::OptionalOmitDefault),
             field("output_gain_db", &FilterIntent::output_gain_db, Presence::OptionalOmitDefault),
             field("passband_compensation", &FilterIntent::passband_compensation,
                   Presence::OptionalOmitDefault));
};
template <>
struct Record<TuningIntent> {
  static constexpr std::string_view kName = "TuningIntent";
  static constexpr auto kFields =
      fields(field("reference_hz", &TuningIntent::reference_hz, Presence::OptionalOmitDefault),
             field("transpose_semitones", &TuningIntent::transpose_semitones,
                   Presence::OptionalOmitDefault),
             field("fine_cents", &TuningIntent::fine_cents, Presence::OptionalOmitDefault));
};

namespace {
// A sub-record that sets nothing is left out of its parent, and NaN values
// (which equal nothing) still count as set.
bool envelope_unset(const EnvelopeIntent& envelope) {
  // This asks whether a value is present, not what it is, so a sustain of 0 counts as set and the
  // envelope is written.
  return !envelope.decay_ms && !envelope.sustain;
}
bool filter_unset(const FilterIntent& filter) { return sound::filter_intent_is_empty(filter); }
// physical_intent_is_empty repeats this test and the envelope one field by field, so a new tuning
// or envelope field has to be added in both places.
bool tuning_unset(const TuningIntent& tuning) {
  return !tuning.reference_hz && !tuning.transpose_semitones && !tuning.fine_cents;
}
}  // namespace

// Envelope, filter and tuning are plain members, not optionals, so each needs a predicate to tell
// whether it is unset. motion_hz is itself an optional, and its empty state is the default to
// omit.
template <>
struct Record<PhysicalIntent> {
  static constexpr std::string_view kName = "PhysicalIntent";
  static constexpr auto kFields =
      fields(field("envelope", &PhysicalIntent::envelope, Presence::Optional, &envelope_unset),
             field("filter", &PhysicalIntent::filter, Presence::Optional, &filter_unset),
             field("motion_hz", &PhysicalIntent::motion_hz, Presence::OptionalOmitDefault),
             field("tuning", &PhysicalIntent::tuning, Presence::Optional, &tuning_unset));
};
// The order of the fields is the order of the keys in the written JSON, so moving a line changes
// the output text even though the values stay the same.
template <>
struct Record<GenerationIntent> {
  static constexpr std::string_view kName = "GenerationIntent";
  static constexpr auto kFields = fields(
      field("role", &GenerationIntent::role), field("family", &GenerationIntent::family),
      field("brightness", &GenerationIntent::brightness),
      field("warmth", &GenerationIntent::warmth), field("motion", &GenerationIntent::motion),
      field("metallic", &GenerationIntent::metallic), field("width", &GenerationIntent::width),
      field("attack_ms", &GenerationIntent::attack_ms, Presence::Optional),
      field("release_ms", &GenerationIntent::release_ms, Presence::Optional),
      field("partials", &GenerationIntent::partials),
      field("physical", &GenerationIntent::physical, Presence::OptionalOmitDefault),
      field("sources", &GenerationIntent::sources, Presence::OptionalOmitDefault));
};

// These three functions only forward to the record codec. They are defined here because the field
// tables are in this file, which lets other records carry an intent through the header's
// declaration alone.
Result<GenerationIntent> Codec<GenerationIntent>::read(Reader& reader) {
  return RecordCodec<GenerationIntent>::read(reader);
}
Result<GenerationIntent> Codec<GenerationIntent>::read_value(const Value& value) {
  return RecordCodec<GenerationIntent>::read_value(value);
}
Status Codec<GenerationIntent>::write(Writer& writer, const GenerationIntent& intent) {
  return RecordCodec<GenerationIntent>::write(writer, intent);
}

}  // namespace veltrane::json

namespace veltrane::sound {

// Built from the JSON names by changing their case, so "bass" is shown as "Bass" and there is no
// second list to keep in step.
std::string_view sound_role_display_name(SoundRole role) noexcept {
  return base::enum_name(base::PascalCaseNames<json::Choice<SoundRole>::kNames>::kNames, role);
}

std::string_view synthesis_family_display_name(SynthesisFamily family) noexcept {
  return base::enum_name(base::PascalCaseNames<json::Choice<SynthesisFamily>::kNames>::kNames,
                         family);
}

// Tests presence only: a drive of 0 dB is an explicit setting and makes the filter non-empty. The
// JSON writer relies on this as well as physical_intent_is_empty.
bool filter_intent_is_empty(const FilterIntent& filter) noexcept {
  return !filter.cutoff_hz && !filter.resonance && !filter.drive_db && !filter.key_tracking &&
         !filter.saturation && !filter.slope_db_per_octave && !filter.output_gain_db &&
         !filter.passband_compensation;
}

// True only when no nested value is set. The description parser uses it to decide whether an
// intent carries a physical part at all.
bool physical_intent_is_empty(const PhysicalIntent& physical) noexcept {
  return !physical.envelope.decay_ms && !physical.envelope.sustain &&
         filter_intent_is_empty(physical.filter) && !physical.motion_hz &&
         !physical.tuning.reference_hz && !physical.tuning.transpose_semitones &&
         !physical.tuning.fine_cents;
}

json::Result<std::string> write_generation_intent(const GenerationIntent& intent,
                                                  json::WriterOptions options) {
  return json::write_document(intent, options);
}

json::Result<GenerationIntent> read_generation_intent(std::string_view text) {
  return json::read_document<GenerationIntent>(text);
}

// Works in two steps: family and slot select a node kind with its standard settings, then a
// matching entry in `sources` may replace the waveform. Only the waveform is applied here; the
// entry's controls are not touched.
tl::expected<synth::NodeKind, std::string> source_slot_kind(const GenerationIntent& intent,
                                                            std::uint8_t slot) {
  using synth::NodeKind;
  const std::string_view family = synthesis_family_display_name(intent.family);
  // Slots count from 0 but messages from 1, so slot 1 of the noise family reports "Noise has no
  // source 2".
  const auto no_source = [&] {
    return tl::unexpected(fmt::format("{} has no source {}", family, slot + 1));
  };
  NodeKind kind;
  switch (intent.family) {
    case SynthesisFamily::Subtractive:
      // The two oscillators differ only in their starting waveform, saw for the first and pulse
      // for the second.
      if (slot > 1) return no_source();
      kind.payload =
          NodeKind::Oscillator{slot == 0 ? synth::Waveform::Saw : synth::Waveform::Pulse};
      break;
    case SynthesisFamily::Fm:
      if (slot > 2) return no_source();
      kind.payload = NodeKind::FmOperator{};
      break;
    case SynthesisFamily::Additive:
      if (slot > 0) return no_source();
      // The partial count is passed on as it stands. The text parser limits it to 1..64, but
      // reading an intent from JSON applies no range check.
      kind.payload = NodeKind::Additive{intent.partials};
      break;
    case SynthesisFamily::Spectral:
      if (slot > 0) return no_source();
      kind.payload =
          NodeKind::SpectralMorph{intent.partials, 1, synth::SpectralInterpolation::Polar};
      break;
    case SynthesisFamily::Unison:
      if (slot > 0) return no_source();
      kind.payload = NodeKind::Unison{synth::Waveform::Saw, 8};
      break;
    case SynthesisFamily::Noise:
      if (slot > 0) return no_source();
      kind.payload = NodeKind::ColoredNoise{8};
      break;
    case SynthesisFamily::Resonant:
      if (slot > 2) return no_source();
      // Unlike the other families with several slots, each slot here holds a different kind of
      // node: the comb resonator, a noise source and a contour envelope.
      if (slot == 0) {
        // The metallic value picks the comb's decay mode. "metallic" at 0.85 or a bell's default
        // 0.75 gives the negative mode; "organic" at 0 or the other roles' default 0.1 gives the
        // positive one.
        kind.payload =
            NodeKind::CombResonator{20, intent.metallic >= 0.5f ? synth::CombMode::DecayNegative
                                                                : synth::CombMode::DecayPositive};
      } else if (slot == 1) {
        kind.payload = NodeKind::ColoredNoise{8};
      } else {
        kind.payload = NodeKind::ContourEnvelope{};
      }
      break;
  }
  // Only the first entry for the slot counts, as both breaks leave the loop after it. If that
  // entry names no waveform, the family's own choice stands and later entries for the same slot
  // are not consulted.
  for (const SourceIntent& source : intent.sources) {
    if (static_cast<std::uint8_t>(source.slot) != slot) continue;
    if (!source.waveform) break;
    // A cast by number, so Sine, Saw, Pulse and Triangle must have the same values in both
    // enumerations.
    const auto waveform = static_cast<synth::Waveform>(*source.waveform);
    // Of the kinds chosen above, only Oscillator and Unison take a waveform. Asking for pulse on
    // the first subtractive slot replaces its saw; asking for it on the noise family is an error,
    // even though the slot exists.
    if (auto* oscillator = std::get_if<NodeKind::Oscillator>(&kind.payload)) {
      oscillator->waveform = waveform;
    } else if (auto* unison = std::get_if<NodeKind::Unison>(&kind.payload)) {
      unison->waveform = waveform;
    } else {
      return tl::unexpected(fmt::format("{} source {} does not support classic waveform selection",
                                        family, slot + 1));
    }
    break;
  }
  return kind;
}

}  // namespace veltrane::sound
