// Loading a preset: its patch compiled and its sound sealed; recipes stay
// raw so that one this version cannot read still loads.
#include <utility>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/synth/compile/compile_patch.hpp"

namespace veltrane::sound {

// Four steps run in order (decode, compile, read effects, seal), and the first failure ends the
// load. A decoding error passes through as it is, while the other three are wrapped in the variant
// named after their step.
tl::expected<SoundPreset, SoundDesignError> load_sound_preset(
    std::string_view bytes, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  auto wire = decode_sound_preset_wire(bytes);
  if (!wire) return tl::unexpected(std::move(wire.error()));

  auto program = synth::load_patch_json_and_compile(wire->patch, nullptr, pool);
  if (!program) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Patch{std::move(program.error())}});
  }
  // Sealing needs an effect document in either case, so a preset without effects keeps the
  // passthrough one.
  fx::EffectDocument effects = fx::effect_document_passthrough();
  if (wire->effects) {
    auto read = fx::read_effect_document_json(*wire->effects);
    if (!read) {
      return tl::unexpected(SoundDesignError{SoundDesignError::Effects{std::move(read.error())}});
    }
    effects = std::move(*read);
  }
  auto sealed = seal_sound_document(std::move(*program), std::move(effects));
  if (!sealed) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Design{std::move(sealed.error())}});
  }

  // The values go in by position and must follow the order in which SoundPreset takes them.
  SoundPreset preset{std::move(wire->metadata), {},           std::nullopt, {},
                     std::move(*sealed),        wire->version};
  // The three optional texts are copied into strings of their own, so the preset does not depend
  // on the wire's storage.
  if (wire->recipe) preset.recipe.state = SavedVariationRecipe::Raw{std::string(*wire->recipe)};
  if (wire->replay) preset.replay = std::string(*wire->replay);
  if (wire->creation) {
    preset.creation.state = SavedCreationRecipe::Raw{std::string(*wire->creation)};
  }
  return preset;
}

}  // namespace veltrane::sound
