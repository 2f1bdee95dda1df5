// The engine's effect buses: building a bus runtime from its document, the
// master graph in the render loop and the two effect commands.
#pragma once

#include <span>
#include <tl/expected.hpp>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/effects/effect_runtime_box.hpp"

namespace veltrane::synth {

struct SynthEngine;

// Validates, compiles and builds; refuses a kind whose unit is missing.
fx::EffectResult<EffectRuntimeBox> build_bus_effect_runtime(const fx::EffectDocument& document,
                                                            float sample_rate);

// Runs the master graph over a segment in place, with the segment's tempo.
// Audio thread; allocates nothing.
void render_master_effects(SynthEngine& engine, std::span<float> left, std::span<float> right,
                           double tempo) noexcept;

// A missing bus, node or key changes nothing.
void engine_apply_effect_parameter(SynthEngine& engine,
                                   const engine_command::EffectParameter& command) noexcept;
void engine_apply_effect_reset(SynthEngine& engine,
                               const engine_command::EffectReset& command) noexcept;

}  // namespace veltrane::synth
