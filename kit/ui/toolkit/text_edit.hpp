// The toolkit's single-line text editor: edits a caller's string in place,
// with a hint, password masking, input-method composition, a cursor range
// and an undo history kept per editor id in temporary GUI memory, where
// callers may load, change and store it back. Cursor positions count
// characters (code points). UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::ui {

struct TextCursorRange {
  std::size_t primary = 0;    // where the caret is
  std::size_t secondary = 0;  // the other end of the selection
  friend bool operator==(const TextCursorRange&, const TextCursorRange&) = default;
};

struct TextUndoStep {
  std::string text;
  TextCursorRange cursor;
};

struct TextEditState {
  static constexpr std::size_t kUndoLimit = 100;

  TextCursorRange cursor;
  std::vector<TextUndoStep> undo;
  std::vector<TextUndoStep> redo;
  // The input method's text not committed yet, shown at the caret.
  std::string composition;
  float scroll_x = 0.0f;  // how far the text is moved left to show the caret

  // Records `text` with `cursor` as the step an undo returns to; any redo
  // is dropped.
  void record_undo(std::string text, TextCursorRange cursor);
};

std::optional<TextEditState> load_text_edit_state(const Context& context, Id id);
void store_text_edit_state(Context& context, Id id, TextEditState state);

struct TextEditOptions {
  Id id;
  std::string_view hint;
  Color32 text_color = Color32::white();
  Color32 hint_color = Color32::gray(140);
  // The text is shown as dots and is never copied or cut (a paste still
  // goes in).
  bool password = false;
  float desired_width = 200.0f;
  float margin_x = 0.0f;  // left and right
  float margin_y = 2.0f;  // top and bottom
  FontId font;
  // Accepts input and focus only while set (the enclosing UI's enablement).
  bool interactive = true;
  // Multiplies the painted text's opacity (a dimmed, disabled control).
  float opacity = 1.0f;
};

// Number of characters (code points) of UTF-8 text.
std::size_t text_char_count(std::string_view text);
// The byte offset of character `index` (the text's size past its end).
std::size_t text_byte_offset(std::string_view text, std::size_t index);

// Allocates desired width × (row height + 2 · margin_y) and edits `text`.
// The response is marked changed when the text changed in this frame; a
// press focuses it; Enter gives the focus up; Ctrl+V pastes the clipboard's
// text without its line breaks.
Response text_edit_singleline(Ui& ui, std::string& text, const TextEditOptions& options);

}  // namespace veltrane::ui
