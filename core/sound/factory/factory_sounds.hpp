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

// The library's six sound categories: 0 Poly, 1 Bass, 2 Lead, 3 Pad,
// 4 Motion, 5 FX.
inline constexpr std::uint8_t kFactoryCategoryCount = 6;

// The category of factory sound `number`; numbers past the last give that of
// "Modular warm poly".
std::uint8_t factory_sound_category(std::uint32_t number);

// What the library tells of one category of its factory sounds, in as much
// detail as asked: from level 1 the category's English name, from level 2
// also how many factory sounds it holds, from level 3 also their numbers in
// order. A byte past the last category gives an empty record.
struct FactoryCategoryRecord {
  std::string_view name;
  std::uint32_t sound_count = 0;
  std::vector<std::uint32_t> sounds;
  friend bool operator==(const FactoryCategoryRecord&, const FactoryCategoryRecord&) = default;
};
FactoryCategoryRecord factory_category_record(std::uint8_t category, std::uint8_t detail);

}  // namespace veltrane::sound
