/*
 * Paints a module card's icon, background panel and curves, and derives the packed kind word,
 * accent and caption that go with them. Drawing enters at draw_module_glyph, which paints the
 * panel first and then either the given preview, the icon function of the kind's table row, or the
 * default icon. Curve icons build points in the unit square and go through curve_to, which maps
 * them to the screen and hands them to draw_filled_polyline. Bar icons place rounded rectangles
 * directly. Nothing is kept between calls.
 */
#include "app/workbench/glyphs/glyphs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/workbench/glyphs/glyph_fragments.hpp"
#include "app/workbench/glyphs/module_kind_rows.hpp"
#include "app/workbench/glyphs/response_preview.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kCurveStroke = 1.65f;
constexpr float kBarRadius = 2.0f;
constexpr Color32 kMeterHot = Color32::opaque(0xF5, 0x9E, 0x0B);

Color32 scaled(Color32 c, float p) { return kit::kit_color_scaled(c, p); }

// The row of the kind in bits 0-7; null beyond the last kind.
const ModuleKindRow* row_of(ModuleKindWord kind) {
  return module_kind_row(static_cast<std::uint8_t>(kind & 0xFFu));
}

// Unit y already grows downwards like the screen's, so neither axis is flipped. Points outside
// 0..1 land outside the rectangle, as nothing clips them here.
Vec2 map_unit(const Rect& rect, Vec2 p) {
  return {rect.min.x + p.x * (rect.max.x - rect.min.x),
          rect.min.y + p.y * (rect.max.y - rect.min.y)};
}

float middle_of(const Rect& rect) { return (rect.min.y + rect.max.y) / 2.0f; }
// Bars and bottom-anchored curves end 2 units above the rectangle's lower edge.
float bottom_line(const Rect& rect) { return rect.max.y - 2.0f; }

// Mixes two coordinate systems: the points are in the unit square, but `baseline` is already a
// screen y and isn't mapped. Callers get it from middle_of or bottom_line, or pass on their own.
void curve_to(ui::Painter& painter, const Rect& rect, Color32 colour, bool dark,
              std::span<const Vec2> unit_points, float baseline) {
  std::vector<Vec2> points;
  points.reserve(unit_points.size());
  for (const Vec2& p : unit_points) points.push_back(map_unit(rect, p));
  draw_filled_polyline(painter, points, baseline, colour, dark, kCurveStroke);
}

// A bar centred on `x` from `top` down to `bottom`.
void bar(ui::Painter& painter, float x, float width, float top, float bottom, Color32 colour) {
  painter.rect_filled({{x - width / 2.0f, top}, {x + width / 2.0f, bottom}},
                      ui::CornerRadius::same(kBarRadius), colour);
}

Rect inset(const Rect& rect, float horizontal, float vertical) {
  return {{rect.min.x + horizontal, rect.min.y + vertical},
          {rect.max.x - horizontal, rect.max.y - vertical}};
}

// The static transfer of a wavefolder at drive 2, no bias, threshold 1,
// full mix: its fold points fall on the 257-point grid.
std::vector<Vec2> wavefolder_icon_points() {
  std::vector<Vec2> points;
  points.reserve(257);
  for (int i = 0; i <= 256; ++i) {
    const float x = static_cast<float>(i) / 256.0f;
    const float u = 2.0f * x - 1.0f;
    const float t = 2.0f * u;
    // With drive 2, t stays within -2..2, so only the folds at -1 and +1 take effect. Index 192
    // gives x = 0.75, t = 1, folded = 1 and y = 0.5 - 0.4 × 1/2 = 0.3, the upper peak; index 256
    // gives t = 2, which folds back to 0 and y = 0.5.
    const float r = std::fmod(t, 4.0f);
    float folded = r;
    if (r >= 1.0f && r < 3.0f) {
      folded = 2.0f - r;
    } else if (r >= 3.0f) {
      folded = r - 4.0f;
    } else if (r >= -3.0f && r < -1.0f) {
      folded = -2.0f - r;
    } else if (r < -3.0f) {
      folded = r + 4.0f;
    }
    const float m = folded;
    points.push_back({x, 0.5f - 0.4f * m / (std::fabs(m) + 1.0f)});
  }
  return points;
}

}  // namespace

// Fields 7, 2 and 1 pack as 0x010207. They are joined with OR and not masked, so the kind number
// and the primary field must each fit in 8 bits or they would spill into the next field. Kinds
// other than unison leave bits 16 to 23 clear.
ModuleKindWord module_kind_word(const synth::NodeKind& kind) {
  ModuleKindWord word = kind.number();
  word |= static_cast<ModuleKindWord>(synth::node_kind_primary_field(kind)) << 8;
  if (const auto* unison = std::get_if<synth::NodeKind::Unison>(&kind.payload)) {
    word |= static_cast<ModuleKindWord>(unison->waveform) << 16;
  }
  return word;
}

