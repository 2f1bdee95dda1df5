/*
 * Prepares the patch and effects first and compiles last, so the returned program matches the
 * patch beside it; a compile error is returned in place of the sound.
 */
#include "app/plugin/initial/initial_sound.hpp"

#include <algorithm>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::plugin {

tl::expected<InitialSound, synth::PatchDocumentError> build_initial_sound(
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  InitialSound sound;
  sound.patch = synth::build_preset_modular_warm_poly();
  // max only raises the schema: 30 becomes 36, while 40 stays 40.
  sound.patch.schema_version = std::max(sound.patch.schema_version, kInitialSoundMinimumSchema);
  sound.effects = fx::effect_document_passthrough();
  auto program = synth::compile_patch(sound.patch, nullptr, budget);
  if (!program) return tl::unexpected(std::move(program.error()));
  sound.program = std::move(*program);
  return sound;
}

}  // namespace veltrane::plugin
