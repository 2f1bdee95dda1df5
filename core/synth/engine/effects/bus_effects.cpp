/*
 * Applies the two effect commands by looking up the graph runtime of the addressed bus and
 * forwarding the change to it. Both go through the same lookup, which yields null when there is no
 * such bus.
 */
#include "core/synth/engine/effects/bus_effects.hpp"

#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

// The header only forward-declares the runtime, so the delete sits here, where its type is
// complete and its destructor is known.
void EffectRuntimeDeleter::operator()(fx::EffectGraphRuntime* runtime) const noexcept {
  delete runtime;
}

fx::EffectGraphRuntime* engine_bus_effects(SynthEngine& engine, const EffectBus& bus) noexcept {
  if (const auto* track = std::get_if<EffectBus::Track>(&bus.bus)) {
    // Commands carry unchecked track numbers, so the range test must precede the indexing.
    if (track->track >= engine.tracks.size()) return nullptr;
    return engine.tracks[track->track].effects.get();
  }
  return engine_master_effects(engine);
}

void engine_apply_effect_parameter(SynthEngine& engine,
                                   const engine_command::EffectParameter& command) noexcept {
  if (fx::EffectGraphRuntime* runtime = engine_bus_effects(engine, command.bus)) {
    fx::effect_runtime_set_parameter(*runtime, command.key.node, command.key.parameter,
                                     command.value);
  }
}

void engine_apply_effect_reset(SynthEngine& engine,
                               const engine_command::EffectReset& command) noexcept {
  if (fx::EffectGraphRuntime* runtime = engine_bus_effects(engine, command.bus)) {
    fx::effect_runtime_reset(*runtime);
  }
}

}  // namespace veltrane::synth
