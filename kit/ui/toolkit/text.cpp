#include "kit/ui/toolkit/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace veltrane::ui {

struct Fonts::State {
  ImFontAtlas own;
  ImFontAtlas* atlas = &own;
  ImFont* font = nullptr;
};

Fonts::Fonts() : state_(std::make_unique<State>()) {
  state_->font = state_->own.AddFontDefault();
  state_->own.Build();
}

std::unique_ptr<Fonts> Fonts::borrowing_toolkit_atlas(void* atlas) {
  auto fonts = std::make_unique<Fonts>();
  auto* borrowed = static_cast<ImFontAtlas*>(atlas);
  if (borrowed->Fonts.empty()) borrowed->AddFontDefault();
  if (!borrowed->IsBuilt()) borrowed->Build();
  fonts->state_->atlas = borrowed;
  fonts->state_->font = borrowed->Fonts[0];
  return fonts;
}

Fonts::~Fonts() = default;

Fonts::GlyphInfo Fonts::glyph(char32_t chr, float size) const {
  const ImFont& font = *state_->font;
  const float scale = size / font.FontSize;
  const ImFontGlyph* g =
      chr <= 0xffff ? font.FindGlyph(static_cast<ImWchar>(chr)) : font.FallbackGlyph;
  if (g == nullptr) g = font.FallbackGlyph;
  GlyphInfo info;
  if (g == nullptr) return info;
  info.advance = g->AdvanceX * scale;
  info.quad = {{g->X0 * scale, g->Y0 * scale}, {g->X1 * scale, g->Y1 * scale}};
  info.uv = {{g->U0, g->V0}, {g->U1, g->V1}};
  return info;
}

float Fonts::row_height(float size) const { return size; }

Vec2 Fonts::white_uv() const {
  return {state_->atlas->TexUvWhitePixel.x, state_->atlas->TexUvWhitePixel.y};
}

TextureDelta Fonts::atlas_delta() const {
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  state_->atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  TextureDelta d;
  d.id = 0;
  d.width = w;
  d.height = h;
  d.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < d.rgba.size(); i += 4) {
    const Color32 c =
        Color32::from_straight(pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]);
    d.rgba[i] = c.r;
    d.rgba[i + 1] = c.g;
    d.rgba[i + 2] = c.b;
    d.rgba[i + 3] = c.a;
  }
  return d;
}

std::vector<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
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
    if (!ok) {
      out.emplace_back(U'\uFFFD', i);
      ++i;
      continue;
    }
    out.emplace_back(cp, i);
    i += len;
  }
  return out;
}

namespace {

float snap(float v, float ppp) { return std::round(v * ppp) / ppp; }

}  // namespace

std::shared_ptr<const Galley> layout_text(const Fonts& fonts, std::string_view text,
                                          const FontId& font, Color32 color,
                                          const TextLayout& layout) {
  auto galley = std::make_shared<Galley>();
  galley->text = std::string(text);
  galley->color = color;
  const float ppp = layout.pixels_per_point > 0.0f && std::isfinite(layout.pixels_per_point)
                        ? layout.pixels_per_point
                        : 1.0f;
  galley->pixels_per_point = ppp;
  const float size = font.size;
  if (!std::isfinite(size) || !(size > 0.0f) || layout.max_rows == 0) return galley;
  const float wrap = std::isnan(layout.wrap_width) ? std::numeric_limits<float>::infinity()
                                                   : std::max(0.0f, layout.wrap_width);
  const float row_height = fonts.row_height(size);

  std::vector<Row> rows(1);
  float x = 0.0f;
  auto place = [&](char32_t chr, std::size_t at) {
    const Fonts::GlyphInfo info = fonts.glyph(chr, size);
    Glyph g;
    g.chr = chr;
    g.pos = {x, 0.0f};
    g.advance = info.advance;
    g.quad = {{x + info.quad.min.x, info.quad.min.y}, {x + info.quad.max.x, info.quad.max.y}};
    g.uv = info.uv;
    g.byte_index = at;
    x += info.advance;
    return g;
  };
  const auto chars = decode_utf8(text);
  for (const auto& [chr, at] : chars) {
    if (chr == U'\n') {
      rows.back().ends_with_newline = true;
      rows.emplace_back();
      x = 0.0f;
      continue;
    }
    Row& row = rows.back();
    const float advance = fonts.glyph(chr, size).advance;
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
    rows.back().glyphs.push_back(place(chr, at));
  }

  if (rows.size() > layout.max_rows) {
    rows.resize(layout.max_rows);
    galley->elided = true;
    if (layout.overflow_character) {
      Row& last = rows.back();
      last.ends_with_newline = false;
      const float overflow_advance = fonts.glyph(*layout.overflow_character, size).advance;
      while (!last.glyphs.empty() &&
             last.glyphs.back().pos.x + last.glyphs.back().advance + overflow_advance > wrap) {
        last.glyphs.pop_back();
      }
      x = last.glyphs.empty() ? 0.0f : last.glyphs.back().pos.x + last.glyphs.back().advance;
      const std::size_t at = last.glyphs.empty() ? 0 : last.glyphs.back().byte_index;
      last.glyphs.push_back(place(*layout.overflow_character, at));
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
      g.pos.x = snap(g.pos.x, ppp);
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

Mesh galley_mesh(const Galley& galley, Vec2 pos, float opacity, Vec2 white_uv) {
  (void)white_uv;
  Mesh mesh;
  const Color32 color = opacity >= 1.0f ? galley.color : galley.color.linear_multiply(opacity);
  if (color.a == 0) return mesh;
  const float ppp = galley.pixels_per_point;
  // Snapped to whole pixels so glyphs stay sharp.
  const Vec2 origin{snap(pos.x, ppp), snap(pos.y, ppp)};
  for (const Row& row : galley.rows) {
    for (const Glyph& g : row.glyphs) {
      if (g.quad.width() <= 0.0f || g.quad.height() <= 0.0f) continue;
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      const Rect q{{origin.x + g.quad.min.x, origin.y + g.quad.min.y},
                   {origin.x + g.quad.max.x, origin.y + g.quad.max.y}};
      mesh.vertices.push_back({q.min, g.uv.min, color});
      mesh.vertices.push_back({{q.max.x, q.min.y}, {g.uv.max.x, g.uv.min.y}, color});
      mesh.vertices.push_back({q.max, g.uv.max, color});
      mesh.vertices.push_back({{q.min.x, q.max.y}, {g.uv.min.x, g.uv.max.y}, color});
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
  }
  return mesh;
}

}  // namespace veltrane::ui
