// The toolkit's value controls on a `Ui`: the slider, the drag value (drag to
// change, click to type), the combo box, the selectable value row and the
// check box. Each returns its response, `changed` set in the frame its
// value changed. Ids are the caller's. UI thread only.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::ui {

struct SliderOptions {
  Id id;
  float width = 0.0f;  // 0: the style's interact width times four
  // What one arrow key press moves; 0: a hundredth of the range.
  double step = 0.0;
};

// A rail with a handle over [min, max]: a press or drag puts the value under
// the pointer, Left/Right move it by a step while focused. A value outside
// the range is shown at its end and kept until the user moves it.
Response slider_f32(Ui& ui, float& value, float min, float max, const SliderOptions& options);
Response slider_f64(Ui& ui, double& value, double min, double max, const SliderOptions& options);

struct DragValueOptions {
  Id id;
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  double speed = 1.0;  // value per point of horizontal drag
  int decimals = 3;    // a dragged value is rounded to this many decimals
  float width = 60.0f;
  // Typed text to a value; none refuses it. Unset: the whole trimmed text
  // read as a finite decimal number.
  std::function<std::optional<double>(std::string_view)> parser;
  // The value's text; unset: fixed with `decimals`.
  std::function<std::string(double)> display;
};

// A number that a horizontal drag changes and a click opens for typing:
// Enter or leaving the field applies the parsed text (clamped), Escape
// throws it away. The response reports drag start and stop and the typing
// field's focus gained and lost.
Response drag_value(Ui& ui, double& value, const DragValueOptions& options);
// Whether the drag value `id` shows its typing field.
bool drag_value_is_typing(const Context& context, Id id);
// Closes the typing field of `id` without applying its text.
void drag_value_stop_typing(Context& context, Id id);

// A button showing `closed_text`; a click opens a popup under it, at least
// 64 points (and the button) wide and at most 220 tall, whose `body`
// scrolls. A selectable value row in the body closes it when clicked.
Response combo_box(Ui& ui, Id id, std::string_view closed_text, float width, const UiBody& body);
// Whether the combo box `id` has its popup open.
bool combo_box_is_open(Context& context, Id id);

// A full-width row of text, highlighted while `selected`.
Response selectable_label(Ui& ui, Id id, bool selected, std::string_view text);

// A row that makes `current` equal `value` when clicked.
template <class T>
Response selectable_value(Ui& ui, Id id, T& current, const T& value, std::string_view text) {
  Response response = selectable_label(ui, id, current == value, text);
  if (response.clicked && !(current == value)) {
    current = value;
    response.changed = true;
  }
  return response;
}

// A box with a tick while `checked`, and its text; a click toggles it.
Response checkbox(Ui& ui, Id id, bool& checked, std::string_view text);

}  // namespace veltrane::ui
