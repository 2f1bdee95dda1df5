/*
 * Runs small screens through the headless driver and checks the effect of its clicks, scrolling,
 * drags, typing and clipboard. A screen body records its widgets by name while it builds a frame,
 * and the driver finds its targets in those records, so frames must have run before a lookup can
 * succeed. What the widgets notice is kept in variables that outlive the frame, and the tests read
 * them once the driver returns. Failures come back as text, which is compared as well.
 */
#include "kit/ui/headless/headless_driver.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kit/ui/toolkit/text_edit.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::ui {
namespace {

// A screen like the program's detail panes: a top strip of buttons, a
// parameters viewport of 40 rows that scrolls, and a widget half covered by
// a clipping panel.
Modifiers testing_ctrl() {
  Modifiers m;
  m.ctrl = true;
  m.command = true;
  return m;
}

// The call operator is the frame body and builds the widgets anew each time. The fields last
// across frames and collect what happened, so one click must add exactly one entry to the list
// however many frames the driver runs.
struct ScreenFixture {
  int parameter_rows = 40;
  std::vector<std::string> clicked;
  std::string typed;
  int enters = 0;
  bool drag_seen = false;
  Vec2 drag_total;

  void operator()(Context& context) {
    top_panel(context, "top", 40.0f, [&] {
      for (const char* name : {"menu-view", "duplicate"}) {
        Response response = button(context, name);
        context.record_named_widget(name, response);
        if (response.clicked) clicked.push_back(name);
      }
      // Recorded twice under one name: the first recording is found.
      Response second = button(context, "second");
      context.record_named_widget("duplicate", second);
    });
    central_panel(context, "centre", [&] {
      // The rows do not fit in 300 points, but those scrolled out of view are still built and
      // recorded. The driver can therefore find a hidden row and learn where it has to scroll.
      Response area = scroll_area(context, "parameters", {400.0f, 300.0f}, [&] {
        for (int i = 0; i < parameter_rows; ++i) {
          std::string name = "parameter:" + std::to_string(i);
          Response response = button(context, name);
          context.record_named_widget(name, response);
          if (response.clicked) clicked.push_back(name);
        }
      });
      context.record_named_widget("module-parameters-viewport", area);
      // The area is only 22 points high and the label takes the first part of it, so the button
      // below is cut off.
      Response clip = scroll_area(context, "cover", {400.0f, 22.0f}, [&] {
        Response spacer = label(context, "spacer");
        (void)spacer;
        Response covered = button(context, "covered");
        context.record_named_widget("covered", covered);
      });
      (void)clip;
      Rect field_rect = Rect::from_min_size({600.0f, 200.0f}, {200.0f, 24.0f});
      Response field = context.interact(field_rect, Id::make("field"), Sense{false, false, true});
      context.record_named_widget("field", field);
      if (field.has_focus) {
        // Stands in for select-all followed by typing. The clear has to come before the text
        // events are read, or text arriving in the same frame would be wiped as well.
        if (context.consume_key(testing_ctrl(), input::keys::kA)) typed.clear();
        for (const InputEvent& event : context.events()) {
          if (const auto* t = std::get_if<input::TextEvent>(&event)) typed += t->text;
        }
        if (context.consume_key(Modifiers{}, input::keys::kEnter)) ++enters;
      }
      Rect handle_rect = Rect::from_min_size({600.0f, 100.0f}, {40.0f, 40.0f});
      Response handle = context.interact(handle_rect, Id::make("handle"), Sense::drag_only());
      context.record_named_widget("handle", handle);
      // The drop target is only a recorded rectangle with no interaction behind it, which is
      // enough for the driver to aim at. Its centre is (920, 420).
      context.record_named_widget("drop", Id::make("drop"),
                                  Rect::from_min_size({900.0f, 400.0f}, {40.0f, 40.0f}),
                                  Rect::from_min_size({900.0f, 400.0f}, {40.0f, 40.0f}));
      // The delta covers one frame's movement, so the sum over the frames is the whole distance
      // dragged.
      if (handle.dragged) {
        drag_seen = true;
        drag_total.x += handle.drag_delta.x;
        drag_total.y += handle.drag_delta.y;
      }
    });
  }
};

struct DriverTest : ::testing::Test {
  ScreenFixture screen;
  // Declared after the screen because the body calls into it: members are built in order and
  // destroyed in reverse, so the screen outlives the context.
  HeadlessUi ui = acceptance_headless_context_new([this](Context& context) { screen(context); });
  void SetUp() override { acceptance_settle_frames(ui); }
};

TEST_F(DriverTest, StartsWithItsClockAndScreenAndStepsFrames) {
  // A context of its own is needed, as the fixture's clock has already moved on in SetUp.
  HeadlessUi fresh = acceptance_headless_context_new([](Context&) {});
  EXPECT_EQ(fresh.time, 0.0);
  EXPECT_EQ(fresh.screen, (Vec2{1280.0f, 820.0f}));
  acceptance_settle_frames(fresh);
  EXPECT_NEAR(fresh.time, 0.3, 1e-12);
  acceptance_press_release_at(fresh, 1.0f, 1.0f);
  // Settling takes 0.3 seconds and one press and release adds 1.0 in three parts, so the clock
  // ends at 1.3. A change to the driver's pauses has to be carried over here.
  EXPECT_NEAR(fresh.time, 0.3 + 0.5 + 0.2 + 0.3, 1e-12);
}

TEST_F(DriverTest, LookupFailsAtOnceForAnUnrecordedNameAndTakesTheFirstOfTwo) {
  auto missing = acceptance_find_named_entry(ui, "menu-edit");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "widget unavailable: menu-edit");
  auto first = acceptance_find_named_entry(ui, "duplicate");
  ASSERT_TRUE(first.has_value());
  std::size_t count = 0;
  for (const auto& record : ui.context->named_widgets()) count += record.name == "duplicate";
  EXPECT_EQ(count, 2u);
  // Records keep the order in which the body made them: "menu-view" is 0, the first "duplicate" is
  // 1 and the button called "second" is 2.
  EXPECT_EQ(first->id, ui.context->named_widgets()[1].id);
}

