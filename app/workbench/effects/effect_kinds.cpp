// The effect kind table: one row per kind in stored order, built from the
// kinds' descriptors.
#include "app/workbench/effects/effect_kinds.hpp"

#include <array>
#include <optional>
#include <string>

#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/fx/kinds/effect_kind_list.hpp"
#include "core/sound/factory/factory_sounds.hpp"

namespace veltrane::workbench {
namespace {

using fx::EffectKindId;
using kit::KitIcon;
using ui::Color32;

// Pairs a descriptor's icon key with the icon it selects. effect_icon_of searches these rows while
// the kind table is built at compile time, so a key is resolved before the program runs and no
// string lookup is left for drawing.
struct EffectIconKey {
  std::string_view key;
  KitIcon icon;
};

// The palette icons by the descriptors' keys.
constexpr std::array<EffectIconKey, 27> kEffectIcons{{
    {"activity", KitIcon::Activity},
    {"arrow_right", KitIcon::ArrowRight},
    {"bar_chart", KitIcon::BarChart},
    {"broadcast", KitIcon::Broadcast},
    {"columns", KitIcon::Columns},
    {"droplet", KitIcon::Droplet},
    {"filter", KitIcon::Filter},
    {"gauge", KitIcon::Gauge},
    {"grid", KitIcon::Grid},
    {"layers", KitIcon::Layers},
    {"line_chart", KitIcon::LineChart},
    {"mic", KitIcon::Mic},
    {"music", KitIcon::Music},
    {"plug", KitIcon::Plug},
    {"refresh", KitIcon::Refresh},
    {"repeat", KitIcon::Repeat},
    {"repeat_once", KitIcon::RepeatOnce},
    {"rows", KitIcon::Rows},
    {"shield", KitIcon::Shield},
    {"sliders_horizontal", KitIcon::SlidersHorizontal},
    {"sliders_vertical", KitIcon::SlidersVertical},
    {"spectrum", KitIcon::Spectrum},
    {"trending_up", KitIcon::TrendingUp},
    {"tuning_fork", KitIcon::TuningFork},
    {"volume_high", KitIcon::VolumeHigh},
    {"wand", KitIcon::Wand},
    {"waveform", KitIcon::Waveform},
}};

// Overrides the slot text for one kind, matched by the descriptor's document name rather than by
// its id. A kind without a row here falls back to its display name in build_effect_kind_styles.
struct EffectShortName {
  std::string_view kind;  // the name in documents
  std::string_view text;
};

// The slot's short name of the kinds whose display name is too long for it.
constexpr std::array<EffectShortName, 5> kEffectShortNames{{
    {"multiband_compressor", "Multiband"},
    {"expander", "Expander"},
    {"rotary_speaker", "Rotary"},
    {"stereo_phaser", "Stereo phaser"},
    {"resonance_suppressor", "Resonance"},
}};

constexpr std::optional<KitIcon> effect_icon_of(std::string_view key) {
  for (const EffectIconKey& keyed : kEffectIcons) {
    if (keyed.key == key) return keyed.icon;
  }
  return std::nullopt;
}

// Holds the part of a kind's style that can be computed at compile time. The display name is
// absent because build_effect_kind_styles takes it from the sound catalogue at run time.
struct EffectKindRowData {
  // No row of kEffectIcons yields Home, so this value stands only for an unresolved key.
  KitIcon icon = KitIcon::Home;
  Color32 accent;
  std::string_view short_name;  // empty: the display name
};

// By kind id, from the kinds' descriptors.
constexpr std::array<EffectKindRowData, fx::kEffectKindCount> effect_rows_of_descriptors() {
  std::array<EffectKindRowData, fx::kEffectKindCount> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The position in the descriptor table becomes the row's index, and effect_kind_style later
    // indexes by kind id. The descriptors must therefore stay in id order, or kinds would show one
    // another's icon and accent.
    const fx::EffectKindDescriptor& kind = fx::kEffectKindDescriptors[i];
    rows[i].icon = effect_icon_of(kind.workbench.icon).value_or(KitIcon::Home);
    const auto& [red, green, blue] = kind.workbench.accent;
    rows[i].accent = Color32::opaque(red, green, blue);
    for (const EffectShortName& name : kEffectShortNames) {
      // Without a match the short name stays empty, which later means "use the display name". For
      // example, "rotary_speaker" gets "Rotary". If two rows named the same kind, the later one
      // would win.
      if (name.kind == kind.document_name) rows[i].short_name = name.text;
    }
  }
  return rows;
}

constexpr std::array<EffectKindRowData, fx::kEffectKindCount> kEffectKindRows =
    effect_rows_of_descriptors();

// Every descriptor's icon key names an icon here, and every short name a
// kind.
constexpr bool effect_keys_are_known() {
  // The check runs in both directions: first from the descriptors to the icons, then from the
  // short names back to the descriptors. The second pass catches a short name whose kind was
  // renamed, which would otherwise just stop applying.
  for (const fx::EffectKindDescriptor& kind : fx::kEffectKindDescriptors) {
    if (!effect_icon_of(kind.workbench.icon)) return false;
  }
  for (const EffectShortName& name : kEffectShortNames) {
    bool found = false;
    for (const fx::EffectKindDescriptor& kind : fx::kEffectKindDescriptors) {
      found = found || kind.document_name == name.kind;
    }
    if (!found) return false;
  }
  return true;
}
// Turns an unknown key into a build failure, so the Home fallback in effect_rows_of_descriptors
// never reaches the screen.
static_assert(effect_keys_are_known());

// Merges the compile-time rows with the catalogue's names in three passes. The order matters: the
// short names come last because they may copy a display name that the second pass fills in.
std::array<EffectKindStyle, fx::kEffectKindCount> build_effect_kind_styles() {
  std::array<EffectKindStyle, fx::kEffectKindCount> styles{};
  for (std::size_t i = 0; i < kEffectKindRows.size(); ++i) {
    styles[i].icon = kEffectKindRows[i].icon;
    styles[i].accent = kEffectKindRows[i].accent;
  }
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    // Entries are placed by their kind's id, so the catalogue's own order does not matter. A kind
    // it does not list keeps an empty display name.
    styles[static_cast<std::size_t>(entry.kind.id())].display_name = entry.display_name;
  }
  for (std::size_t i = 0; i < kEffectKindRows.size(); ++i) {
    // If the display name is empty too, the short name stays empty, and effect_slot_short_name
    // then shows "Effect".
    styles[i].short_name = kEffectKindRows[i].short_name.empty() ? styles[i].display_name
                                                                 : kEffectKindRows[i].short_name;
  }
  return styles;
}

}  // namespace

