// One-line text in a kit font: laid out without wrapping, measured, fitted
// into a width with an ellipsis, and painted in one colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::kit {

using GalleyRef = std::shared_ptr<const ui::Galley>;

struct KitTextGalley {
  GalleyRef galley;
  bool shortened = false;
};

// The text if it fits in `max_width` (+ 0.5), else its longest prefix (in
// characters) followed by "…" that does, else "…" alone; laid out
// O(log n) times for n characters.
KitTextGalley kit_text_galley(const ui::Painter& painter, std::string_view text,
                              const ui::FontId& font, float max_width);
// The text on one line, in white: painting gives the colour.
GalleyRef kit_text_galley_nowrap(const ui::Painter& painter, std::string_view text,
                                 const ui::FontId& font);
float kit_text_width(const ui::Painter& painter, std::string_view text, const ui::FontId& font);
// Paints `galley` with its top-left at `pos`, every glyph in `color`.
void kit_paint_text_galley(ui::Painter& painter, ui::Vec2 pos, GalleyRef galley, ui::Color32 color);

enum class KitAlign : std::uint8_t { Min, Center, Max };
// Which point of the text's rectangle is placed on the position.
struct KitAnchor {
  KitAlign horizontal = KitAlign::Min;  // left, centre, right
  KitAlign vertical = KitAlign::Min;    // top, centre, bottom
};

// Lays the text out on one line, puts its anchor point on `pos`, paints it
// (unless it has no rows) and returns its rectangle.
ui::Rect kit_paint_centered_text(ui::Painter& painter, ui::Vec2 pos, KitAnchor anchor,
                                 std::string_view text, const ui::FontId& font, ui::Color32 color);

}  // namespace veltrane::kit
