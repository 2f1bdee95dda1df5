// Module glyphs: the kind icon each module card carries, the two primitives
// every glyph is built from (background panel and filled polyline), the
// one-line caption of a kind and the accent colour of each node kind, the
// last three read from the kind's row (module_kind_rows.hpp).
// Icons draw in unit-square points mapped onto the glyph rectangle.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/synth/kinds/node_kind.hpp"
#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Context;
class Painter;
}  // namespace veltrane::ui

namespace veltrane::kit {
struct KitTheme;
}

namespace veltrane::workbench {

struct ModuleResponsePreview;

using ui::Color32;
using ui::Rect;
using ui::Vec2;

// Kind number in bits 0-7, the first mode byte (waveform, shape, filter
// mode, partial count, ...) in bits 8-15, the unison base shape in 16-23.
using ModuleKindWord = std::uint32_t;
ModuleKindWord module_kind_word(const synth::NodeKind& kind);

// The kind's accent on the given theme (light accents are the dark ones
// darkened per channel).
Color32 module_accent_colour(const kit::KitTheme& theme, synth::NodeKindTag tag);
Color32 module_accent_colour(bool dark, std::uint8_t kind_number);

// The kind's one-line description, when it has one.
std::optional<std::string> module_glyph_caption(ModuleKindWord kind);

// The module's response preview when one is given, else the kind icon, over
// the background panel; nothing in a rectangle under 8 × 5. Reads the theme
// and the audio-live flag from the context.
void draw_module_glyph(ui::Context& context, ui::Painter& painter, Rect rect, ModuleKindWord kind,
                       Color32 accent, const ModuleResponsePreview* preview = nullptr);

void draw_glyph_background(ui::Painter& painter, Rect rect, bool dark);
// A stroked line over a fill that fades towards `baseline`.
void draw_filled_polyline(ui::Painter& painter, std::span<const Vec2> points, float baseline,
                          Color32 colour, bool dark, float stroke_width);

void draw_wave_shape_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark,
                          synth::Waveform waveform);
void draw_four_waves_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_wavefolder_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_partials_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_comb_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_filter_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark, bool highpass);
void draw_bandpass_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_default_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_mixer_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
void draw_unit_delay_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);
// `pulse` is the meter's animation offset (0 at rest).
void draw_output_meter_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark,
                            float pulse);
// Unit-square points drawn down to `baseline` (a screen y).
void draw_fixed_curve_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark,
                           std::span<const Vec2> points, float baseline);
void draw_mseg_label_icon(ui::Painter& painter, Rect rect, Color32 colour, bool dark);

}  // namespace veltrane::workbench
