/*
 * Checks the queries that views ask about a frame's input: keyboard nudges, drag cancelling, and
 * pointer, viewport and piano facts. Each test feeds events to a FrameRunner, calls the queries
 * inside the frame's closure and copies the answers out, so the expectations run after the frame
 * has ended. A runner remembers held buttons and the pointer position from frame to frame; table
 * cases therefore get a fresh one, while the longer tests rely on that memory and on the order of
 * their frames. Some queries take events out of the frame, so what is left over is checked too.
 */
#include "app/state/shell/input_queries.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::command;
using shell_test::FrameRunner;
using shell_test::key;
using shell_test::pointer_button;
using shell_test::shift_only;
namespace keys = input::keys;

// Each case checks the step and also how many events remain, since a handled key is taken out of
// the frame and an unhandled one must stay for others.
TEST(KeyboardNudgeStep, StepsByKeyAndModifier) {
  struct Case {
    const char* name;
    std::vector<ui::InputEvent> events;
    ui::Modifiers held;
    bool handled;
    double step;
    std::size_t events_left;
  };
  // Shift makes an arrow's step finer, 0.01 to 0.002, but leaves a page step at 0.05. In "Up
  // before Down" the Down press comes first in the list, yet the step is +0.01 and one event is
  // left: a frame yields a single step, and Up is looked for first.
  const Case cases[] = {
      {"Right", {key(keys::kRight, true)}, {}, true, 0.01, 0},
      {"Shift+Right", {key(keys::kRight, true, shift_only())}, shift_only(), true, 0.002, 0},
      {"Shift+Page Up", {key(keys::kPageUp, true, shift_only())}, shift_only(), true, 0.05, 0},
      {"Left", {key(keys::kLeft, true)}, {}, true, -0.01, 0},
      {"Page Down", {key(keys::kPageDown, true)}, {}, true, -0.05, 0},
      {"Home", {key(keys::kHome, true)}, {}, true, -10.0, 0},
      {"End", {key(keys::kEnd, true)}, {}, true, 10.0, 0},
      {"Up before Down", {key(keys::kDown, true), key(keys::kUp, true)}, {}, true, 0.01, 1},
      {"Ctrl+Up stays", {key(keys::kUp, true, command())}, command(), false, 0.0, 1},
      {"a release is no step", {key(keys::kUp, false)}, {}, false, 0.0, 1},
  };
  for (const Case& c : cases) {
    FrameRunner runner;
    NudgeStep result;
    std::size_t left = 0;
    runner.frame(
        c.events,
        [&](ui::Context& context) {
          // A frame's closure can run in more than one pass. The query removes the key press it
          // handles, so asking again in a later pass would overwrite the result with an unhandled
          // one.
          if (context.pass_index() != 0) return;
          result = keyboard_nudge_step(context);
          left = context.events().size();
        },
        c.held);
    EXPECT_EQ(result.handled, c.handled) << c.name;
    EXPECT_DOUBLE_EQ(result.step, c.step) << c.name;
    EXPECT_EQ(left, c.events_left) << c.name;
  }
}

