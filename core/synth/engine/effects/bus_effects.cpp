#include "core/synth/engine/effects/bus_effects.hpp"

#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

void EffectRuntimeDeleter::operator()(fx::EffectGraphRuntime* runtime) const noexcept {
  delete runtime;
}

namespace {

fx::EffectGraphRuntime* bus_runtime(SynthEngine& engine, const EffectBus& bus) noexcept {
  // Track buses are refused at build, so only the master can hold a graph.
  if (!std::holds_alternative<EffectBus::Master>(bus.bus)) return nullptr;
  return engine.master_effects.get();
}

}  // namespace

fx::EffectResult<EffectRuntimeBox> build_bus_effect_runtime(const fx::EffectDocument& document,
                                                            float sample_rate) {
  if (auto available = fx::check_effect_kinds_available(document); !available) {
    return tl::unexpected(std::move(available.error()));
  }
  auto compiled = fx::compile_effect_graph(document, sample_rate);
  if (!compiled) return tl::unexpected(std::move(compiled.error()));
  auto runtime = fx::build_effect_graph_runtime(std::move(*compiled));
  if (!runtime) return tl::unexpected(std::move(runtime.error()));
  return EffectRuntimeBox(new fx::EffectGraphRuntime(std::move(*runtime)));
}

void render_master_effects(SynthEngine& engine, std::span<float> left, std::span<float> right,
                           double tempo) noexcept {
  fx::EffectGraphRuntime* runtime = engine.master_effects.get();
  if (runtime == nullptr) return;
  fx::effect_runtime_set_tempo(*runtime, tempo);
  for (std::size_t i = 0; i < left.size(); ++i) {
    const fx::StereoFrame out = fx::effect_graph_process_frame(*runtime, left[i], right[i]);
    left[i] = out[0];
    right[i] = out[1];
  }
}

void engine_apply_effect_parameter(SynthEngine& engine,
                                   const engine_command::EffectParameter& command) noexcept {
  if (fx::EffectGraphRuntime* runtime = bus_runtime(engine, command.bus)) {
    fx::effect_runtime_set_parameter(*runtime, command.key.node, command.key.parameter,
                                     command.value);
  }
}

void engine_apply_effect_reset(SynthEngine& engine,
                               const engine_command::EffectReset& command) noexcept {
  if (fx::EffectGraphRuntime* runtime = bus_runtime(engine, command.bus)) {
    fx::effect_runtime_reset(*runtime);
  }
}

}  // namespace veltrane::synth