Color32 module_accent_colour(bool dark, std::uint8_t kind_number) {
  const ModuleKindRow* row = module_kind_row(kind_number);
  // A number without a row falls back to the accent of a default-constructed row, so a colour
  // always comes back.
  const Color32 accent = row != nullptr ? row->accent : ModuleKindRow{}.accent;
  if (dark) return accent;
  // 0.74, 0.70 and 0.76 as 19-bit fixed-point factors.
  const auto darken = [](std::uint8_t channel, std::uint32_t factor) {
    // The shift truncates, so the factors sit slightly above the exact ratios: channel 50 × 387982
    // >> 19 gives 37, while the nearest factor for 0.74, 387973, would give 36. The largest
    // product, 255 × 398468, fits easily in 32 bits.
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(channel) * factor) >> 19);
  };
  return Color32::opaque(darken(accent.r, 387982), darken(accent.g, 367010),
                         darken(accent.b, 398468));
}

Color32 module_accent_colour(const kit::KitTheme& theme, synth::NodeKindTag tag) {
  return module_accent_colour(theme.dark, static_cast<std::uint8_t>(tag));
}

std::optional<std::string> module_glyph_caption(ModuleKindWord kind) {
  const ModuleKindRow* row = row_of(kind);
  if (row == nullptr) return std::nullopt;
  // A caption function takes precedence over the row's fixed text, since it can read the mode bits
  // of the whole word. An empty fixed text counts as no caption.
  if (row->mode_caption != nullptr) return row->mode_caption(kind);
  if (row->caption.empty()) return std::nullopt;
  return std::string(row->caption);
}

void draw_glyph_background(ui::Painter& painter, Rect rect, bool dark) {
  // The panel needs more room than the icon: draw_module_glyph goes on from 8 × 5, so a glyph of
  // 24 × 12 is drawn without a panel. Writing the test as a negated >= also turns away NaN sizes.
  if (!(rect.height() >= 20.0f && rect.width() >= 32.0f)) return;
  const Color32 fill = dark ? Color32::opaque(0x0C, 0x0F, 0x16) : Color32::opaque(0xED, 0xF1, 0xF7);
  // Equal premultiplied channels mean white at that alpha, here 15/255 or about 6 percent. The
  // light theme's centre line below is black at 16/255.
  const Color32 outline =
      dark ? Color32::from_premultiplied(15, 15, 15, 15) : Color32::opaque(0xCE, 0xD6, 0xE2);
  painter.rect(rect, ui::CornerRadius::same(5.0f), fill, {0.75f, outline});
  const Color32 centre =
      dark ? Color32::from_premultiplied(14, 14, 14, 14) : Color32::from_premultiplied(0, 0, 0, 16);
  const float middle = middle_of(rect);
  painter.line_segment({rect.min.x + 3.0f, middle}, {rect.max.x - 3.0f, middle}, {0.5f, centre});
}

void draw_filled_polyline(ui::Painter& painter, std::span<const Vec2> points, float baseline,
                          Color32 colour, bool dark, float stroke_width) {
  // Besides skipping a line with no segments, this keeps the unsigned `points.size() - 1` below
  // from wrapping round on an empty span.
  if (points.size() < 2) return;
  const Color32 upper = scaled(colour, dark ? 0.24f : 0.14f);
  const Color32 lower = scaled(colour, 0.01f);
  const Vec2 uv = painter.white_uv();
  ui::Mesh fill;
  fill.vertices.reserve(4 * (points.size() - 1));
  fill.indices.reserve(6 * (points.size() - 1));
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Each segment gets its own four vertices, so this base index has to be read before they are
    // pushed. The upper pair lies on the curve and the lower pair on the baseline, and blending
    // between their colours makes the fade. 257 points give 256 quads, 1024 vertices and 1536
    // indices.
    const auto first = static_cast<std::uint32_t>(fill.vertices.size());
    const Vec2 a = points[i];
    const Vec2 b = points[i + 1];
    fill.vertices.push_back({a, uv, upper});
    fill.vertices.push_back({b, uv, upper});
    fill.vertices.push_back({{b.x, baseline}, uv, lower});
    fill.vertices.push_back({{a.x, baseline}, uv, lower});
    for (const std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) fill.indices.push_back(first + k);
  }
  painter.mesh(std::move(fill));
  // The glow goes between the fill and the stroke, so the line is painted over it. At the icons'
  // stroke of 1.65 each disc has a radius of 3.96.
  if (dark) {
    const Color32 glow = scaled(colour, 0.2f);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      painter.circle(points[i], 2.4f * stroke_width, glow, {});
    }
  }
  if (stroke_width > 0.0f) {
    painter.line(std::vector<Vec2>(points.begin(), points.end()), {stroke_width, colour});
  }
}

