#include "core/synth/engine/handoff/effect_handoff.hpp"

namespace veltrane::synth {

tl::expected<SynthEngine, EffectHandoffEnableError> engine_enable_effect_handoff(SynthEngine engine,
                                                                                 std::uint64_t) {
  return engine;
}

std::optional<EffectHandoffHandle> engine_effect_handoff_handle(const SynthEngine&) {
  return std::nullopt;
}

fx::EffectResult<std::unique_ptr<EffectReplacement>> prepare_effect_handoff_replacement(
    const EffectHandoffHandle&, std::uint64_t, const fx::EffectsSetup&) {
  return tl::unexpected(fx::EffectGraphError::invalid("not yet"));
}

EffectPublication effect_handoff_publish(EffectHandoffHandle&,
                                         std::unique_ptr<EffectReplacement> replacement) {
  return {false, std::move(replacement), std::nullopt};
}

std::optional<EffectReplacementOutcome> effect_handoff_admit(const SynthEngine&,
                                                             const EffectReplacement&) {
  return EffectReplacementOutcome::WrongStream;
}

EffectHandoffSummary effect_handoff_install_admitted(SynthEngine&, EffectReplacement&) {
  return {};
}

std::optional<EffectHandoffSummary> effect_handoff_take_lease(SynthEngine&) { return std::nullopt; }

}  // namespace veltrane::synth
