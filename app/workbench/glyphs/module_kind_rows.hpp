// How the workbench shows each node kind: one constant row per kind, in
// kind-number order, holding its accent colour, its one-line caption, its
// glyph and its row style in the add-module palette, made from the kind's
// descriptor (core/synth/kinds/node_kind_list.hpp), whose keys this table
// maps. The canvas, the glyphs and the palette read the row; the kind's
// translated labels are rows of the workbench's text catalogue.
//
// Rows are static data. The glyph painters and captions run on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/workbench/glyphs/glyphs.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::workbench {

// A palette row's look: the kit's icon and its colour.
struct ModuleRowStyle {
  kit::KitIcon icon = kit::KitIcon::Home;
  ui::Color32 color;
  friend bool operator==(const ModuleRowStyle&, const ModuleRowStyle&) = default;
};

// What a glyph painter is given: the glyph rectangle over its background
// panel, the module's kind word and the accent, on the theme `dark` names.
struct ModuleGlyphCall {
  ui::Context& context;
  ui::Painter& painter;
  Rect rect;
  ModuleKindWord kind;
  Color32 accent;
  bool dark;
};

struct ModuleKindRow {
  synth::NodeKindTag tag = synth::NodeKindTag::Performance;
  // On the dark theme; the light accent is derived from it.
  Color32 accent = Color32::opaque(0x60, 0xA5, 0xFA);
  ModuleRowStyle palette = {};
  // The caption when it does not depend on the mode bytes; empty for none.
  std::string_view caption = {};
  // The caption when it does; null otherwise.
  std::string (*mode_caption)(ModuleKindWord kind) = nullptr;
  // Null draws the default icon.
  void (*glyph)(const ModuleGlyphCall& call) = nullptr;
};

// The row of kind number `kind`; null beyond the last kind.
const ModuleKindRow* module_kind_row(std::uint8_t kind) noexcept;

// Bits 8-15 and 16-23 of a kind word (see `ModuleKindWord`).
constexpr std::uint8_t module_kind_mode(ModuleKindWord kind) noexcept {
  return static_cast<std::uint8_t>(kind >> 8);
}
constexpr std::uint8_t module_kind_base_shape(ModuleKindWord kind) noexcept {
  return static_cast<std::uint8_t>(kind >> 16);
}

}  // namespace veltrane::workbench
