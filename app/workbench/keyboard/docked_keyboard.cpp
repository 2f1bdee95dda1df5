/*
 * Draws a piano strip with an octave control at its left and turns the primary pointer into key
 * presses and releases. The strip handles the octave buttons first, builds the note table from the
 * resulting shift, then lets the keyboard paint itself and follow the pointer. The note held by
 * the pointer lives in ComputerKeyboard between frames, and a capture flag in GUI memory tells a
 * new press from a slide. A held note is released before another is pressed, so the pointer sounds
 * one note at a time.
 */
#include "app/workbench/keyboard/docked_keyboard.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

using ui::Color32;
using ui::Rect;

// A fixed key, not one derived from the keyboard's id, so all keyboards drawn in one context share
// this flag.
const ui::Id kCaptureFlag = ui::Id::make("primary-pointer-capture");

// Slots 3 to 7 follow the theme, while 8 to 10 are the same in every theme. Slots not assigned
// here keep their default colour.
PianoColours piano_colours(const kit::KitTheme& theme) {
  PianoColours colours{};
  colours[3] = theme.accent;
  colours[4] = theme.accent;
  colours[5] = theme.on_accent;
  colours[6] = theme.warning;
  colours[7] = theme.border;
  colours[8] = Color32::opaque(40, 40, 44);
  colours[9] = Color32::opaque(242, 242, 238);
  colours[10] = Color32::opaque(28, 28, 32);
  return colours;
}

bool chinese(const ui::Context& context) {
  return app::interface_language_from_memory(context) == app::kLanguageSimplifiedChinese;
}

// The caller must release first: this overwrites held_note without an event, and a note still held
// would then never get its release.
void press(std::vector<PianoKeyEvent>& events, PointerKeyState& pointer, std::uint8_t note,
           float velocity) {
  events.push_back(PianoKeyEvent{note, true, velocity});
  pointer.note_held = true;
  pointer.held_note = note;
}

// Does nothing when no note is held, so callers need not check. The event names the note that was
// pressed, not the key now under the pointer.
void release(std::vector<PianoKeyEvent>& events, PointerKeyState& pointer) {
  if (!pointer.note_held) return;
  events.push_back(PianoKeyEvent{pointer.held_note, false, 0.0f});
  pointer.note_held = false;
}

// One 24 x 24 arrow button centred on `centre`.
bool octave_button(ui::Ui& ui, ui::Vec2 centre, std::string_view name, std::string_view hover,
                   bool up, app::FrameOutput& output) {
  ui::Context& context = ui.ctx();
  const Rect rect{{centre.x - 12.0f, centre.y - 12.0f}, {centre.x + 12.0f, centre.y + 12.0f}};
  const ui::Response response = context.interact(rect, ui.id().with(name), ui::Sense::click_only());
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  painter.rect_filled(rect, ui::CornerRadius::same(5.0f),
                      response.hovered ? theme.surface_hover : theme.surface_raised);
  painter.rect_stroke(rect, ui::CornerRadius::same(5.0f), ui::Stroke{1.0f, theme.border},
                      ui::StrokeKind::Inside);
  // Screen y grows downwards, so a negative dy puts the tip above the two ends and the arrow
  // points up.
  const float dy = up ? -3.0f : 3.0f;
  const ui::Stroke arrow{1.6f, theme.text};
  painter.line_segment({centre.x - 5.0f, centre.y - dy}, {centre.x, centre.y + dy}, arrow);
  painter.line_segment({centre.x, centre.y + dy}, {centre.x + 5.0f, centre.y - dy}, arrow);
  kit::detail::hover_text_show(context, response, hover);
  kit::detail::describe_widget(context, response, "button", hover);
  app::record_named_widget(output, name, response);
  return response.clicked;
}

}  // namespace

std::int8_t read_octave_shift(std::int8_t stored) {
  return static_cast<std::int8_t>(std::clamp<int>(stored, -2, 2));
}

// Shift 0 starts the keys at note 36 with the base at 60; shift -2 gives 12 and 36, shift 2 gives
// 60 and 84. The clamp to two octaves either way keeps the lowest key from going below zero when
// cast to a byte.
PianoKeyboardConfig piano_keyboard_config(std::int8_t shift) {
  const int octave = read_octave_shift(shift);
  PianoKeyboardConfig config;
  for (std::size_t i = 0; i < kPianoKeys; ++i) {
    config.keys[i] = static_cast<std::uint8_t>(36 + 12 * octave + static_cast<int>(i));
  }
  config.keyboard_base = static_cast<std::uint8_t>(60 + 12 * octave);
  return config;
}

std::optional<std::uint8_t> piano_key_at(const KeyboardLayout& layout, ui::Vec2 point) {
  return piano_keyboard_hit_test(layout, point);
}

