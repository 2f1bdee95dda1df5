#include "kit/ui/toolkit/text_edit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace veltrane::ui {
namespace {

constexpr std::string_view kMaskDot = "\xe2\x80\xa2";  // U+2022

Id state_key(Id id) { return id.with("text-edit-state"); }

std::size_t range_start(TextCursorRange r) { return std::min(r.primary, r.secondary); }
std::size_t range_end(TextCursorRange r) { return std::max(r.primary, r.secondary); }

bool is_control(char32_t c) { return c < 0x20 || c == 0x7f; }

// `text` without line breaks and other control characters.
std::string printable(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (const auto& [chr, at] : decode_utf8(text)) {
    if (is_control(chr)) {
      out.append(text.substr(start, at - start));
      start = at + 1;
    }
  }
  out.append(text.substr(start));
  return out;
}

std::string masked(std::size_t chars) {
  std::string out;
  out.reserve(chars * kMaskDot.size());
  for (std::size_t i = 0; i < chars; ++i) out.append(kMaskDot);
  return out;
}

// The x of each character boundary of a one-row galley: count + 1 values.
std::vector<float> boundaries(const Galley& galley, std::size_t chars) {
  std::vector<float> xs;
  xs.reserve(chars + 1);
  float end = 0.0f;
  if (!galley.rows.empty()) {
    for (const Glyph& g : galley.rows.front().glyphs) {
      xs.push_back(g.pos.x);
      end = g.pos.x + g.advance;
    }
  }
  while (xs.size() < chars) xs.push_back(end);
  xs.resize(chars);
  xs.push_back(std::max(end, galley.size.x));
  return xs;
}

std::size_t nearest_boundary(const std::vector<float>& xs, float x) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < xs.size(); ++i) {
    if (std::abs(xs[i] - x) < std::abs(xs[best] - x)) best = i;
  }
  return best;
}

struct Editing {
  std::string& text;
  TextEditState& state;
  std::size_t chars;

  void replace_selection(std::string_view insert) {
    const std::size_t a = range_start(state.cursor);
    const std::size_t b = range_end(state.cursor);
    const std::size_t from = text_byte_offset(text, a);
    const std::size_t to = text_byte_offset(text, b);
    text.replace(from, to - from, insert);
    const std::size_t caret = a + text_char_count(insert);
    state.cursor = {caret, caret};
    chars = text_char_count(text);
  }
  void move(std::size_t to, bool extend) {
    state.cursor.primary = std::min(to, chars);
    if (!extend) state.cursor.secondary = state.cursor.primary;
  }
};

bool command_held(const input::Modifiers& m) { return m.command || m.ctrl; }

}  // namespace

void TextEditState::record_undo(std::string text, TextCursorRange at) {
  undo.push_back({std::move(text), at});
  if (undo.size() > kUndoLimit) undo.erase(undo.begin());
  redo.clear();
}

std::optional<TextEditState> load_text_edit_state(const Context& context, Id id) {
  return context.memory().get_temp<TextEditState>(state_key(id));
}

void store_text_edit_state(Context& context, Id id, TextEditState state) {
  context.memory().insert_temp(state_key(id), std::move(state));
}

std::size_t text_char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xc0) != 0x80 ? 1 : 0;
  return n;
}

std::size_t text_byte_offset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size();
}

