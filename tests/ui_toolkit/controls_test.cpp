// The value controls driven as a user would: through the headless driver's
// clicks, drags and typing on the widgets' recorded names.
#include "kit/ui/toolkit/controls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::ui {
namespace {

// One of each control in a column, with counters of what they reported.
struct Screen {
  float slider32 = 0.25f;
  double slider64 = 0.25;
  double number = 2.0;
  int choice = 1;
  bool ticked = false;
  int slider_changes = 0;
  int number_changes = 0;
  int drag_starts = 0;
  int drag_stops = 0;
  int focus_gains = 0;
  int focus_losses = 0;
  DragValueOptions number_options;

  void operator()(Context& context) {
    central_panel(context, "centre", [&] {
      Ui ui(context, LayerId::background(), Id::make("root"), context.available_rect());
      SliderOptions s32{Id::make("s32"), 200.0f, 0.1};
      Response a = slider_f32(ui, slider32, 0.0f, 1.0f, s32);
      context.record_named_widget("s32", a);
      SliderOptions s64{Id::make("s64"), 200.0f, 0.0};
      Response b = slider_f64(ui, slider64, 0.0, 1.0, s64);
      context.record_named_widget("s64", b);
      slider_changes += static_cast<int>(a.changed) + static_cast<int>(b.changed);

      number_options.id = Id::make("number");
      Response n = drag_value(ui, number, number_options);
      context.record_named_widget("number", n);
      number_changes += static_cast<int>(n.changed);
      drag_starts += static_cast<int>(n.drag_started);
      drag_stops += static_cast<int>(n.drag_stopped);
      focus_gains += static_cast<int>(n.gained_focus);
      focus_losses += static_cast<int>(n.lost_focus);

      static const char* const kNames[] = {"zero", "one", "two"};
      context.record_named_widget(
          "combo", combo_box(ui, Id::make("combo"), kNames[choice], 120.0f, [&](Ui& body) {
            for (int i = 0; i < 3; ++i) {
              context.record_named_widget(
                  std::string("choice:") + kNames[i],
                  selectable_value(body, Id::make("choice").with(static_cast<std::uint64_t>(i)),
                                   choice, i, kNames[i]));
            }
          }));
      context.record_named_widget("tick", checkbox(ui, Id::make("tick"), ticked, "Tick"));
    });
  }
};

struct ControlsTest : ::testing::Test {
  Screen screen;
  HeadlessUi ui = acceptance_headless_context_new([this](Context& c) { screen(c); });
  void SetUp() override { acceptance_settle_frames(ui); }
  NamedWidgetRecord find(std::string_view name) {
    auto found = acceptance_find_named_entry(ui, name);
    EXPECT_TRUE(found.has_value()) << name;
    return found.value_or(NamedWidgetRecord{});
  }
  void press_key(Key key) {
    input::KeyEvent press{key, input::default_physical_key(key), true, false, {}};
    input::KeyEvent release = press;
    release.pressed = false;
    acceptance_run_frame_with_input(ui, {press, release});
  }
};

TEST_F(ControlsTest, SlidersFollowTheDragAndClampAtTheEnds) {
  for (const char* name : {"s32", "s64"}) {
    const Rect rect = find(name).rect;
    const float y = rect.center().y;
    // Near the left end to the middle, then far past the right end.
    acceptance_drag_pointer(ui, rect.min.x + 4.0f, y, rect.center().x, y);
    const double middle = name[1] == '3' ? screen.slider32 : screen.slider64;
    EXPECT_NEAR(middle, 0.5, 1e-6) << name;
    acceptance_drag_pointer(ui, rect.center().x, y, rect.max.x + 300.0f, y);
    const double end = name[1] == '3' ? screen.slider32 : screen.slider64;
    EXPECT_EQ(end, 1.0) << name;
  }
  EXPECT_GT(screen.slider_changes, 0);
}

TEST_F(ControlsTest, SliderArrowsStepWhileFocusedAndStopAtTheRange) {
  const Rect rect = find("s32").rect;
  acceptance_press_release_at(ui, rect.max.x - rect.height() / 2.0f, rect.center().y);
  acceptance_settle_frames(ui);
  EXPECT_EQ(screen.slider32, 1.0f);
  const int before = screen.slider_changes;
  press_key(input::keys::kRight);  // already at the top: no change
  EXPECT_EQ(screen.slider32, 1.0f);
  EXPECT_EQ(screen.slider_changes, before);
  press_key(input::keys::kLeft);
  press_key(input::keys::kLeft);
  EXPECT_NEAR(screen.slider32, 0.8f, 1e-6f);
  EXPECT_EQ(screen.slider_changes, before + 2);
}

TEST_F(ControlsTest, DragValueDragsInStepsAndReportsStartAndStop) {
  screen.number_options.speed = 0.01;
  screen.number_options.decimals = 2;
  const Rect rect = find("number").rect;
  acceptance_drag_pointer(ui, rect.center().x, rect.center().y, rect.center().x + 50.0f,
                          rect.center().y);
  EXPECT_NEAR(screen.number, 2.5, 1e-9);
  EXPECT_EQ(screen.drag_starts, 1);
  EXPECT_EQ(screen.drag_stops, 1);
  EXPECT_FALSE(drag_value_is_typing(*ui.context, Id::make("number")));
}

// Typed text: Enter applies a parsed value once (clamped), a refused text
// changes nothing, Escape throws the text away.
TEST_F(ControlsTest, DragValueTypingCommitsRefusesAndEscapes) {
  screen.number_options.min = 0.0;
  screen.number_options.max = 10.0;
  struct Case {
    const char* typed;
    double expected;
    int changes;
  };
  const Case cases[] = {
      {"0.125", 0.125, 1}, {" 7 ", 7.0, 1},  {"abc", 7.0, 0}, {"inf", 7.0, 0},
      {"nan", 7.0, 0},     {"1e3", 10.0, 1}, {"10", 10.0, 0}, {"", 10.0, 0},
  };
  for (const Case& c : cases) {
    const int before = screen.number_changes;
    ASSERT_TRUE(acceptance_click_type_and_enter(ui, "number", c.typed).has_value());
    EXPECT_EQ(screen.number, c.expected) << c.typed;
    EXPECT_EQ(screen.number_changes - before, c.changes) << c.typed;
    EXPECT_FALSE(drag_value_is_typing(*ui.context, Id::make("number"))) << c.typed;
  }
  EXPECT_EQ(screen.focus_gains, screen.focus_losses);

  ASSERT_TRUE(acceptance_click_and_type(ui, "number", "3").has_value());
  EXPECT_TRUE(drag_value_is_typing(*ui.context, Id::make("number")));
  EXPECT_EQ(screen.number, 10.0);  // typing without leaving writes nothing
  press_key(input::keys::kEscape);
  acceptance_settle_frames(ui);
  EXPECT_EQ(screen.number, 10.0);
  EXPECT_FALSE(drag_value_is_typing(*ui.context, Id::make("number")));
  EXPECT_EQ(screen.focus_gains, screen.focus_losses);
}

// Keys typed right after the click reach the field however the frames cut
// them: with the release that starts the typing, or in the frame after it,
// with the press and the release in one frame or in two.
TEST_F(ControlsTest, DragValueKeepsKeysTypedAsTheClickStartsTyping) {
  const Rect rect = find("number").rect;
  const Vec2 at = rect.center();
  const auto button = [at](bool pressed) {
    return input::PointerButtonEvent{at, PointerButton::Primary, pressed, {}};
  };
  const auto key = [](Key k, bool pressed) {
    return input::KeyEvent{k, input::default_physical_key(k), pressed, false, {}};
  };
  const std::vector<InputEvent> typed{input::TextEvent{"-3.5"}, key(input::keys::kEnter, true),
                                      key(input::keys::kEnter, false)};
  struct Case {
    const char* frames;
    bool press_apart;  // the press in a frame of its own
    bool typed_apart;  // the keys in the frame after the release
  };
  const Case cases[] = {
      {"press, release and keys in one frame", false, false},
      {"press, then release and keys", true, false},
      {"press, release, then keys", true, true},
  };
  double expected = 4.0;
  for (const Case& c : cases) {
    std::vector<InputEvent> first{input::PointerMoved{at}, button(true)};
    std::vector<InputEvent> second;
    std::vector<InputEvent>& release = c.press_apart ? second : first;
    release.push_back(button(false));
    std::vector<InputEvent> keys;
    std::vector<InputEvent>& with_keys = c.typed_apart ? keys : release;
    with_keys.insert(with_keys.end(), typed.begin(), typed.end());
    for (std::vector<InputEvent>* frame : {&first, &second, &keys}) {
      if (frame->empty()) continue;
      acceptance_run_frame_with_input(ui, std::move(*frame));
      // Once the release has opened the field, the keys that follow are
      // the field's, not the computer keyboard's.
      if (frame == &second && c.typed_apart) {
        EXPECT_TRUE(ui.context->wants_keyboard_input()) << c.frames;
      }
    }
    acceptance_settle_frames(ui);
    EXPECT_EQ(screen.number, -3.5) << c.frames;
    EXPECT_FALSE(drag_value_is_typing(*ui.context, Id::make("number"))) << c.frames;
    screen.number = expected;
    expected += 1.0;
    acceptance_settle_frames(ui);
  }
}

TEST_F(ControlsTest, DragValueUsesTheCallersParserAndDisplay) {
  screen.number_options.parser = [](std::string_view text) -> std::optional<double> {
    if (text == "half") return 0.5;
    return std::nullopt;
  };
  screen.number_options.display = [](double v) { return std::to_string(v) + " Hz"; };
  ASSERT_TRUE(acceptance_click_type_and_enter(ui, "number", "3").has_value());
  EXPECT_EQ(screen.number, 2.0);
  ASSERT_TRUE(acceptance_click_type_and_enter(ui, "number", "half").has_value());
  EXPECT_EQ(screen.number, 0.5);
}

TEST_F(ControlsTest, ComboBoxOpensPicksAndCloses) {
  EXPECT_FALSE(acceptance_find_named_entry(ui, "choice:two").has_value());
  ASSERT_TRUE(acceptance_click_widget_center(ui, "combo").has_value());
  acceptance_settle_frames(ui);
  EXPECT_TRUE(combo_box_is_open(*ui.context, Id::make("combo")));
  const NamedWidgetRecord row = find("choice:two");
  EXPECT_GE(row.rect.width(), 64.0f);
  EXPECT_GE(row.rect.min.y, find("combo").rect.max.y);
  ASSERT_TRUE(acceptance_click_widget_center(ui, "choice:two").has_value());
  acceptance_settle_frames(ui);
  EXPECT_EQ(screen.choice, 2);
  EXPECT_FALSE(combo_box_is_open(*ui.context, Id::make("combo")));
}

TEST_F(ControlsTest, CheckBoxTogglesOnEachClick) {
  for (bool expected : {true, false, true}) {
    ASSERT_TRUE(acceptance_click_widget_center(ui, "tick").has_value());
    EXPECT_EQ(screen.ticked, expected);
  }
}

// A long value in an unsized combo box and in one narrower than its text,
// and a tooltip whose lines wrap at the scope it is given.
struct FittingScreen {
  float narrow = 90.0f;
  void operator()(Context& context) {
    central_panel(context, "centre", [&] {
      Ui ui(context, LayerId::background(), Id::make("root"), Rect{{0.0f, 0.0f}, {600.0f, 400.0f}});
      context.record_named_widget(
          "sized", combo_box(ui, Id::make("sized"), "Filter response: Low-pass", 0.0f, [](Ui&) {}));
      const Response narrow_box =
          combo_box(ui, Id::make("narrow"), "Envelope: Origin at zero", narrow, [](Ui&) {});
      context.record_named_widget("narrow", narrow_box);
      const Response tip = checkbox(ui, Id::make("tip"), ticked, "Tip");
      context.record_named_widget("tip", tip);
      if (tip.hovered) {
        tooltip(context, [&](Ui& body) {
          TextLayout layout;
          layout.wrap_width = body.max_rect().width();
          const auto galley = layout_text(context.fonts(), "Press Start audio to hear the notes.",
                                          body.style()->text_styles.body, Color32::white(), layout);
          tip_rows = galley->rows.size();
          body.allocate(galley->size);
        });
      }
    });
  }
  bool ticked = false;
  std::size_t tip_rows = 0;
};

float narrow_box_right(const HeadlessUi& ui) {
  const Rect box = acceptance_find_named_entry(ui, "narrow")->rect;
  return box.max.x - ui.context->style()->spacing.icon_width;
}

const DrawnTextRecord* drawn(const Context& context, std::string_view text) {
  for (const DrawnTextRecord& record : context.drawn_texts()) {
    if (record.text == text) return &record;
  }
  return nullptr;
}

// A text drawn in a scroll area records how far its pane can still scroll
// each way, so a row cut at the pane's edge is told from one that scrolling
// cannot reach: at the top nothing lies above, at the end nothing below,
// and a pane whose rows all fit scrolls neither way.
TEST(ControlsFitting, DrawnTextsRecordHowFarTheirPaneScrolls) {
  std::size_t rows = 12;
  HeadlessUi ui = acceptance_headless_context_new([&](Context& context) {
    central_panel(context, "centre", [&] {
      Ui root(context, LayerId::background(), Id::make("root"),
              Rect{{0.0f, 0.0f}, {600.0f, 400.0f}});
      scroll_rows(root, "list", {200.0f, 100.0f}, 30.0f, rows,
                  [&](Ui& list, std::size_t first, std::size_t end) {
                    for (std::size_t i = first; i < end; ++i) {
                      bool ticked = false;
                      checkbox(list, Id::make("row").with(i), ticked, "Row " + std::to_string(i));
                    }
                  });
    });
  });
  ui.context->set_records_drawn_texts(true);
  acceptance_settle_frames(ui);
  // Twelve rows of 30 in a pane of 100 scroll by up to 260.
  struct Case {
    const char* where;
    float scroll;  // wheel delta for the frame before
    float up;
    float down;
  };
  const Case cases[] = {
      {"at the top", 0.0f, 0.0f, 260.0f},
      {"scrolled by 100", -100.0f, 100.0f, 160.0f},
      {"at the end", -1000.0f, 260.0f, 0.0f},
  };
  const Vec2 over{100.0f, 50.0f};
  for (const Case& c : cases) {
    if (c.scroll != 0.0f) {
      acceptance_run_frame_with_input(
          ui, {input::PointerMoved{over}, input::ScrollEvent{{0.0f, c.scroll}, {}}});
      acceptance_settle_frames(ui);
    }
    ASSERT_FALSE(ui.context->drawn_texts().empty()) << c.where;
    for (const DrawnTextRecord& record : ui.context->drawn_texts()) {
      EXPECT_NEAR(record.scroll_up, c.up, 0.5f) << c.where << ": " << record.text;
      EXPECT_NEAR(record.scroll_down, c.down, 0.5f) << c.where << ": " << record.text;
      EXPECT_EQ(record.scroll_left, 0.0f) << c.where;
      EXPECT_EQ(record.visible.height(), 100.0f) << c.where;
    }
  }
  rows = 3;
  acceptance_settle_frames(ui);
  for (const DrawnTextRecord& record : ui.context->drawn_texts()) {
    EXPECT_EQ(record.scroll_up, 0.0f) << "rows that fit: " << record.text;
    EXPECT_EQ(record.scroll_down, 0.0f) << "rows that fit: " << record.text;
  }
}

TEST(ControlsFitting, ComboBoxesFitTheirTextOrShortenItAndTooltipsKeepTheirWidth) {
  FittingScreen screen;
  HeadlessUi ui = acceptance_headless_context_new([&](Context& c) { screen(c); });
  ui.context->set_records_drawn_texts(true);
  acceptance_settle_frames(ui);
  // Unsized: the whole value beside the arrow.
  const DrawnTextRecord* sized = drawn(*ui.context, "Filter response: Low-pass");
  ASSERT_NE(sized, nullptr);
  EXPECT_FALSE(sized->shortened);
  EXPECT_LE(sized->drawn_width, sized->control.width() + 0.5f);
  const Rect sized_box = acceptance_find_named_entry(ui, "sized")->rect;
  EXPECT_LE(sized->control.max.x, sized_box.max.x - ui.context->style()->spacing.icon_width);
  // Too narrow: shortened with an ellipsis inside the room left of the arrow.
  const DrawnTextRecord* narrow = drawn(*ui.context, "Envelope: Origin at zero");
  ASSERT_NE(narrow, nullptr);
  EXPECT_TRUE(narrow->shortened);
  EXPECT_LE(narrow->drawn_width, narrow->control.width() + 0.5f);
  bool ellipsis = false;
  for (const PaintedText& text : acceptance_painted_texts(ui)) {
    if (text.text.starts_with("Envelope") && text.text.ends_with("\xe2\x80\xa6")) {
      ellipsis = text.rect.max.x <= narrow_box_right(ui) + 0.5f;
    }
  }
  EXPECT_TRUE(ellipsis);
  // Hovering it shows the whole value.
  const Rect box = acceptance_find_named_entry(ui, "narrow")->rect;
  acceptance_run_frame_with_input(ui, {input::PointerMoved{{box.center().x, box.center().y}}});
  acceptance_settle_frames(ui);
  bool whole = false;
  for (const PaintedText& text : acceptance_painted_texts(ui)) {
    whole = whole || text.text == "Envelope: Origin at zero";
  }
  EXPECT_TRUE(whole);
  // A tooltip's text wraps at a readable width, frame after frame.
  const Rect tip = acceptance_find_named_entry(ui, "tip")->rect;
  acceptance_run_frame_with_input(ui, {input::PointerMoved{{tip.center().x, tip.center().y}}});
  for (int i = 0; i < 4; ++i) acceptance_settle_frames(ui);
  EXPECT_EQ(screen.tip_rows, 1u);
}

}  // namespace
}  // namespace veltrane::ui
