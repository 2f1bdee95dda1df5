/*
 * Draws the value and choice controls (sliders, drag values, combo boxes, selectable rows,
 * checkboxes) and turns pointer and key input into changes of the caller's values. A control takes
 * a rectangle from the `Ui`, asks `Context::interact` for its response, applies the input and then
 * paints, so the same pass already shows the result. What must outlive a pass (typed text, the
 * combo list's height, a request to close the list) lies in the context's temporary memory under
 * ids derived from the control's own. Callers must therefore keep an id the same from frame to
 * frame and not share it between controls.
 */
#include "kit/ui/toolkit/controls.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::ui {
namespace {

// Lower limit for the popup only: a combo box 40 points wide still opens a list 64 points wide.
constexpr float kComboMinWidth = 64.0f;
// Both the cap on the list's height and the height assumed until the body has been measured once.
constexpr float kComboMaxHeight = 220.0f;

// Marks a combo box's popup for the rows inside it: a click closes it, and
// rows take its width rather than the popup's unbounded layout width.
struct ComboPopupTag {
  // The id `selectable_label` derives its "close" key from; it must be the same id `combo_box`
  // reads that key under.
  Id popup;
  float width = 0.0f;
};

// The first matching state wins: disabled, then pressed, dragged or focused, then hovered. A
// focused control thus keeps the active look when the pointer leaves it, which is how keyboard
// focus becomes visible.
const WidgetVisuals& visuals_for(const Ui& ui, const Response& response) {
  const Widgets& widgets = ui.style()->visuals.widgets;
  if (!response.enabled) return widgets.noninteractive;
  if (response.is_pointer_button_down_on || response.dragged || response.has_focus) {
    return widgets.active;
  }
  return response.hovered ? widgets.hovered : widgets.inactive;
}

// False in a sizing pass or when the control lies wholly outside the clip. Callers skip only the
// drawing then; allocation and interaction have already run, so layout and responses do not depend
// on visibility.
bool paints(const Ui& ui, Rect rect) {
  return !ui.is_sizing_pass() && ui.clip_rect().intersect(rect).is_valid();
}

// Sets no wrap width, unlike the tooltip's layout in `show_whole_text`. The frame's pixel scale
// goes in so that measured widths belong to the same scale as the drawn glyphs.
std::shared_ptr<const Galley> layout_body(const Ui& ui, std::string_view text, Color32 color) {
  TextLayout layout;
  layout.pixels_per_point = ui.ctx().graphics().pixels_per_point();
  return layout_text(ui.ctx().fonts(), text, ui.style()->text_styles.body, color, layout);
}

// The style's control height, or the body font's row height when that is larger, so a big font is
// not cut off at the top and bottom.
float row_height(const Ui& ui) {
  return std::max(ui.style()->spacing.interact_size.y,
                  ui.ctx().fonts().row_height(ui.style()->text_styles.body));
}

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026
// Widths within half a point of the room still fit: rounding of glyph
// advances must not shorten a text measured to fit.
constexpr float kFitSlack = 0.5f;
constexpr float kHoverTextWidth = 320.0f;

// When `shortened` is set, `galley` holds the cut text with its ellipsis, so a caller that needs
// the full text must use its own copy.
struct FittedText {
  std::shared_ptr<const Galley> galley;
  bool shortened = false;
};

// The text if it fits in `room`, else its longest prefix (in characters)
// followed by "…" that does, else "…" alone.
FittedText fit_body(const Ui& ui, std::string_view text, Color32 color, float room) {
  // The common case costs one layout; the search below runs only for a text that is too wide. With
  // a room of 80, a text of 80.4 points is still returned whole.
  auto whole = layout_body(ui, text, color);
  if (whole->size.x <= room + kFitSlack) return {std::move(whole), false};
  // Starting point if no prefix fits. It is returned even when the ellipsis itself is wider than
  // the room, and the clip in `paint_text` then cuts it.
  auto best = layout_body(ui, kEllipsis, color);
  std::vector<std::size_t> starts;
  // Byte offsets at which characters start. Cutting only at these keeps a multi-byte UTF-8
  // character from being split.
  for (const auto& [chr, at] : decode_utf8(text)) starts.push_back(at);
  // The longest prefix of `low` characters; the whole text did not fit.
  std::size_t low = 0;
  // One less than the character count, since the whole text is known not to fit. An empty list
  // gives 0 and skips the loop.
  std::size_t high = starts.empty() ? 0 : starts.size() - 1;
  std::string candidate;
  while (low < high) {
    // Rounds up so the loop ends: with low 3 and high 4, rounding down would give 3 again and `low
    // = mid` would never advance. For six characters the first try is (0 + 5 + 1) / 2 = 3; if that
    // fits, the next is (3 + 5 + 1) / 2 = 4.
    const std::size_t mid = (low + high + 1) / 2;
    // `starts[mid]` is where character number `mid` begins, counted from 0, so the bytes before it
    // are exactly `mid` characters.
    candidate.assign(text.substr(0, starts[mid]));
    // Spaces before the ellipsis would only push it away from the text.
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate.append(kEllipsis);
    auto laid = layout_body(ui, candidate, color);
    if (laid->size.x <= room + kFitSlack) {
      best = std::move(laid);
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return {std::move(best), true};
}

// The whole text in a tooltip while the pointer is over the control.
void show_whole_text(const Ui& ui, const Response& response, std::string_view text) {
  if (!response.hovered || text.empty()) return;
  // Unlike the control's own line, this text wraps at `kHoverTextWidth`. The size is allocated in
  // the sizing pass too, because the tooltip needs it; only the drawing is left out.
  tooltip(ui.ctx(), [&](Ui& tip) {
    TextLayout layout;
    layout.pixels_per_point = tip.ctx().graphics().pixels_per_point();
    layout.wrap_width = kHoverTextWidth;
    const auto galley = layout_text(tip.ctx().fonts(), text, tip.style()->text_styles.body,
                                    tip.style()->visuals.text_color(), layout);
    const Rect rect = tip.allocate(galley->size);
    if (!tip.is_sizing_pass()) tip.painter().galley(rect.min, galley);
  });
}

// The text left-aligned and centred vertically in `rect` less `inset` on
// both sides, shortened with "…" when it does not fit; recorded for a test
// that asks. Returns whether it was shortened.
bool paint_text(const Ui& ui, Rect rect, float inset, std::string_view text, Color32 color) {
  // A rectangle narrower than its two insets gives a room of 0, not a negative one.
  const float room = std::max(rect.width() - 2.0f * inset, 0.0f);
  const FittedText fitted = fit_body(ui, text, color, room);
  // Clipped to the full `rect`, not to the inset room, so a glyph that reaches slightly into the
  // padding is not shaved off.
  Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(rect));
  painter.galley({rect.min.x + inset, rect.center().y - fitted.galley->size.y / 2.0f},
                 fitted.galley);
  // The record carries the whole text together with the width really drawn, so a test can tell
  // what was cut.
  if (ui.ctx().records_drawn_texts()) {
    const Rect text_room{{rect.min.x + inset, rect.min.y}, {rect.max.x - inset, rect.max.y}};
    record_drawn_text(ui, text, fitted.galley->size.x, fitted.shortened, text_room);
  }
  return fitted.shortened;
}

// Shared by the float and double versions. The arithmetic runs in double and is cast back to T
// only when a value is stored.
template <class T>
Response slider(Ui& ui, T& value, T min, T max, const SliderOptions& options) {
  Context& context = ui.ctx();
  const Spacing& spacing = ui.style()->spacing;
  const float width = options.width > 0.0f ? options.width : spacing.interact_size.x * 4.0f;
  const Rect rect = ui.allocate({width, spacing.interact_size.y});
  Response response = context.interact(rect, options.id, Sense{true, true, true});
  // Puts reversed bounds in order, as `std::clamp` requires: 10 to 0 behaves like 0 to 10, with
  // the smaller value still at the left.
  if (!(min <= max)) std::swap(min, max);
  const double lo = static_cast<double>(min);
  const double hi = static_cast<double>(max);
  // The handle's centre travels between the rail's ends less half a handle.
  const float half_handle = rect.height() / 2.0f;
  // The handle keeps inside the rectangle at both ends. At least 1 point of travel is assumed, so
  // the division by `travel` below cannot be by zero on a square or narrower slider.
  const float left = rect.min.x + half_handle;
  const float travel = std::max(rect.width() - 2.0f * half_handle, 1.0f);
  const T before = value;
  if (response.enabled) {
    // Follows the pointer from the press on, before the drag threshold is passed, so a plain click
    // on the rail sets the value. For a rectangle 200 by 20, the handle's half is 10 and the
    // travel 180; a pointer 55 points from the left edge gives t = 45 / 180 = 0.25, which is 2.5
    // on a range of 0 to 10.
    if ((response.is_pointer_button_down_on || response.dragged) && response.pointer_position) {
      const double t = std::clamp((response.pointer_position->x - left) / travel, 0.0f, 1.0f);
      value = static_cast<T>(std::clamp(lo + t * (hi - lo), lo, hi));
    }
    if (response.has_focus) {
      // Claims the horizontal arrows, which would otherwise be free to move the focus. Tab, the
      // vertical arrows and Escape keep their usual effect.
      context.set_focus_lock_filter(options.id, EventFilter{false, true, false, false});
      // Without a step of its own the slider moves by a hundredth of the range, 0.1 for 0 to 10.
      // Equal bounds make that 0, and the test below then leaves the value alone.
      const double step = options.step > 0.0 ? options.step : (hi - lo) / 100.0;
      const Modifiers none{};
      int moves = 0;
      while (context.consume_key(none, input::keys::kRight)) ++moves;
      while (context.consume_key(none, input::keys::kLeft)) --moves;
      if (moves != 0 && step > 0.0) {
        // Clamped before the step as well as after: a value of 15 on a range of 0 to 10 goes to
        // 9.9 with one press of Left, where stepping from 15 would only bring it to 10.
        const double from = std::clamp(static_cast<double>(value), lo, hi);
        value = static_cast<T>(std::clamp(from + moves * step, lo, hi));
      }
    }
  }
  // A NaN compares unequal to itself: only a real move counts as a change.
  response.changed = !(value == before) && !(std::isnan(value) && std::isnan(before));

  if (paints(ui, rect)) {
    const Visuals& visuals = ui.style()->visuals;
    const WidgetVisuals& look = visuals_for(ui, response);
    Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(rect));
    const float rail_h = std::min(spacing.slider_rail_height, rect.height());
    const Rect rail{{rect.min.x, rect.center().y - rail_h / 2.0f},
                    {rect.max.x, rect.center().y + rail_h / 2.0f}};
    painter.rect_filled(rail, CornerRadius::same(rail_h / 2.0f), visuals.widgets.inactive.bg_fill);
    // Equal bounds would divide by zero, so the handle then rests at the left end. A NaN value
    // passes through `std::clamp` unchanged and is caught in the next line, keeping NaN out of the
    // painted coordinates.
    const double shown =
        hi > lo ? std::clamp((static_cast<double>(value) - lo) / (hi - lo), 0.0, 1.0) : 0.0;
    const float x = left + static_cast<float>(std::isnan(shown) ? 0.0 : shown) * travel;
    if (visuals.slider_trailing_fill) {
      painter.rect_filled({rail.min, {x, rail.max.y}}, CornerRadius::same(rail_h / 2.0f),
                          visuals.selection.bg_fill);
    }
    if (visuals.slider_round_handle) {
      painter.circle({x, rect.center().y}, half_handle, look.bg_fill, look.fg_stroke);
    } else {
      const Rect handle{{x - half_handle * 0.6f, rect.min.y}, {x + half_handle * 0.6f, rect.max.y}};
      painter.rect(handle, look.corner_radius, look.bg_fill, look.fg_stroke);
    }
  }
  return response;
}

// Its presence in temporary memory is the typing mode itself: while an entry exists for an id,
// `drag_value` shows the text field in place of the number.
struct DragValueTyping {
  std::string text;
};

// The one key for reading, storing and removing the typing entry. It differs from the control's
// own id, under which the text cursor's state is stored.
Id typing_key(Id id) { return id.with("drag-value-typing"); }

// Reads a number that fills the whole text, apart from spaces and tabs around it: " +3.5 " gives
// 3.5, while "12 dB", "1,5" and an empty text give none.
std::optional<double> parse_plain(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // `std::from_chars` does not accept a leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // `std::from_chars` also reads "inf" and "nan"; neither may become a value here.
  if (!std::isfinite(parsed)) return std::nullopt;
  return parsed;
}

// A number too long for the buffer shows as "?": 1e70 in fixed notation needs 71 digits and the
// buffer holds 64.
std::string display_fixed(double value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                    std::clamp(decimals, 0, 17));
  if (result.ec != std::errc{}) return "?";
  return {buffer, result.ptr};
}