// The tint is returned for unlit keys as well; it means something only when the first value is
// true.
std::pair<bool, float> docked_piano_key_state(const PointerKeyState& pointer,
                                              const std::set<std::uint8_t>& held,
                                              std::uint8_t note) {
  const bool lit = (pointer.note_held && pointer.held_note == note) || held.count(note) != 0;
  return {lit, kLitKeyTint};
}

// Only the Cs are labelled: 60 gives C4, 36 gives C2 and 61 gives nothing.
std::optional<std::string> octave_label(std::uint8_t note) {
  if (note % 12 != 0) return std::nullopt;
  std::string label("C");
  label.append(std::to_string(note / 12 - 1));
  return label;
}

// Shift 0 reads C2 to C7 and shift -2 reads C0 to C5, so the lower end agrees with octave_label
// for the first key.
std::string keyboard_range_label(std::int8_t shift) {
  const int octave = read_octave_shift(shift);
  std::string label("C");
  label.append(std::to_string(octave + 2));
  label.append("\u2013C");
  label.append(std::to_string(octave + 7));
  return label;
}

// Striking lower on the key is louder: 0.35 at the top, 0.675 halfway, 1.0 at the bottom. A
// missing or non-finite position gives 0.72, and so does a height that is not positive; the
// negated test also catches NaN.
float piano_strike_velocity(std::optional<float> y, float top, float height) {
  if (!y || !std::isfinite(*y) || !(height > 0.0f)) return 0.72f;
  return std::clamp(0.35f + 0.65f * (*y - top) / height, 0.05f, 1.0f);
}

std::vector<PianoKeyEvent> piano_keyboard(ui::Ui& ui, Rect rect, const PianoKeyboardConfig& config,
                                          PointerKeyState& pointer,
                                          const std::set<std::uint8_t>& held,
                                          const PianoKeyDescriber& describe,
                                          ui::Response* out_response) {
  ui::Context& context = ui.ctx();
  const KeyboardLayout layout = piano_keyboard_layout(rect.width(), config.height, config.keys);
  const Rect area{rect.min, {rect.min.x + layout.total_width, rect.min.y + layout.height}};
  const ui::Response response = context.interact(area, config.id, ui::Sense{true, true, false});

  // Paint: white keys, then the black ones over them.
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const PianoColours colours = piano_colours(theme);
  PianoKeyboardState paint;
  paint.first_note = config.keys.front();
  paint.keyboard_base = config.keyboard_base;
  paint.note_name = [](std::uint8_t note) { return octave_label(note); };
  for (const PianoKeyRect& key : layout.keys) {
    // Painting uses the pointer state from before this frame's events, so a key pressed below
    // lights up on the next frame.
    const auto [lit, tint] = docked_piano_key_state(pointer, held, key.note);
    if (lit) {
      paint.held.set(key.note);
      paint.tint[key.note] = tint;
    }
  }
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter().with_clip_rect(rect.intersect(ui.clip_rect()));
    for (const bool black : {false, true}) {
      for (const PianoKeyRect& key : layout.keys) {
        if (key.black == black) {
          paint_piano_key(context, painter, rect.min, key, paint, colours, true, true,
                          theme.reduced_motion);
        }
      }
    }
  }
  for (const PianoKeyRect& key : layout.keys) {
    const ui::Id id = ui::Id::make("vt-piano-key").with(std::uint64_t{key.note});
    if (ui::AccessNode* node = context.accessibility_node(id)) {
      node->rect = {{rect.min.x + key.x, rect.min.y},
                    {rect.min.x + key.x + key.width, rect.min.y + key.height}};
    }
    if (describe) {
      const bool lit = docked_piano_key_state(pointer, held, key.note).first;
      const bool by_pointer = pointer.note_held && pointer.held_note == key.note;
      // A key held by the pointer is described as such even if it is also in the held set.
      describe(context, id, key.note, kPianoKeyStates[by_pointer ? 2 : lit ? 1 : 0]);
    }
  }

  // Follow the primary pointer; it stays captured while down on the keyboard.
  std::vector<PianoKeyEvent> events;
  const bool was_captured = context.memory().get_temp<bool>(kCaptureFlag).value_or(false);
  const bool down = response.is_pointer_button_down_on;
  const std::optional<ui::Vec2> at = context.pointer_position();
  auto key_under = [&]() -> std::optional<std::uint8_t> {
    if (!at) return std::nullopt;
    return piano_key_at(layout, {at->x - rect.min.x, at->y - rect.min.y});
  };
  // The second case is a click that went down and up between two frames and was never seen as
  // down. It would otherwise make no sound.
  const bool new_press = (down && !was_captured) || (response.clicked && !was_captured);
  if (new_press) {
    release(events, pointer);
    if (const auto note = key_under()) {
      press(events, pointer, *note,
            piano_strike_velocity(at ? std::optional<float>(at->y) : std::nullopt, rect.min.y,
                                  layout.height));
    }
    // For such a quick click the release follows in the same frame, since no later frame would see
    // the pointer go up.
    if (!down) release(events, pointer);
  } else if (down) {
    // Sliding off the keys releases the note, sliding to another key releases and presses, and
    // staying on the same key sends nothing.
    const auto note = key_under();
    if (!note) {
      release(events, pointer);
    } else if (!pointer.note_held || pointer.held_note != *note) {
      release(events, pointer);
      press(events, pointer, *note,
            piano_strike_velocity(at ? std::optional<float>(at->y) : std::nullopt, rect.min.y,
                                  layout.height));
    }
  } else if (was_captured) {
    release(events, pointer);
  }
  if (down != was_captured) context.memory().insert_temp<bool>(kCaptureFlag, down);
  kit::detail::describe_widget(context, response, "group", config.name);
  if (out_response != nullptr) *out_response = response;
  return events;
}