// A release inside the window is the normal end of a drag and must not cancel it, while a frame
// with no button held in it or before it must. Focus counts in two ways, as the viewport's state
// and as an event within the frame.
TEST(DragShouldCancel, DecidesInOrder) {
  ui::ViewportInfo unfocused;
  unfocused.focused = false;
  struct Case {
    const char* name;
    std::vector<ui::InputEvent> setup;  // a frame before
    std::vector<ui::InputEvent> events;
    ui::ViewportInfo viewport;
    bool cancel;
  };
  const ui::Vec2 at{50.0f, 50.0f};
  const Case cases[] = {
      {"held", {pointer_button(at, true)}, {}, {}, false},
      {"released inside the window",
       {pointer_button(at, true)},
       {pointer_button(at, false)},
       {},
       false},
      {"Escape while held", {pointer_button(at, true)}, {key(keys::kEscape, true)}, {}, true},
      {"window unfocused", {pointer_button(at, true)}, {}, unfocused, true},
      {"focus lost", {pointer_button(at, true)}, {input::FocusEvent{false}}, {}, true},
      {"nothing held", {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    FrameRunner runner;
    // The button goes down in a frame of its own, so the frame under test begins with it already
    // held. For "nothing held" this frame is empty.
    runner.frame(c.setup, [](ui::Context&) {});
    bool cancel = false;
    runner.frame(
        c.events, [&](ui::Context& context) { cancel = drag_should_cancel(context); }, {},
        c.viewport);
    EXPECT_EQ(cancel, c.cancel) << c.name;
  }
}

TEST(FrameQueries, PointerAndViewportFacts) {
  FrameRunner runner;
  const ui::Vec2 at{40.0f, 60.0f};
  struct Seen {
    bool moved = false;
    bool only_motion = false;
    bool active = false;
    bool secondary_pressed = false;
    // Starts as the opposite of what the secondary press below expects, so a value that was never
    // written would show up there.
    bool secondary_up = true;
    bool primary_up = true;
    GraphCanvasInput canvas;
  } seen;
  // The same closure serves several frames and overwrites `seen` each time, so every expectation
  // speaks of the latest frame run before it.
  auto look = [&](ui::Context& context) {
    if (context.pass_index() != 0) return;
    seen.moved = pointer_moved_this_frame(context);
    seen.only_motion = only_pointer_motion_this_frame(context);
    seen.active = pointer_active(context);
    seen.secondary_pressed = secondary_pressed_this_frame(context);
    seen.secondary_up = secondary_button_up(context);
    seen.primary_up = primary_button_up(context);
    seen.canvas = graph_canvas_input(context, nullptr);
  };
  runner.frame({}, look);
  EXPECT_TRUE(seen.only_motion) << "no events at all";
  EXPECT_FALSE(seen.active);
  EXPECT_FALSE(seen.moved);

  // This frame sets the pointer's starting place at x 40. The next moves it to 45, which gives the
  // delta of 5; without a known earlier position there would be nothing to measure from.
  runner.frame({input::PointerMoved{at}}, look);
  runner.frame({input::PointerMoved{{at.x + 5.0f, at.y}}, key(keys::kS, true)}, look);
  EXPECT_TRUE(seen.moved);
  EXPECT_FALSE(seen.only_motion) << "a key press among pointer moves";
  EXPECT_FLOAT_EQ(seen.canvas.pointer_delta.x, 5.0f);

  // The scroll comes without a modifier, so it has to arrive as a scroll delta of -12 and leave
  // the zoom factor at 1.
  runner.frame(
      {pointer_button(at, true, ui::PointerButton::Middle), input::ScrollEvent{{0.0f, -12.0f}, {}}},
      look);
  EXPECT_FALSE(seen.canvas.middle_drag) << "the frame the middle button goes down";
  EXPECT_FLOAT_EQ(seen.canvas.scroll_delta.y, -12.0f);
  EXPECT_FLOAT_EQ(seen.canvas.zoom_factor, 1.0f);
  EXPECT_TRUE(seen.active);
  // No events are sent here, so both answers must come from the button state that the runner kept.
  runner.frame({}, look);
  EXPECT_TRUE(seen.canvas.middle_drag) << "still held in the next frame";
  EXPECT_TRUE(seen.active) << "a held button";

  // The middle button has not been released, so this also shows that the secondary and primary
  // answers don't react to another held button.
  runner.frame({pointer_button(at, true, ui::PointerButton::Secondary)}, look);
  EXPECT_TRUE(seen.secondary_pressed);
  EXPECT_FALSE(seen.secondary_up);
  EXPECT_TRUE(seen.primary_up);

  ui::ViewportInfo unreported;  // the window layer's defaults
  // These three start as the opposite of the expected answers, so a query that is not reached
  // can't pass by accident.
  bool focused = false;
  bool maximized = true;
  bool close = false;
  unreported.close_requested = true;
  runner.frame(
      {},
      [&](ui::Context& context) {
        focused = viewport_is_focused(context);
        maximized = viewport_is_maximized(context);
        close = viewport_close_requested(context);
      },
      {}, unreported);
  EXPECT_TRUE(focused);
  EXPECT_FALSE(maximized);
  EXPECT_TRUE(close);
}

TEST(FrameQueries, PianoInputAndScrollConsumption) {
  FrameRunner runner;
  PianoKeyboardInput piano;
  ui::Vec2 scroll_after;
  std::size_t events_after = 0;
  // The pointer leaves in the same frame as the press, and the press must still be reported as
  // both new and held.
  runner.frame({pointer_button({10.0f, 10.0f}, true), key(keys::kEscape, true),
                input::PointerGone{}, input::ScrollEvent{{0.0f, 3.0f}, {}}},
               [&](ui::Context& context) {
                 if (context.pass_index() != 0) return;
                 piano = piano_keyboard_input(context);
                 // The scroll is consumed before the canvas input is read; in the other order the
                 // canvas would still report the 3. Of the four events fed in, three remain.
                 consume_viewport_scroll(context);
                 scroll_after = graph_canvas_input(context, nullptr).scroll_delta;
                 events_after = frame_input_events(context).size();
               });
  EXPECT_TRUE(piano.primary_held);
  EXPECT_TRUE(piano.primary_pressed);
  EXPECT_TRUE(piano.window_focused);
  EXPECT_TRUE(piano.pointer_gone);
  EXPECT_TRUE(piano.escape_pressed);
  EXPECT_FLOAT_EQ(scroll_after.y, 0.0f);
  EXPECT_EQ(events_after, 3u) << "Escape is not consumed; the scroll is";
}

}  // namespace
}  // namespace veltrane::app
