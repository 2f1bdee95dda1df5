/*
 * Turns a run of notes into key rectangles, finds the key under a point and paints one key at a
 * time. The layout measures its rectangles from the keyboard's top-left corner; the hit test reads
 * them as they are and painting adds the origin, so a caller must use one layout for both or the
 * keys shown and the keys played drift apart. Nothing is stored here between frames: the press
 * animation is held by the context under ids made from the note. Letters and names are painted
 * last, in colours chosen against the fill of that moment.
 */
#include "app/workbench/keyboard/piano_keyboard.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "kit/ui/controls/palette_row.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

using kit::kit_color_lerp;
using ui::CornerRadius;
using ui::Rect;
using ui::Stroke;
using ui::StrokeKind;

constexpr std::string_view kKeyLabels = "ZSXDCVGBHNJMQ2W3ER5T6Y7UI";

// The finite test has to come first, since std::clamp hands a NaN back unchanged.
float clamped_tint(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Both side edges count as inside, so neighbouring white keys share their border and the key that
// comes first in the layout, the lower note, gets it. The upper bound on height is the key's own;
// p.y below zero is ruled out by the caller.
bool hits(const PianoKeyRect& key, Vec2 p) {
  return key.x <= p.x && p.x <= key.x + key.width && p.y <= key.height;
}

}  // namespace

