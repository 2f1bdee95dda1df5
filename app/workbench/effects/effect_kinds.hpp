// The effect pages' one table of effect kinds: each kind's palette icon,
// accent colour, display name and the short name its slot shows, and which
// page family it belongs to. UI thread helpers over static data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fx/graph/effect_document.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

struct EffectKindStyle {
  kit::KitIcon icon = kit::KitIcon::SlidersHorizontal;
  ui::Color32 accent;
  // English; empty for the kinds the catalogue does not offer.
  std::string_view display_name;
  std::string_view short_name;
};

const EffectKindStyle& effect_kind_style(fx::EffectKindId kind) noexcept;

// "Synth input" for the input, the catalogue's name, else "Effect"; both
// translated.
std::string_view effect_slot_display_name(const kit::Catalogue& catalogue, fx::EffectKindId kind);
std::string_view effect_slot_short_name(const kit::Catalogue& catalogue, fx::EffectKindId kind);
// The routing graph's texts for one node of the effect document: the
// caption in its box, "#{id} {name}", and the description shown while the
// pointer rests on it, "#{id} {name} · {inputs}", where the name is the
// slot's display name and inputs the node's input count.
std::string effect_node_caption(const kit::Catalogue& catalogue, const fx::EffectNodeSpec& node);
std::string effect_node_description(const kit::Catalogue& catalogue,
                                    const fx::EffectNodeSpec& node);

// A slot's hover label: its display name, " · #" and the slot's node id.
ui::Response effect_slot_hover_label(ui::Ui& ui, const kit::Catalogue& catalogue,
                                     fx::EffectKindId kind, std::uint32_t node);

// The kinds whose descriptor gives them a dedicated page: they clamp their
// values, show ratios as ":1" and lay rows out in columns.
bool effect_kind_is_dedicated(fx::EffectKindId kind) noexcept;

}  // namespace veltrane::workbench