TEST_F(DriverTest, AClickActsOnceAndNeverAsADoubleClick) {
  ASSERT_TRUE(acceptance_click_widget_center(ui, "menu-view").has_value());
  ASSERT_TRUE(acceptance_click_widget_center(ui, "menu-view").has_value());
  // Both clicks land on the same spot one after the other. Exactly two entries means neither was
  // lost or counted twice.
  EXPECT_EQ(screen.clicked, (std::vector<std::string>{"menu-view", "menu-view"}));
}

TEST_F(DriverTest, RevealScrollsAParameterIntoViewAndClicksIt) {
  auto hidden = acceptance_find_named_entry(ui, "parameter:35");
  ASSERT_TRUE(hidden.has_value());
  // The full rectangle keeps the row's real place while the interaction one is cut to the
  // viewport, so a lower bottom edge in the former marks a row below the visible part.
  EXPECT_LT(hidden->interact_rect.max.y, hidden->rect.max.y);  // outside the viewport
  ASSERT_TRUE(acceptance_click_widget_center(ui, "parameter:35").has_value());
  EXPECT_EQ(screen.clicked, (std::vector<std::string>{"parameter:35"}));
  // And back up again.
  ASSERT_TRUE(acceptance_click_widget_center(ui, "parameter:0").has_value());
  EXPECT_EQ(screen.clicked.back(), "parameter:0");
}

TEST_F(DriverTest, RevealFailures) {
  auto missing = acceptance_reveal_widget(ui, "parameter:99");
  ASSERT_FALSE(missing.has_value());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // text after it holds the viewport's coordinates, which are not pinned.
  EXPECT_EQ(missing.error().rfind("could not reveal parameter:99; target=widget unavailable: "
                                  "parameter:99; scroll regions=[module-parameters-viewport rect=",
                                  0),
            0u)
      << missing.error();
  auto no_viewport = acceptance_reveal_widget(ui, "tuning-row:1");
  ASSERT_FALSE(no_viewport.has_value());
  // Rows of this family are looked for in a viewport of their own, which this screen does not
  // record, so the search ends before any scrolling.
  EXPECT_EQ(no_viewport.error(), "no scrollable detail for tuning-row:1");
  // Not a family: a plain lookup, which does not run a frame.
  double before = ui.time;
  EXPECT_EQ(acceptance_reveal_widget(ui, "nothing").error(), "widget unavailable: nothing");
  EXPECT_EQ(ui.time, before);
}

