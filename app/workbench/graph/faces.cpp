/*
 * Paints the inside of one module card in one of two layouts chosen by zoom. paint_module_face
 * narrows the painter's clip to the card, then passes it to the detailed layout at zoom 1 and
 * above, or to the compact one below that. The detailed layout scales its positions and font sizes
 * with the zoom, while the compact one has two fixed font sizes and works out what fits in the
 * box. Nothing is kept between calls, and both layouts report a painted label through
 * record_canvas_text.
 */
#include "app/workbench/graph/faces.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "app/workbench/glyphs/glyphs.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::workbench {
namespace {

using ui::Rect;
using ui::Vec2;

// A text painted on the canvas, for a test that asks: the canvas pans any
// way, so only a text wider than its room is cut.
void record_canvas_text(ui::Context& context, std::string_view text, float width, bool shortened,
                        Rect room, Rect visible) {
  // Leaves before the label is copied into a string, so a frame that records nothing pays only for
  // this test.
  if (!context.records_drawn_texts()) return;
  constexpr float kAnyWay = 1.0e9f;
  context.record_drawn_text(ui::DrawnTextRecord{std::string(text), width, shortened, room, visible,
                                                kAnyWay, kAnyWay, kAnyWay, kAnyWay});
}

// Label sizes of the compact face. They are not multiplied by the zoom, so a label keeps its size
// on a shrinking card until it no longer fits.
constexpr float kFaceTitleSize = 12.0f;
constexpr float kFaceSmallSize = 10.5f;

// Scales the colour channels together with alpha. Adding 0.5 before the truncating cast rounds to
// nearest: 101 × 0.75 = 75.75 becomes 76. The clamp keeps a factor above 1 from leaving the byte
// range.
ui::Color32 face_alpha_scaled(ui::Color32 c, float factor) {
  const auto scale = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(v * factor + 0.5f, 0.0f, 255.0f));
  };
  return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

float face_line_height(const ui::Fonts& fonts, float size) {
  return ui::layout_text(fonts, "Ag", ui::FontId{size, "proportional"}, {})->size.y;
}

// Fills only the header band at the top of the card. At zoom 1 on a card 300 wide, the title has x
// 46 to 260 and the identity ends at x 290.
void paint_detailed_face(ui::Context& context, ui::Painter& painter, const synth::NodeSpec& node,
                         std::string_view label, Rect box, float zoom,
                         const ModuleFaceColours& colours, const ModuleResponsePreview* preview) {
  const Rect header{box.min, {box.max.x, box.min.y + kModuleHeaderHeight * zoom}};
  const float centre_y = (header.min.y + header.max.y) * 0.5f;
  const Vec2 icon_centre{box.min.x + 24.0f * zoom, centre_y};
  const Rect icon{{icon_centre.x - 15.0f * zoom, icon_centre.y - 8.0f * zoom},
                  {icon_centre.x + 15.0f * zoom, icon_centre.y + 8.0f * zoom}};
  draw_module_glyph(context, painter, icon, module_kind_word(node.kind), colours.accent, preview);
  const Rect title_room{{box.min.x + 46.0f * zoom, header.min.y},
                        {box.max.x - 40.0f * zoom, header.max.y}};
  // The narrower clip cuts a long label before it reaches the identity. It sits on a copy, so the
  // identity and the separator still use the card's clip.
  ui::Painter title_painter = painter.with_clip_rect(painter.clip_rect().intersect(title_room));
  const Rect title =
      kit::kit_paint_centered_text(title_painter, {box.min.x + 46.0f * zoom, centre_y},
                                   {kit::KitAlign::Min, kit::KitAlign::Center}, label,
                                   ui::FontId{13.0f * zoom, "proportional"}, colours.title);
  record_canvas_text(context, label, title.width(), false, title_room, painter.clip_rect());
  kit::kit_paint_centered_text(
      painter, {box.max.x - 10.0f * zoom, centre_y}, {kit::KitAlign::Max, kit::KitAlign::Center},
      fmt::format("#{}", node.id), ui::FontId{10.5f * zoom, "proportional"}, colours.identity);
  // The line is inset by 8 pixels a side at any zoom, so it is left out where fewer than 32 pixels
  // would remain.
  if (box.width() >= 48.0f) {
    painter.line_segment({box.min.x + 8.0f, header.max.y}, {box.max.x - 8.0f, header.max.y},
                         ui::Stroke{0.75f, face_alpha_scaled(colours.separator, 0.75f)});
  }
}

