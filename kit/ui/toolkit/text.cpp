#include "kit/ui/toolkit/text.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::ui {

namespace {

// The code point that starts at byte `i` and the bytes it takes; a byte
// that starts no well-formed sequence reads as U+FFFD and takes one byte.
std::pair<char32_t, std::size_t> decode_one(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    len = 1;
    cp = b0;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2;
    cp = b0 & 0x1f;
    min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3;
    cp = b0 & 0x0f;
    min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  }
  bool ok = len != 0 && i + len <= text.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      ok = false;
    } else {
      cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
  }
  if (ok && (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
  if (!ok) return {U'\uFFFD', 1};
  return {cp, len};
}

}  // namespace

std::vector<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = decode_one(text, i);
    out.emplace_back(cp, i);
    i += len;
  }
  return out;
}

namespace {

float snap(float v, float ppp) { return std::round(v * ppp) / ppp; }

}  // namespace

namespace {

// What a galley is laid out from, as bytes: every field of the font, colour
// and layout, then the text.
const std::string& layout_key(std::string_view text, const FontId& font, Color32 color,
                              const TextLayout& layout) {
  thread_local std::string key;
  key.clear();
  const auto add = [](const auto& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
  };
  add(font.size);
  add(font.family.size());
  key.append(font.family);
  add(color.r);
  add(color.g);
  add(color.b);
  add(color.a);
  add(layout.wrap_width);
  add(layout.max_rows);
  add(layout.overflow_character.has_value());
  add(layout.overflow_character.value_or(U'\0'));
  add(layout.break_anywhere);
  add(layout.pixels_per_point);
  key.append(text);
  return key;
}

std::shared_ptr<const Galley> layout_anew(const Fonts& fonts, std::string_view text,
                                          const FontId& font, Color32 color,
                                          const TextLayout& layout);

}  // namespace

std::shared_ptr<const Galley> layout_text(const Fonts& fonts, std::string_view text,
                                          const FontId& font, Color32 color,
                                          const TextLayout& layout) {
  const std::string& key = layout_key(text, font, color, layout);
  if (std::shared_ptr<const Galley> kept = fonts.laid_out(key)) return kept;
  std::shared_ptr<const Galley> galley = layout_anew(fonts, text, font, color, layout);
  fonts.keep_laid_out(key, galley);
  return galley;
}

