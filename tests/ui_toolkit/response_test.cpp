/*
 * Scripted pointer and key events go through a Runner, one vector of events per frame, and the
 * responses that the widgets give back are compared with the expected ones. The bodies store those
 * responses in captured variables, which the tests read once the frame has run. The usual order is
 * frames without input to lay the widgets out, a clear of what they recorded, the script, then
 * empty frames to collect late reports. Pointer and focus state carries over between the frames of
 * one Runner, so independent table rows build their own, while the focus steps share one on
 * purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "tests/ui_toolkit/fixture.hpp"

namespace veltrane::ui {
namespace {

using testing::button_event;
using testing::key_event;
using testing::Runner;

// A central panel with one interactive box at a fixed place, optionally
// inside a small scroll area that clips it, optionally disabled.
struct BoxScreen {
  Sense sense = Sense::focusable_click();
  bool disabled = false;
  bool clipped = false;
  // Grows by one entry per pass and is not cleared here: a test clears it once the layout frames
  // are done, so that what it folds comes from its own script.
  std::vector<Response> responses;

  void operator()(Context& context) {
    central_panel(context, "centre", [&] {
      auto box = [&] {
        context.begin_disabled(disabled);
        // Placed by absolute coordinates, not by the layout, so the scripts can aim at it: x runs
        // from 100 to 180 and y from 100 to 140, clipped or not.
        Rect rect = Rect::from_min_size({100.0f, 100.0f}, {80.0f, 40.0f});
        responses.push_back(context.interact(rect, context.current_id().with("box"), sense));
        context.end_disabled();
      };
      if (clipped) {
        // The area (from the panel's padding at y = 8) ends at y = 120,
        // halfway down the box.
        scroll_area(context, "clip", {300.0f, 112.0f}, box);
      } else {
        box();
      }
    });
  }
};

// What happened at least once over a run of responses. Events such as a click show up in single
// passes, so looking at the last response alone would miss them.
struct Flags {
  bool clicked = false;
  bool double_clicked = false;
  bool triple_clicked = false;
  bool secondary = false;
  bool drag_started = false;
  bool drag_stopped = false;
  bool gained_focus = false;
  bool hovered_ever = false;
};

// Joins the responses with a logical or, so a flag set in one pass stays set. Count and order are
// lost: two clicks fold to the same `clicked` as one, and an empty list gives all false.
Flags fold(const std::vector<Response>& responses) {
  Flags f;
  for (const Response& r : responses) {
    f.clicked |= r.clicked;
    f.double_clicked |= r.double_clicked;
    f.triple_clicked |= r.triple_clicked;
    f.secondary |= r.secondary_clicked;
    f.drag_started |= r.drag_started;
    f.drag_stopped |= r.drag_stopped;
    f.gained_focus |= r.gained_focus;
    f.hovered_ever |= r.hovered;
  }
  return f;
}

using Script = std::vector<std::vector<InputEvent>>;

// Takes two frames: the pointer arrives and presses in the first and releases in the second.
// Scripts built from it can be joined end to end.
Script click_at(Vec2 at, PointerButton button = PointerButton::Primary) {
  return {{input::PointerMoved{at}, button_event(at, true, button)},
          {button_event(at, false, button)}};
}

TEST(Responses, PointerAndKeyboardTable) {
  const Vec2 inside{140.0f, 110.0f};
  const Vec2 lower_half{140.0f, 130.0f};  // clipped away when the area is small
  const Vec2 outside{400.0f, 400.0f};
  Script double_click = click_at(inside);
  Script second = click_at(inside);
  // Copied from the separate `second`, because a vector must not be given a range of its own
  // elements to insert. The double click ends up with four frames and the triple click with six.
  double_click.insert(double_click.end(), second.begin(), second.end());
  Script triple_click = double_click;
  triple_click.insert(triple_click.end(), second.begin(), second.end());
  // Moves 3 to the right between press and release, from x = 140 to 143, which must still count as
  // a click.
  Script small_move = {{input::PointerMoved{inside}, button_event(inside, true)},
                       {input::PointerMoved{{inside.x + 3.0f, inside.y}}},
                       {button_event({inside.x + 3.0f, inside.y}, false)}};
  // Moves in two steps to x = 180, 40 away from the press, so the drag has a frame in which to
  // start and another in which to go on before the release.
  Script long_drag = {{input::PointerMoved{inside}, button_event(inside, true)},
                      {input::PointerMoved{{inside.x + 20.0f, inside.y}}},
                      {input::PointerMoved{{inside.x + 40.0f, inside.y}}},
                      {button_event({inside.x + 40.0f, inside.y}, false)}};
  // The release lands on the box but the press did not, so the box must not report a click: both
  // halves have to belong to it.
  Script press_outside_release_inside = {
      {input::PointerMoved{outside}, button_event(outside, true)},
      {input::PointerMoved{inside}},
      {button_event(inside, false)}};

  // The rows are filled by position. The expected flags are not in the order of `Flags`:
  // `secondary` comes last here, after the two drag flags.
  struct Case {
    const char* name;
    Script script;
    Sense sense;
    bool disabled;
    bool clipped;
    bool clicked;
    bool double_clicked;
    bool triple_clicked;
    bool drag_started;
    bool drag_stopped;
    bool secondary;
  };
  const Sense click = Sense::focusable_click();
  // Senses clicks as well as drags, so that the distance moved decides between them: the same box
  // must click after the small move and drag after the long one.
  const Sense drag{true, true, false};
  // The expectations cover the whole script, not its last click. The triple click row therefore
  // also expects `clicked` and `double_clicked`, which its earlier clicks have already set.
  const Case cases[] = {
      {"click", click_at(inside), click, false, false, true, false, false, false, false, false},
      {"secondary click", click_at(inside, PointerButton::Secondary), click, false, false, false,
       false, false, false, false, true},
      {"double click", double_click, click, false, false, true, true, false, false, false, false},
      {"triple click", triple_click, click, false, false, true, true, true, false, false, false},
      {"move under the drag threshold is a click", small_move, drag, false, false, true, false,
       false, false, false, false},
      {"drag past the threshold is no click", long_drag, drag, false, false, false, false, false,
       true, true, false},
      {"press elsewhere", press_outside_release_inside, click, false, false, false, false, false,
       false, false, false},
      {"disabled", click_at(inside), click, true, false, false, false, false, false, false, false},
      {"clipped part", click_at(lower_half), click, false, true, false, false, false, false, false,
       false},
      {"visible part of a clipped box", click_at(inside), click, false, true, true, false, false,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Runner for each row keeps the clicks of one row from counting towards a double click
    // in the next, and drops its focus and pointer state.
    Runner runner;
    BoxScreen screen;
    screen.sense = c.sense;
    screen.disabled = c.disabled;
    screen.clipped = c.clipped;
    auto body = [&](Context& context) { screen(context); };
    runner.frame({}, body);
    runner.frame({}, body);
    screen.responses.clear();
    for (const auto& events : c.script) runner.frame(events, body);
    // One more frame without input, so that a flag reported after the last event is still folded
    // in.
    runner.frame({}, body);
    Flags f = fold(screen.responses);
    EXPECT_EQ(f.clicked, c.clicked);
    EXPECT_EQ(f.double_clicked, c.double_clicked);
    EXPECT_EQ(f.triple_clicked, c.triple_clicked);
    EXPECT_EQ(f.drag_started, c.drag_started);
    EXPECT_EQ(f.drag_stopped, c.drag_stopped);
    EXPECT_EQ(f.secondary, c.secondary);
    // A disabled box still gets a response in each pass; it just says that it is not enabled and
    // is not hovered, even with the pointer right on it.
    if (c.disabled) {
      EXPECT_FALSE(f.hovered_ever);
      EXPECT_FALSE(screen.responses.back().enabled);
    }
  }
}

// A late frame hands the toolkit what the user did meanwhile all at once;
// the widget must see the same press, drag and release as when each event
// has a frame of its own.
TEST(Responses, EventsThatArriveTogetherActAsWhenSpreadOverFrames) {
  const Vec2 inside{140.0f, 110.0f};
  const Vec2 half{160.0f, 115.0f};
  const Vec2 end{180.0f, 120.0f};  // still on the box
  const Vec2 outside{400.0f, 400.0f};
  const InputEvent move_in = input::PointerMoved{inside};
  const InputEvent press = button_event(inside, true);
  const InputEvent move_half = input::PointerMoved{half};
  const InputEvent move_end = input::PointerMoved{end};
  const InputEvent release_end = button_event(end, false);
  const InputEvent release_in = button_event(inside, false);
  const InputEvent move_out = input::PointerMoved{outside};

  struct Case {
    const char* name;
    Script script;
    bool drag;  // a drag that reached `end` with the button held; else a click
  };
  // The four drag rows hold the same five events in the same order, and the two click rows the
  // same four. Only the borders between frames move, so a row that differs from its group points
  // to the batching.
  const Case cases[] = {
      {"a drag, one event a frame",
       {{move_in}, {press}, {move_half}, {move_end}, {release_end}},
       true},
      {"a drag in one frame", {{move_in, press, move_half, move_end, release_end}}, true},
      {"a press, then the moves and the release together",
       {{move_in, press}, {move_half, move_end, release_end}},
       true},
      {"a press and the moves together, then the release",
       {{move_in, press, move_half, move_end}, {release_end}},
       true},
      {"a click, then a move away in the same frame",
       {{move_in, press, release_in, move_out}},
       false},
      {"a click, its release with a move away", {{move_in, press}, {release_in, move_out}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runner runner;
    BoxScreen screen;
    // With both senses on, a move away that was wrongly taken as coming before the release would
    // turn the click rows into drags.
    screen.sense = Sense{true, true, false};
    std::vector<std::optional<Vec2>> press_origins;
    auto body = [&](Context& context) {
      screen(context);
      press_origins.push_back(context.press_origin());
    };
    runner.frame({}, body);
    screen.responses.clear();
    press_origins.clear();
    for (const auto& events : c.script) runner.frame(events, body);
    // Frames without input give anything reported later than its events a chance to be recorded
    // before the folding.
    for (int i = 0; i < 4; ++i) runner.frame({}, body);
    const Flags f = fold(screen.responses);
    EXPECT_EQ(f.clicked, !c.drag);
    EXPECT_EQ(f.drag_started, c.drag);
    EXPECT_EQ(f.drag_stopped, c.drag);
    // All three conditions must hold in one and the same response. In the rows where the last move
    // and the release share a frame, this shows that the box saw the end position with the button
    // still down, not just the release.
    const bool held_at_end = std::any_of(
        screen.responses.begin(), screen.responses.end(), [&](const Response& response) {
          return response.dragged && response.is_pointer_button_down_on &&
                 response.pointer_position == std::optional<Vec2>(end);
        });
    EXPECT_EQ(held_at_end, c.drag);
    // The press is where it happened, not where the pointer went on to.
    for (const std::optional<Vec2>& origin : press_origins) {
      // A pass without a press origin counts as a match, so this fails only for an origin in the
      // wrong place, such as (160, 115) after the first move of the drag.
      EXPECT_EQ(origin.value_or(inside), inside);
    }
    // The release must have been taken in as well: a button left down would make later moves look
    // like a drag.
    EXPECT_FALSE(runner.context.pointer_down(PointerButton::Primary));
  }
}

TEST(Responses, ClippedBoxReportsItsInteractRectAndFocusComesAndGoes) {
  Runner runner;
  BoxScreen screen;
  screen.clipped = true;
  auto body = [&](Context& context) { screen(context); };
  runner.frame({}, body);
  runner.frame({}, body);
  // A reference into the vector, good only until the next frame appends to it or it is cleared;
  // the checks below therefore come before any further frame.
  const Response& last = screen.responses.back();
  EXPECT_EQ(last.rect, Rect::from_min_size({100.0f, 100.0f}, {80.0f, 40.0f}));
  // The clip cuts from below only: `rect` keeps its bottom at y = 140 while the part that can be
  // hit ends higher up, and the top left corner is the same for both.
  EXPECT_LT(last.interact_rect.max.y, last.rect.max.y);
  EXPECT_EQ(last.interact_rect.min, last.rect.min);

  screen.clipped = false;
  runner.frame({}, body);  // the area's window is gone before the pointer comes
  screen.responses.clear();
  for (const auto& events : click_at({140.0f, 110.0f})) runner.frame(events, body);
  Flags f = fold(screen.responses);
  EXPECT_TRUE(f.gained_focus);
  EXPECT_TRUE(screen.responses.back().has_focus);
  // A focused widget is activated from the keyboard; Ctrl+Enter is no activation.
  std::vector<InputEvent> enter{key_event(input::keys::kEnter, true),
                                key_event(input::keys::kEnter, false)};
  std::vector<InputEvent> ctrl_enter{key_event(input::keys::kEnter, true, testing::ctrl())};
  screen.responses.clear();
  runner.frame({}, body);
  runner.frame(ctrl_enter, body);
  runner.frame({}, body);
  EXPECT_FALSE(fold(screen.responses).clicked);
  runner.frame(enter, body);
  // Press and release of Enter arrive in one frame, and the click must be in the response of that
  // very frame, so no further frame is run first.
  EXPECT_TRUE(screen.responses.back().clicked);

  screen.responses.clear();
  // A click on empty space takes the focus away. `Flags` has no field for the loss, so the
  // responses are searched by hand.
  for (const auto& events : click_at({600.0f, 600.0f})) runner.frame(events, body);
  runner.frame({}, body);
  bool lost = false;
  for (const Response& r : screen.responses) lost |= r.lost_focus;
  EXPECT_TRUE(lost);
  EXPECT_FALSE(screen.responses.back().has_focus);
  EXPECT_TRUE(runner.context.read_response(screen.responses.back().id).has_value());
  // Without the focus, Enter does nothing.
  screen.responses.clear();
  runner.frame(enter, body);
  EXPECT_FALSE(fold(screen.responses).clicked);
}

TEST(Responses, NaNRectsNeverHit) {
  Runner runner;
  std::vector<Response> seen;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto body = [&](Context& context) {
    central_panel(context, "centre", [&] {
      // Only x is NaN. The click at (100, 100) lies within the height of 0 to 800, so nothing but
      // the NaN keeps it from hitting; comparisons with NaN are false.
      seen.push_back(
          context.interact({{nan, 0.0f}, {nan, 800.0f}}, Id::make("nan"), Sense::click_only()));
    });
  };
  runner.frame({}, body);
  for (const auto& events : click_at({100.0f, 100.0f})) runner.frame(events, body);
  for (const Response& r : seen) {
    EXPECT_FALSE(r.hovered);
    EXPECT_FALSE(r.clicked);
  }
}

// Read during a pass, the previous pass's response is hovered by this pass's
// pointer: a widget acts on a move in the pass the move arrives in. A press
// held on another widget keeps the hover away, as it does for `interact`.
TEST(Responses, AResponseReadInAPassIsHoveredByThePointerOfThatPass) {
  Runner runner;
  const Id left = Id::make("left");
  const Id right = Id::make("right");
  std::optional<Response> read_left;
  std::optional<Response> read_right;
  auto body = [&](Context& context) {
    central_panel(context, "centre", [&] {
      // Read ahead of the `interact` calls, so the values come from the previous pass. Each pass
      // overwrites both variables, and a test sees what the last pass read.
      read_left = context.read_response(left);
      read_right = context.read_response(right);
      context.interact(Rect::from_min_size({100.0f, 100.0f}, {80.0f, 40.0f}), left,
                       Sense::click_only());
      context.interact(Rect::from_min_size({200.0f, 100.0f}, {80.0f, 40.0f}), right,
                       Sense::click_only());
    });
  };
  runner.frame({input::PointerMoved{{140.0f, 120.0f}}}, body);
  // In the first frame there was no earlier response to read, so a second one is needed before the
  // two values can be checked.
  runner.frame({}, body);
  ASSERT_TRUE(read_left && read_right);
  EXPECT_TRUE(read_left->hovered);
  EXPECT_FALSE(read_right->hovered);

  // The stored response of the left box was made with the pointer over it, yet a read in this
  // frame must already follow the move to x = 240 on the right box.
  runner.frame({input::PointerMoved{{240.0f, 120.0f}}}, body);
  EXPECT_FALSE(read_left->hovered);
  EXPECT_TRUE(read_right->hovered);
  ASSERT_TRUE(read_right->pointer_position.has_value());
  EXPECT_EQ(read_right->pointer_position->x, 240.0f);
  // Between frames it is the response as the last pass made it.
  EXPECT_TRUE(runner.context.read_response(right)->hovered);

  // Pressed on the left box and dragged onto the right one.
  runner.frame({input::PointerMoved{{140.0f, 120.0f}}}, body);
  runner.frame({button_event({140.0f, 120.0f}, true)}, body);
  runner.frame({input::PointerMoved{{240.0f, 120.0f}}}, body);
  EXPECT_FALSE(read_right->hovered);
  runner.frame({button_event({240.0f, 120.0f}, false)}, body);
  // With the button up again, a move of one unit, still on the right box, is enough for it to be
  // hovered.
  runner.frame({input::PointerMoved{{241.0f, 120.0f}}}, body);
  EXPECT_TRUE(read_right->hovered);
}

TEST(Focus, TabMovesItEscapeDropsItAndALockFilterKeepsTheKeys) {
  Runner runner;
  // Captured by reference and handed to the middle button in each pass, so a step changes the lock
  // by assigning to it before its frame.
  EventFilter lock_for_b;
  std::vector<Response> last(3);
  auto body = [&](Context& context) {
    top_panel(context, "top", 100.0f, [&] {
      for (int i = 0; i < 3; ++i) {
        last[static_cast<std::size_t>(i)] =
            button(context, std::string(1, static_cast<char>('a' + i)));
      }
      context.set_focus_lock_filter(last[1].id, lock_for_b);
    });
  };
  // Gives -1 when none of the three buttons has the focus, which is what the Escape step expects.
  auto focused_index = [&]() -> int {
    for (int i = 0; i < 3; ++i) {
      if (runner.context.focused() == last[static_cast<std::size_t>(i)].id) return i;
    }
    return -1;
  };
  runner.frame({}, body);
  for (const auto& events : click_at(last[0].rect.center())) runner.frame(events, body);
  ASSERT_EQ(focused_index(), 0);
  Modifiers shift;
  shift.shift = true;
  struct Step {
    const char* name;
    std::vector<InputEvent> events;
    EventFilter filter;
    int focused;
  };
  // The steps run in order on one Runner, each starting from the focus the previous one left: from
  // 0 Tab goes to 1, the locked Tab stays at 1, Shift+Tab goes to 0 and then wraps to 2, and
  // Escape leaves none.
  const std::vector<Step> steps = {
      {"Tab", {key_event(input::keys::kTab, true)}, {}, 1},
      {"Tab locked by the focused widget",
       {key_event(input::keys::kTab, true)},
       {true, false, false, false},
       1},
      {"Shift+Tab", {key_event(input::keys::kTab, true, shift)}, {}, 0},
      {"Shift+Tab wraps", {key_event(input::keys::kTab, true, shift)}, {}, 2},
      {"Escape", {key_event(input::keys::kEscape, true)}, {}, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    lock_for_b = step.filter;
    runner.frame(step.events, body);
    // Both keys are let go after each step, whichever was pressed, so that the next step starts
    // with a fresh press.
    runner.frame({key_event(input::keys::kTab, false), key_event(input::keys::kEscape, false)},
                 body);
    EXPECT_EQ(focused_index(), step.focused);
  }
  // The widget that got the focus by Tab says so once.
  for (const auto& events : click_at(last[0].rect.center())) runner.frame(events, body);
  // The last step left an empty filter, so Tab is free to move from the first button to the
  // second. The gain is checked after the frame with the key release and must be gone one frame
  // later.
  runner.frame({key_event(input::keys::kTab, true)}, body);
  runner.frame({key_event(input::keys::kTab, false)}, body);
  EXPECT_TRUE(last[1].has_focus);
  EXPECT_TRUE(last[1].gained_focus);
  runner.frame({}, body);
  EXPECT_FALSE(last[1].gained_focus);
}

}  // namespace
}  // namespace veltrane::ui