// The first layout that is whole and fits, in the order the face prefers.
std::shared_ptr<const ui::Galley> fit_compact_label(const ui::Fonts& fonts, std::string_view label,
                                                    float width, float band_height,
                                                    ui::Color32 colour) {
  struct Attempt {
    float size;
    bool anywhere;
  };
  // Both sizes are tried with whole words before either may break inside a word, so a smaller
  // label wins over a split one.
  constexpr std::array<Attempt, 4> kAttempts{{{kFaceTitleSize, false},
                                              {kFaceSmallSize, false},
                                              {kFaceTitleSize, true},
                                              {kFaceSmallSize, true}}};
  for (const Attempt& attempt : kAttempts) {
    const float line = face_line_height(fonts, attempt.size);
    ui::TextLayout layout;
    layout.wrap_width = width;
    // Two rows are allowed only if the band holds them after its 2 pixels of padding: with
    // 14-pixel lines a band of 30 takes two, a band of 29 takes one.
    layout.max_rows = band_height - 2.0f >= 2.0f * line ? 2 : 1;
    layout.break_anywhere = attempt.anywhere;
    auto galley =
        ui::layout_text(fonts, label, ui::FontId{attempt.size, "proportional"}, colour, layout);
    if (!galley->elided && galley->size.x <= width && galley->size.y <= band_height - 2.0f) {
      return galley;
    }
  }
  // No attempt fitted, so the caller paints no label rather than an elided one.
  return nullptr;
}

void paint_compact_face(ui::Context& context, ui::Painter& painter, const synth::NodeSpec& node,
                        std::string_view label, Rect box, const ModuleFaceColours& colours) {
  const float w = box.width();
  const float h = box.height();
  const ui::Fonts* fonts = painter.fonts();
  float band = 0.0f;
  const float inset = std::min(0.1f * h, 4.0f);
  if (fonts != nullptr) {
    const float wide =
        ui::layout_text(*fonts, label, ui::FontId{kFaceTitleSize, "proportional"}, {})->size.x;
    const float lines = wide > w - 8.0f ? 2.0f : 1.0f;
    const float line12 = face_line_height(*fonts, kFaceTitleSize);
    const float line105 = face_line_height(*fonts, kFaceSmallSize);
    // The band height that still leaves an 8-pixel icon. For h = 80 the inset is 4 and the room is
    // 36 - 4 - 4 = 28.
    const float room = (h - 8.0f) / 2.0f - inset - 4.0f;
    // Tried from the tallest to the shortest; if none fits, the band stays 0 and the icon takes
    // the space.
    for (const float candidate : {lines * line12 + 2.0f, line12 + 2.0f, line105 + 2.0f}) {
      if (candidate <= room) {
        band = candidate;
        break;
      }
    }
  }
  if (band > 0.0f) {
    const Rect band_rect{{box.min.x, box.min.y + inset}, {box.max.x, box.min.y + inset + band}};
    if (auto galley = fit_compact_label(*fonts, label, w - 8.0f, band, colours.title)) {
      const Vec2 pos{band_rect.center().x - galley->size.x * 0.5f,
                     band_rect.center().y - galley->size.y * 0.5f};
      // Recorded before the draw, because the galley is moved away there and its width is read
      // here.
      record_canvas_text(
          context, label, galley->size.x, false,
          Rect{{box.min.x + 4.0f, band_rect.min.y}, {box.max.x - 4.0f, band_rect.max.y}},
          painter.clip_rect());
      painter.galley(pos, std::move(galley));
    }
  }
  const float icon_w = std::min(0.76f * w, 180.0f);
  // The icon is centred on the card, so the label's share is taken off twice, above and below.
  // With h = 80 and a band of 16 it is 80 - 2 × (4 + 4 + 16) = 32 high.
  const float icon_h = std::min(h - 2.0f * (inset + (band > 0.0f ? 4.0f + band : 0.0f)), 80.0f);
  if (icon_w > 0.0f && icon_h > 0.0f) {
    const Vec2 c = box.center();
    draw_module_glyph(context, painter,
                      Rect{{c.x - icon_w * 0.5f, c.y - icon_h * 0.5f},
                           {c.x + icon_w * 0.5f, c.y + icon_h * 0.5f}},
                      module_kind_word(node.kind), colours.accent);
  }
}

}  // namespace

void paint_module_face(ui::Context& context, ui::Painter& painter, const synth::NodeSpec& node,
                       std::string_view label, ui::Rect box, float zoom,
                       const ModuleFaceColours& colours, const ModuleResponsePreview* preview) {
  ui::Painter clipped = painter.with_clip_rect(painter.clip_rect().intersect(box));
  if (zoom >= 1.0f) {
    paint_detailed_face(context, clipped, node, label, box, zoom, colours, preview);
  } else {
    paint_compact_face(context, clipped, node, label, box, colours);
  }
}

}  // namespace veltrane::workbench
