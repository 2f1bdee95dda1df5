// How a patch is voiced: the voice envelope, velocity and gain, and the
// polyphonic or monophonic play mode with its glide. Plain values. The glide
// checks allocate nothing and may run on the audio thread; the voice
// envelope check allocates its message and stays on the control side.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "core/base/enum_names.hpp"
#include "core/base/record_fields.hpp"

namespace veltrane::synth {

struct AdsrConfig {
  float attack_ms = 0.0f;
  float decay_ms = 0.0f;
  float sustain = 0.0f;
  float release_ms = 0.0f;
  friend bool operator==(const AdsrConfig&, const AdsrConfig&) = default;
};

struct VoiceConfig {
  AdsrConfig envelope;
  float velocity_amount = 0.0f;
  float gain = 0.0f;
  friend bool operator==(const VoiceConfig&, const VoiceConfig&) = default;
};

enum class NotePriority : std::uint8_t { Last, HighestKey, LowestKey };
enum class LegatoVelocity : std::uint8_t { KeepInitial, FollowNote };
enum class GlideApplication : std::uint8_t { Always, OverlapOnly };

// The stored names of the monophonic options, in value order.
inline constexpr base::EnumNames<NotePriority> kNotePriorityNames =
    base::enum_names<NotePriority>("last", "highest_key", "lowest_key");
inline constexpr base::EnumNames<LegatoVelocity> kLegatoVelocityNames =
    base::enum_names<LegatoVelocity>("keep_initial", "follow_note");
inline constexpr base::EnumNames<GlideApplication> kGlideApplicationNames =
    base::enum_names<GlideApplication>("always", "overlap_only");

struct Glide {
  struct Off {
    friend bool operator==(const Off&, const Off&) = default;
  };
  struct Linear {
    float rise_semitones_per_second = 0.0f;
    float fall_semitones_per_second = 0.0f;
    friend bool operator==(const Linear&, const Linear&) = default;
  };
  struct Exponential {
    float rise_ms = 0.0f;
    float fall_ms = 0.0f;
    friend bool operator==(const Exponential&, const Exponential&) = default;
  };

  // The alternative's position is the value of the "Glide law" control.
  std::variant<Off, Linear, Exponential> law;
  friend bool operator==(const Glide&, const Glide&) = default;
};

struct MonoConfig {
  NotePriority priority = NotePriority::Last;
  bool legato = false;
  LegatoVelocity velocity = LegatoVelocity::KeepInitial;
  GlideApplication glide_application = GlideApplication::Always;
  Glide glide;
  friend bool operator==(const MonoConfig&, const MonoConfig&) = default;
};

struct PlayMode {
  struct Polyphonic {
    friend bool operator==(const Polyphonic&, const Polyphonic&) = default;
  };
  struct Monophonic {
    MonoConfig config;
    friend bool operator==(const Monophonic&, const Monophonic&) = default;
  };

  std::variant<Polyphonic, Monophonic> mode;

  bool is_monophonic() const noexcept { return mode.index() == 1; }
  friend bool operator==(const PlayMode&, const PlayMode&) = default;
};

// Limits shared with the glide controls.
inline constexpr float kLinearGlideMaximum = 1000000000.0f;
inline constexpr float kExponentialGlideMinimumMs = 0.01f;
inline constexpr float kExponentialGlideMaximumMs = 60000.0f;

// The first broken voice rule: "invalid voice envelope Attack: 0.4" and the
// like, or "invalid voice velocity amount or gain".
tl::expected<void, std::string> validate_voice_envelope(const VoiceConfig& voice);

// Off always; otherwise both rates or times finite and within their range.
bool glide_is_valid(const Glide& glide) noexcept;
bool linear_glide_rates_are_valid(float rise, float fall) noexcept;
bool exponential_glide_times_are_valid(float rise_ms, float fall_ms) noexcept;

}  // namespace veltrane::synth

// The fields of the records above, in their stored order.
namespace veltrane::base {

template <>
struct RecordFields<synth::AdsrConfig> {
  static constexpr std::string_view kName = "AdsrConfig";
  static constexpr auto kFields = std::tuple{Field{"attack_ms", &synth::AdsrConfig::attack_ms},
                                             Field{"decay_ms", &synth::AdsrConfig::decay_ms},
                                             Field{"sustain", &synth::AdsrConfig::sustain},
                                             Field{"release_ms", &synth::AdsrConfig::release_ms}};
};

template <>
struct RecordFields<synth::VoiceConfig> {
  static constexpr std::string_view kName = "VoiceConfig";
  static constexpr auto kFields =
      std::tuple{Field{"envelope", &synth::VoiceConfig::envelope},
                 Field{"velocity_amount", &synth::VoiceConfig::velocity_amount},
                 Field{"gain", &synth::VoiceConfig::gain}};
};

// A glide law's rates; the record's name is the law's.
template <>
struct RecordFields<synth::Glide::Linear> {
  static constexpr std::string_view kName = "Linear";
  static constexpr auto kFields = std::tuple{
      Field{"rise_semitones_per_second", &synth::Glide::Linear::rise_semitones_per_second},
      Field{"fall_semitones_per_second", &synth::Glide::Linear::fall_semitones_per_second}};
};

template <>
struct RecordFields<synth::Glide::Exponential> {
  static constexpr std::string_view kName = "Exponential";
  static constexpr auto kFields = std::tuple{Field{"rise_ms", &synth::Glide::Exponential::rise_ms},
                                             Field{"fall_ms", &synth::Glide::Exponential::fall_ms}};
};

template <>
struct RecordFields<synth::MonoConfig> {
  static constexpr std::string_view kName = "MonoConfig";
  static constexpr auto kFields = std::tuple{
      Field{"priority", &synth::MonoConfig::priority}, Field{"legato", &synth::MonoConfig::legato},
      Field{"velocity", &synth::MonoConfig::velocity},
      Field{"glide_application", &synth::MonoConfig::glide_application},
      Field{"glide", &synth::MonoConfig::glide}};
};

}  // namespace veltrane::base
