/*
 * Turns one string into a column of single-line editors and back on every frame. The text is split
 * at its line feeds, each line is edited in its own row, and the lines are joined into the
 * caller's string only when something changed. Row editors take their ids from the row index, so
 * moving the focus means requesting the id of another index. Enter and Backspace are only noted
 * while the rows run and change the list afterwards.
 */
#include "app/views/common/multi_line_field.hpp"

#include <algorithm>
#include <vector>

#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::app {
namespace {

constexpr float kRowHeight = 20.0f;
constexpr float kInset = 6.0f;

// Gives at least one line, which the callers' size() - 1 relies on: empty text gives one empty
// line, and "a\n" gives "a" and an empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  return text;
}

}  // namespace

bool multi_line_field_show(ui::Ui& ui, std::string_view name, std::string& text, float width,
                           std::size_t rows, FrameOutput& output) {
  ui::Context& context = ui.ctx();
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  std::vector<std::string> lines = split_lines(text);
  // The minimum changes only the height: one line with rows = 3 reserves 3 * 20 + 2 * 6 = 72, yet
  // gets one editor.
  const std::size_t shown = std::max(rows, lines.size());
  const ui::Rect frame =
      ui.allocate({width, static_cast<float>(shown) * kRowHeight + 2.0f * kInset});
  const ui::Id base = ui.id().with(name);
  const ui::Response area = context.interact(frame, base, ui::Sense::click_only());
  record_named_widget(output, name, area);
  // Focus is looked up before the rows run because the frame has to be painted first, beneath
  // them.
  bool focused = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    focused = focused || context.focused() == base.with(i);
  }
  if (!ui.is_sizing_pass()) {
    ui.painter().rect(frame, ui::CornerRadius::same(6.0f), theme.surface,
                      ui::Stroke{1.0f, focused ? theme.accent : theme.border});
  }
  // A click below the last line goes to the last line.
  if (area.clicked && context.enabled()) context.request_focus(base.with(lines.size() - 1));
  bool changed = false;
  std::optional<std::size_t> split;
  std::optional<std::size_t> join;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ui::Rect row = ui::Rect::from_min_size(
        {frame.min.x + kInset, frame.min.y + kInset + static_cast<float>(i) * kRowHeight},
        {width - 2.0f * kInset, kRowHeight});
    ui.scope(base.with("row").with(i), row, [&](ui::Ui& cell) {
      ui::TextEditOptions options;
      options.id = base.with(i);
      options.text_color = context.enabled() ? theme.text : theme.text_muted;
      options.hint_color = theme.text_muted;
      options.desired_width = row.width();
      options.margin_y = 1.0f;
      options.font = ui::FontId{12.0f, "proportional"};
      options.interactive = context.enabled();
      // Both states are read before the editor handles this frame's input. Read afterwards, a
      // Backspace that deletes a row's last character could find the row empty and remove it with
      // the same key press.
      const bool had_focus = context.focused() == options.id;
      const bool was_empty = lines[i].empty();
      const ui::Response response = ui::text_edit_singleline(cell, lines[i], options);
      if (response.changed) changed = true;
      if (!had_focus || !options.interactive) return;
      if (context.consume_key({}, input::keys::kEnter)) {
        split = i;
      } else if (i > 0 && was_empty && context.consume_key({}, input::keys::kBackspace)) {
        join = i;
      }
    });
  }
  // Applied after the loop, since inserting or erasing inside it would shift the rows still to be
  // shown. Enter in row 1 puts an empty line at index 2 and focuses it.
  if (split) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*split) + 1, std::string{});
    context.request_focus(base.with(*split + 1));
    changed = true;
  } else if (join) {
    // A join is noted only for i > 0, so the index below cannot wrap.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*join));
    context.request_focus(base.with(*join - 1));
    changed = true;
  }
  if (changed) text = join_lines(lines);
  return changed;
}

}  // namespace veltrane::app