namespace {

std::shared_ptr<const Galley> layout_anew(const Fonts& fonts, std::string_view text,
                                          const FontId& font, Color32 color,
                                          const TextLayout& layout) {
  auto galley = std::make_shared<Galley>();
  galley->text = std::string(text);
  galley->color = color;
  const float ppp = layout.pixels_per_point > 0.0f && std::isfinite(layout.pixels_per_point)
                        ? layout.pixels_per_point
                        : 1.0f;
  galley->pixels_per_point = ppp;
  galley->atlas_generation = fonts.atlas_generation();
  const float size = font.size;
  if (!std::isfinite(size) || !(size > 0.0f) || layout.max_rows == 0) return galley;
  const float wrap = std::isnan(layout.wrap_width) ? std::numeric_limits<float>::infinity()
                                                   : std::max(0.0f, layout.wrap_width);
  const float row_height = fonts.row_height(font);

  std::vector<Row> rows(1);
  float x = 0.0f;
  auto place = [&](char32_t chr, std::size_t at, const Fonts::GlyphInfo& info) {
    Glyph g;
    g.chr = chr;
    g.pos = {x, 0.0f};
    g.advance = info.advance;
    g.quad = {{x + info.quad.min.x, info.quad.min.y}, {x + info.quad.max.x, info.quad.max.y}};
    g.uv = info.uv;
    g.atlas_slot = info.slot;
    g.byte_index = at;
    x += info.advance;
    return g;
  };
  // A line that never wraps keeps every glyph in its one row: at most one
  // per byte that starts a sequence.
  if (std::isinf(wrap)) {
    rows.front().glyphs.reserve(
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
          return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        })));
  }
  for (std::size_t cursor = 0; cursor < text.size();) {
    const std::size_t at = cursor;
    const auto [chr, len] = decode_one(text, at);
    cursor += len;
    if (chr == U'\n') {
      rows.back().ends_with_newline = true;
      rows.emplace_back();
      x = 0.0f;
      continue;
    }
    Row& row = rows.back();
    const Fonts::GlyphInfo info = fonts.glyph(chr, font, ppp);
    const float advance = info.advance;
    if (x + advance > wrap && !row.glyphs.empty() && chr != U' ') {
      // Break after the row's last space unless breaking anywhere.
      std::size_t cut = row.glyphs.size();
      if (!layout.break_anywhere) {
        for (std::size_t k = row.glyphs.size(); k > 0; --k) {
          if (row.glyphs[k - 1].chr == U' ') {
            cut = k;
            break;
          }
        }
      }
      Row next;
      next.glyphs.assign(row.glyphs.begin() + static_cast<std::ptrdiff_t>(cut), row.glyphs.end());
      row.glyphs.resize(cut);
      const float shift = next.glyphs.empty() ? 0.0f : next.glyphs.front().pos.x;
      for (Glyph& g : next.glyphs) {
        g.pos.x -= shift;
        g.quad.min.x -= shift;
        g.quad.max.x -= shift;
      }
      x = next.glyphs.empty() ? 0.0f : next.glyphs.back().pos.x + next.glyphs.back().advance;
      rows.push_back(std::move(next));
    }
    rows.back().glyphs.push_back(place(chr, at, info));
  }

  if (rows.size() > layout.max_rows) {
    rows.resize(layout.max_rows);
    galley->elided = true;
    if (layout.overflow_character) {
      Row& last = rows.back();
      last.ends_with_newline = false;
      const Fonts::GlyphInfo overflow = fonts.glyph(*layout.overflow_character, font, ppp);
      const float overflow_advance = overflow.advance;
      while (!last.glyphs.empty() &&
             last.glyphs.back().pos.x + last.glyphs.back().advance + overflow_advance > wrap) {
        last.glyphs.pop_back();
      }
      x = last.glyphs.empty() ? 0.0f : last.glyphs.back().pos.x + last.glyphs.back().advance;
      const std::size_t at = last.glyphs.empty() ? 0 : last.glyphs.back().byte_index;
      last.glyphs.push_back(place(*layout.overflow_character, at, overflow));
    }
  }

  float width = 0.0f;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    const float y = snap(static_cast<float>(r) * row_height, ppp);
    float row_width = 0.0f;
    for (Glyph& g : row.glyphs) {
      g.pos.y = y;
      g.quad.min.y += y;
      g.quad.max.y += y;
      // Trailing spaces of a wrapped row take no width.
      if (g.chr != U' ') row_width = g.pos.x + g.advance;
    }
    row.rect = {{0.0f, y}, {row_width, y + row_height}};
    width = std::max(width, row_width);
  }
  galley->size = {width, static_cast<float>(rows.size()) * row_height};
  galley->rows = std::move(rows);
  return galley;
}

}  // namespace

Mesh galley_mesh(const Galley& galley, Vec2 pos, float opacity, Vec2 white_uv, const Fonts* fonts,
                 std::optional<Color32> override_color) {
  (void)white_uv;
  Mesh mesh;
  const Color32 base = override_color.value_or(galley.color);
  const Color32 color = opacity >= 1.0f ? base : base.linear_multiply(opacity);
  if (color.a == 0) return mesh;
  const float ppp = galley.pixels_per_point;
  // Snapped to whole pixels so glyphs stay sharp.
  const Vec2 origin{snap(pos.x, ppp), snap(pos.y, ppp)};
  for (const Row& row : galley.rows) {
    for (const Glyph& g : row.glyphs) {
      if (g.quad.width() <= 0.0f || g.quad.height() <= 0.0f) continue;
      // Glyphs not in the atlas yet are drawn from the next frame on.
      const Rect uv = fonts != nullptr ? fonts->slot_uv(g.atlas_slot) : g.uv;
      if (!(uv.width() > 0.0f) || !(uv.height() > 0.0f)) continue;
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      // Each quad starts on a whole pixel; the pen itself is not rounded,
      // so the painted width is the measured one.
      const Vec2 at{snap(origin.x + g.quad.min.x, ppp), snap(origin.y + g.quad.min.y, ppp)};
      const Rect q{at, {at.x + g.quad.width(), at.y + g.quad.height()}};
      mesh.vertices.push_back({q.min, uv.min, color});
      mesh.vertices.push_back({{q.max.x, q.min.y}, {uv.max.x, uv.min.y}, color});
      mesh.vertices.push_back({q.max, uv.max, color});
      mesh.vertices.push_back({{q.min.x, q.max.y}, {uv.min.x, uv.max.y}, color});
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
  }
  return mesh;
}

}  // namespace veltrane::ui