bool piano_note_is_black(std::uint8_t note) {
  switch (note % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

// The notes must ascend, because a black key is placed by the number of white keys met before it,
// and must include a white key, because the width is divided by their count.
KeyboardLayout piano_keyboard_layout(float available_width, float available_height,
                                     const std::array<std::uint8_t, kPianoKeys>& notes) {
  KeyboardLayout layout;
  const auto whites = static_cast<float>(std::count_if(
      notes.begin(), notes.end(), [](std::uint8_t n) { return !piano_note_is_black(n); }));
  const float least = 20.0f * whites;
  // A NaN or infinite width falls back to the minimum. For 61 notes starting on a C there are 36
  // white keys, so the keyboard is never narrower than 720.
  layout.total_width = std::isfinite(available_width) ? std::max(available_width, least) : least;
  layout.white_width = layout.total_width / whites;
  layout.black_width = 0.62f * layout.white_width;
  layout.height =
      std::isfinite(available_height) && available_height > 96.0f ? available_height : 96.0f;
  layout.black_height = 0.62f * layout.height;
  layout.keys.reserve(kPianoKeys);
  float m = 0.0f;
  for (const std::uint8_t note : notes) {
    if (piano_note_is_black(note)) {
      // Centres the black key on the border between two white keys. With white keys 20 wide a
      // black key is 12.4, so the one after the first white key spans 13.8 to 26.2. It leaves m
      // alone, so the next white key starts at that same border.
      layout.keys.push_back({m * layout.white_width - layout.black_width / 2.0f, layout.black_width,
                             layout.black_height, note, true});
    } else {
      layout.keys.push_back(
          {m * layout.white_width, layout.white_width, layout.height, note, false});
      m += 1.0f;
    }
  }
  return layout;
}

std::optional<std::uint8_t> piano_keyboard_hit_test(const KeyboardLayout& layout, Vec2 p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0.0f || p.y < 0.0f ||
      p.x > layout.total_width || p.y > layout.height) {
    return std::nullopt;
  }
  // Black keys lie over the white ones and are tried first. Below their height this pass is
  // skipped, and between two black keys it finds nothing; either way the white keys decide.
  if (p.y <= layout.black_height) {
    for (const PianoKeyRect& key : layout.keys) {
      if (key.black && hits(key, p)) return key.note;
    }
  }
  for (const PianoKeyRect& key : layout.keys) {
    if (!key.black && hits(key, p)) return key.note;
  }
  return std::nullopt;
}

std::optional<char> piano_computer_key_label(std::uint8_t first_note, std::uint8_t note) {
  if (note < first_note || note - first_note >= static_cast<int>(kKeyLabels.size())) {
    return std::nullopt;
  }
  return kKeyLabels[note - first_note];
}

// Returns the candidate as it looks once blended over the background, not the colour passed in, so
// the contrast measured is that of the colour painted.
Color32 kit_pick_readable_colour(Color32 background, Color32 first, Color32 second) {
  for (const Color32 candidate : {first, second}) {
    const Color32 shown = kit::kit_blend_over(background, candidate);
    if (kit::kit_contrast_ratio(shown, background) >= 4.5) return shown;
  }
  return kit::kit_contrast_ratio(Color32::black(), background) >=
                 kit::kit_contrast_ratio(Color32::white(), background)
             ? Color32::black()
             : Color32::white();
}

void paint_piano_key(ui::Context& context, ui::Painter& painter, Vec2 origin,
                     const PianoKeyRect& key, const PianoKeyboardState& state,
                     const PianoColours& colours, bool show_note_names, bool show_key_labels,
                     bool reduced_motion) {
  // The note must be below 128, the size of both `held` and `tint`.
  const bool lit = state.pointer_note == key.note || state.held.test(key.note);
  // The id depends on the note alone, so the animation follows the note and not its place on the
  // keyboard when the octave shifts.
  const ui::Id id = ui::Id::make("vt-piano-key").with(std::uint64_t{key.note});
  const float t =
      kit::kit_transition_value(lit ? 0.045f : 0.085f, kit::TransitionCurve::Linear, context,
                                id.with("held"), lit ? 1.0f : 0.0f, reduced_motion, false)
          .value;
  // Nothing drives the sustain glow yet; it shows when another owner sets it.
  const float s = kit::kit_transition_value(0.2f, kit::TransitionCurve::Linear, context,
                                            id.with("sustain"), 0.0f, reduced_motion, false)
                      .value;
  const float v = clamped_tint(state.tint[key.note]);
  const Color32 lit_tint = colours[3];

  const float bottom = origin.y + key.height;
  const float travel = t * (key.black ? 3.0f : 5.0f);
  // Only the top edge travels while the bottom stays put, so a pressed key gets shorter. The
  // minimum keeps it at least 1 high.
  const float top = std::min(origin.y + travel, bottom - 1.0f);
  const float left = origin.x + key.x;
  const float right = left + key.width;
  const Rect rect{{left, top}, {right, bottom}};
  const Color32 base = key.black ? colours[10] : colours[9];
  // The tint sets how far a lit key moves from its base colour: fully pressed, a tint of 0 mixes
  // in 0.48, 0.85 about 0.84 and 1 gives 0.90, so some of the base remains even at full tint.
  const Color32 fill = kit_color_lerp(base, lit_tint, (0.42f * v + 0.48f) * t);
  const CornerRadius radius = CornerRadius::same(key.black ? 5.0f : 3.0f);
  painter.rect_filled(rect, radius, fill);

  if (key.black) {
    painter.rect_filled({{left + 1.5f, top + 1.5f}, {right - 1.5f, top + 5.0f}},
                        CornerRadius::same(3.0f), kit_color_lerp(fill, Color32::white(), 0.12f));
    painter.line_segment({left + 1.5f, bottom - 2.0f}, {right - 1.5f, bottom - 2.0f},
                         Stroke{1.0f, kit_color_lerp(fill, Color32::black(), 0.52f)});
  } else {
    painter.rect_filled({{left + 1.0f, top + 1.0f}, {right - 1.0f, top + 0.38f * rect.height()}},
                        CornerRadius::same(2.0f), kit_color_lerp(fill, Color32::white(), 0.055f));
    painter.line_segment(
        {left + 1.0f, bottom - 2.0f}, {right - 1.0f, bottom - 2.0f},
        Stroke{1.0f, kit_color_lerp(fill, lit_tint, 0.06f * s + 0.32f * t + 0.04f)});
  }

  Stroke border;
  // Below 0.01 the key counts as idle, so the last trace of a fading press does not keep the lit
  // border.
  if (t > 0.01f) {
    border = {1.3f, kit_color_lerp(colours[7], colours[4], t)};
  } else if (key.black) {
    border = {1.0f, Color32::from_premultiplied(0, 0, 0, 0xdc)};
  } else {
    border = {1.0f, kit_color_lerp(colours[7], Color32::black(), 0.18f)};
  }
  painter.rect_stroke(rect, radius, border, StrokeKind::Inside);

  if (t > 0.01f) {
    painter.rect_filled({{left + 1.5f, bottom - 8.0f}, {right - 1.5f, bottom - 2.0f}},
                        CornerRadius::same(3.0f),
                        kit::kit_color_scaled(lit_tint, t * (0.55f * v + 0.35f)));
  }
  if (s > 0.01f) {
    painter.rect_filled({{left + 2.0f, bottom - 4.0f}, {right - 2.0f, bottom - 2.0f}},
                        CornerRadius::same(1.0f),
                        kit::kit_color_scaled(kit_color_lerp(lit_tint, colours[6], 0.38f),
                                              s * (0.16f * v + 0.16f)));
  }

  const std::optional<char> key_label =
      show_key_labels ? piano_computer_key_label(state.keyboard_base, key.note) : std::nullopt;
  std::optional<std::string> name;
  if (show_note_names && state.note_name) name = state.note_name(key.note);
  if (!key_label && !name) return;
  // `lit` flips at once while the fill is still fading, so it only decides which candidate is
  // tried first; the contrast test uses the fill as painted in this frame.
  const Color32 label_colour = lit ? kit_pick_readable_colour(fill, colours[5], colours[8])
                                   : kit_pick_readable_colour(fill, colours[8], colours[5]);
  const bool wide = key.width >= 24.0f;
  const float cx = (left + right) / 2.0f;
  const kit::KitAnchor anchor{kit::KitAlign::Center, kit::KitAlign::Max};
  if (key_label) {
    kit::kit_paint_centered_text(painter, {cx, bottom - 8.0f}, anchor, std::string(1, *key_label),
                                 ui::FontId{wide ? 10.5f : 9.0f, "proportional"}, label_colour);
  }
  if (name) {
    const Color32 soft = kit_color_lerp(fill, label_colour, 0.72f);
    // The softened name is used only while it still reads at 4.5:1; otherwise it takes the full
    // label colour.
    const Color32 colour = kit::kit_contrast_ratio(soft, fill) >= 4.5 ? soft : label_colour;
    // The name moves up by 16 when a letter already sits at the foot of the key.
    const float y = bottom - 8.0f - (key_label ? 16.0f : 0.0f);
    kit::kit_paint_centered_text(painter, {cx, y}, anchor, *name,
                                 ui::FontId{wide ? 10.0f : 8.5f, "proportional"}, colour);
  }
}

}  // namespace veltrane::workbench
