// A sealed base patch and a service built for the harness (no worker), so
// that a test sees exactly what the user interface's operations leave.
#pragma once

#include <memory>

#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/service/engine_service.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::engine::test {

// One pool for every service of a test program, so that the sounds sealed
// here are admitted to it.
inline const std::shared_ptr<storage::SynthesisBudget>& test_budget() {
  static const auto budget = storage::new_synthesis_budget({512ull * 1024 * 1024, 1000000});
  return budget;
}

inline sound::SealedSoundDocument base_sound() {
  auto program =
      synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, test_budget());
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  return std::move(*sealed);
}

inline EngineOutputChoice null_output() {
  return EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt};
}

}  // namespace veltrane::engine::test