void draw_wave_shape_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark,
                          synth::Waveform waveform) {
  // A waveform without a case leaves the list empty, and draw_filled_polyline then paints nothing.
  // Two points with the same x, as in the saw and the pulse, make a vertical edge whose fill quad
  // has no area.
  std::vector<Vec2> points;
  switch (waveform) {
    case synth::Waveform::Sine:
      points = sine_glyph_points(0, 32);
      break;
    case synth::Waveform::Saw:
      points = {{0.04f, 0.82f}, {0.48f, 0.18f}, {0.48f, 0.82f}, {0.96f, 0.18f}};
      break;
    case synth::Waveform::Pulse:
      points = {{0.04f, 0.78f}, {0.04f, 0.22f}, {0.46f, 0.22f}, {0.46f, 0.78f},
                {0.88f, 0.78f}, {0.88f, 0.22f}, {0.96f, 0.22f}};
      break;
    case synth::Waveform::Triangle:
      points = {{0.04f, 0.5f}, {0.27f, 0.18f}, {0.73f, 0.82f}, {0.96f, 0.5f}};
      break;
  }
  curve_to(painter, rect, colour, dark, points, middle_of(rect));
}

void draw_four_waves_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  const float lane = rect.height() / 4.0f;
  for (int i = 0; i < 4; ++i) {
    const Rect r{{rect.min.x, rect.min.y + lane * static_cast<float>(i)},
                 {rect.max.x, rect.min.y + lane * static_cast<float>(i + 1)}};
    // The lane number is cast straight to a waveform, so the icon relies on the values 0 to 3
    // being the four waveforms that draw_wave_shape_icon handles.
    draw_wave_shape_icon(painter, r, colour, dark, static_cast<synth::Waveform>(i));
  }
}

void draw_wavefolder_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  const std::vector<Vec2> points = wavefolder_icon_points();
  curve_to(painter, rect, colour, dark, points, middle_of(rect));
}

void draw_partials_icon(ui::Painter& painter, Rect rect, Color32 colour, bool /*dark*/) {
  static constexpr Vec2 kTops[] = {
      {0.14f, 0.16f}, {0.32f, 0.38f}, {0.5f, 0.24f}, {0.68f, 0.56f}, {0.86f, 0.44f}};
  // 9 percent of the width, held within 2.5..6: a 40-wide glyph gets bars of 3.6, one of 100 gets
  // 6.
  const float width = std::fmin(std::fmax(2.5f, 0.09f * rect.width()), 6.0f);
  const Color32 fill = scaled(colour, 0.85f);
  for (const Vec2& top : kTops) {
    const Vec2 p = map_unit(rect, top);
    bar(painter, p.x, width, p.y, bottom_line(rect), fill);
  }
}

void draw_comb_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  static constexpr Vec2 kTeeth[] = {{0.0f, 0.86f},  {0.06f, 0.86f}, {0.14f, 0.14f}, {0.22f, 0.86f},
                                    {0.3f, 0.86f},  {0.38f, 0.28f}, {0.46f, 0.86f}, {0.54f, 0.86f},
                                    {0.62f, 0.42f}, {0.7f, 0.86f},  {0.78f, 0.86f}, {0.86f, 0.56f},
                                    {0.94f, 0.86f}, {1.0f, 0.86f}};
  curve_to(painter, rect, colour, dark, kTeeth, bottom_line(rect));
}

void draw_filter_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark, bool highpass) {
  std::vector<Vec2> points;
  points.reserve(29);
  for (int i = 0; i <= 28; ++i) {
    const float x = 0.03f + 0.94f * static_cast<float>(i) / 28.0f;
    // Highpass is the lowpass curve mirrored in x. The falloff passes one half at b = 0, and the
    // bump peaks at b = -0.03, which is x = 0.49 for lowpass and 0.51 for highpass. For lowpass at
    // x = 0.49 the falloff is about 0.57, so y is about 0.86 - 0.31 - 0.16 = 0.39.
    const float b = (highpass ? 1.0f - x : x) - 0.52f;
    const float falloff = 1.0f / (1.0f + std::exp(9.5f * b));
    const float q = (b + 0.03f) / 0.075f;
    const float bump = std::exp(-(q * q));
    points.push_back({x, std::clamp(0.86f - 0.54f * falloff - 0.16f * bump, 0.12f, 0.88f)});
  }
  curve_to(painter, rect, colour, dark, points, bottom_line(rect));
  if (rect.height() >= 20.0f) {
    // These x fractions are where the bump peaks, so they must change together with the 0.52 and
    // 0.03 in the curve above. The height is fixed and isn't read from the curve.
    const Vec2 marker{rect.min.x + rect.width() * (highpass ? 0.51f : 0.49f),
                      rect.min.y + 0.24f * rect.height()};
    painter.circle(marker, 4.0f, scaled(colour, 0.28f), {});
    painter.circle(marker, 2.0f, colour, {});
  }
}

