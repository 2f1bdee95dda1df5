// Reading a sound description: English or Chinese descriptor words,
// explicit assignments, physical terms ("cutoff=900hz") and source settings
// ("source1.level=0.5"), and the checks every intent's physical and source
// parts pass, with or without a sample rate. Pure functions; control side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/sound/generation/generation_intent.hpp"

namespace veltrane::sound {

inline constexpr std::size_t kDescriptionBytesMax = 2048;
inline constexpr std::size_t kDescriptionTermsMax = 128;
inline constexpr std::size_t kSourceIntentsMax = 3;
inline constexpr std::size_t kSourceControlsMax = 1024;

using TextResult = tl::expected<void, std::string>;

// One source setting as written, before the family is known.
struct RawSourceSetting {
  struct Control {
    synth::ParameterId parameter;
    // The text after "=", unit suffix included.
    std::string value_text;
    friend bool operator==(const Control&, const Control&) = default;
  };
  SourceSlot slot = SourceSlot::Primary;
  std::variant<ClassicWaveform, Control> setting;
  friend bool operator==(const RawSourceSetting&, const RawSourceSetting&) = default;
};

// What a term reader found at a position: nothing of its kind, the text
// after the term, or a refusal.
struct TermMiss {};
using TermResult = tl::expected<std::variant<TermMiss, std::string_view>, std::string>;

TermResult parse_physical_term(PhysicalIntent& physical, std::string_view rest);
TermResult parse_source_setting(std::vector<RawSourceSetting>& settings, std::string_view rest);

// Fills the intent's (empty) sources from the settings, then checks them
// without a sample rate.
TextResult build_source_intents(GenerationIntent& intent,
                                const std::vector<RawSourceSetting>& settings);
// With `rate_aware`, Hz upper bounds are lowered to 0.45 x the sample rate
// (taken within 8000..384000 Hz).
TextResult validate_source_intents(const GenerationIntent& intent, bool rate_aware,
                                   std::uint32_t sample_rate);
TextResult validate_physical_intent(const PhysicalIntent& physical, bool rate_aware,
                                    std::uint32_t sample_rate);
TextResult validate_envelope_intent(const EnvelopeIntent& envelope, bool rate_aware,
                                    std::uint32_t sample_rate);
TextResult validate_filter_intent(const FilterIntent& filter, bool rate_aware,
                                  std::uint32_t sample_rate);
TextResult check_physical_control(synth::NodeKindTag kind, synth::ParameterKind parameter,
                                  std::optional<float> value, bool rate_aware,
                                  std::uint32_t sample_rate);

// 1..=2048 bytes of UTF-8 without control characters other than tab, line
// feed and carriage return.
TextResult check_description_text(std::string_view text);

tl::expected<GenerationIntent, std::string> parse_sound_description(std::string_view text);

// Shortest plain decimal that reads back to the same value, as messages show
// numbers ("20000", "0.5", never an exponent).
std::string message_number(float value);
std::string message_number(double value);

}  // namespace veltrane::sound
