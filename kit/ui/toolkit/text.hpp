// Text layout: a galley is text laid out in rows of positioned glyphs, so
// measuring and painting read the same numbers. No shaping: each glyph
// advances by its own width, which English and simplified Chinese need.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::ui {

struct FontId {
  float size = 14.0f;  // points
  std::string family = "proportional";
  friend bool operator==(const FontId&, const FontId&) = default;
};

struct Glyph {
  char32_t chr = 0;
  Vec2 pos;  // top-left of the glyph's cell, relative to the galley
  float advance = 0.0f;
  Rect quad;  // the textured rectangle, relative to the galley
  Rect uv;
  std::size_t byte_index = 0;  // into the laid-out text
};

struct Row {
  std::vector<Glyph> glyphs;
  Rect rect;
  bool ends_with_newline = false;
};

struct Galley {
  std::string text;
  std::vector<Row> rows;
  Vec2 size;
  Color32 color;
  bool elided = false;  // rows were cut by the row limit
  // Glyph cells snapped to whole pixels at this scale.
  float pixels_per_point = 1.0f;
};

// A face set for layout: glyph metrics and atlas coordinates. The default
// one holds the toolkit's built-in face; any point size scales it.
class Fonts {
 public:
  Fonts();
  // Reads the toolkit's own atlas (not owned), so galleys use the texture
  // the window's renderer already has.
  static std::unique_ptr<Fonts> borrowing_toolkit_atlas(void* atlas);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  struct GlyphInfo {
    float advance = 0.0f;
    Rect quad;  // relative to the cell's top-left at size 1 em = `size`
    Rect uv;
  };
  // Metrics of `chr` at `size` points; a missing glyph gives the fallback box.
  GlyphInfo glyph(char32_t chr, float size) const;
  float row_height(float size) const;
  Vec2 white_uv() const;
  // The atlas in premultiplied RGBA, as the renderer uploads it.
  TextureDelta atlas_delta() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Decodes UTF-8; invalid bytes each give U+FFFD, never part of a sequence.
std::vector<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text);

struct TextLayout {
  float wrap_width = std::numeric_limits<float>::infinity();
  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  // Ends the last row when text was cut by the row limit.
  std::optional<char32_t> overflow_character = U'…';
  bool break_anywhere = false;
  float pixels_per_point = 1.0f;
};

std::shared_ptr<const Galley> layout_text(const Fonts& fonts, std::string_view text,
                                          const FontId& font, Color32 color,
                                          const TextLayout& layout = {});

// The galley's glyph quads at `pos`, faded by `opacity`.
Mesh galley_mesh(const Galley& galley, Vec2 pos, float opacity, Vec2 white_uv);

}  // namespace veltrane::ui
