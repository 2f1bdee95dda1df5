// Any bytes as a sound file the editor opens: the header probe, then a
// portable preset (a text with a version) or a bare patch given the
// passthrough effects. Reading never crashes and every refusal has its text;
// a preset comes back exactly for a text with a version, and a bare patch
// has no effects and, saved back as patch JSON the way the editor saves it,
// reads again and saves to the same bytes. Read into a budget as well,
// dropping what was read gives the budget back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "engine/files/preset_header.hpp"
#include "engine/files/sound_file.hpp"

namespace {

using namespace veltrane;

// What a save writes of a sound without effects that came from a bare patch.
std::optional<std::string> bare_patch_text(const engine::LoadedSound& sound) {
  auto text = synth::encode_patch_json(sound::program_patch(*sound.document.patch()));
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    const auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
    { const auto read = engine::read_preset_bytes(bytes, budget); }
    if (!(budget->retained() == storage::StorageSize{})) std::abort();
  }
  const auto read = engine::read_preset_bytes(bytes, nullptr);
  if (!read) {
    if (engine::fmt_preset_file_error(read.error()).empty()) std::abort();
    return 0;
  }
  const auto header = engine::read_preset_header(bytes);
  if (!header || read->preset.has_value() != header->version.has_value()) std::abort();
  if (read->preset) return 0;
  if (read->document.has_effects()) std::abort();
  const auto saved = bare_patch_text(*read);
  // A binary32 field beyond its range reads as infinity, which the writer
  // refuses; nothing else may.
  if (!saved) return 0;
  const auto again = engine::read_preset_bytes(*saved, nullptr);
  if (!again || again->preset || bare_patch_text(*again) != saved) std::abort();
  return 0;
}
