// What a sound to be created is: its role, synthesis family, five character
// values, optional envelope times, partial count, and optional explicit
// settings of the physical controls and of single sources; with their JSON
// form (the `brief` of an interpretation) and the node kind that stands in
// each source slot of a family. Plain values; control side only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/writer.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::sound {

// The order indexes the per-role tables of planning and emission.
enum class SoundRole : std::uint8_t { Bass, Lead, Pad, Pluck, Bell, Texture };
enum class SynthesisFamily : std::uint8_t {
  Subtractive,
  Fm,
  Additive,
  Spectral,
  Unison,
  Noise,
  Resonant
};
enum class SourceSlot : std::uint8_t { Primary, Secondary, Tertiary };
enum class ClassicWaveform : std::uint8_t { Sine, Saw, Pulse, Triangle };

// "Bass", "Subtractive": the names messages and patch names show.
std::string_view sound_role_display_name(SoundRole role) noexcept;
std::string_view synthesis_family_display_name(SynthesisFamily family) noexcept;

struct SourceControl {
  synth::ParameterId parameter;
  float value = 0.0f;
  friend bool operator==(const SourceControl&, const SourceControl&) = default;
};

struct SourceIntent {
  SourceSlot slot = SourceSlot::Primary;
  std::optional<ClassicWaveform> waveform;
  std::vector<SourceControl> controls;
  friend bool operator==(const SourceIntent&, const SourceIntent&) = default;
};

struct EnvelopeIntent {
  std::optional<float> decay_ms;
  std::optional<float> sustain;
  friend bool operator==(const EnvelopeIntent&, const EnvelopeIntent&) = default;
};

struct FilterIntent {
  std::optional<float> cutoff_hz;
  std::optional<float> resonance;
  std::optional<float> drive_db;
  std::optional<float> key_tracking;
  std::optional<float> saturation;
  std::optional<float> slope_db_per_octave;
  std::optional<float> output_gain_db;
  std::optional<float> passband_compensation;
  friend bool operator==(const FilterIntent&, const FilterIntent&) = default;
};

struct TuningIntent {
  std::optional<double> reference_hz;
  std::optional<float> transpose_semitones;
  std::optional<float> fine_cents;
  friend bool operator==(const TuningIntent&, const TuningIntent&) = default;
};

struct PhysicalIntent {
  EnvelopeIntent envelope;
  FilterIntent filter;
  std::optional<float> motion_hz;
  TuningIntent tuning;
  friend bool operator==(const PhysicalIntent&, const PhysicalIntent&) = default;
};

struct GenerationIntent {
  SoundRole role = SoundRole::Bass;
  SynthesisFamily family = SynthesisFamily::Subtractive;
  float brightness = 0.0f;
  float warmth = 0.0f;
  float motion = 0.0f;
  float metallic = 0.0f;
  float width = 0.0f;
  std::optional<float> attack_ms;
  std::optional<float> release_ms;
  std::uint8_t partials = 0;
  std::optional<PhysicalIntent> physical;
  std::vector<SourceIntent> sources;
  friend bool operator==(const GenerationIntent&, const GenerationIntent&) = default;
};

bool filter_intent_is_empty(const FilterIntent& filter) noexcept;
bool physical_intent_is_empty(const PhysicalIntent& physical) noexcept;

// JSON form: keys in declaration order, optional parts written only when
// they set something, unknown and duplicate keys refused, no range checks.
json::Result<std::string> write_generation_intent(const GenerationIntent& intent,
                                                  json::WriterOptions options = {});
json::Result<GenerationIntent> read_generation_intent(std::string_view text);

// --- Source slots ---------------------------------------------------------

// The node kind standing in `slot` (0..2) of the intent's family, with the
// intent's partial count, metallic mode and waveform applied; or
// "{family} has no source {n}" / "{family} source {n} does not support
// classic waveform selection".
tl::expected<synth::NodeKind, std::string> source_slot_kind(const GenerationIntent& intent,
                                                            std::uint8_t slot);

}  // namespace veltrane::sound

namespace veltrane::json {

class Reader;
class Writer;
class Value;
template <class T>
struct Codec;

// The intent as a field of the records that carry it.
template <>
struct Codec<sound::GenerationIntent> {
  static Result<sound::GenerationIntent> read(Reader& reader);
  static Result<sound::GenerationIntent> read_value(const Value& value);
  static Status write(Writer& writer, const sound::GenerationIntent& intent);
};

}  // namespace veltrane::json
