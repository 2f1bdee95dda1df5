// Progress bar: percentages in every language and the painted spans.
#include "kit/ui/controls/progress_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls_fixture.hpp"
#include "kit/ui/i18n/language_state.hpp"

namespace veltrane::kit {
namespace {

using testing::ControlsHarness;

// Checks percent texts and the rectangles and texts a progress bar paints. The painting tests draw
// frames through a ControlsHarness, then spans sorts the rectangles into fill, halo and sheen by
// colour alone. Animated cases pass a time step to each frame, and those steps add up, so the
// order and length of the frames decide what is expected.
TEST(FormatPercent, FortyFiveInEveryLanguage) {
  for (Language language : kAllLanguages) {
    // These four put a no-break space, the UTF-8 bytes C2 A0, before the sign; the other languages
    // put none.
    const bool spaced = language == Language::German || language == Language::French ||
                        language == Language::Spanish || language == Language::Russian;
    EXPECT_EQ(format_percent(language, 45), spaced ? "45\xc2\xa0%" : "45%")
        << language_code(language);
  }
}

TEST(FormatPercent, RoundedSaturatedAndZeroForBadValues) {
  struct Case {
    float value;
    std::uint32_t percent;
  };
  // Values above one are not capped at 100, so 1.5 gives 150. Only results too large for 32 bits
  // stop at 4294967295; negative values and NaN give 0.
  const Case cases[] = {
      {0.454f, 45},         {0.455001f, 46},         {-0.2f, 0}, {NAN, 0}, {1.5f, 150},
      {1e30f, 4294967295u}, {INFINITY, 4294967295u}, {0.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(kit_percent_of(c.value), c.percent) << c.value;
}

// The fill: rects in the fill colour (the halo is the fill faded).
struct Spans {
  std::vector<ui::RectShape> fills;
  std::vector<ui::RectShape> halos;
  std::vector<ui::ClippedShape> sheen;
};

Spans spans(ControlsHarness& h, Color32 fill) {
  Spans out;
  // Must use the same factor as the painted halo, because the match below is by exact colour.
  const Color32 halo = fill.linear_multiply(0.18f);
  for (const ui::ClippedShape& s : h.shapes()) {
    const auto* rect = std::get_if<ui::RectShape>(&s.shape);
    if (rect == nullptr) continue;
    // Rectangles in other colours, such as the track, are skipped. What counts as sheen is a
    // partly transparent colour whose red equals its alpha, as in premultiplied white.
    if (rect->fill == fill)
      out.fills.push_back(*rect);
    else if (rect->fill == halo)
      out.halos.push_back(*rect);
    else if (rect->fill.r == rect->fill.a && rect->fill.a != 255 && rect->fill.a != 0)
      out.sheen.push_back(s);
  }
  return out;
}

TEST(KitProgressBarShow, ZeroPaintsNothingAndATinyValueADot) {
  ControlsHarness h(true, true);
  KitProgressBar bar;
  bar.height = 6.0f;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) { r = kit_progress_bar_show(ui, bar); };
  h.idle(body);
  EXPECT_TRUE(spans(h, h.theme.accent).fills.empty());
  EXPECT_TRUE(spans(h, h.theme.accent).halos.empty());
  EXPECT_EQ(r.rect.width(), 600.0f);
  bar.value = 0.001f;
  h.idle(body);
  const Spans dot = spans(h, h.theme.accent);
  ASSERT_EQ(dot.fills.size(), 1u);
  // 0.001 of 600 is only 0.6, so the fill is widened to the bar's height and shows as a dot. The
  // halo is 3 wider.
  EXPECT_FLOAT_EQ(dot.fills[0].rect.width(), 6.0f);
  EXPECT_FLOAT_EQ(dot.fills[0].rect.min.x, r.rect.min.x);
  ASSERT_EQ(dot.halos.size(), 1u);
  EXPECT_FLOAT_EQ(dot.halos[0].rect.width(), 9.0f);
  // Below 5 high there is no halo.
  bar.height = 4.0f;
  h.idle(body);
  EXPECT_EQ(spans(h, h.theme.accent).fills.size(), 1u);
  EXPECT_TRUE(spans(h, h.theme.accent).halos.empty());
}

TEST(KitProgressBarShow, BusyFixedSegmentWhenStillOrDisabled) {
  for (int c = 0; c < 2; ++c) {
    ControlsHarness h(true, c == 0);
    h.disabled = c == 1;
    KitProgressBar bar;
    bar.busy = true;
    bar.status = KitStatus::Success;
    ui::Response r;
    const auto body = [&](ui::Ui& ui) { r = kit_progress_bar_show(ui, bar); };
    // Three frames 0.37 apart would move a running sweep; here the segment must stay at 0.35 to
    // 0.65 of the track.
    for (int i = 0; i < 3; ++i) h.idle(body, 0.37);
    const Spans s = spans(h, h.theme.success);
    ASSERT_EQ(s.fills.size(), 1u) << c;
    EXPECT_NEAR(s.fills[0].rect.min.x, r.rect.min.x + 0.35f * 600.0f, 1e-3) << c;
    EXPECT_NEAR(s.fills[0].rect.max.x, r.rect.min.x + 0.65f * 600.0f, 1e-3) << c;
  }
}

TEST(KitProgressBarShow, SweepEntersFromTheLeftAndLeavesAtTheRight) {
  ControlsHarness h;
  KitProgressBar bar;
  bar.busy = true;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) { r = kit_progress_bar_show(ui, bar); };
  h.idle(body);  // phase 0: k = -0.3, the segment is still left of the track
  EXPECT_TRUE(spans(h, h.theme.accent).fills.empty());
  // The segment is 0.3 of the track long and k runs from -0.3 to 1 in 1.2 seconds: 0.12 / 1.2 =
  // 0.1 and -0.3 + 1.3 · 0.1 = -0.17. Only the part inside the track is painted, 78 wide.
  h.idle(body, 0.12);  // phase 0.1: k = -0.17, from 0 to 0.13
  Spans s = spans(h, h.theme.accent);
  ASSERT_EQ(s.fills.size(), 1u);
  EXPECT_FLOAT_EQ(s.fills[0].rect.min.x, r.rect.min.x);
  EXPECT_NEAR(s.fills[0].rect.width(), 0.13f * 600.0f, 0.1f);
  // Time adds up to 0.12 + 0.96 = 1.08, which is phase 0.9. The segment would end at 1.17 and is
  // cut at the right edge.
  h.idle(body, 0.96);  // phase 0.9: k = 0.87, from 0.87 to 1
  s = spans(h, h.theme.accent);
  ASSERT_EQ(s.fills.size(), 1u);
  EXPECT_NEAR(s.fills[0].rect.min.x, r.rect.min.x + 0.87f * 600.0f, 0.1f);
  EXPECT_FLOAT_EQ(s.fills[0].rect.max.x, r.rect.max.x);
}

TEST(KitProgressBarShow, SheenRunsOnlyWhileTheFillMoves) {
  ControlsHarness h;
  KitProgressBar bar;
  bar.value = 0.2f;
  const auto body = [&](ui::Ui& ui) { kit_progress_bar_show(ui, bar); };
  h.idle(body);
  EXPECT_TRUE(spans(h, h.theme.accent).sheen.empty()) << "first sight shows the value at once";
  bar.value = 0.8f;
  // A frame with no time passing lets the bar see the new value first, so the next 0.05 falls
  // within the movement.
  h.idle(body, 0.0);
  h.idle(body, 0.05);
  EXPECT_FALSE(spans(h, h.theme.accent).sheen.empty()) << "moving";
  const ui::FrameOutput moving = h.idle(body, 0.05);
  // While moving, the bar has to ask for another frame itself, since no input would bring one.
  EXPECT_TRUE(moving.repaint_after.has_value());
  // By now 0.2 seconds have passed since the change, enough for the fill to reach 0.8 and the
  // sheen to stop.
  h.idle(body, 0.1);
  EXPECT_TRUE(spans(h, h.theme.accent).sheen.empty()) << "arrived";
  EXPECT_FLOAT_EQ(spans(h, h.theme.accent).fills.at(0).rect.width(), 0.8f * 600.0f);
}

TEST(KitProgressBarShow, HeaderShowsThePercentOrTheValueText) {
  ControlsHarness h(true, true);
  KitProgressBar bar;
  bar.value = 0.45f;
  bar.show_percent = true;
  bar.label = std::string("Rendering");
  const auto texts = [&] {
    // Texts are listed in paint order, so the percent or value text comes before the label.
    std::vector<std::string> out;
    for (const ui::TextShape& t : h.shapes_of<ui::TextShape>()) out.push_back(t.galley->text);
    return out;
  };
  const auto body = [&](ui::Ui& ui) { kit_progress_bar_show(ui, bar); };
  h.idle([&](ui::Ui& ui) {
    // Set before the bar is shown, so this same frame already uses the French spacing.
    set_kit_language(ui.ctx(), Language::French);
    kit_progress_bar_show(ui, bar);
  });
  EXPECT_EQ(texts(), (std::vector<std::string>{"45\xc2\xa0%", "Rendering"}));
  // A busy bar drops its percent although show_percent is still set; an explicit value text, set
  // below, is shown even then.
  bar.busy = true;
  h.idle(body);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Rendering"}));
  bar.value_text = std::string("3 of 8");
  h.idle(body);
  EXPECT_EQ(texts(), (std::vector<std::string>{"3 of 8", "Rendering"}));
}

}  // namespace
}  // namespace veltrane::kit