Response text_edit_singleline(Ui& ui, std::string& text, const TextEditOptions& options) {
  Context& context = ui.ctx();
  const Fonts& fonts = context.fonts();
  const float row = fonts.row_height(options.font);
  const Rect rect =
      ui.allocate({std::max(options.desired_width, 0.0f), row + 2.0f * options.margin_y});
  const bool interactive = options.interactive && context.enabled();
  if (!interactive) context.begin_disabled(true);
  Response response = context.interact(rect, options.id, Sense{false, true, true});
  if (!interactive) context.end_disabled();
  TextEditState state = load_text_edit_state(context, options.id).value_or(TextEditState{});
  Editing edit{text, state, text_char_count(text)};
  state.cursor.primary = std::min(state.cursor.primary, edit.chars);
  state.cursor.secondary = std::min(state.cursor.secondary, edit.chars);

  const auto layout = [&](std::string_view shown) {
    TextLayout l;
    l.pixels_per_point = context.graphics().pixels_per_point();
    return layout_text(fonts, shown, options.font, options.text_color, l);
  };
  const auto shown_text = [&] { return options.password ? masked(edit.chars) : text; };
  const Rect inner{{rect.min.x + options.margin_x, rect.min.y},
                   {rect.max.x - options.margin_x, rect.max.y}};

  if (response.has_focus && interactive) {
    // Pointer: a press puts the caret, a drag selects.
    const std::optional<Vec2> pointer = context.pointer_position();
    bool pressed_here = false;
    for (const InputEvent& event : context.events()) {
      const auto* b = std::get_if<input::PointerButtonEvent>(&event);
      if (b != nullptr && b->pressed && b->button == PointerButton::Primary &&
          response.interact_rect.contains(b->position)) {
        pressed_here = true;
      }
    }
    if (pointer && (pressed_here || response.dragged)) {
      const std::vector<float> xs = boundaries(*layout(shown_text()), edit.chars);
      const std::size_t at = nearest_boundary(xs, pointer->x - inner.min.x + state.scroll_x);
      edit.move(at, response.dragged || (pressed_here && context.modifiers().shift));
    }

    const std::string before = text;
    const TextCursorRange cursor_before = state.cursor;
    bool edited = false;
    std::vector<std::pair<Key, input::Modifiers>> handled;
    for (const InputEvent& event : context.events()) {
      if (const auto* typed = std::get_if<input::TextEvent>(&event)) {
        const std::string insert = printable(typed->text);
        state.composition.clear();
        if (insert.empty()) continue;
        edit.replace_selection(insert);
        edited = true;
      } else if (const auto* ime = std::get_if<input::ImeEvent>(&event)) {
        state.composition = printable(ime->text);
      } else if (std::holds_alternative<input::CopyEvent>(event) ||
                 std::holds_alternative<input::CutEvent>(event)) {
        // As Ctrl+C and Ctrl+X; a masked text never leaves the field.
        if (state.cursor.primary != state.cursor.secondary && !options.password) {
          const std::size_t from = text_byte_offset(text, range_start(state.cursor));
          const std::size_t to = text_byte_offset(text, range_end(state.cursor));
          context.copy_text(text.substr(from, to - from));
          if (std::holds_alternative<input::CutEvent>(event)) {
            edit.replace_selection({});
            edited = true;
          }
        }
      } else if (const auto* pasted = std::get_if<input::PasteEvent>(&event)) {
        const std::string insert = printable(pasted->text);
        if (insert.empty()) continue;
        edit.replace_selection(insert);
        edited = true;
      } else if (const auto* key = std::get_if<input::KeyEvent>(&event)) {
        if (!key->pressed) continue;
        const input::Modifiers& m = key->modifiers;
        const bool cmd = command_held(m);
        const bool has_selection = state.cursor.primary != state.cursor.secondary;
        bool used = true;
        switch (key->key) {
          case input::keys::kBackspace:
            if (!has_selection && state.cursor.primary > 0) {
              state.cursor.secondary = state.cursor.primary - 1;
            }
            if (state.cursor.primary != state.cursor.secondary) {
              edit.replace_selection({});
              edited = true;
            }
            break;
          case input::keys::kDelete:
            if (!has_selection && state.cursor.primary < edit.chars) {
              state.cursor.secondary = state.cursor.primary + 1;
            }
            if (state.cursor.primary != state.cursor.secondary) {
              edit.replace_selection({});
              edited = true;
            }
            break;
          case input::keys::kLeft:
            if (has_selection && !m.shift) {
              edit.move(range_start(state.cursor), false);
            } else {
              edit.move(state.cursor.primary > 0 ? state.cursor.primary - 1 : 0, m.shift);
            }
            break;
          case input::keys::kRight:
            if (has_selection && !m.shift) {
              edit.move(range_end(state.cursor), false);
            } else {
              edit.move(state.cursor.primary + 1, m.shift);
            }
            break;
          case input::keys::kHome:
            edit.move(0, m.shift);
            break;
          case input::keys::kEnd:
            edit.move(edit.chars, m.shift);
            break;
          case input::keys::kEnter:
          case input::keys::kKeypadEnter:
            // The key stays for the enclosing control (a select picks on it).
            context.surrender_focus(options.id);
            used = false;
            break;
          case input::keys::kA:
            used = cmd;
            if (cmd) state.cursor = {edit.chars, 0};
            break;
          case input::keys::kC:
          case input::keys::kX:
            used = cmd;
            // A masked text never leaves the field.
            if (cmd && has_selection && !options.password) {
              const std::size_t from = text_byte_offset(text, range_start(state.cursor));
              const std::size_t to = text_byte_offset(text, range_end(state.cursor));
              context.copy_text(text.substr(from, to - from));
              if (key->key == input::keys::kX) {
                edit.replace_selection({});
                edited = true;
              }
            }
            break;
          case input::keys::kV: {
            used = cmd;
            if (!cmd) break;
            // Pasting into a masked text is fine: it only goes in.
            const std::string insert = printable(context.clipboard_text());
            if (insert.empty()) break;
            edit.replace_selection(insert);
            edited = true;
            break;
          }
          case input::keys::kZ:
          case input::keys::kY: {
            used = cmd;
            if (!cmd) break;
            const bool redo = key->key == input::keys::kY || m.shift;
            auto& from = redo ? state.redo : state.undo;
            auto& to = redo ? state.undo : state.redo;
            if (edited) {
              state.record_undo(before, cursor_before);
              edited = false;
            }
            if (from.empty()) break;
            to.push_back({text, state.cursor});
            text = std::move(from.back().text);
            state.cursor = from.back().cursor;
            from.pop_back();
            edit.chars = text_char_count(text);
            response.changed = true;
            break;
          }
          default:
            used = false;
        }
        if (used) handled.emplace_back(key->key, m);
      }
    }
    for (const auto& [k, m] : handled) context.consume_key(m, k);
    if (edited) {
      state.record_undo(before, cursor_before);
      response.changed = true;
    }
    context.note_text_editor_focus();
  } else {
    state.composition.clear();
  }

  // Painting: the text (or the hint), the composition, the selection and
  // the caret, all clipped to the editor.
  const std::string shown = shown_text();
  std::string with_composition = shown;
  const std::size_t caret_byte = text_byte_offset(shown, state.cursor.primary);
  if (!state.composition.empty()) with_composition.insert(caret_byte, state.composition);
  const auto galley = layout(with_composition);
  const std::size_t shown_chars = text_char_count(with_composition);
  const std::vector<float> xs = boundaries(*galley, shown_chars);
  const std::size_t composition_chars = text_char_count(state.composition);
  const float caret_x = xs[std::min(state.cursor.primary + composition_chars, shown_chars)];
  // Keep the caret in view.
  const float view = std::max(inner.width(), 1.0f);
  state.scroll_x = std::clamp(state.scroll_x, caret_x - view + 1.0f, caret_x);
  state.scroll_x = std::clamp(state.scroll_x, 0.0f, std::max(galley->size.x - view + 1.0f, 0.0f));
  const Vec2 origin{inner.min.x - state.scroll_x, rect.center().y - row / 2.0f};

  if (!ui.is_sizing_pass() && ui.clip_rect().intersect(rect).is_valid()) {
    Painter painter = ui.painter().with_clip_rect(rect);
    painter.set_opacity(painter.opacity() * options.opacity);
    const bool focused = response.has_focus && interactive;
    if (focused && state.cursor.primary != state.cursor.secondary) {
      const float a = xs[range_start(state.cursor)];
      const float b = xs[range_end(state.cursor)];
      painter.rect_filled({{origin.x + a, origin.y}, {origin.x + b, origin.y + row}},
                          CornerRadius{}, ui.style()->visuals.selection.bg_fill);
    }
    if (with_composition.empty()) {
      if (!options.hint.empty()) {
        painter.galley_with_color(origin, layout(options.hint), options.hint_color);
      }
    } else {
      painter.galley_with_color(origin, galley, options.text_color);
    }
    if (composition_chars > 0) {
      const float a = xs[state.cursor.primary];
      const float b = xs[state.cursor.primary + composition_chars];
      painter.line_segment({origin.x + a, origin.y + row}, {origin.x + b, origin.y + row},
                           Stroke{1.0f, options.text_color});
    }
    if (focused) {
      painter.line_segment({origin.x + caret_x, origin.y}, {origin.x + caret_x, origin.y + row},
                           Stroke{1.0f, options.text_color});
    }
  }
  if (response.hovered && interactive) context.set_cursor(CursorIcon::Text);
  store_text_edit_state(context, options.id, std::move(state));
  return response;
}

}  // namespace veltrane::ui
