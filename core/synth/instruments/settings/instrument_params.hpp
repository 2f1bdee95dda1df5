// What a `Params` engine command carries to a track's instrument while it
// plays: a whole configuration of a built-in model, or one change to the
// modular instrument. Plain, trivially copyable values.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/control_memory.hpp"
#include "core/synth/patch/voicing.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

struct ParameterChange {
  ParameterKey key;
  float value = 0.0f;
};
struct ParameterChange64 {
  ParameterKey key;
  double value = 0.0;
};
struct MacroChange {
  std::uint32_t id = 0;
  float value = 0.0f;
};
struct MacroChange64 {
  std::uint32_t id = 0;
  double value = 0.0;
};
struct GlobalControlChange {
  GlobalControlId id = GlobalControlId::Attack;
  double value = 0.0;
};

// In order: Parameter, Parameter64, Macro, Macro64, Voice, Expression (a
// global expression), Tuning, Mono, GlobalControl, GlobalControls.
using ModularParamChange =
    std::variant<ParameterChange, ParameterChange64, MacroChange, MacroChange64, VoiceConfig,
                 Expression, TuningControls, MonoConfig, GlobalControlChange, GlobalControlState>;

// In order: Modular, Subtractive, Additive, Fm, Pluck, Guitar, Sampler, Piano,
// GuitarString.
using InstrumentParams =
    std::variant<ModularParamChange, SubtractiveConfig, AdditiveConfig, FmConfig, PluckConfig,
                 GuitarConfig, SamplerConfig, PianoConfig, GuitarStringConfig>;

// The change as one of the global controls, for `apply_global_controls_change`;
// nothing for parameters, macros and expression.
std::optional<GlobalControlsChange> to_global_controls_change(const ModularParamChange& change);

}  // namespace veltrane::synth

namespace veltrane::base {

template <>
struct RecordFields<synth::ParameterChange> {
  using C = synth::ParameterChange;
  static constexpr std::string_view kName = "Parameter";
  static constexpr auto kFields = std::tuple{Field{"key", &C::key}, Field{"value", &C::value}};
};

template <>
struct RecordFields<synth::ParameterChange64> {
  using C = synth::ParameterChange64;
  static constexpr std::string_view kName = "Parameter64";
  static constexpr auto kFields = std::tuple{Field{"key", &C::key}, Field{"value", &C::value}};
};

template <>
struct RecordFields<synth::GlobalControlChange> {
  using C = synth::GlobalControlChange;
  static constexpr std::string_view kName = "GlobalControl";
  static constexpr auto kFields = std::tuple{Field{"id", &C::id}, Field{"value", &C::value}};
};

}  // namespace veltrane::base