void draw_bandpass_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  std::vector<Vec2> points;
  points.reserve(29);
  for (int i = 0; i <= 28; ++i) {
    const float x = static_cast<float>(i) / 28.0f;
    const float q = (x - 0.5f) / 0.18f;
    // Stays within 0.18 at the centre and almost 0.86 at the edges, so it needs no clamp.
    points.push_back({x, 0.86f - 0.68f * std::exp(-(q * q))});
  }
  curve_to(painter, rect, colour, dark, points, bottom_line(rect));
}

void draw_default_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  std::vector<Vec2> points;
  points.reserve(25);
  for (int i = 0; i <= 24; ++i) {
    const float x = static_cast<float>(i) / 24.0f;
    // One sine period whose amplitude shrinks to 65 percent at the right edge. The minus sign
    // makes it rise first, as y grows downwards: x = 0.25 gives about 0.23, and x = 0.75 about
    // 0.72.
    points.push_back(
        {x, 0.5f + 0.3f * std::sin(-2.0f * std::numbers::pi_v<float> * x) * (1.0f - 0.35f * x)});
  }
  curve_to(painter, rect, colour, dark, points, middle_of(rect));
}

void draw_mixer_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  const Rect inner = inset(rect, std::clamp(0.12f * rect.width(), 2.0f, 12.0f),
                           std::clamp(0.14f * rect.height(), 2.0f, 8.0f));
  const float w = inner.width();
  const float h = inner.height();
  // Tested on the inset area, since the margins take up part of a small glyph. A 120 × 50
  // rectangle loses 12 and 7 on each side and leaves 96 × 36.
  if (!(w >= 10.0f && h >= 6.0f)) return;
  const float track = std::clamp(0.08f * w, 2.0f, 4.5f);
  const float knob_width = std::clamp(3.0f * track, 6.0f, 13.0f);
  const float knob_height = std::clamp(0.14f * h, 2.5f, 5.0f);
  const Color32 track_colour =
      dark ? Color32::from_premultiplied(24, 24, 24, 24) : scaled(colour, 0.22f);
  const Color32 knob_colour = dark ? Color32::opaque(0xDC, 0xE4, 0xF0) : colour;
  static constexpr float kLevels[] = {0.76f, 0.54f, 0.86f};
  for (int i = 0; i < 3; ++i) {
    // Dividing by 3.8 instead of 3 puts the faders at about 0.13, 0.39 and 0.66 of the width,
    // which leaves the right end free for the meter at 0.88.
    const float x = inner.min.x + w * (static_cast<float>(i) + 0.5f) / 3.8f;
    const float level_y = inner.max.y - kLevels[i] * h;
    // The order is the layering: full track, then the filled part up to the level, then the knob
    // centred on the level.
    bar(painter, x, track, inner.min.y, inner.max.y, track_colour);
    bar(painter, x, track, level_y, inner.max.y, scaled(colour, 0.88f));
    bar(painter, x, knob_width, level_y - knob_height / 2.0f, level_y + knob_height / 2.0f,
        knob_colour);
  }
  const float meter_x = inner.min.x + 0.88f * w;
  const float meter_width = std::clamp(1.4f * track, 3.0f, 6.0f);
  bar(painter, meter_x, meter_width, inner.min.y, inner.max.y, track_colour);
  bar(painter, meter_x, meter_width, inner.max.y - 0.72f * h, inner.max.y, colour);
}

