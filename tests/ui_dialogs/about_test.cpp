/*
 * Checks the about dialog in two ways: its helper functions for width, path shortening,
 * diagnostics and footer layout are called directly, and the whole dialog is run headless. For the
 * second, `AboutWindow` shows the dialog in each frame and collects the nonzero decisions it
 * returns. Its tests change `about` first, settle the window so that rectangles and widget names
 * exist, then send input and look at decisions, copied text or painted shapes. The surface
 * rectangle and the footer state are read back from the context's temporary memory, under ids
 * derived from `about.id`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "dialogs_fixture.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/i18n/language_state.hpp"

namespace veltrane::kit {
namespace {

using testing::button_at;
using testing::DialogHarness;
using testing::key_event;
using testing::move_to;

// A baseline without facts or a path row; tests that need those add them. Values the dialog stores
// are looked up through this id, so it must stay the one passed to `kit_about_show`.
AboutDialog veltrane_about() {
  AboutDialog about;
  about.id = ui::Id::make("about");
  about.product_slug = "veltrane";
  about.product_name = "Veltrane";
  about.version = "1.2.3";
  about.description = "A modular software synthesizer.";
  return about;
}

TEST(AboutTest, WidthFallsBackTo520AndIsAtLeast240) {
  // Values that are not finite give the default 520, while finite ones below 240 are raised to it.
  EXPECT_EQ(kit_about_width(std::numeric_limits<float>::quiet_NaN()), 520.0f);
  EXPECT_EQ(kit_about_width(std::numeric_limits<float>::infinity()), 520.0f);
  EXPECT_EQ(kit_about_width(100.0f), 240.0f);
  EXPECT_EQ(kit_about_width(600.0f), 600.0f);
  DialogHarness harness(true);
  AboutDialog about = veltrane_about();
  // The shown dialog must apply the same fallback, so an unusable width is passed through
  // unchanged here.
  about.width = std::numeric_limits<float>::quiet_NaN();
  ui::Rect surface;
  harness.settle([&](ui::Context& ctx) {
    kit_about_show(ctx, about);
    // `kit_about_show` stores the rectangle under this derived id, so the read has to follow the
    // call.
    surface = *ctx.memory().get_temp<ui::Rect>(about.id.with("dialog"));
  });
  EXPECT_EQ(surface.width(), 520.0f);
}

TEST(AboutTest, HomeFolderPathsAreShortened) {
  struct Case {
    const char* path;
    const char* shown;
  };
  // The prefix is replaced only when something follows the user's folder and the path starts with
  // it: the bare folder, a Windows path and a `home` deeper in the tree stay as they are.
  const Case cases[] = {
      {"/home/alex", "/home/alex"},
      {"/home/alex/Music", "~/Music"},
      {"/Users/alex/Library/Sounds", "~/Library/Sounds"},
      {"C:\\Users\\alex\\Music", "C:\\Users\\alex\\Music"},
      {"/srv/home/alex/x", "/srv/home/alex/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(kit_about_display_path(c.path), c.shown) << c.path;
}

TEST(AboutTest, DiagnosticsOfAProductWithoutFactsAreThreeLines) {
  const AboutDialog about = veltrane_about();
  const std::string text = kit_about_diagnostics(about, dialog_texts_for(Language::English));
  // Depends on the machine running the test, so it is asked for rather than written out; only its
  // separator is checked.
  const std::string platform = kit_about_platform_text();
  EXPECT_EQ(text, "Veltrane v1.2.3\nBuild: Official Direct Release\nPlatform: " + platform);
  EXPECT_NE(platform.find(" · "), std::string::npos);

  AboutDialog with_facts = about;
  with_facts.facts = {{"Engine", "binary64", true}};
  // The trailing spaces and line break are there to be trimmed.
  with_facts.path_row = AboutPathRow{"Library", "/home/alex/Music  \n"};
  const std::string longer = kit_about_diagnostics(with_facts, dialog_texts_for(Language::English));
  // The full path, not shortened, and no white space at the end.
  const std::string tail = "Engine: binary64\nLibrary: /home/alex/Music";
  // Without this the subtraction below could wrap around and `substr` would throw.
  ASSERT_GE(longer.size(), tail.size());
  EXPECT_EQ(longer.substr(longer.size() - tail.size()), tail);
}

// The about dialog shown every frame; the decisions it returned.
struct AboutWindow {
  // Reduced motion.
  DialogHarness harness{true};
  AboutDialog about = veltrane_about();
  std::vector<Decision> decisions;

  // The function captures `this`, so the window must stay in place while it is used. It reads
  // `about` when a frame runs, which lets a test change the dialog after construction.
  std::function<void(ui::Context&)> body() {
    return [this](ui::Context& ctx) {
      const Decision d = kit_about_show(ctx, about);
      // Zero means that nothing was decided in this run.
      if (d != 0) decisions.push_back(d);
    };
  }
  // Dereferences the stored value, so at least one frame must have shown the dialog.
  ui::Rect surface() const {
    return *harness.context.memory().get_temp<ui::Rect>(about.id.with("dialog"));
  }
  // Press and release go into separate frames. The second frame's output is returned, with text
  // copied during the press carried over so that the caller sees it either way.
  ui::FrameOutput click(ui::Vec2 at) {
    ui::FrameOutput first = harness.frame({move_to(at), button_at(at, true)}, body());
    ui::FrameOutput second = harness.frame({button_at(at, false)}, body());
    if (first.copied_text) second.copied_text = first.copied_text;
    return second;
  }
};

TEST(AboutTest, OutsideClickEscapeAndCloseReturnOne) {
  struct Case {
    const char* name;
    std::function<void(AboutWindow&)> act;
  };
  const Case cases[] = {
      {"outside click",
       [](AboutWindow& w) {
         w.click({5.0f, 5.0f});
       }},
      {"escape",
       [](AboutWindow& w) { w.harness.frame({key_event(input::keys::kEscape, true)}, w.body()); }},
      {"close button",
       [](AboutWindow& w) {
         // The close button is hit 25 in from the right and 25 down from the top of the settled
         // surface.
         const ui::Rect s = w.surface();
         w.click({s.max.x - 25.0f, s.min.y + 25.0f});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AboutWindow window;
    window.harness.settle(window.body());
    c.act(window);
    // Comparing the whole list also proves that the action was reported once and that settling
    // reported nothing.
    EXPECT_EQ(window.decisions, std::vector<Decision>{1});
  }
}

TEST(AboutTest, CopyInfoCopiesAndShowsCopiedFor18Seconds) {
  AboutWindow window;
  window.harness.settle(window.body());
  // The button is found by its widget name, so the lookup does not depend on the layout or the
  // language.
  const ui::Rect copy =
      std::find_if(window.harness.context.named_widgets().begin(),
                   window.harness.context.named_widgets().end(),
                   [](const ui::NamedWidgetRecord& r) { return r.name == "about-copy-info"; })
          ->rect;
  EXPECT_TRUE(window.harness.painted("Copy Info"));
  const ui::FrameOutput out = window.click(copy.center());
  EXPECT_EQ(window.decisions, std::vector<Decision>{5});
  ASSERT_TRUE(out.copied_text.has_value());
  EXPECT_EQ(*out.copied_text,
            kit_about_diagnostics(window.about, dialog_texts_for(Language::English)));
  // One second after the click the confirmation still stands; the next step, at two seconds, finds
  // the old label back.
  window.harness.idle(window.body(), 1.0);
  EXPECT_TRUE(window.harness.painted("Copied"));
  EXPECT_FALSE(window.harness.painted("Copy Info"));
  window.harness.idle(window.body(), 1.0);
  EXPECT_TRUE(window.harness.painted("Copy Info"));
  // The label changing back reports no further decision.
  EXPECT_EQ(window.decisions.size(), 1u);
}

TEST(AboutTest, FactsPanelOnlyWithFactsOrAPathRow) {
  for (const bool facts : {false, true}) {
    AboutWindow window;
    if (facts) window.about.facts = {{"Engine", "binary64", true}};
    window.harness.settle(window.body());
    // The panel is recognised by its corner radius of 10. Another rectangle with that radius in
    // the dialog would break the case without facts.
    int panels = 0;
    for (const auto& [layer, list] : window.harness.context.graphics().in_order()) {
      for (const ui::ClippedShape& shape : *list) {
        const auto* rect = std::get_if<ui::RectShape>(&shape.shape);
        if (rect != nullptr && rect->radius == ui::CornerRadius::same(10.0f)) ++panels;
      }
    }
    EXPECT_EQ(panels > 0, facts);
  }
}

TEST(AboutTest, FooterStacksWhenTheMeasuresDoNotFit) {
  // 300 + 200 fills the 500 completely and already stacks; 300 + 180 leaves 20 and does not. With
  // the first argument false even 900 stays in one row.
  EXPECT_TRUE(kit_about_footer_stacks(true, 300.0f, 200.0f, 500.0f));
  EXPECT_FALSE(kit_about_footer_stacks(true, 300.0f, 180.0f, 500.0f));
  EXPECT_FALSE(kit_about_footer_stacks(false, 900.0f, 0.0f, 500.0f));
  for (const float width : {240.0f, 900.0f}) {
    AboutWindow window;
    window.about.width = width;
    window.about.show_notices = true;
    window.about.show_shortcuts = true;
    window.harness.settle(window.body());
    // The 500 merely tells the two widths apart: 240 must stack, 900 must not. A missing value
    // equals neither true nor false, so it fails too.
    EXPECT_EQ(
        window.harness.context.memory().get_temp<bool>(window.about.id.with("footer-stacked")),
        width < 500.0f)
        << width;
  }
}

TEST(AboutTest, GermanFooterTexts) {
  AboutWindow window;
  window.harness.settle([&](ui::Context& ctx) {
    // Set inside the frame and before the dialog, which takes its texts from the context.
    set_kit_language(ctx, Language::German);
    window.body()(ctx);
  });
  EXPECT_TRUE(window.harness.painted("Website"));
  EXPECT_TRUE(window.harness.painted("Datenschutz"));
  EXPECT_TRUE(window.harness.painted(
      std::string(dialog_texts_for(Language::German)[DialogTexts::kCopyright])));
  EXPECT_TRUE(window.harness.painted("Infos kopieren"));
}

}  // namespace
}  // namespace veltrane::kit
