// Scopes, styles, areas, popups, modals and scroll areas, run headless.
#include "kit/ui/toolkit/ui.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/style.hpp"

namespace veltrane::ui {
namespace {

using testing::button_event;
using testing::Runner;

// Lookup starts at the scope itself and goes outward. The nested scope has no tag of its own and
// takes "inner" from its parent; the sibling never passes through that parent and gets "outer"
// from the root.
TEST(UiStack, TagIsFoundFromNestedScopeNotSibling) {
  Runner runner;
  std::vector<std::string> seen;
  runner.frame({}, [&](Context& ctx) {
    central_panel(ctx, "main", [&] {
      Ui root(ctx, LayerId::background(), Id::make("root"), ctx.screen_rect());
      root.add_tag("vevud-scoped-theme", std::string("outer"));
      root.scope([&](Ui& a) {
        a.add_tag("vevud-scoped-theme", std::string("inner"));
        a.scope([&](Ui& nested) {
          seen.push_back(*nested.find_tag<std::string>("vevud-scoped-theme"));
        });
      });
      root.scope([&](Ui& sibling) {
        seen.push_back(*sibling.find_tag<std::string>("vevud-scoped-theme"));
        // A value of another type counts as absent.
        sibling.add_tag("count", 3);
        EXPECT_EQ(sibling.find_tag<std::string>("count"), nullptr);
        EXPECT_EQ(*sibling.find_tag<int>("count"), 3);
      });
      // A tag set in a child scope does not reach its parent, even once the child has finished.
      EXPECT_EQ(root.find_tag<int>("count"), nullptr);
    });
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "outer"}));
}

TEST(Styles, DefaultsPerModeAndHandlesByIdentity) {
  const Style dark = Style::for_mode(true);
  const Style light = Style::for_mode(false);
  EXPECT_TRUE(dark.visuals.dark_mode);
  EXPECT_FALSE(light.visuals.dark_mode);
  // Dark panels under light text, and the reverse.
  EXPECT_LT(dark.visuals.panel_fill.r, 64);
  EXPECT_GT(dark.visuals.text_color().r, 128);
  EXPECT_GT(light.visuals.panel_fill.r, 192);
  EXPECT_LT(light.visuals.text_color().r, 128);
  // Button backgrounds must be fully opaque in all three states, in both modes.
  for (const Style* s : {&dark, &light}) {
    for (const WidgetVisuals* w :
         {&s->visuals.widgets.inactive, &s->visuals.widgets.hovered, &s->visuals.widgets.active}) {
      EXPECT_EQ(w->bg_fill.a, 255);
    }
  }

  Styles styles;
  const StyleHandle original = styles.style_for(Theme::Dark);
  // The callback changes nothing, yet the result is a new object. Comparing handles compares
  // identity; comparing what they point at compares content.
  const StyleHandle rewritten = rewrite_style(*original, [](Style&) {});
  EXPECT_NE(rewritten, original);  // equal content, new handle
  EXPECT_EQ(*rewritten, *original);

  struct Case {
    ThemePreference preference;
    std::optional<Theme> system;
    Theme effective;
  };
  // An explicit preference wins over the system theme. System follows what the platform reports,
  // and falls back to Light when it reports nothing.
  const Case cases[] = {
      {ThemePreference::Dark, Theme::Light, Theme::Dark},
      {ThemePreference::Light, Theme::Dark, Theme::Light},
      {ThemePreference::System, Theme::Dark, Theme::Dark},
      {ThemePreference::System, std::nullopt, Theme::Light},
  };
  for (const Case& c : cases) {
    styles.set_preference(c.preference);
    styles.set_system_theme(c.system);
    EXPECT_EQ(styles.effective_theme(), c.effective);
    EXPECT_EQ(styles.style(), styles.style_for(c.effective));
    EXPECT_EQ(styles.style()->visuals.dark_mode, c.effective == Theme::Dark);
  }
  // The last case left Light in effect. Going back to Dark first makes set_style replace the dark
  // style, and the check on Light shows that the other one is left alone.
  styles.set_preference(ThemePreference::Dark);
  styles.set_style(rewritten);
  EXPECT_EQ(styles.style(), rewritten);
  EXPECT_NE(styles.style_for(Theme::Light), rewritten);
}

TEST(Popup, MenusNearTheScreenEdgeMoveOntoTheScreen) {
  // An anchor in each corner; the menu and its submenu end up on the screen.
  for (const bool bottom_right : {false, true}) {
    SCOPED_TRACE(bottom_right);
    Runner runner;
    const Id id = popup_id("edge-menu");
    const Id sub = popup_id("edge-submenu");
    Rect menu_rows;
    Rect submenu_rows;
    auto body = [&](Context& ctx) {
      const Rect screen = ctx.screen_rect();
      // In the bottom right the 20 by 20 anchor ends 10 short of both edges, so a menu 200 tall
      // placed below it would run off the screen unless it is moved.
      const Vec2 corner = bottom_right ? Vec2{screen.max.x - 30.0f, screen.max.y - 30.0f}
                                       : Vec2{screen.min.x + 10.0f, screen.min.y + 10.0f};
      Response anchor;
      anchor.id = Id::make("edge-anchor");
      anchor.rect = Rect{corner, {corner.x + 20.0f, corner.y + 20.0f}};
      menu_popup_below(ctx, id, anchor, {}, [&](Ui& ui) {
        menu_rows = ui.allocate({160.0f, 200.0f});
        Response row;
        row.id = Id::make("edge-row");
        // The row spans the menu's full width and its top 20 units. The submenu is placed against
        // this rect, so it has to move with the menu.
        row.rect = Rect{menu_rows.min, {menu_rows.max.x, menu_rows.min.y + 20.0f}};
        // Opened from code in each pass, so the submenu shows without a pointer hovering over the
        // row.
        set_open_submenu(ctx, id, sub);
        submenu_popup(ui, row, sub, [&](Ui& inner) {
          submenu_rows = inner.allocate({180.0f, 240.0f});
        });
      });
    };
    // Only the first frame opens the menu; the later ones rely on it staying open.
    runner.frame({}, [&](Context& ctx) {
      open_menu_popup(ctx, id);
      body(ctx);
    });
    // The first layout of a popup only measures it, and the submenu depends on where the menu ends
    // up, so a few more frames let both settle. The rects are overwritten each time, leaving the
    // last placement to be checked.
    for (int i = 0; i < 4; ++i) runner.frame({}, body);
    const Rect screen = runner.context.screen_rect();
    for (const Rect rect : {menu_rows, submenu_rows}) {
      EXPECT_TRUE(rect.is_valid());
      EXPECT_TRUE(screen.contains(rect.min) && screen.contains(rect.max))
          << rect.min.x << "," << rect.min.y << " " << rect.max.x << "," << rect.max.y;
    }
  }
}

TEST(Popup, FirstLayoutIsASizingPass) {
  Runner runner;
  const Id id = popup_id("menu");
  // One entry for each run of the popup's body, in order, so an empty list means that the body
  // never ran.
  std::vector<bool> sizing;
  std::size_t shapes_in_sizing = 0;
  auto body = [&](Context& ctx, bool open) {
    central_panel(ctx, "main", [&] {
      const Response anchor = button(ctx, "Open");
      if (open) open_popup(ctx, id);
      popup_below(ctx, id, anchor, [&](Ui& ui) {
        sizing.push_back(ui.is_sizing_pass());
        ui.painter().rect_filled(ui.allocate({120, 40}), {}, Color32::white());
        // The rectangle has just been painted, so a count of zero shows that painting in a sizing
        // pass adds nothing to the layer's list.
        if (ui.is_sizing_pass()) shapes_in_sizing += ctx.graphics().list(ui.layer()).size();
      });
    });
  };
  runner.frame({}, [&](Context& ctx) { body(ctx, false); });
  EXPECT_TRUE(sizing.empty());
  runner.frame({}, [&](Context& ctx) { body(ctx, true); });
  // Nothing opens the popup in this frame: it is still open from the one before. By now its size
  // is known, so the frame needs a single pass.
  const FrameOutput out = runner.frame({}, [&](Context& ctx) {
    body(ctx, false);
    EXPECT_TRUE(is_popup_open(ctx, id));
    EXPECT_TRUE(any_popup_open(ctx));
  });
  // Must stop the test when it fails, since front() and back() need a non-empty list.
  ASSERT_GE(sizing.size(), 2u);
  EXPECT_TRUE(sizing.front());
  EXPECT_FALSE(sizing.back());
  EXPECT_EQ(shapes_in_sizing, 0u);
  EXPECT_EQ(out.passes, 1);
  runner.frame({}, [&](Context& ctx) {
    close_popup(ctx, id);
    EXPECT_FALSE(is_popup_open(ctx, id));
  });
}

TEST(Modal, BlocksAClickBelowIt) {
  // The run without the modal is the control: it shows that the same events do click the button,
  // so zero clicks in the other run come from the modal.
  for (bool with_modal : {false, true}) {
    Runner runner;
    const Id id = popup_id("confirm");
    int clicks = 0;
    Rect target;
    std::optional<Id> top;
    auto body = [&](Context& ctx) {
      central_panel(ctx, "main", [&] {
        const Response r = button(ctx, "Below");
        target = r.rect;
        if (r.clicked) ++clicks;
      });
      if (with_modal && !is_popup_open(ctx, id)) open_popup(ctx, id);
      // Called in both runs. While the popup is closed there is no top-most modal, which the check
      // on top relies on.
      modal(ctx, id, {200, 100}, [&](Ui& ui) { ui.allocate({50, 20}); });
      top = top_most_modal(ctx);
    };
    // Two frames before any input, so that the button has a rect to aim at and the modal is past
    // its sizing pass.
    runner.frame({}, body);
    runner.frame({}, body);
    const Vec2 at = target.center();
    // Move, press and release each get a frame of their own. The count runs across all of them, so
    // a click reported twice would show as 2.
    runner.frame({input::PointerMoved{at}}, body);
    runner.frame({button_event(at, true)}, body);
    runner.frame({button_event(at, false)}, body);
    EXPECT_EQ(clicks, with_modal ? 0 : 1) << with_modal;
    EXPECT_EQ(top.has_value(), with_modal);
    if (top) {
      EXPECT_EQ(*top, id);
    }
  }
}

TEST(ScrollRows, ReportsVisibleRowsAndScrollsIntoView) {
  Runner runner;
  ScrollOutput out;
  std::vector<std::size_t> drawn;
  auto body = [&](Context& ctx) {
    central_panel(ctx, "main", [&] {
      Ui ui(ctx, LayerId::background(), Id::make("list"), ctx.available_rect());
      // The body can run more than once per step, and only the rows of its last run should count.
      drawn.clear();
      // A view 200 tall over rows of 20 shows ten of the hundred rows. The range is half-open: end
      // is one past the last row drawn.
      out = scroll_rows(ui, "rows", {300, 200}, 20.0f, 100,
                        [&](Ui&, std::size_t first, std::size_t end) {
                          for (std::size_t r = first; r < end; ++r) drawn.push_back(r);
                        });
    });
  };
  struct Step {
    std::function<void(Context&)> request;
    float offset;
    std::size_t first;
    std::size_t end;
  };
  // Each step starts from the offset the one before left, so their order matters. Scrolling to a
  // row moves no further than needed: row 50 ends at 1020, and 1020 - 200 gives 820, whose first
  // row is 820 / 20 = 41. Row 3 lies above the view, so its top, 60, becomes the offset. The limit
  // is 2000 - 200 = 1800, where row 95 at 1900 to 1920 is already in view.
  const Step steps[] = {
      {[](Context&) {}, 0.0f, 0, 10},
      {[](Context& c) { scroll_to_row(c, "rows", 50); }, 820.0f, 41, 51},  // row 50 at the bottom
      {[](Context& c) { scroll_by(c, "rows", -20.0f); }, 800.0f, 40, 50},
      {[](Context& c) { scroll_to_row(c, "rows", 3); }, 60.0f, 3, 13},       // row 3 at the top
      {[](Context& c) { scroll_by(c, "rows", 1e6f); }, 1800.0f, 90, 100},    // clamped
      {[](Context& c) { scroll_to_row(c, "rows", 95); }, 1800.0f, 90, 100},  // already shown
  };
  for (const Step& step : steps) {
    runner.frame({}, [&](Context& ctx) {
      step.request(ctx);
      body(ctx);
    });
    // A second frame without a request: the new offset has to persist by itself.
    runner.frame({}, body);
    EXPECT_FLOAT_EQ(out.offset, step.offset);
    EXPECT_EQ(out.first_row, step.first);
    EXPECT_EQ(out.end_row, step.end);
    EXPECT_EQ(drawn.size(), step.end - step.first);
  }
}

TEST(ScrollRows, RowsOfTheirOwnHeightsScrollIntoViewExactly) {
  // Rows of 20 and 40 by turns, 2 apart: each pair takes 64.
  std::vector<float> heights;
  for (int i = 0; i < 20; ++i) heights.push_back(i % 2 == 0 ? 20.0f : 40.0f);
  // An even row starts its pair; an odd one comes after a row of 20 and a gap of 2. Row 9 starts
  // at 4 * 64 + 22 = 278.
  const auto top_of = [](std::size_t row) {
    return 64.0f * static_cast<float>(row / 2) + (row % 2 == 1 ? 22.0f : 0.0f);
  };
  Runner runner;
  ScrollOutput out;
  float body_top = 0.0f;
  auto body = [&](Context& ctx) {
    central_panel(ctx, "main", [&] {
      Ui ui(ctx, LayerId::background(), Id::make("list"), ctx.available_rect());
      out = scroll_rows(
          ui, "rows", {300, 100}, heights, 2.0f,
          [&](Ui& inner, std::size_t, std::size_t) { body_top = inner.max_rect().min.y; });
    });
  };
  struct Step {
    std::function<void(Context&)> request;
    float offset;
    std::size_t first;
    std::size_t end;
  };
  // Row 9 ends at 278 + 40 = 318, and 318 - 100 gives 218, inside row 7 (214 to 254). At 213 the
  // view starts between row 6, which ends at 212, and row 7, so row 7 is still the first. From 64
  // the view reaches 164, which cuts row 5 (150 to 190) and makes the end 6.
  const Step steps[] = {
      {[](Context&) {}, 0.0f, 0, 4},
      {[](Context& c) { scroll_to_row(c, "rows", 9); }, 218.0f, 7, 10},  // row 9's bottom
      {[](Context& c) { scroll_by(c, "rows", -5.0f); }, 213.0f, 7, 10},  // in the gap above 7
      {[](Context& c) { scroll_to_row(c, "rows", 2); }, 64.0f, 2, 6},    // row 2's top
      {[](Context& c) { scroll_by(c, "rows", 1e6f); }, 538.0f, 17, 20},  // content 638 − view
      {[](Context& c) { scroll_to_row(c, "rows", 18); }, 538.0f, 17, 20},
  };
  for (const Step& step : steps) {
    runner.frame({}, [&](Context& ctx) {
      step.request(ctx);
      body(ctx);
    });
    EXPECT_FLOAT_EQ(out.offset, step.offset) << step.first;
    // Ten pairs of 64 less the gap after the last row, which is not counted.
    EXPECT_FLOAT_EQ(out.content_height, 638.0f);
    EXPECT_EQ(out.first_row, step.first) << step.offset;
    EXPECT_EQ(out.end_row, step.end) << step.offset;
    // The body starts at the top of the first drawn row, not at the top of the view. At offset 213
    // that is 1 below the view's top, since row 7 starts at 214.
    EXPECT_FLOAT_EQ(body_top, out.inner_rect.min.y - step.offset + top_of(step.first))
        << step.offset;
  }
}

TEST(Accessibility, NodesOnlyWithAClient) {
  for (bool client : {false, true}) {
    Runner runner;
    runner.context.set_accessibility_client(client);
    bool got = false;
    runner.frame({}, [&](Context& ctx) {
      Ui ui(ctx, LayerId::background(), Id::make("root"), ctx.screen_rect());
      // The pointer is null without a client, so widgets must test it before filling in a node.
      if (AccessNode* node = accessibility_node(ui, Id::make("play"))) {
        got = true;
        node->role = "button";
        node->label = "Play";
      }
    });
    EXPECT_EQ(got, client);
    EXPECT_EQ(runner.context.accessibility_nodes().size(), client ? 1u : 0u);
    if (client) {
      EXPECT_EQ(runner.context.accessibility_nodes()[0].label, "Play");
    }
  }
}

TEST(OpenUrl, OnlyWebAddressesAreQueued) {
  // The scheme is matched without regard to case and must be followed by something. Other schemes,
  // text with no scheme and an address holding a line break are refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/help", true},
      {"HTTP://example.org", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://a\nb", false},
      {"--help", false},
      {"example.org", false},
  };
  Runner runner;
  std::vector<std::string> accepted;
  const FrameOutput out = runner.frame({}, [&](Context& ctx) {
    for (const auto& [url, ok] : cases) {
      EXPECT_EQ(ctx.open_url(url), ok) << url;
      if (ok) accepted.emplace_back(url);
    }
  });
  // Accepted addresses leave with the frame's output in the order of the calls and spelled as
  // given, so "HTTP" stays in capitals.
  EXPECT_EQ(out.open_urls, accepted);
}

}  // namespace
}  // namespace veltrane::ui