TEST_F(DriverTest, AClippedWidgetOfNoFamilyIsReportedWithItsRectangles) {
  auto covered = acceptance_find_named_entry(ui, "covered");
  ASSERT_TRUE(covered.has_value());
  // The name belongs to no scrolling family, so the driver does not try to reveal it and reports
  // the clipping instead.
  auto result = acceptance_click_widget_center(ui, "covered");
  ASSERT_FALSE(result.has_value());
  std::string expected = "widget is clipped: covered; rect=" + driver_rect_text(covered->rect) +
                         ", hit=" + driver_rect_text(covered->interact_rect) +
                         ", screen=[1280.0 820.0]";
  EXPECT_EQ(result.error(), expected);
  // Coordinates are printed with one decimal. 2.25 is an exact tie and goes to the even digit,
  // giving 2.2 and not 2.3.
  EXPECT_EQ(driver_rect_text({{1.0f, 2.25f}, {3.5f, -4.0f}}), "[[1.0 2.2] - [3.5 -4.0]]");
}

TEST_F(DriverTest, DragMovesTheHandleThroughFourStepsToTheTarget) {
  ASSERT_TRUE(acceptance_drag_widget_to_widget(ui, "handle", "drop").has_value());
  EXPECT_TRUE(screen.drag_seen);
  // The drag runs from centre to centre, (620, 120) to (920, 420), so both totals are 300. Steps
  // that were lost or counted twice would change the sum.
  EXPECT_NEAR(screen.drag_total.x, 920.0f - 620.0f, 0.01f);
  EXPECT_NEAR(screen.drag_total.y, 420.0f - 120.0f, 0.01f);
  EXPECT_EQ(acceptance_drag_widget_to_widget(ui, "handle", "nowhere").error(),
            "widget unavailable: nowhere");
}

TEST_F(DriverTest, TypingSelectsAllReplacesAndEnterCommits) {
  screen.typed = "old";
  ASSERT_TRUE(acceptance_click_type_and_settle(ui, "field", "12.5").has_value());
  // The old text is gone because the driver selects everything before it types. Below, "7"
  // likewise replaces "12.5" and does not make "12.57".
  EXPECT_EQ(screen.typed, "12.5");
  EXPECT_EQ(screen.enters, 0);
  ASSERT_TRUE(acceptance_click_type_and_enter(ui, "field", "7").has_value());
  EXPECT_EQ(screen.typed, "7");
  EXPECT_EQ(screen.enters, 1);
  EXPECT_EQ(acceptance_click_and_type(ui, "absent", "x").error(), "widget unavailable: absent");
}

// The driver's clipboard stands for the system's: a paste in a frame reads
// it and a copy writes it.
TEST(DriverClipboard, PasteReadsItAndCopyWritesIt) {
  // Declared before the context, whose body holds a reference to it and edits it in place.
  std::string text = "old";
  HeadlessUi ui = acceptance_headless_context_new([&text](Context& context) {
    central_panel(context, "centre", [&] {
      Ui root(context, LayerId::background(), Id::make("root"), context.available_rect());
      TextEditOptions options;
      options.id = Id::make("editor");
      context.record_named_widget("editor", text_edit_singleline(root, text, options));
    });
  });
  acceptance_settle_frames(ui);
  // Press and release go into a single frame, so one call runs the whole shortcut.
  const auto chord = [](Key key) {
    input::KeyEvent press{key, input::default_physical_key(key), true, false, testing_ctrl()};
    input::KeyEvent release = press;
    release.pressed = false;
    return std::vector<InputEvent>{press, release};
  };
  ui.clipboard = "pasted";
  ASSERT_TRUE(acceptance_click_widget_center(ui, "editor").has_value());
  acceptance_run_frame_with_input(ui, chord(input::keys::kV));
  // The pasted text lands after "old", so the click must have left the caret at the end with
  // nothing selected.
  EXPECT_EQ(text, "oldpasted");
  // Copying takes the selection, so select-all needs its own frame first, and the selection has to
  // last into the next one.
  acceptance_run_frame_with_input(ui, chord(input::keys::kA));
  acceptance_run_frame_with_input(ui, chord(input::keys::kC));
  EXPECT_EQ(ui.clipboard, "oldpasted");
}

}  // namespace
}  // namespace veltrane::ui
