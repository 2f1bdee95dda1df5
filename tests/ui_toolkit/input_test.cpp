/*
 * Feeds hand-made input events through whole frames of a Runner and checks what a frame body can
 * then see: which shortcut takes a key press, how scroll adds up, and when the pointer counts as
 * down. The modifier table is the exception and calls the matching function directly, with no
 * frame. The last test puts a plugin between the raw events and the body, so one burst of input is
 * spread over several frames. State lives in the Runner's context from frame to frame, so the
 * order of the frame calls is part of each test.
 */
#include <gtest/gtest.h>

#include <deque>

#include "tests/ui_toolkit/fixture.hpp"

namespace veltrane::ui {
namespace {

using testing::button_event;
using testing::ctrl;
using testing::key_event;
using testing::Runner;

// The five flags are positional and in the field order of Modifiers, so a swapped pair still
// compiles and silently tests another case.
Modifiers mods(bool alt, bool ctrl_held, bool shift, bool mac_cmd, bool command) {
  return Modifiers{alt, ctrl_held, shift, mac_cmd, command};
}

// The relation is not symmetric: extra Alt or Shift in the held set is tolerated, but a modifier
// the pattern names must be held. Ctrl+S is matched by Ctrl+Shift, while Ctrl+Shift+S is not
// matched by Ctrl.
TEST(LogicalModifiers, MatchAsShortcutsExpect) {
  struct Case {
    const char* name;
    Modifiers pattern;
    Modifiers held;
    bool matches;
  };
  const Modifiers none;
  const Case cases[] = {
      {"Ctrl+S by Ctrl", ctrl(), ctrl(), true},
      {"Ctrl+S by Ctrl+Alt (extra Alt)", ctrl(), ctrl(false, true), true},
      {"Ctrl+S by Ctrl+Shift (extra Shift)", ctrl(), ctrl(true), true},
      {"Ctrl+Shift+S by Ctrl", ctrl(true), ctrl(), false},
      {"Ctrl+Shift+S by Ctrl+Shift", ctrl(true), ctrl(true), true},
      {"Ctrl+S without Ctrl", ctrl(), none, false},
      {"plain S by Ctrl", none, ctrl(), false},
      {"plain S by Shift", none, mods(false, false, true, false, false), true},
      {"Alt pattern needs Alt", mods(true, false, false, false, false), none, false},
      {"Command alone by Command", mods(false, false, false, false, true),
       mods(false, false, false, false, true), true},
      {"Ctrl without Command asked, Command held", mods(false, true, false, false, false), ctrl(),
       true},
      {"Ctrl and Command asked, only Ctrl held", mods(false, true, false, false, true),
       mods(false, true, false, false, false), false},
      {"Mac Command needs Mac Command", mods(false, false, false, true, false), ctrl(), false},
      {"Mac Command with Ctrl equal", mods(false, false, false, true, false),
       mods(false, false, false, true, false), true},
      {"Mac Command with Ctrl differing", mods(false, false, false, true, false),
       mods(false, true, false, true, false), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input::matches_logically(c.pattern, c.held), c.matches) << c.name;
  }
}

// Since the plain Ctrl pattern tolerates an extra Shift, asking for it first would also take
// Ctrl+Shift+S. The more specific shortcut therefore has to be asked for first.
TEST(Consumption, AShiftVariantTestedFirstIsGoneBeforeThePlainOne) {
  struct Case {
    const char* name;
    Modifiers held;
    bool save_as;
    bool save;
  };
  const Case cases[] = {
      {"Ctrl+Shift+S", ctrl(true), true, false},
      {"Ctrl+S", ctrl(), false, true},
      {"Ctrl+Alt+S", ctrl(false, true), false, true},
      {"S", Modifiers{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runner runner;
    bool save_as = false;
    bool save = false;
    bool seen_later = true;
    runner.frame(
        {key_event(input::keys::kS, true, c.held), key_event(input::keys::kS, false, c.held)},
        [&](Context& context) {
          // This call must stay ahead of the plain one. For Ctrl+Shift+S it removes the press, so
          // the next call returns false although its pattern would match.
          save_as = context.consume_key(ctrl(true), input::keys::kS);
          save = context.consume_key(ctrl(), input::keys::kS);
          seen_later = context.key_pressed(input::keys::kS);
        });
    EXPECT_EQ(save_as, c.save_as);
    EXPECT_EQ(save, c.save);
    // The press stays visible to later code only if neither shortcut took it, as with a plain S.
    EXPECT_EQ(seen_later, !c.save_as && !c.save);
  }
}

TEST(Consumption, ScrollIsTakenOnce) {
  Runner runner;
  Vec2 first;
  Vec2 second;
  // Both scroll events fall in one frame and are added per axis: 0 + 5 = 5 and 30 - 10 = 20. The
  // first call takes the whole sum and leaves zero for the second.
  runner.frame({input::ScrollEvent{{0.0f, 30.0f}, {}}, input::ScrollEvent{{5.0f, -10.0f}, {}}},
               [&](Context& context) {
                 first = context.consume_scroll();
                 second = context.consume_scroll();
               });
  EXPECT_EQ(first, (Vec2{5.0f, 20.0f}));
  EXPECT_EQ(second, (Vec2{0.0f, 0.0f}));
}

TEST(HeldState, APressAndReleaseInOneFrameShowDownNowAndUpNext) {
  Runner runner;
  std::vector<bool> down;
  // One entry is added per run of the body, so the length of the vector also checks that three
  // frames ran it three times.
  auto body = [&](Context& context) {
    down.push_back(context.pointer_down(PointerButton::Primary));
  };
  Vec2 at{10.0f, 10.0f};
  FrameOutput both = runner.frame({button_event(at, true), button_event(at, false)}, body);
  ASSERT_TRUE(both.repaint_after.has_value());  // the release needs the next frame
  EXPECT_EQ(*both.repaint_after, 0.0);
  // The first empty frame shows the release that was held over, the second that the button stays
  // up.
  runner.frame({}, body);
  runner.frame({}, body);
  EXPECT_EQ(down, (std::vector<bool>{true, false, false}));
}

// Holds events behind barrier presses of the primary button, as the kit's
// ordered input does: each frame gets events up to and including one press.
class BarrierPlugin : public InputPlugin {
 public:
  // Hands out at most one batch per frame number. A repeated pass of the same frame returns before
  // it touches raw or the queue, so it cannot pull the next batch forward.
  void on_input(Context& context, FrameInput& raw) override {
    if (last_frame_ == context.frame_nr()) return;
    last_frame_ = context.frame_nr();
    // New events join behind those still held, which keeps the order of arrival across frames.
    for (InputEvent& event : raw.events) pending_.push_back(std::move(event));
    raw.events.clear();
    while (!pending_.empty()) {
      raw.events.push_back(std::move(pending_.front()));
      pending_.pop_front();
      const auto* button = std::get_if<input::PointerButtonEvent>(&raw.events.back());
      // The press itself has already been moved into raw, so it closes this batch, and its release
      // waits for the next frame.
      if (button != nullptr && button->pressed) break;
    }
  }
  // Without this request the held events would wait until something else caused a frame.
  void on_end_pass(Context& context) override {
    if (!pending_.empty()) context.request_repaint();
  }

 private:
  // Empty until the first call, so the first frame is accepted whatever its number.
  std::optional<std::uint64_t> last_frame_;
  std::deque<InputEvent> pending_;
};

TEST(InputPlugins, ABarrierPluginSpreadsTwoClicksOverFrames) {
  Runner runner;
  runner.context.with_plugin<BarrierPlugin>([](BarrierPlugin&) {});
  ASSERT_NE(runner.context.find_plugin<BarrierPlugin>(), nullptr);
  Rect rect;
  int clicks = 0;
  std::vector<std::size_t> seen;
  bool discard_once = false;
  auto body = [&](Context& context) {
    seen.push_back(context.events().size());
    top_panel(context, "top", 60.0f, [&] {
      Response response = button(context, "target");
      rect = response.rect;
      if (response.clicked) ++clicks;
    });
    // Only the first pass asks to be discarded, so the second one stands and the frame ends with
    // two passes.
    if (discard_once && context.pass_index() == 0) context.request_discard("test");
  };
  // A frame without input lays out the button first, because the clicks need its rectangle.
  runner.frame({}, body);
  Vec2 at = rect.center();
  seen.clear();
  discard_once = true;
  FrameOutput first =
      runner.frame({input::PointerMoved{at}, button_event(at, true), button_event(at, false),
                    button_event(at, true), button_event(at, false), input::TextEvent{"x"}},
                   body);
  discard_once = false;
  EXPECT_EQ(first.passes, 2);
  // Four of the six events are still held after the first frame, so another frame must have been
  // asked for.
  ASSERT_TRUE(first.repaint_after.has_value());
  runner.frame({}, body);
  runner.frame({}, body);
  runner.frame({}, body);
  // Frame 1: move and the first press (the repeated pass gets nothing new);
  // frame 2: release and the second press; frame 3: the rest.
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 0, 2, 2, 0}));
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace veltrane::ui
