/*
 * Builds the preset patch, raises its schema, compiles it and seals the program; a compile failure
 * ends the build as an AuthoringError.
 */
#include "core/sound/factory/initial_sound.hpp"

#include <algorithm>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {

tl::expected<SealedSoundDocument, AuthoringError> build_initial_sound(
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Comes before compiling, so the program is made from the raised patch; a higher schema is kept.
  patch.schema_version = std::max(patch.schema_version, kInitialSoundMinimumSchema);
  auto program = synth::compile_patch(patch, nullptr, budget);
  if (!program) return tl::unexpected(AuthoringError{AuthoringError::Patch{program.error()}});
  return seal_sound_document(std::move(*program), fx::effect_document_passthrough());
}

}  // namespace veltrane::sound
