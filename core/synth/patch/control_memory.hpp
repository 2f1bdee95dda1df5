// The master tuning controls of a patch and the memory of voicing and tuning
// controls that are inactive at the moment. Plain values; the checks here
// allocate nothing and may run on the audio thread.
#pragma once

#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/base/record_fields.hpp"
#include "core/synth/patch/voicing.hpp"

namespace veltrane::synth {

struct TuningControls {
  float transpose_semitones = 0.0f;
  float fine_cents = 0.0f;
  // Overrides the tuning's own reference when present.
  std::optional<double> reference_hz;
  friend bool operator==(const TuningControls&, const TuningControls&) = default;
};

// Whether the controls are the default: both values positive zero (by bit
// pattern) and no reference.
bool tuning_controls_are_default(const TuningControls& controls) noexcept;

struct LinearGlideControls {
  float rise_semitones_per_second = 0.0f;
  float fall_semitones_per_second = 0.0f;
  friend bool operator==(const LinearGlideControls&, const LinearGlideControls&) = default;
};

struct ExponentialGlideControls {
  float rise_ms = 0.0f;
  float fall_ms = 0.0f;
  friend bool operator==(const ExponentialGlideControls&,
                         const ExponentialGlideControls&) = default;
};

// A present memory with no field set still marks that the patch keeps one.
struct ControlMemory {
  std::optional<MonoConfig> mono;
  std::optional<LinearGlideControls> linear_glide;
  std::optional<ExponentialGlideControls> exponential_glide;
  std::optional<double> reference_hz;
  friend bool operator==(const ControlMemory&, const ControlMemory&) = default;
};

inline constexpr std::string_view kInvalidMasterTuningControls =
    "master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz";

tl::expected<void, std::string_view> validate_master_tuning_controls(
    const TuningControls& controls) noexcept;

// Whether a reference frequency lies in 0.000001..=1000000 Hz.
bool reference_frequency_is_valid(double hz) noexcept;

bool voicing_controls_are_valid(const ControlMemory& memory) noexcept;

}  // namespace veltrane::synth

// The fields of the records above, in their stored order.
namespace veltrane::base {

template <>
struct RecordFields<synth::TuningControls> {
  static constexpr std::string_view kName = "TuningControls";
  static constexpr auto kFields =
      std::tuple{Field{"transpose_semitones", &synth::TuningControls::transpose_semitones},
                 Field{"fine_cents", &synth::TuningControls::fine_cents},
                 Field{"reference_hz", &synth::TuningControls::reference_hz}};
};

template <>
struct RecordFields<synth::LinearGlideControls> {
  static constexpr std::string_view kName = "LinearGlideControls";
  static constexpr auto kFields = std::tuple{
      Field{"rise_semitones_per_second", &synth::LinearGlideControls::rise_semitones_per_second},
      Field{"fall_semitones_per_second", &synth::LinearGlideControls::fall_semitones_per_second}};
};

template <>
struct RecordFields<synth::ExponentialGlideControls> {
  static constexpr std::string_view kName = "ExponentialGlideControls";
  static constexpr auto kFields =
      std::tuple{Field{"rise_ms", &synth::ExponentialGlideControls::rise_ms},
                 Field{"fall_ms", &synth::ExponentialGlideControls::fall_ms}};
};

}  // namespace veltrane::base