// Accepts the bounds in either order. A NaN value comes back as NaN, so the caller has to reject
// it beforehand.
double clamp_range(double value, const DragValueOptions& options) {
  return std::clamp(value, std::min(options.min, options.max), std::max(options.min, options.max));
}

}  // namespace

Response slider_f32(Ui& ui, float& value, float min, float max, const SliderOptions& options) {
  return slider(ui, value, min, max, options);
}

Response slider_f64(Ui& ui, double& value, double min, double max, const SliderOptions& options) {
  return slider(ui, value, min, max, options);
}

bool drag_value_is_typing(const Context& context, Id id) {
  return context.memory().get_temp<DragValueTyping>(typing_key(id)).has_value();
}

// Ends typing without applying the text; the value stays as it was. When nothing is being typed it
// returns early, so a focus the control holds for dragging is kept.
void drag_value_stop_typing(Context& context, Id id) {
  if (!drag_value_is_typing(context, id)) return;
  context.memory().remove<DragValueTyping>(typing_key(id));
  context.surrender_focus(id);
}

namespace {

// The field being typed into: Enter or leaving it applies the parsed text,
// Escape throws it away.
Response typed_drag_value(Ui& ui, double& value, const DragValueOptions& options,
                          DragValueTyping typing) {
  Context& context = ui.ctx();
  // Escape throws the typed text away; the focus logic must leave it here.
  context.set_focus_lock_filter(options.id, EventFilter{false, false, false, true});
  // Taken before the text field runs, so neither the field nor any later reader of keys sees this
  // Escape.
  const bool escaped = context.consume_key(Modifiers{}, input::keys::kEscape);
  TextEditOptions edit;
  edit.id = options.id;
  edit.desired_width = options.width;
  edit.margin_x = ui.style()->spacing.button_padding.x;
  edit.font = ui.style()->text_styles.body;
  edit.text_color = ui.style()->visuals.text_color();
  Response response = text_edit_singleline(ui, typing.text, edit);
  // The text field reports edits of the text; for the caller, `changed` means the number, which
  // changes only when typing ends.
  response.changed = false;
  if (escaped) {
    context.memory().remove<DragValueTyping>(typing_key(options.id));
    context.surrender_focus(options.id);
    response.lost_focus = true;
    return response;
  }
  // Losing the focus is the signal to finish. Text that does not parse leaves the value untouched,
  // and a number outside the range is clamped: "150" on 0 to 100 stores 100. The typing entry is
  // removed either way, so the next call shows the plain control.
  if (!response.has_focus) {
    context.memory().remove<DragValueTyping>(typing_key(options.id));
    const std::optional<double> parsed =
        options.parser ? options.parser(typing.text) : parse_plain(typing.text);
    if (parsed && !std::isnan(*parsed)) {
      const double next = clamp_range(*parsed, options);
      response.changed = next != value;
      value = next;
    }
    response.lost_focus = true;
    return response;
  }
  // `typing` was passed by value, so the edited text has to be written back, or the next pass
  // would not see this pass's keys.
  context.memory().insert_temp(typing_key(options.id), std::move(typing));
  return response;
}

}  // namespace

