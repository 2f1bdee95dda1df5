/*
 * Drives sheets through DialogHarness frames and checks their sizes, the surface height, what
 * dismisses them, and how a decision outlives a discarded layout pass. The click tests let the
 * sheet settle, read the surface rect it reports, and aim pointer events relative to that rect.
 * Dismissals are counted by the body callback, which runs again for each frame. A fresh harness
 * per case keeps one case's ui state out of the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialogs_fixture.hpp"
#include "kit/ui/dialogs/dialogs.hpp"

namespace veltrane::kit {
namespace {

using testing::button_at;
using testing::DialogHarness;
using testing::move_to;

// The id comes from the name alone. No header is set, so a caller that wants one assigns it
// afterwards.
SheetDialog sheet_named(const char* name, float width = 360.0f) {
  SheetDialog sheet;
  sheet.id = ui::Id::make(name);
  sheet.close_label = "Close";
  sheet.width = width;
  return sheet;
}

// A body of known height, 100, so the expected surface heights can be added up by hand.
SheetFlags sheet_fixed_body(ui::Ui& ui) {
  ui.allocate({100.0f, 100.0f});
  return {};
}

TEST(SheetSizesTest, AFourHundredWideWindowInsets16) {
  struct Case {
    float width;
    float expected;
  };
  // In a window 400 wide, two insets of 16 leave 368, which caps the 1000 request. The 50 request
  // is raised to 200, and 300 passes unchanged.
  for (const Case c : {Case{1000.0f, 368.0f}, Case{50.0f, 200.0f}, Case{300.0f, 300.0f}}) {
    DialogHarness harness;
    harness.screen = {400.0f, 600.0f};
    const SheetDialog sheet = sheet_named("sizes", c.width);
    SheetSizes sizes;
    harness.idle([&](ui::Context& ctx) { sizes = kit_sheet_sizes(ctx, sheet, true); });
    EXPECT_EQ(sizes.inset_x, 16.0f);
    EXPECT_EQ(sizes.width, c.expected) << c.width;
    EXPECT_EQ(sizes.footer_height, 58.0f);
  }
}

TEST(SheetTest, BodyMarginsWithAndWithoutFooter) {
  for (const bool footer : {false, true}) {
    DialogHarness harness(true);
    const SheetDialog sheet = sheet_named(footer ? "with-footer" : "without-footer");
    SheetOutcome outcome;
    // At 20 high plus 13 above and below this makes 46; the separator's 1 completes the 47
    // expected below.
    auto show_footer = [](ui::Ui& ui) { ui.allocate({50.0f, 20.0f}); };
    harness.settle([&](ui::Context& ctx) {
      outcome = kit_sheet_show(ctx, sheet, sheet_fixed_body,
                               footer ? DialogBody(show_footer) : DialogBody());
    });
    // No header: 22 above the body; below it 20, or 16 and the footer
    // (separator, 13 + 20 + 13).
    EXPECT_EQ(outcome.surface_rect.height(),
              footer ? 22.0f + 100.0f + 16.0f + 47.0f : 22.0f + 100.0f + 20.0f)
        << footer;
  }
}

TEST(SheetTest, CloseButtonFloatsWithoutAHeaderAndSitsInTheHeaderRowWithOne) {
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header);
    DialogHarness harness(true);
    SheetDialog sheet = sheet_named("close");
    if (header) sheet.header = SheetHeader{DialogIntent::Warning, KitIcon::Warning, "Title", {}};
    SheetOutcome outcome;
    int dismissed = 0;
    auto body = [&](ui::Context& ctx) {
      outcome = kit_sheet_show(ctx, sheet, sheet_fixed_body);
      if (outcome.dismissed) ++dismissed;
    };
    // The click position is derived from the reported surface rect, so the layout has to settle
    // before the rect is read.
    harness.settle(body);
    const ui::Rect s = outcome.surface_rect;
    // The floating button: 30 x 30, 10 in from the top and right edges;
    // in the header row: 16 from the right, 16 below the top.
    const ui::Vec2 close = header ? ui::Vec2{s.max.x - 16.0f - 15.0f, s.min.y + 16.0f + 15.0f}
                                  : ui::Vec2{s.max.x - 10.0f - 15.0f, s.min.y + 10.0f + 15.0f};
    // Press and release go in separate frames. The count spans both, and the settling frames too,
    // so exactly 1 also rules out a second report.
    harness.frame({move_to(close), button_at(close, true)}, body);
    harness.frame({button_at(close, false)}, body);
    EXPECT_EQ(dismissed, 1);
    if (header) {
      // The headerless sheet is 142 high, so the header row has to add more than 60.
      EXPECT_GT(s.height(), 22.0f + 100.0f + 20.0f + 60.0f);
    }
  }
}

TEST(SheetTest, ABackdropClickOnTheSurfaceEdgeDoesNotDismiss) {
  struct Case {
    float dx;
    bool dismissed;
  };
  // An offset of 0 lies exactly on the left edge and counts as the surface; 3 further left is
  // backdrop.
  for (const Case c : {Case{0.0f, false}, Case{-3.0f, true}}) {
    DialogHarness harness(true);
    const SheetDialog sheet = sheet_named("edge");
    SheetOutcome outcome;
    int dismissed = 0;
    auto body = [&](ui::Context& ctx) {
      outcome = kit_sheet_show(ctx, sheet, sheet_fixed_body);
      if (outcome.dismissed) ++dismissed;
    };
    harness.settle(body);
    const ui::Vec2 at{outcome.surface_rect.min.x + c.dx, outcome.surface_rect.center().y};
    harness.frame({move_to(at), button_at(at, true)}, body);
    harness.frame({button_at(at, false)}, body);
    EXPECT_EQ(dismissed > 0, c.dismissed) << c.dx;
  }
}

TEST(SheetDecisionTest, ADecisionOfADiscardedPassComesBackInTheNext) {
  struct Case {
    Decision first_pass;
    Decision second_pass;
    Decision expected;
  };
  // A nonzero decision in the second pass wins, as in 2 then 3 giving 3. A zero there lets the
  // first pass's value through, as in 5 then 0 giving 5.
  const Case cases[] = {{5, 0, 5}, {2, 3, 3}, {0, 0, 0}, {0, 1, 1}};
  for (const Case& c : cases) {
    DialogHarness harness;
    const ui::Id id = ui::Id::make("decision");
    std::vector<Decision> results;
    harness.idle([&](ui::Context& ctx) {
      // Discarding pass 0 makes the frame run its layout again, so the callback pushes one result
      // per pass.
      if (ctx.pass_index() == 0) ctx.request_discard("test");
      results.push_back(
          kit_sheet_decision(ctx, id, ctx.pass_index() == 0 ? c.first_pass : c.second_pass));
    });
    ASSERT_EQ(results.size(), 2u);
    // The discarded pass itself reports 0, even when it was handed 5.
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], c.expected) << int(c.first_pass) << " " << int(c.second_pass);
  }
}

}  // namespace
}  // namespace veltrane::kit
