// What the sound library offers ready-made: the effect kinds a user may add
// to a sound's effect chain, and the numbered factory sounds, each a built-in
// preset brought to the all-binary64 profile and a matched loudness.
// Control side only (everything here allocates).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {

struct EffectKindCatalogueEntry {
  // The kind with the settings a new effect of it starts with.
  fx::EffectKind kind;
  // The kind's name in documents.
  std::string_view key;
  std::string_view display_name;
};

// The 30 kinds a chain may take, in the order the editor lists them; built
// anew on each call.
std::vector<EffectKindCatalogueEntry> effect_kind_catalogue();

inline constexpr std::uint32_t kFactorySoundCount = 28;

// The built-in preset of factory sound `number`; numbers past the last give
// "Modular warm poly".
synth::Patch build_factory_patch(std::uint32_t number);

// The finished factory sound: binary64 throughout, at `quality` unless none
// is given, at its matched loudness.
synth::Patch build_factory_sound_document(std::uint32_t number,
                                          std::optional<synth::RenderQuality> quality);

}  // namespace veltrane::sound