const EffectKindStyle& effect_kind_style(fx::EffectKindId kind) noexcept {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference. The id indexes the array without a range check and must be below kEffectKindCount.
  static const std::array<EffectKindStyle, fx::kEffectKindCount> styles =
      build_effect_kind_styles();
  return styles[static_cast<std::size_t>(kind)];
}

std::string_view effect_slot_display_name(const kit::Catalogue& catalogue, fx::EffectKindId kind) {
  // The input is answered before the table is consulted, so its text does not depend on a
  // catalogue entry.
  if (kind == EffectKindId::Input) return workbench_text(catalogue, "Synth input");
  const std::string_view name = effect_kind_style(kind).display_name;
  // The fallback is chosen before translation, so "Effect" is translated like any other name.
  return workbench_text(catalogue, name.empty() ? std::string_view("Effect") : name);
}

std::string_view effect_slot_short_name(const kit::Catalogue& catalogue, fx::EffectKindId kind) {
  if (kind == EffectKindId::Input) return workbench_text(catalogue, "Synth input");
  const std::string_view name = effect_kind_style(kind).short_name;
  return workbench_text(catalogue, name.empty() ? std::string_view("Effect") : name);
}

// Joins the id and the translated display name: an input node with id 7 gives "#7 Synth input"
// when the text is left in English.
std::string effect_node_caption(const kit::Catalogue& catalogue, const fx::EffectNodeSpec& node) {
  std::string text("#");
  text.append(std::to_string(node.id));
  text.append(" ");
  text.append(effect_slot_display_name(catalogue, node.kind.id()));
  return text;
}

std::string effect_node_description(const kit::Catalogue& catalogue,
                                    const fx::EffectNodeSpec& node) {
  // Extends the caption instead of rebuilding it, so the box and its hover text cannot drift
  // apart. An input node 7 with no inputs reads "#7 Synth input · 0".
  std::string text = effect_node_caption(catalogue, node);
  text.append(" \u00b7 ");
  text.append(std::to_string(node.inputs.size()));
  return text;
}

ui::Response effect_slot_hover_label(ui::Ui& ui, const kit::Catalogue& catalogue,
                                     fx::EffectKindId kind, std::uint32_t node) {
  std::string text(effect_slot_display_name(catalogue, kind));
  text.append(" \u00b7 #");
  text.append(std::to_string(node));
  // The node id is part of the widget id, which keeps two slots of the same kind apart.
  return fixed_width_label_cell(ui, ui.id().with("effect-slot-label").with(node), text,
                                ui.max_rect().width());
}

bool effect_kind_is_dedicated(fx::EffectKindId kind) noexcept {
  return fx::kEffectKindDescriptors[static_cast<std::size_t>(kind)].workbench.dedicated;
}

}  // namespace veltrane::workbench
