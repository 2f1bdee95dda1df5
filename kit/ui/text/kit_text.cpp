/*
 * Lays out, measures, shortens and paints single-line text. Everything passes through `one_line`,
 * so a width measured here agrees with what is painted for the same painter, text and font. Layout
 * is done in white and the colour is given only at painting, which lets one galley be painted in
 * several colours.
 */
#include "kit/ui/text/kit_text.hpp"

#include <string>

namespace veltrane::kit {
namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026
// Widths within half a point of the limit still fit: rounding of the
// glyph advances must not shorten a text that was measured to fit.
constexpr float kFitSlack = 0.5f;

GalleyRef one_line(const ui::Painter& painter, std::string_view text, const ui::FontId& font) {
  ui::TextLayout layout;
  layout.pixels_per_point = painter.pixels_per_point();
  // Without fonts the galley carries the text but no laid-out rows, so callers can read it without
  // a null check and the centred painter draws nothing.
  if (painter.fonts() == nullptr) {
    auto empty = std::make_shared<ui::Galley>();
    empty->text = std::string(text);
    empty->color = ui::Color32::white();
    return empty;
  }
  return ui::layout_text(*painter.fonts(), text, font, ui::Color32::white(), layout);
}

// Byte offsets where each character starts, and the end.
std::vector<std::size_t> character_starts(std::string_view text) {
  // For "aé" this gives 0, 1, 3; for empty text just 0. The result thus has one entry more than
  // there are characters.
  std::vector<std::size_t> starts;
  for (const auto& [chr, at] : ui::decode_utf8(text)) starts.push_back(at);
  starts.push_back(text.size());
  return starts;
}

}  // namespace

KitTextGalley kit_text_galley(const ui::Painter& painter, std::string_view text,
                              const ui::FontId& font, float max_width) {
  GalleyRef whole = one_line(painter, text, font);
  if (whole->size.x <= max_width + kFitSlack) return {std::move(whole), false};
  GalleyRef best = one_line(painter, kEllipsis, font);
  // Even the ellipsis is too wide: it is returned all the same and may overflow the limit.
  if (max_width < best->size.x) return {std::move(best), true};
  const std::vector<std::size_t> starts = character_starts(text);
  std::size_t low = 0;
  // The search runs over prefix lengths in characters, assuming that a longer prefix is not
  // narrower. `low` is a length known to fit, 0 being the ellipsis alone, and lengths above `high`
  // are ruled out.
  std::size_t high = starts.size() - 1;
  std::string candidate;
  while (low < high) {
    // Rounds up so that the range always shrinks: with low 3 and high 4 it tries 4, where rounding
    // down would try 3 again without end.
    const std::size_t mid = (low + high + 1) / 2;
    // Cutting at a character start keeps multi-byte characters whole.
    candidate.assign(text.substr(0, starts[mid]));
    candidate.append(kEllipsis);
    GalleyRef laid = one_line(painter, candidate, font);
    if (laid->size.x <= max_width + kFitSlack) {
      best = std::move(laid);
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return {std::move(best), true};
}

GalleyRef kit_text_galley_nowrap(const ui::Painter& painter, std::string_view text,
                                 const ui::FontId& font) {
  return one_line(painter, text, font);
}

float kit_text_width(const ui::Painter& painter, std::string_view text, const ui::FontId& font) {
  return one_line(painter, text, font)->size.x;
}

void kit_paint_text_galley(ui::Painter& painter, ui::Vec2 pos, GalleyRef galley,
                           ui::Color32 color) {
  painter.galley_with_color(pos, std::move(galley), color);
}

ui::Rect kit_paint_centered_text(ui::Painter& painter, ui::Vec2 pos, KitAnchor anchor,
                                 std::string_view text, const ui::FontId& font, ui::Color32 color) {
  GalleyRef galley = one_line(painter, text, font);
  // Copied now because the galley is moved into the paint call before the rectangle is returned.
  const ui::Vec2 size = galley->size;
  // How far the rectangle starts before the position: for a text 80 wide placed at x = 100, Min
  // starts it at 100, Center at 60 and Max at 20.
  const auto offset = [](KitAlign align, float extent) {
    switch (align) {
      case KitAlign::Min:
        return 0.0f;
      case KitAlign::Center:
        return extent * 0.5f;
      case KitAlign::Max:
        return extent;
    }
    return 0.0f;
  };
  const ui::Vec2 min{pos.x - offset(anchor.horizontal, size.x),
                     pos.y - offset(anchor.vertical, size.y)};
  const ui::Rect rect{min, {min.x + size.x, min.y + size.y}};
  if (!galley->rows.empty()) kit_paint_text_galley(painter, min, std::move(galley), color);
  return rect;
}

}  // namespace veltrane::kit