Response drag_value(Ui& ui, double& value, const DragValueOptions& options) {
  Context& context = ui.ctx();
  // The typed text starts out as this string. A `display` that adds a unit therefore needs a
  // `parser` that accepts it, since `parse_plain` refuses "12 dB" and the value would stay
  // unchanged.
  const auto shown_text = [&](double v) {
    return options.display ? options.display(v) : display_fixed(v, options.decimals);
  };
  if (std::optional<DragValueTyping> typing =
          context.memory().get_temp<DragValueTyping>(typing_key(options.id))) {
    return typed_drag_value(ui, value, options, std::move(*typing));
  }

  const Spacing& spacing = ui.style()->spacing;
  const Rect rect = ui.allocate({options.width, row_height(ui)});
  Response response = context.interact(rect, options.id, Sense{true, true, true});
  if (response.enabled && response.dragged && response.drag_delta.x != 0.0f) {
    double moved = value + static_cast<double>(response.drag_delta.x) * options.speed;
    // Past 15 decimals the rounding would only add binary noise.
    if (options.decimals < 15) {
      // Keeps the stored value equal to the number shown. With one decimal, 2.0 dragged 3 points
      // at speed 0.25 gives 2.75, rounded to 2.8.
      const double scale = std::pow(10.0, std::max(options.decimals, 0));
      moved = std::round(moved * scale) / scale;
    }
    // Clamped after rounding, because rounding can step over a bound: with a maximum of 0.25 and
    // one decimal, 0.27 rounds to 0.3 and ends at 0.25.
    const double next = clamp_range(moved, options);
    response.changed = next != value;
    value = next;
  }
  if (response.enabled && response.clicked && !response.dragged) {
    // Typing starts over the shown text, all of it selected.
    DragValueTyping start{shown_text(value)};
    // Counted in characters, not bytes, which matters when the shown text holds something like
    // "°".
    TextEditState state;
    state.cursor = {text_char_count(start.text), 0};
    store_text_edit_state(context, options.id, std::move(state));
    // Must come before the field runs: `typed_drag_value` takes a field without focus as finished
    // and would end the typing at once.
    context.request_focus(options.id);
    // The field is typed into from this pass on, in the place of the value:
    // keys that came with the click's release reach it instead of falling
    // to whatever reads the keys the field did not take.
    Response typed;
    ui.scope(options.id.with("typing-start"), rect,
             [&](Ui& field) { typed = typed_drag_value(field, value, options, std::move(start)); });
    // The field's response replaces the one that held the click, so the click is put back for the
    // caller.
    typed.clicked = true;
    return typed;
  }
  if (paints(ui, rect)) {
    const WidgetVisuals& look = visuals_for(ui, response);
    ui.painter().rect(rect, look.corner_radius, look.weak_bg_fill, look.bg_stroke);
    const std::string shown = shown_text(value);
    if (paint_text(ui, rect, spacing.button_padding.x, shown, look.fg_stroke.color)) {
      show_whole_text(ui, response, shown);
    }
  }
  return response;
}

