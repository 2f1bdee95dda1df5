// Any bytes as a whole preset load: the file's checks, the patch compiled,
// the effects read and the sound sealed. Loading never crashes and every
// refusal has its text; a preset that loads keeps the file's version,
// metadata and raw recipes, and what the writer makes of it loads again as
// the same sound with the same metadata and recipes, and is written to the
// same bytes. The version written is the file's, except that an effects
// block which is only the pass-through is no effects at all: a version-2
// file that held nothing else is written without it, at version 1. Loaded into a budget as well,
// only the budget itself may refuse what loads without one, and dropping the preset gives the
// budget back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/sound/preset/sound_preset.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace {

using namespace veltrane;

bool raw_as_in_file(const sound::SavedVariationRecipe& recipe,
                    const std::optional<std::string_view>& text) {
  const auto* raw = std::get_if<sound::SavedVariationRecipe::Raw>(&recipe.state);
  return text ? raw != nullptr && raw->text == *text : !recipe.present();
}

bool raw_as_in_file(const sound::SavedCreationRecipe& recipe,
                    const std::optional<std::string_view>& text) {
  const auto* raw = std::get_if<sound::SavedCreationRecipe::Raw>(&recipe.state);
  return text ? raw != nullptr && raw->text == *text : !recipe.present();
}

// The version the writer gives a preset loaded at `version`.
std::uint32_t written_version(const sound::SoundPreset& preset) {
  if (preset.version == 2 && !preset.sound.has_effects() && !preset.recipe.present() &&
      !preset.creation.present()) {
    return 1;
  }
  return preset.version;
}

bool budget_refusal(const sound::SoundDesignError& error) {
  const auto* patch = std::get_if<sound::SoundDesignError::Patch>(&error.kind);
  return patch != nullptr &&
         std::holds_alternative<synth::PatchDocumentError::Storage>(patch->error.kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto preset = sound::load_sound_preset(bytes);
  {
    const auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
    {
      const auto budgeted = sound::load_sound_preset(bytes, budget);
      if (budgeted.has_value() != preset.has_value() &&
          (budgeted || !budget_refusal(budgeted.error()))) {
        std::abort();
      }
    }
    if (!(budget->retained() == storage::StorageSize{})) std::abort();
  }
  if (!preset) {
    if (sound::fmt_sound_design_error(preset.error()).empty()) std::abort();
    return 0;
  }
  const auto wire = sound::decode_sound_preset_wire(bytes);
  if (!wire || preset->version != wire->version || !(preset->metadata == wire->metadata) ||
      !raw_as_in_file(preset->recipe, wire->recipe) ||
      !raw_as_in_file(preset->creation, wire->creation) ||
      preset->replay != std::optional<std::string>(wire->replay)) {
    std::abort();
  }

  const auto written = sound::encode_sound_preset(*preset, preset->sound);
  if (!written) {
    if (sound::fmt_sound_design_error(written.error()).empty()) std::abort();
    return 0;
  }
  const auto again = sound::load_sound_preset(*written);
  if (!again || !(again->metadata == preset->metadata) ||
      again->version != written_version(*preset) ||
      !(again->sound.identity() == preset->sound.identity()) ||
      again->sound.has_effects() != preset->sound.has_effects() ||
      !(again->recipe == preset->recipe) || !(again->creation == preset->creation) ||
      again->replay != preset->replay) {
    std::abort();
  }
  const auto rewritten = sound::encode_sound_preset(*again, again->sound);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
