#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "tests/ui_toolkit/fixture.hpp"

namespace veltrane::ui {
namespace {

constexpr std::uint64_t kScopeProgressId = 1751077244113468225ull;

using testing::button_event;
using testing::Runner;

// A top panel with one button; the body counts its passes and clicks.
struct CountingBody {
  int passes = 0;
  int clicks = 0;
  bool discard_first = false;
  bool discard_always = false;
  Rect button_rect;
  void operator()(Context& context) {
    ++passes;
    top_panel(context, "top", 60.0f, [&] {
      Response response = button(context, "press me");
      button_rect = response.rect;
      if (response.clicked) ++clicks;
    });
    if (discard_always || (discard_first && context.pass_index() == 0)) {
      context.request_discard("layout changed");
    }
  }
};

TEST(Passes, DiscardRunsTheBodyAgainAndAClickActsOnce) {
  struct Case {
    const char* name;
    bool discard_first;
    bool discard_always;
    int passes;
    std::size_t reasons;
    bool repaint_now;
  };
  const Case cases[] = {
      {"no discard", false, false, 1, 0, false},
      {"discard in pass 0", true, false, 2, 1, false},
      // The limit is two passes; the leftover wish becomes a repaint.
      {"discard in every pass", false, true, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runner runner;
    CountingBody body;
    auto run = [&](std::vector<InputEvent> events) {
      return runner.frame(std::move(events), [&](Context& context) { body(context); });
    };
    run({});  // lay out the button
    body.discard_first = c.discard_first;
    body.discard_always = c.discard_always;
    body.passes = 0;
    Vec2 at = body.button_rect.center();
    FrameOutput pressed = run({input::PointerMoved{at}, button_event(at, true)});
    EXPECT_EQ(pressed.passes, c.passes);
    EXPECT_EQ(body.passes, c.passes);
    EXPECT_EQ(pressed.discard_reasons.size(), c.reasons);
    EXPECT_EQ(pressed.repaint_after.has_value() && *pressed.repaint_after == 0.0, c.repaint_now);
    run({button_event(at, false)});
    run({});
    EXPECT_EQ(body.clicks, 1);
  }
}

TEST(Passes, CountersAdvancePerPassAndPerFrame) {
  Runner runner;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto body = [&](Context& context) {
    seen.emplace_back(context.frame_nr(), context.cumulative_pass_nr());
    if (context.frame_nr() == 1 && context.pass_index() == 0) context.request_discard("again");
  };
  runner.frame({}, body);
  runner.frame({}, body);
  runner.frame({}, body);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{0, 0}, {1, 1}, {1, 2}, {2, 3}};
  EXPECT_EQ(seen, expected);
}

TEST(Passes, DelayedRepaintsKeepTheEarliestAndComeFromAnyThread) {
  Runner runner;
  int woken = 0;
  runner.context.set_repaint_callback([&] { ++woken; });
  FrameOutput idle = runner.frame({}, [](Context&) {});
  EXPECT_FALSE(idle.repaint_after.has_value());
  FrameOutput delayed = runner.frame({}, [](Context& context) {
    context.request_repaint_after(2.0);
    context.request_repaint_after(0.5);
  });
  ASSERT_TRUE(delayed.repaint_after.has_value());
  EXPECT_DOUBLE_EQ(*delayed.repaint_after, 0.5);
  // From another thread between frames: the next frame answers a request
  // for a frame at once and passes on one for a later time.
  std::thread other([&] { runner.context.request_repaint(); });
  other.join();
  EXPECT_FALSE(runner.frame({}, [](Context&) {}).repaint_after.has_value());
  std::thread later([&] { runner.context.request_repaint_after(0.25); });
  later.join();
  FrameOutput after_thread = runner.frame({}, [](Context&) {});
  ASSERT_TRUE(after_thread.repaint_after.has_value());
  EXPECT_EQ(*after_thread.repaint_after, 0.25);
  EXPECT_EQ(woken, 4);
}

// A request for a later time is not swallowed by one for the next frame at
// once, whichever came first and from whichever thread: it comes with the
// first frame that does not ask for another at once, and only with it.
TEST(Passes, ALaterRepaintWaitsBehindOneAtOnce) {
  for (const bool from_thread : {false, true}) {
    SCOPED_TRACE(from_thread ? "asked between frames from another thread" : "asked in a frame");
    Runner runner;
    auto ask = [&](Context& context) {
      context.request_repaint_after(0.25);
      context.request_repaint();
      context.request_repaint_after(0.5);
    };
    FrameOutput first;
    if (from_thread) {
      std::thread([&] { ask(runner.context); }).join();
      // The frame at once is this one; the later request is its to report.
      first = runner.frame({}, [](Context&) {});
    } else {
      first = runner.frame({}, ask);
      ASSERT_TRUE(first.repaint_after.has_value());
      EXPECT_EQ(*first.repaint_after, 0.0);
      first = runner.frame({}, [](Context&) {});
    }
    ASSERT_TRUE(first.repaint_after.has_value());
    EXPECT_EQ(*first.repaint_after, 0.25);
    EXPECT_FALSE(runner.frame({}, [](Context&) {}).repaint_after.has_value());
  }
}

// A menu lays itself out unseen in the pass it appears in. The frame then
// asks for the next one, which shows it, unless a discarded pass already
// showed it in the same frame; once shown, nothing asks for more frames.
TEST(Passes, AMenuLaidOutUnseenAsksForTheFrameThatShowsIt) {
  for (const bool redo_in_frame : {false, true}) {
    SCOPED_TRACE(redo_in_frame ? "the pass is redone at once" : "no pass is redone");
    Runner runner;
    const Id popup = Id::make("menu");
    bool open = false;
    bool sizing_seen = false;
    bool shown = false;
    auto body = [&](Context& context) {
      top_panel(context, "top", 40.0f, [&] {
        const Response heading = button(context, "File");
        if (open) open_menu_popup(context, popup);
        menu_popup_below(context, popup, heading, MenuPopupOptions{}, [&](Ui& menu) {
          sizing_seen |= menu.is_sizing_pass();
          shown = !menu.is_sizing_pass();
          if (redo_in_frame && menu.is_sizing_pass()) context.request_discard("measure");
          button(context, "Open");
        });
      });
    };
    runner.frame({}, body);
    EXPECT_FALSE(runner.frame({}, body).repaint_after.has_value());

    open = true;
    const FrameOutput appearing = runner.frame({}, body);
    EXPECT_TRUE(sizing_seen);
    EXPECT_EQ(shown, redo_in_frame);
    EXPECT_EQ(appearing.passes, redo_in_frame ? 2 : 1);
    EXPECT_EQ(appearing.repaint_after.has_value(), !redo_in_frame);
    if (appearing.repaint_after) {
      EXPECT_EQ(*appearing.repaint_after, 0.0);
    }

    const FrameOutput next = runner.frame({}, body);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(next.repaint_after.has_value());
  }
}

// A menu opened at the bottom edge is drawn on the screen from the first
// pass that shows it, where it then stays: the place comes from the size
// its unseen layout measured, not from the window's size a pass behind.
TEST(Passes, AMenuAtTheBottomEdgeIsShownOnTheScreenAtOnce) {
  Runner runner;
  const Id popup = Id::make("low-menu");
  Response anchor;
  anchor.rect = Rect{{100.0f, 790.0f}, {180.0f, 810.0f}};
  bool open = false;
  bool shown = false;
  auto body = [&](Context& context) {
    if (open) open_menu_popup(context, popup);
    area(context, "base", AreaOptions{}, [&](Ui&) {});
    menu_popup_below(context, popup, anchor, MenuPopupOptions{}, [&](Ui& menu) {
      shown = !menu.is_sizing_pass();
      for (int i = 0; i < 10; ++i) button(context, "Row " + std::to_string(i));
    });
  };
  runner.frame({}, body);
  open = true;
  runner.frame({}, body);
  ASSERT_FALSE(shown) << "the first pass lays the menu out unseen";
  const std::optional<Vec2> fitted = menu_fitted_size(runner.context, popup);
  ASSERT_TRUE(fitted.has_value());
  EXPECT_GT(fitted->y, 100.0f) << "ten rows";
  runner.frame({}, body);
  ASSERT_TRUE(shown);
  const std::optional<Rect> first = menu_area_rect(runner.context, popup);
  ASSERT_TRUE(first.has_value());
  EXPECT_LE(first->max.y, 820.0f);
  EXPECT_FLOAT_EQ(first->height(), fitted->y);
  runner.frame({}, body);
  const std::optional<Rect> later = menu_area_rect(runner.context, popup);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->min.y, first->min.y) << "the menu stays put";
}

// A floating area shown after an open menu in the pass, over the same
// place, stays below the menu: the menu's rows take the pointer there.
TEST(Passes, AnOpenMenuStaysAboveAFloatingAreaShownAfterIt) {
  Runner runner;
  const Id popup = Id::make("over-menu");
  Response anchor;
  anchor.rect = Rect{{100.0f, 40.0f}, {180.0f, 60.0f}};
  bool open = false;
  auto body = [&](Context& context) {
    if (open) open_menu_popup(context, popup);
    menu_popup_below(context, popup, anchor, MenuPopupOptions{}, [&](Ui&) {
      for (int i = 0; i < 6; ++i) button(context, "Row " + std::to_string(i));
    });
    AreaOptions options;
    options.order = Order::Foreground;
    options.fixed_pos = Vec2{120.0f, 70.0f};
    options.fixed_size = Vec2{400.0f, 300.0f};
    area(context, "floating", options, [&](Ui& ui) { ui.allocate({400.0f, 300.0f}); });
  };
  runner.frame({}, body);
  open = true;
  for (int i = 0; i < 3; ++i) runner.frame({}, body);
  const std::optional<Rect> menu = menu_area_rect(runner.context, popup);
  ASSERT_TRUE(menu.has_value());
  const Vec2 both{menu->center().x, menu->max.y - 4.0f};
  ASSERT_GT(both.x, 120.0f);
  ASSERT_GT(both.y, 70.0f) << "the menu reaches into the area";
  const std::optional<LayerId> over_area = layer_at(runner.context, {450.0f, 300.0f});
  const std::optional<LayerId> over_menu = layer_at(runner.context, both);
  ASSERT_TRUE(over_area.has_value());
  ASSERT_TRUE(over_menu.has_value());
  EXPECT_NE(over_menu->id, over_area->id) << "the area covers the open menu";
}

TEST(Ids, AreFixedValuesAndNeverZero) {
  // Persisted GUI memory is keyed by these values: they must never change.
  EXPECT_EQ(Id::make("veltrane.interface-language").value(),
            Id::make("veltrane.interface-language").value());
  EXPECT_NE(Id::make("a").value(), Id::make("b").value());
  EXPECT_NE(Id::make("a").with("b"), Id::make("ab"));
  EXPECT_NE(Id::make("a").with(std::uint64_t{1}), Id::make("a").with(std::uint64_t{2}));
  EXPECT_EQ(Id::from_value(0).value(), 1u);
  EXPECT_EQ(Id::make("scope-progress").value(), kScopeProgressId);
}

}  // namespace
}  // namespace veltrane::ui