Response combo_box(Ui& ui, Id id, std::string_view closed_text, float width, const UiBody& body) {
  Context& context = ui.ctx();
  const Spacing& spacing = ui.style()->spacing;
  const float arrow = spacing.icon_width;
  // Unsized: as wide as its text and arrow, at least the style's width and
  // at most the room left; a text wider than the box ends in "…".
  float w = width;
  // Written as a negation so that NaN counts as unsized too. With a text of 50, padding 4, an
  // arrow of 14 and an interact width of 40, the natural width is 72 and the minimum 120; a room
  // of 100 then limits the box to 100.
  if (!(w > 0.0f)) {
    const float text = layout_body(ui, closed_text, Color32::white())->size.x;
    const float natural = text + 2.0f * spacing.button_padding.x + arrow;
    const float room = ui.available_width();
    w = std::max(natural, spacing.interact_size.x * 3.0f);
    // An unbounded layout can report an infinite width, and a full one none; neither may set the
    // box's size.
    if (std::isfinite(room) && room > 0.0f) w = std::min(w, room);
  }
  w = std::max(w, 0.0f);
  const Rect rect = ui.allocate({w, row_height(ui)});
  Response response = context.interact(rect, id, Sense::focusable_click());
  // Named by what it shows; an owner that knows better describes it after.
  if (AccessNode* node = context.accessibility_node(id)) {
    node->role = "combo box";
    node->label = std::string(closed_text);
    node->rect = response.rect;
    node->focused = response.has_focus;
    node->disabled = !response.enabled;
  }
  const Id popup = id.with("combo-popup");
  bool opened_now = false;
  if (response.enabled && response.clicked) {
    if (is_menu_popup_open(context, popup)) {
      close_menu_popup(context, popup);
    } else {
      open_menu_popup(context, popup);
      opened_now = true;
    }
  }
  // Read after the click was handled, so the box takes its open look in the pass that opens it.
  const bool open = is_menu_popup_open(context, popup);
  if (paints(ui, rect)) {
    const WidgetVisuals& look = open ? ui.style()->visuals.widgets.open : visuals_for(ui, response);
    ui.painter().rect(rect, look.corner_radius, look.weak_bg_fill, look.bg_stroke);
    // The text keeps a padding's distance from the arrow's column.
    const Rect text_rect{rect.min, {rect.max.x - arrow, rect.max.y}};
    // `paint_text` has to stand first in the condition because it does the drawing; with `!open`
    // first, an open box would show no text. The tooltip is held back while the list is open.
    if (paint_text(ui, text_rect, spacing.button_padding.x, closed_text, look.fg_stroke.color) &&
        !open) {
      show_whole_text(ui, response, closed_text);
    }
    const float cx = rect.max.x - arrow / 2.0f - spacing.button_padding.x / 2.0f;
    const float cy = rect.center().y;
    const float s = spacing.icon_width_inner / 2.0f;
    ui.painter().convex_polygon(
        {{cx - s, cy - s / 2.0f}, {cx + s, cy - s / 2.0f}, {cx, cy + s / 2.0f}},
        look.fg_stroke.color, Stroke{});
  }
  MenuPopupOptions menu_options;
  menu_options.close_behavior = PopupCloseBehavior::CloseOnClickOutside;
  // The click that opened the list landed outside it and would otherwise count as a click outside,
  // closing it straight away.
  menu_options.ignore_clicks_this_pass = opened_now;
  menu_popup_below(context, popup, response, menu_options, [&](Ui& menu) {
    const float popup_width = std::max(kComboMinWidth, w);
    menu.set_min_width(popup_width);
    // The body's height of the last frame decides the scroll area's.
    const Id height_key = popup.with("content-height");
    float content = context.memory().get_temp<float>(height_key).value_or(kComboMaxHeight);
    // The whole body is passed as a single row of the measured height. A body of 90 points gets an
    // area of 90; one of 500 gets 220 and scrolls.
    const float heights[] = {content};
    scroll_rows(menu, "combo-scroll", {popup_width, std::min(content, kComboMaxHeight)},
                std::span<const float>(heights), 0.0f, [&](Ui& rows, std::size_t, std::size_t) {
                  // The list's scope is a root of its own: it carries the
                  // popup's style and mark itself.
                  rows.set_style(menu.style());
                  rows.add_tag("combo-box-popup", ComboPopupTag{popup, popup_width});
                  const float top = rows.min_rect().min.y;
                  body(rows);
                  // Measured from the top of the rows so that scrolling does not affect it. The
                  // minimum of 1 keeps an empty body from storing a height of 0.
                  context.memory().insert_temp(height_key,
                                               std::max(rows.min_rect().max.y - top, 1.0f));
                });
  });
  // Set by a clicked `selectable_label` in the body. Removing the flag as it is read keeps it from
  // closing the list again the next time it opens.
  if (context.memory().get_temp<bool>(popup.with("close")).value_or(false)) {
    context.memory().remove<bool>(popup.with("close"));
    close_menu_popup(context, popup);
  }
  // The box does not know what the rows stand for; the caller's body has to notice a new choice
  // itself.
  response.changed = false;
  return response;
}