void draw_unit_delay_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark) {
  const Rect inner =
      inset(rect, std::fmin(0.08f * rect.width(), 8.0f), std::fmin(0.14f * rect.height(), 6.0f));
  const float w = inner.width();
  const float h = inner.height();
  if (!(w >= 12.0f && h >= 6.0f)) return;
  static constexpr Vec2 kBars[] = {{0.16f, 0.9f}, {0.38f, 0.64f}, {0.6f, 0.42f}, {0.82f, 0.24f}};
  const float width = std::fmin(std::fmax(2.5f, 0.11f * w), 7.0f);
  for (const Vec2& b : kBars) {
    const float x = inner.min.x + b.x * w;
    const float top = inner.max.y - b.y * h;
    // Shorter bars are also fainter: the 0.9 bar is scaled by 0.935 and the 0.24 bar by 0.506.
    bar(painter, x, width, top, inner.max.y, scaled(colour, 0.35f + 0.65f * b.y));
    if (dark) painter.circle({x, top}, 2.2f, colour, {});
  }
  // The label depends on the outer rectangle, not the inset one, and is left out of small glyphs
  // while the bars stay. The escapes spell z with a superscript minus one, the usual notation for
  // a one-sample delay.
  if (rect.width() >= 48.0f && rect.height() >= 22.0f) {
    kit::kit_paint_centered_text(painter, {inner.max.x - 2.0f, inner.min.y + 1.0f},
                                 {kit::KitAlign::Max, kit::KitAlign::Min}, "z\u207B\u00B9",
                                 ui::FontId{10.0f, "proportional"}, scaled(colour, 0.85f));
  }
}

void draw_output_meter_icon(ui::Painter& painter, Rect rect, Color32 colour, bool /*dark*/,
                            float pulse) {
  const Rect inner =
      inset(rect, std::fmin(0.08f * rect.width(), 8.0f), std::fmin(0.14f * rect.height(), 6.0f));
  const float w = inner.width();
  const float h = inner.height();
  // Eight pitches of 1.28 segments make 10.24, so the row fills the inner width, ending with one
  // gap.
  const float segment = w / 10.24f;
  const float pitch = 1.28f * segment;
  const float height = std::fmax(0.28f * h, 3.0f);
  // Each row holds its top fraction and its level. The pulse moves the rows in opposite
  // directions, the second at 0.7 of the rate.
  const float rows[2][2] = {{0.16f, 0.78f + pulse}, {0.56f, 0.66f - 0.7f * pulse}};
  const Color32 unlit = scaled(colour, 0.14f);
  for (const auto& [top_fraction, level] : rows) {
    const float top = inner.min.y + top_fraction * h;
    for (int i = 0; i < 8; ++i) {
      const float step = static_cast<float>(i + 1) / 8.0f;
      // A segment lights when its right-hand step is within the level. At rest 0.78 lights six and
      // 0.66 lights five. With a pulse of 0.1 the levels are 0.88 and 0.59, which light seven and
      // four, and the seventh, at 0.875, takes the hot colour.
      const Color32 fill = step <= level ? (step > 0.85f ? kMeterHot : colour) : unlit;
      const float left = inner.min.x + static_cast<float>(i) * pitch;
      painter.rect_filled({{left, top}, {left + segment, top + height}},
                          ui::CornerRadius::same(kBarRadius), fill);
    }
  }
}

// Gives callers outside this file access to curve_to, for curves whose points they hold
// themselves.
void draw_fixed_curve_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark,
                           std::span<const Vec2> points, float baseline) {
  curve_to(painter, rect, colour, dark, points, baseline);
}

void draw_mseg_label_icon(ui::Painter& painter, Rect rect, Color32 colour, bool /*dark*/) {
  if (!(rect.width() >= 24.0f && rect.height() >= 10.0f)) return;
  kit::kit_paint_centered_text(painter, rect.center(),
                               {kit::KitAlign::Center, kit::KitAlign::Center}, "MSEG",
                               ui::FontId{9.5f, "proportional"}, colour);
}

void draw_module_glyph(ui::Context& context, ui::Painter& painter, Rect rect, ModuleKindWord kind,
                       Color32 accent, const ModuleResponsePreview* preview) {
  if (!(rect.width() >= 8.0f && rect.height() >= 5.0f)) return;
  const bool dark = kit::kit_theme_for_ctx(context).dark;
  draw_glyph_background(painter, rect, dark);
  // A preview replaces the icon altogether, so the kind's row isn't looked up on this path.
  if (preview != nullptr) {
    draw_module_response_preview(painter, rect, static_cast<synth::NodeKindTag>(kind & 0xFF),
                                 *preview, accent, dark);
    return;
  }
  const ModuleKindRow* row = row_of(kind);
  // Covers both a kind number beyond the table and a row that has no icon function, so the call
  // below never goes through a null pointer.
  if (row == nullptr || row->glyph == nullptr) {
    draw_default_icon(painter, rect, accent, dark);
    return;
  }
  row->glyph({context, painter, rect, kind, accent, dark});
}

}  // namespace veltrane::workbench
