// Runs any frame body without a window or GPU and drives it the way a user
// would: frames on a private clock (0.1 s each), widgets found by their
// recorded names, scrolled into view, clicked, typed into and dragged. Every
// failure is a text for the caller to report unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::ui {

struct HeadlessUi {
  std::shared_ptr<Context> context;
  Context::Body body;  // the frame body, run once per pass
  double time = 0.0;   // the frame clock, in seconds
  Vec2 screen{1280.0f, 820.0f};
  // The system clipboard as the frames see it: a paste reads it, a copy
  // writes it.
  std::string clipboard;
};

using DriverResult = tl::expected<void, std::string>;

// A fresh context with the clock at 0 and a 1280 x 820 screen, and the
// program's ordered input (a primary press is a barrier).
HeadlessUi acceptance_headless_context_new(Context::Body body);

// One frame: the clock advances 0.1 s, then the body runs with `events`.
FrameOutput acceptance_run_frame(HeadlessUi& headless, std::vector<InputEvent> events,
                                 Modifiers modifiers);
// One frame whose modifiers are those of the first key event, or none.
FrameOutput acceptance_run_frame_with_input(HeadlessUi& headless, std::vector<InputEvent> events);
// Three frames without events.
void acceptance_settle_frames(HeadlessUi& headless);

// The first widget of the last frame recorded under exactly `name`; no frame runs.
tl::expected<NamedWidgetRecord, std::string> acceptance_find_named_entry(const HeadlessUi& headless,
                                                                         std::string_view name);
// A lookup that scrolls a widget of the scrollable detail families into view.
tl::expected<NamedWidgetRecord, std::string> acceptance_reveal_widget(HeadlessUi& headless,
                                                                      std::string_view name);

// The clock advances 0.5 s; press in one frame, release in the next, settle.
void acceptance_press_release_at(HeadlessUi& headless, float x, float y);
DriverResult acceptance_click_widget_center(HeadlessUi& headless, std::string_view name);
// Clicks the widget, then one frame: Ctrl+A pressed and released and `text` typed.
DriverResult acceptance_click_and_type(HeadlessUi& headless, std::string_view name,
                                       std::string_view text);
DriverResult acceptance_click_type_and_settle(HeadlessUi& headless, std::string_view name,
                                              std::string_view text);
// Types, then one frame with Enter pressed and released, then settles.
DriverResult acceptance_click_type_and_enter(HeadlessUi& headless, std::string_view name,
                                             std::string_view text);
void acceptance_drag_pointer(HeadlessUi& headless, float x0, float y0, float x1, float y1);
DriverResult acceptance_drag_widget_to_widget(HeadlessUi& headless, std::string_view from,
                                              std::string_view to);

// One text the last frame painted: its galley's text, the galley's
// rectangle moved by the text position, and the clip it was painted under.
struct PaintedText {
  std::string text;
  Rect rect;
  Rect clip;
};
// The last frame's texts in paint order; no frame runs.
std::vector<PaintedText> acceptance_painted_texts(const HeadlessUi& headless);

// "[[x y] - [x y]]" with one decimal place, as the driver's errors write it.
std::string driver_rect_text(const Rect& rect);

}  // namespace veltrane::ui
