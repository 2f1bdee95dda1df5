// The two effect commands: a live parameter change and a reset of one bus's
// graph. A missing bus, node or key changes nothing.
#pragma once

#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::fx {
struct EffectGraphRuntime;
}

namespace veltrane::synth {

struct SynthEngine;

// The installed graph of the bus, or nothing.
fx::EffectGraphRuntime* engine_bus_effects(SynthEngine& engine, const EffectBus& bus) noexcept;

// Audio thread; allocate nothing.
void engine_apply_effect_parameter(SynthEngine& engine,
                                   const engine_command::EffectParameter& command) noexcept;
void engine_apply_effect_reset(SynthEngine& engine,
                               const engine_command::EffectReset& command) noexcept;

}  // namespace veltrane::synth