void shift_keyboard_octave(app::ComputerKeyboard& keyboard, int delta,
                           std::vector<app::AppAction>& actions) {
  const int old_shift = read_octave_shift(keyboard.octave_offset);
  const int shift = std::clamp(old_shift + delta, -2, 2);
  if (shift == old_shift) return;
  // The held note is released under its old number before the shift changes, because the same key
  // stands for another note afterwards. At either limit the function has already returned, and the
  // note keeps sounding.
  if (keyboard.note_held) {
    actions.push_back(app::keyboard_key_action(keyboard.held_note, false));
    keyboard.note_held = false;
  }
  keyboard.octave_offset = static_cast<std::int8_t>(shift);
}

void octave_control_show(ui::Ui& ui, Rect rect, app::ComputerKeyboard& keyboard,
                         app::FrameOutput& output) {
  const bool zh = chinese(ui.ctx());
  const ui::Vec2 middle = rect.center();
  if (octave_button(
          ui, {middle.x, middle.y - 27.0f}, "piano-octave-up",
          zh ? "\u5347\u9ad8\u4e00\u4e2a\u516b\u5ea6 (])" : "Shift keyboard up one octave (])",
          true, output)) {
    shift_keyboard_octave(keyboard, 1, output.actions);
  }
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const Rect box{{middle.x - 25.0f, middle.y - 11.0f}, {middle.x + 25.0f, middle.y + 11.0f}};
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter();
    painter.rect_filled(box, ui::CornerRadius::same(4.0f), theme.surface);
    painter.rect_stroke(box, ui::CornerRadius::same(4.0f), ui::Stroke{1.0f, theme.border},
                        ui::StrokeKind::Inside);
    kit::kit_paint_centered_text(painter, middle, {kit::KitAlign::Center, kit::KitAlign::Center},
                                 keyboard_range_label(keyboard.octave_offset),
                                 ui::FontId{10.0f, "proportional"}, theme.text);
  }
  // This button comes after the range label, so a click here changes the text on the next frame,
  // while one on the upper button already shows in this one.
  if (octave_button(
          ui, {middle.x, middle.y + 27.0f}, "piano-octave-down",
          zh ? "\u964d\u4f4e\u4e00\u4e2a\u516b\u5ea6 ([)" : "Shift keyboard down one octave ([)",
          false, output)) {
    shift_keyboard_octave(keyboard, -1, output.actions);
  }
}

std::vector<PianoKeyEvent> draw_docked_keyboard_strip(ui::Ui& ui, app::ComputerKeyboard& keyboard,
                                                      app::FrameOutput& output,
                                                      const PianoKeyDescriber& describe) {
  keyboard.octave_offset = read_octave_shift(keyboard.octave_offset);
  const Rect strip = ui.max_rect();
  // Centres the piano in the strip; in a strip that is too short it starts at the top edge instead
  // of above it.
  const float top = strip.min.y + std::max(0.0f, (strip.height() - kDockedPianoHeight) / 2.0f);
  const Rect control{{strip.min.x, top},
                     {strip.min.x + kOctaveControlWidth, top + kDockedPianoHeight}};
  octave_control_show(ui, control, keyboard, output);
  const float left = control.max.x + kDockedPianoGap;
  const Rect keys{{left, top}, {std::max(left, strip.max.x), top + kDockedPianoHeight}};
  // Copied only after the octave control has run, because a shift may have released the held note
  // and cleared the flag.
  PointerKeyState pointer{keyboard.note_held, keyboard.held_note};
  const PianoKeyboardConfig config = piano_keyboard_config(keyboard.octave_offset);
  ui::Response response;
  std::vector<PianoKeyEvent> events =
      piano_keyboard(ui, keys, config, pointer, keyboard.held_notes, describe, &response);
  keyboard.note_held = pointer.note_held;
  keyboard.held_note = pointer.held_note;
  app::record_named_widget(output, "piano-keyboard", response);
  // The actions carry only note and direction; the strike velocity reaches the caller through the
  // returned events.
  for (const PianoKeyEvent& event : events) {
    output.actions.push_back(app::keyboard_key_action(event.note, event.pressed));
  }
  ui.allocate({strip.width(), strip.height()});
  return events;
}

}  // namespace veltrane::workbench