bool combo_box_is_open(Context& context, Id id) {
  return is_menu_popup_open(context, id.with("combo-popup"));
}

// Only reports the click: `selected` is an input, and the caller updates its own choice. Inside a
// combo box a click on any row, even the one already selected, also asks for the list to close.
Response selectable_label(Ui& ui, Id id, bool selected, std::string_view text) {
  Context& context = ui.ctx();
  const Spacing& spacing = ui.style()->spacing;
  const auto galley = layout_body(ui, text, ui.style()->visuals.text_color());
  const ComboPopupTag* combo = ui.find_tag<ComboPopupTag>("combo-box-popup");
  // Outside a combo box no tag is found and the row fills the `Ui`'s own width. A longer text
  // widens the row beyond either.
  const float room = combo != nullptr ? combo->width : ui.max_rect().width();
  const float width = std::max(room, galley->size.x + 2.0f * spacing.button_padding.x);
  const Rect rect = ui.allocate({width, row_height(ui)});
  Response response = context.interact(rect, id, Sense::focusable_click());
  if (response.clicked) {
    // Closed by the combo box once its popup is drawn: not from inside it.
    if (combo != nullptr) context.memory().insert_temp(combo->popup.with("close"), true);
  }
  if (paints(ui, rect)) {
    const Visuals& visuals = ui.style()->visuals;
    const WidgetVisuals& look = visuals_for(ui, response);
    // The selection colour wins over the hover fill, so the chosen row stays recognisable under
    // the pointer.
    if (selected) {
      ui.painter().rect_filled(rect, look.corner_radius, visuals.selection.bg_fill);
    } else if (response.hovered || response.has_focus) {
      ui.painter().rect_filled(rect, look.corner_radius, look.weak_bg_fill);
    }
    const Color32 color = selected ? visuals.selection.stroke.color : look.fg_stroke.color;
    if (paint_text(ui, rect, spacing.button_padding.x, text, color)) {
      show_whole_text(ui, response, text);
    }
  }
  return response;
}

