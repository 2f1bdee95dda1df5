// The authored instrument: one self-contained document of nodes, wiring,
// modulation, voicing, tuning and sound assets, with its schema version and
// patch-wide precision choices. A plain value record that owns everything in
// it; copying it allocates, so it stays off the audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/patch/control_memory.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/routing.hpp"
#include "core/synth/patch/sound_assets.hpp"
#include "core/synth/patch/voicing.hpp"
#include "core/synth/tuning/tuning.hpp"

namespace veltrane::synth {

enum class ControlPrecision : std::uint8_t { LegacyF32, Precise };
enum class RenderQuality : std::uint8_t { X1, X2, X4 };

// The factor 1, 2 or 4 applied to the patch's internal rendering.
constexpr std::uint32_t render_quality_factor(RenderQuality quality) noexcept {
  switch (quality) {
    case RenderQuality::X1:
      return 1;
    case RenderQuality::X2:
      return 2;
    case RenderQuality::X4:
      return 4;
  }
  return 1;
}

// Schema versions: the reader accepts 1 to 46 and keeps 27 to 46.
inline constexpr std::uint32_t kOldestSchemaVersion = 1;
inline constexpr std::uint32_t kNormalisedSchemaVersion = 27;
inline constexpr std::uint32_t kNewestSchemaVersion = 46;

struct Patch {
  std::uint32_t schema_version = kNormalisedSchemaVersion;
  ControlPrecision control_precision = ControlPrecision::LegacyF32;
  NumericPrecision signal_precision = NumericPrecision::LegacyF32;
  NumericPrecision parameter_precision = NumericPrecision::LegacyF32;
  // Domain of every node's authored parameter values.
  NumericPrecision target_precision = NumericPrecision::LegacyF32;
  // Form of every macro value, route depth, scale and offset.
  NumericPrecision mapping_precision = NumericPrecision::LegacyF32;
  std::string name;
  std::vector<NodeSpec> nodes;
  std::vector<Cable> cables;
  std::vector<ParameterModulation> modulations;
  NodeId output = 0;
  VoiceConfig voice;
  RecurrenceLaw voice_envelope_law = RecurrenceLaw::LegacyF32;
  PlayMode play_mode;
  std::vector<MacroSpec> macros;
  RenderQuality quality = RenderQuality::X1;
  std::vector<WavetableSpec> wavetables;
  TuningSpec tuning;
  TuningControls tuning_controls;
  std::optional<ControlMemory> control_memory;
  std::vector<SpectrumSpec> spectra;
  std::vector<SampleSpec> samples;

  friend bool operator==(const Patch&, const Patch&) = default;
};

}  // namespace veltrane::synth
