/*
 * Checks the modal dialog from its measures to its dismissal. The sizing tests compare
 * `kit_modal_sizes` and `kit_screen_safe_rect` with numbers worked out from the screen size. The
 * next tests follow state that the modal keeps between frames: the measured footer height and the
 * entry transition. `DismissalWindow` then shows a modal repeatedly, with an optional popup inside
 * or second modal above, and counts dismissals while tests send presses and keys. Those tests
 * settle the window first, since they aim at the surface rectangle of an earlier frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "dialogs_fixture.hpp"
#include "kit/ui/dialogs/dialogs.hpp"

namespace veltrane::kit {
namespace {

using testing::button_at;
using testing::DialogHarness;
using testing::key_event;
using testing::move_to;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The id comes from the name, so two dialogs with different names keep separate state in one
// context.
ModalDialog modal_named(const char* name, float width = 360.0f) {
  ModalDialog dialog;
  dialog.id = ui::Id::make(name);
  dialog.title = "Rename sound";
  dialog.close_label = "Close";
  dialog.width = width;
  return dialog;
}

// A body of a fixed height, so the surface's size is known.
void modal_fixed_body(ui::Ui& ui) { ui.allocate({100.0f, 80.0f}); }

TEST(ModalSizesTest, WidthAndHeightFollowTheSafeRectangle) {
  struct Case {
    const char* name;
    ui::Vec2 screen;
    float width;
    std::optional<float> max_height;
    float expected_width;
    float expected_max_height;
  };
  // The safe rectangle takes 12 off each side and 8 off top and bottom here. It wins over the
  // minimums: 190 wide gives 166 although 180 is the least width, and 110 high gives 94 although
  // 120 is the least height. A width that is not a number fills the safe width, 1280 - 24 = 1256;
  // such a maximum height acts as if none were set.
  const Case cases[] = {
      // 10 % of 190 is more than 12: 12 on each side.
      {"narrower than 180 plus insets", {190.0f, 600.0f}, 420.0f, std::nullopt, 166.0f, 584.0f},
      {"safe height below 120", {800.0f, 110.0f}, 420.0f, 500.0f, 420.0f, 94.0f},
      {"width not a number", {1280.0f, 820.0f}, kNaN, std::nullopt, 1256.0f, 804.0f},
      {"width 100 raised to 180", {1280.0f, 820.0f}, 100.0f, 50.0f, 180.0f, 120.0f},
      {"max height not a number", {1280.0f, 820.0f}, 300.0f, kNaN, 300.0f, 804.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogHarness harness;
    harness.screen = c.screen;
    ModalDialog dialog = modal_named("sizes", c.width);
    dialog.max_height = c.max_height;
    ModalSizes sizes;
    // Runs inside a frame because the sizes depend on the context's screen. The false says there
    // is no footer, hence the height of 0 below.
    harness.idle([&](ui::Context& ctx) { sizes = kit_modal_sizes(ctx, dialog, false); });
    EXPECT_FLOAT_EQ(sizes.width, c.expected_width);
    EXPECT_FLOAT_EQ(sizes.max_height, c.expected_max_height);
    EXPECT_EQ(sizes.footer_height, 0.0f);
  }
}

TEST(ModalSizesTest, SafeRectangleInsetsATenthAndKeeps32) {
  struct Case {
    float width;
    float left;
    float safe_width;
  };
  // The inset is a tenth of the width, at most 12. For 50 it is 5 per side, leaving 40. For 20 it
  // is 2, and the remaining 16 is raised to 32 while the left edge stays at 2, so the result
  // reaches past the screen. For 1000 the cap applies: 1000 - 24 = 976.
  const Case cases[] = {{50.0f, 5.0f, 40.0f}, {20.0f, 2.0f, 32.0f}, {1000.0f, 12.0f, 976.0f}};
  for (const Case& c : cases) {
    DialogHarness harness;
    harness.screen = {c.width, 20.0f};
    ui::Rect safe;
    harness.idle([&](ui::Context& ctx) { safe = kit_screen_safe_rect(ctx); });
    EXPECT_FLOAT_EQ(safe.min.x, c.left) << c.width;
    EXPECT_FLOAT_EQ(safe.width(), c.safe_width) << c.width;
    EXPECT_FLOAT_EQ(safe.height(), 32.0f) << c.width;
  }
}

TEST(ModalTest, FooterHeightIs54UntilMeasuredThenSettlesOneFrameLater) {
  DialogHarness harness;
  const ModalDialog dialog = modal_named("footer");
  std::vector<float> seen;
  auto body = [&](ui::Context& ctx) {
    // Read before the modal is shown, so it reports what an earlier frame measured. Recording in
    // the first pass alone gives one entry per frame even when a frame is run again.
    if (ctx.pass_index() == 0) seen.push_back(kit_modal_sizes(ctx, dialog, true).footer_height);
    kit_modal_show(ctx, dialog, modal_fixed_body, [](ui::Ui& ui) { ui.allocate({100.0f, 60.0f}); });
  };
  harness.idle(body);
  harness.idle(body);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 54.0f);
  // Band: 12 + 60 + 12, and the separator above it.
  EXPECT_EQ(seen[1], 85.0f);
}

TEST(ModalTest, EntryFadesAndRisesOver022SecondsThenStopsRepainting) {
  DialogHarness harness;
  const ModalDialog dialog = modal_named("entry");
  ModalEntry entry;
  auto body = [&](ui::Context& ctx) {
    // Uses the same id as the modal below, so it reads the same entry transition.
    entry = kit_modal_chrome(ctx, dialog.id, false);
    kit_modal_show(ctx, dialog, modal_fixed_body);
  };
  // Cubic ease-out, clamped at the end. At 0.11 seconds the backdrop, over 0.17, is at about
  // 0.956, and the edge, over 0.13, at about 0.996.
  auto ease = [](double e, double over) {
    return 1.0 - std::pow(1.0 - std::min(e / over, 1.0), 3);
  };
  // A critically damped spring curve. The divisor is the numerator's value at x = 1, so the curve
  // ends at 1 instead of just short of it. At 0.11 seconds x is 0.5 and the lift about 0.911,
  // which leaves an offset of about 1.07 of the 12.
  auto lift = [](double e) {
    const double x = std::min(e / 0.22, 1.0);
    return std::min((1.0 - std::exp(-8.0 * x) * (1.0 + 8.0 * x)) / 0.99698085, 1.0);
  };
  struct Step {
    double step;
    double elapsed;
  };
  // The first frame has elapsed 0 whatever its step, because the transition starts when the modal
  // first appears.
  const Step steps[] = {{0.1, 0.0}, {0.11, 0.11}, {0.11, 0.22}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.elapsed);
    const ui::FrameOutput out = harness.idle(body, s.step);
    EXPECT_NEAR(entry.backdrop, ease(s.elapsed, 0.17), 1e-5);
    EXPECT_NEAR(entry.edge, ease(s.elapsed, 0.13), 1e-5);
    EXPECT_NEAR(entry.lift, lift(s.elapsed), 1e-5);
    EXPECT_NEAR(entry.offset, (1.0 - lift(s.elapsed)) * 12.0, 1e-4);
    if (s.elapsed >= 0.22) {
      // A finished transition must not ask for another frame, or an idle window would keep
      // repainting.
      EXPECT_FALSE(out.repaint_after.has_value());
    }
  }
  EXPECT_EQ(entry.offset, 0.0f);
}

TEST(ModalTest, MeasureFirstAndReducedMotionShowEverythingAtOnce) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    DialogHarness harness(reduced);
    ModalDialog dialog = modal_named("at-once");
    // Just one of the two conditions holds in each round, so each is shown to be enough by itself.
    dialog.measure_first = !reduced;
    // Starts from hidden values, so the checks pass only if the call fills them in.
    ModalEntry entry{0.0f, 0.0f, 0.0f, 12.0f};
    const ui::FrameOutput out = harness.idle([&](ui::Context& ctx) {
      entry = kit_modal_chrome(ctx, dialog.id, dialog.measure_first);
      kit_modal_show(ctx, dialog, modal_fixed_body);
    });
    EXPECT_EQ(entry.backdrop, 1.0f);
    EXPECT_EQ(entry.lift, 1.0f);
    EXPECT_EQ(entry.offset, 0.0f);
    EXPECT_EQ(out.passes, 2);
    // Both rounds take two passes, so the count cannot tell them apart; the recorded reason can.
    const bool has_reason = std::count(out.discard_reasons.begin(), out.discard_reasons.end(),
                                       std::string(kModalMeasureReason)) > 0;
    EXPECT_EQ(has_reason, dialog.measure_first);
  }
}

// One modal (and optionally a second over it, or a popup inside it) shown
// every frame; the frames that dismissed each.
struct DismissalWindow {
  DialogHarness harness{true};
  ModalDialog dialog = modal_named("dismiss");
  ModalDialog second = modal_named("dismiss-top", 240.0f);
  bool show_second = false;
  bool with_popup = false;
  ui::Id popup = ui::popup_id("select-list");
  ModalOutcome outcome;
  // Counts runs of the body that reported a dismissal. A frame can have several passes, so this is
  // not strictly a number of frames.
  int dismissed = 0;
  int second_dismissed = 0;

  std::function<void(ui::Context&)> body() {
    return [this](ui::Context& ctx) {
      outcome = kit_modal_show(ctx, dialog, [&](ui::Ui& ui) {
        const ui::Response anchor =
            ctx.interact(ui.allocate({100.0f, 80.0f}), ui.id().with("anchor"), ui::Sense::hover());
        // Opens the popup in a single frame during settling. Without the frame check it would open
        // again right after Escape had closed it.
        if (with_popup && ctx.frame_nr() == 2 && !ui::is_popup_open(ctx, popup)) {
          ui::open_popup(ctx, popup);
        }
        ui::popup_below(ctx, popup, anchor, [&](ui::Ui& list) {
          list.allocate({120.0f, 200.0f});
          // Consuming the key removes it from the input, so the modal around the popup does not
          // take the same Escape as its own.
          if (ctx.consume_key({}, input::keys::kEscape)) ui::close_popup(ctx, popup);
        });
      });
      if (outcome.dismissed) ++dismissed;
      // The second modal is shown after the first, which puts it on top. The short circuit leaves
      // it out entirely when it is not wanted.
      if (show_second && kit_modal_show(ctx, second, modal_fixed_body).dismissed)
        ++second_dismissed;
    };
  }
  void settle() { harness.settle(body()); }
  void events(std::vector<ui::InputEvent> events, input::Modifiers modifiers = {}) {
    harness.frame(std::move(events), body(), 0.1, modifiers);
  }
  // Two frames with a position each, so a press can start on one side of the surface's edge and
  // end on the other.
  void press_release(ui::Vec2 press, ui::Vec2 release) {
    events({move_to(press), button_at(press, true)});
    events({move_to(release), button_at(release, false)});
  }
};

TEST(ModalDismissalTest, PointerKeyAndCloseButtonRules) {
  struct Case {
    const char* name;
    std::function<void(DismissalWindow&)> act;
    bool dismissed;
  };
  const Case cases[] = {
      {"press inside, release outside",
       [](DismissalWindow& w) {
         // Dismissal needs the press itself to be outside; a drag that starts in the dialog and
         // ends 40 left of it must not close it.
         const ui::Rect s = w.outcome.surface_rect;
         w.press_release(s.center(), {s.min.x - 40.0f, s.center().y});
       },
       false},
      {"press and release outside",
       [](DismissalWindow& w) {
         const ui::Vec2 out{w.outcome.surface_rect.min.x - 40.0f, 100.0f};
         w.press_release(out, out);
       },
       true},
      {"escape", [](DismissalWindow& w) { w.events({key_event(input::keys::kEscape, true)}); },
       true},
      {"escape with a modifier",
       [](DismissalWindow& w) {
         input::Modifiers ctrl;
         ctrl.ctrl = true;
         // Ctrl is given both in the event and as the frame's state, so the two agree.
         w.events({key_event(input::keys::kEscape, true, ctrl)}, ctrl);
       },
       false},
      {"close button",
       [](DismissalWindow& w) {
         const ui::Rect s = w.outcome.surface_rect;
         // The centre of the close button: 30 in from the right edge and 29 down from the top.
         const ui::Vec2 close{s.max.x - 16.0f - 14.0f, s.min.y + 15.0f + 14.0f};
         w.press_release(close, close);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DismissalWindow window;
    window.settle();
    // Rules out a dismissal while settling, so whatever is counted later comes from the action.
    ASSERT_EQ(window.dismissed, 0);
    c.act(window);
    EXPECT_EQ(window.dismissed > 0, c.dismissed);
  }
}

TEST(ModalDismissalTest, APopupInsideTakesEscapeAndOutsidePressesFirst) {
  DismissalWindow window;
  window.with_popup = true;
  window.settle();
  ASSERT_TRUE(ui::is_popup_open(window.harness.context, window.popup));
  // A press outside the surface over the popup arms nothing.
  const ui::Rect s = window.outcome.surface_rect;
  // The point lies 20 below the surface, within the 200 high popup list that hangs from the anchor
  // and extends past the dialog.
  const auto list = ui::layer_at(window.harness.context, {s.min.x + 30.0f, s.max.y + 20.0f});
  ASSERT_TRUE(list.has_value());
  window.press_release({s.min.x + 30.0f, s.max.y + 20.0f}, {s.min.x + 30.0f, s.max.y + 20.0f});
  EXPECT_EQ(window.dismissed, 0);
  EXPECT_TRUE(ui::is_popup_open(window.harness.context, window.popup));
  window.events({key_event(input::keys::kEscape, true)});
  EXPECT_EQ(window.dismissed, 0);
  EXPECT_FALSE(ui::is_popup_open(window.harness.context, window.popup));
  // With the popup gone, the same key now reaches the modal.
  window.events({key_event(input::keys::kEscape, true)});
  EXPECT_GT(window.dismissed, 0);
}

TEST(ModalDismissalTest, OnlyTheTopmostOfTwoModalsReacts) {
  DismissalWindow window;
  window.show_second = true;
  window.settle();
  window.events({key_event(input::keys::kEscape, true)});
  // Both modals see the same frame, yet the lower one must not react. The window goes on showing
  // both after a dismissal, so the counters are the evidence.
  EXPECT_EQ(window.dismissed, 0);
  EXPECT_EQ(window.second_dismissed, 1);
}

}  // namespace
}  // namespace veltrane::kit