Response checkbox(Ui& ui, Id id, bool& checked, std::string_view text) {
  Context& context = ui.ctx();
  const Spacing& spacing = ui.style()->spacing;
  const auto galley = layout_body(ui, text, ui.style()->visuals.text_color());
  const float box = spacing.icon_width;
  // Without a text the gap is dropped as well, leaving a control exactly as wide as its box.
  const float width = box + (text.empty() ? 0.0f : spacing.icon_spacing + galley->size.x);
  const Rect rect = ui.allocate({width, row_height(ui)});
  Response response = context.interact(rect, id, Sense::focusable_click());
  // Toggled before painting, so the tick appears or goes in the pass of the click.
  if (response.enabled && response.clicked) {
    checked = !checked;
    response.changed = true;
  }
  if (paints(ui, rect)) {
    const WidgetVisuals& look = visuals_for(ui, response);
    const Rect square{{rect.min.x, rect.center().y - box / 2.0f},
                      {rect.min.x + box, rect.center().y + box / 2.0f}};
    ui.painter().rect(square, look.corner_radius, look.bg_fill, look.bg_stroke);
    if (checked) {
      const float x0 = square.min.x;
      const float y0 = square.min.y;
      // The tick's points are fractions of the box, so it scales with the style's icon width.
      ui.painter().line({{x0 + box * 0.22f, y0 + box * 0.52f},
                         {x0 + box * 0.42f, y0 + box * 0.72f},
                         {x0 + box * 0.78f, y0 + box * 0.28f}},
                        look.fg_stroke);
    }
    if (!text.empty() &&
        paint_text(ui, {{square.max.x + spacing.icon_spacing, rect.min.y}, rect.max}, 0.0f, text,
                   look.fg_stroke.color)) {
      show_whole_text(ui, response, text);
    }
  }
  return response;
}

}  // namespace veltrane::ui
