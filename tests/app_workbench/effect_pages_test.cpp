// The dedicated effect pages through the headless driver, drawn by the
// page dispatcher at a chosen width: the plots' vertices against the landed
// units' own responses, the pages' numbers and texts, the rows greyed where
// they cannot be heard, and the tab controls.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/effects/effect_page.hpp"
#include "app/workbench/effects/pages/dynamic_eq_page.hpp"
#include "app/workbench/effects/pages/expander_page.hpp"
#include "app/workbench/effects/pages/harmonic_drive_page.hpp"
#include "app/workbench/effects/pages/multiband_page.hpp"
#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/effects/pages/pattern_delay_page.hpp"
#include "app/workbench/effects/pages/phaser_page.hpp"
#include "app/workbench/effects/pages/resonance_page.hpp"
#include "app/workbench/effects/pages/room_page.hpp"
#include "app/workbench/effects/pages/rotary_page.hpp"
#include "app/workbench/effects/parameter_rows.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/filter/state_variable.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/fx/kernels/crossovers.hpp"
#include "core/fx/kernels/unit_kernels.hpp"
#include "core/fx/units/modulation/stereo_phaser.hpp"
#include "core/fx/units/multiband/band_split.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace effect_pages_test {
namespace {

using fx::EffectKindId;
using P = fx::EffectParameterId;

// One effect node of `kind` in a session, its page drawn `width` wide.
struct PageRig {
  // The sound the pages show. Nothing in the rig applies a queued intent to it, so a click leaves
  // the shown values as they were until a test commits an edit itself.
  sound::SoundEditSession session;
  EffectsEditorState state;
  // Handed both to the page's context and to the page call, so the two agree. 0 stands for a rate
  // that is not known.
  std::uint32_t rate = 48000;
  float width = 420.0f;
  bool chinese = false;
  // The nodes added by the constructor, in the order of its list. An index into this is what `set`
  // takes as `which`, and the pages are laid out left to right in the same order.
  std::vector<std::uint32_t> ids;
  // Shown in place of the document's nodes, as a page's uncommitted edit is.
  std::optional<std::vector<fx::EffectNodeSpec>> draft;
  // Copied out of each drawing, so that a test can compare painted colours with the theme that was
  // in force. It means nothing before the first settled frame.
  kit::KitTheme theme;
  // The edits of the latest drawing pass alone; `intents` gathers them over the frames until a
  // test clears it.
  WorkbenchFrameEdits last;
  std::vector<WorkbenchIntent> intents;
  ui::HeadlessUi headless;

  // Builds the session first, then adds the wanted effects to it. The headless callback keeps
  // `this`, so a rig must stay where it was built and cannot be copied or moved and still draw
  // itself.
  explicit PageRig(std::initializer_list<EffectKindId> kinds)
      : session(admit()),
        headless(ui::acceptance_headless_context_new([this](ui::Context& c) { draw(c); })) {
    headless.screen = {1000.0f, 900.0f};  // two pages side by side
    std::vector<sound::EffectEdit> edits;
    // Starts one past the highest identifier in the document, so an added node cannot clash with
    // one the preset brought along. With nodes 1 and 4 present, the first new one gets 5.
    std::uint32_t next = 1;
    for (const fx::EffectNodeSpec& node : effect_document_of(session).nodes) {
      next = std::max(next, node.id + 1);
    }
    for (const EffectKindId kind : kinds) {
      fx::EffectNodeSpec node;
      node.id = next++;
      node.kind = fx::effect_kind(kind);
      ids.push_back(node.id);
      edits.push_back(sound::EffectEdit{sound::EffectEdit::AddNode{node}});
    }
    commit(std::move(edits));
  }

  // Static because it runs in the initialiser list, before the other members exist. A failure
  // becomes an exception, since a constructor cannot use fatal assertions.
  static sound::SoundEditSession admit() {
    auto session =
        sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
    if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
    return std::move(*session);
  }

  // Applies the edits straight to the session as one transaction, without the interface, so it
  // queues no intents. Either step may refuse, and both refusals throw: a test that went on with
  // the old values would check the wrong picture.
  void commit(std::vector<sound::EffectEdit> edits) {
    std::vector<sound::DesignEdit> design;
    for (auto& e : edits) design.push_back(sound::DesignEdit{sound::DesignEdit::Effect{e}});
    auto result =
        sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, "test"), design);
    if (!result) throw std::runtime_error(sound::fmt_authoring_error(result.error()));
    auto done = sound::commit_sound_edit_transaction(session, std::move(*result));
    if (!done) throw std::runtime_error(sound::fmt_authoring_error(done.error()));
  }
  // Changes the document only; the drawn page follows after the next `settle`. An index beyond the
  // added nodes throws through `at`.
  void set(P key, double value, std::size_t which = 0) {
    commit({sound::EffectEdit{sound::EffectEdit::SetParameter{ids.at(which), key, value}}});
  }

  // Draws one pass of the screen. The edits are emptied first because the driver may run several
  // passes, and names or intents left from an earlier pass would be counted again. Names and
  // intents are passed on after the area is closed.
  void draw(ui::Context& c) {
    last = {};
    set_interface_language(c, chinese ? kit::Language::SimplifiedChinese : kit::Language::English);
    ui::AreaOptions options;
    // A fixed area over the whole screen, so that page rectangles start at known places and
    // popups, which use higher layers, lie above it.
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless.screen;
    ui::area(c, "pages-rig", options, [&](ui::Ui& ui) {
      theme = kit::kit_theme_for_ui(ui);
      EffectPageContext context{session, std::nullopt, rate, false};
      // The page reads its values from the draft when there is one. The node handed over below
      // still comes from the document, so a draft has to keep the document's identifiers.
      if (draft) context.draft_nodes = std::span<const fx::EffectNodeSpec>(*draft);
      float left = 0.0f;
      for (const std::uint32_t id : ids) {
        const fx::EffectNodeSpec* node = find_effect_node(effect_document_of(session).nodes, id);
        // The scope's identifier includes the node's. Without it two pages of the same kind would
        // give their widgets equal identifiers, and a click on one would act on both.
        ui.scope(ui::Id::make("page").with(static_cast<std::uint64_t>(id)),
                 ui::Rect::from_min_size({left, 0.0f}, {width, 880.0f}), [&](ui::Ui& page) {
                   effect_page_show(page, context, state, *node, true, last, rate);
                 });
        // The default page is 420 wide, which leaves 60 between neighbours; the second ends at 480
        // + 420 = 900, inside the 1000 of the screen.
        left += 480.0f;
      }
    });
    for (const ui::NamedWidgetRecord& record : last.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // A pass about to be discarded is drawn again at once and queues the same intents again, so
    // just the pass that is kept may add to the list.
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : last.intents) intents.push_back(intent);
    }
  }

  void settle() { ui::acceptance_settle_frames(headless); }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
  // Throws for a missing widget, because an empty rectangle would let the checks on positions go
  // on with meaningless numbers. Tests that expect absence use `has`.
  ui::Rect rect(std::string_view name) const {
    auto found = ui::acceptance_find_named_entry(headless, name);
    if (!found) throw std::runtime_error(found.error());
    return found->rect;
  }
  // The shapes of all layers in painting order, popups included, as the latest pass left them.
  std::vector<ui::ClippedShape> shapes() const {
    std::vector<ui::ClippedShape> all;
    for (const auto& [layer, list] : headless.context->graphics().in_order()) {
      all.insert(all.end(), list->begin(), list->end());
    }
    return all;
  }
  // The open paths inside `area`.
  std::vector<ui::PathShape> paths_in(ui::Rect area) const {
    // A path belongs to the area when its first point lies inside. Closed outlines are left out,
    // which keeps filled shapes and frames away from the plotted curves.
    std::vector<ui::PathShape> out;
    for (const ui::ClippedShape& shape : shapes()) {
      const auto* path = std::get_if<ui::PathShape>(&shape.shape);
      if (path == nullptr || path->closed || path->points.empty()) continue;
      if (area.contains(path->points.front())) out.push_back(*path);
    }
    return out;
  }
  // The texts painted inside `area`, with their colours.
  std::vector<std::pair<std::string, ui::Color32>> texts_in(ui::Rect area) const {
    // Tests the text's anchor, not its extent, and allows 2 points around the area, because axis
    // labels may start just outside it. A colour set on the shape wins over the one laid out with
    // the text, as it does when painted.
    std::vector<std::pair<std::string, ui::Color32>> out;
    for (const ui::ClippedShape& shape : shapes()) {
      const auto* text = std::get_if<ui::TextShape>(&shape.shape);
      if (text == nullptr || !text->galley ||
          !ui::Rect{{area.min.x - 2.0f, area.min.y - 2.0f}, {area.max.x + 2.0f, area.max.y + 2.0f}}
               .contains(text->pos))
        continue;
      out.emplace_back(text->galley->text, text->override_color.value_or(text->galley->color));
    }
    return out;
  }
  bool shows_text(ui::Rect area, std::string_view wanted) const {
    for (const auto& [text, colour] : texts_in(area)) {
      if (text == wanted) return true;
    }
    return false;
  }
  // Searches the whole plane and returns the first match in painting order. No value means the
  // text is not painted, so tests use it both for the colour and for presence.
  std::optional<ui::Color32> text_colour(std::string_view wanted) const {
    for (const auto& [text, colour] : texts_in(ui::Rect{{-1e6f, -1e6f}, {1e6f, 1e6f}})) {
      if (text == wanted) return colour;
    }
    return std::nullopt;
  }
  // Opens the select recorded as `name` and clicks the option showing `label`.
  void click_select_option(std::string_view name, std::string_view label) {
    const ui::Rect select = rect(name);
    ui::acceptance_press_release_at(headless, select.center().x, select.center().y);
    settle();
    for (const ui::ClippedShape& shape : shapes()) {
      const auto* text = std::get_if<ui::TextShape>(&shape.shape);
      if (text == nullptr || !text->galley || text->galley->text != label) continue;
      // The closed select shows its current choice as text as well. Skipping text at or above its
      // lower edge makes sure the click lands on the popup's option, not on the select itself.
      if (text->pos.y <= select.max.y) continue;
      // Just inside the text's left edge and at half its height, so the click hits the option
      // however short the label is.
      ui::acceptance_press_release_at(headless, text->pos.x + 2.0f,
                                      text->pos.y + text->galley->size.y / 2.0f);
      settle();
      return;
    }
    // The popup did not list it: close it again.
    ui::acceptance_press_release_at(headless, 990.0f, 890.0f);
    settle();
  }
  // The kinds as bare numbers, so that a test can compare a whole sequence of intents in one
  // expression.
  std::vector<std::uint8_t> kinds() const {
    std::vector<std::uint8_t> out;
    for (const WorkbenchIntent& intent : intents) out.push_back(intent.kind_number());
    return out;
  }
};

// The band magnitudes of the landed crossover at `frequency`, measured from
// its impulse response.
std::array<double, 3> measured_crossover(float rate, fx::Crossovers crossovers,
                                         const std::vector<double>& frequencies,
                                         std::vector<std::array<double, 3>>& out) {
  // Feeds a single 1 followed by zeros through the real filters and keeps all three outputs. The
  // Fourier sum of such a response is the filter's response at a frequency, which checks the plot
  // without using the formula that drew it. The results go to `out`, one entry per frequency.
  fx::ThreeBandCrossover crossover = fx::three_band_crossover_new(rate, crossovers);
  // 131072 samples are about 1.4 s at 96 kHz. The response has to die away inside this length, or
  // the cut tail would falsify the levels; the lowest crossovers ring the longest.
  const std::size_t length = 1u << 17;
  std::vector<std::array<double, 3>> impulse(length);
  for (std::size_t n = 0; n < length; ++n) {
    impulse[n] = fx::three_band_crossover_split(crossover, n == 0 ? 1.0 : 0.0);
  }
  out.clear();
  for (const double f : frequencies) {
    std::array<std::complex<double>, 3> sum{};
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    std::complex<double> phase = 1.0;
    for (std::size_t n = 0; n < length; ++n) {
      for (std::size_t b = 0; b < 3; ++b) sum[b] += impulse[n][b] * phase;
      phase *= step;
      // The phase is turned by one multiplication per sample, and rounding slowly changes its
      // length. Bringing it back to length 1 after each 1024 samples keeps that drift out of the
      // sums and costs far less than a sine and cosine per sample.
      if ((n & 1023) == 1023) phase /= std::abs(phase);
    }
    out.push_back({std::abs(sum[0]), std::abs(sum[1]), std::abs(sum[2])});
  }
  return {};
}

// The crossover plot's three curves in band order, by colour.
std::array<std::vector<ui::Vec2>, 3> crossover_curves(const PageRig& rig, ui::Rect plot,
                                                      bool highlight, std::size_t band) {
  // The bands are told apart by stroke alone. With a highlight the chosen band is 2 wide in full
  // colour, the others 1.5 wide and dimmed to 0.45; without one all are 1.5 wide in full colour. A
  // curve that matches no band leaves that band's list empty, which the callers' size checks
  // catch.
  const std::array<ui::Color32, 3> full{rig.theme.accent_text, rig.theme.success,
                                        rig.theme.warning};
  std::array<std::vector<ui::Vec2>, 3> curves;
  for (const ui::PathShape& path : rig.paths_in(plot)) {
    for (std::size_t b = 0; b < 3; ++b) {
      const ui::Color32 colour =
          highlight && b != band ? scaled_plot_colour(full[b], 0.45f) : full[b];
      const float width = highlight && b == band ? 2.0f : 1.5f;
      if (path.stroke.color == colour && path.stroke.width == width) curves[b] = path.points;
    }
  }
  return curves;
}

TEST(CrossoverPlot, VerticesFollowTheLandedCrossoverAtEveryRate) {
  struct Case {
    std::uint32_t rate;
    double low;
    double high;
  };
  // Beside ordinary settings these take crossovers near the bottom, pairs far above what 8000 Hz
  // can carry, and a pair that spans almost the whole axis. The resolved values, not the requested
  // ones, are what the picture must follow.
  const Case cases[] = {{8000, 180, 2800},     {44100, 180, 2800}, {48000, 180, 2800},
                        {96000, 180, 2800},    {48000, 30, 80},    {8000, 18000, 20000},
                        {96000, 18000, 20000}, {44100, 30, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.low << "/" << c.high);
    PageRig rig({EffectKindId::MultibandCompressor});
    rig.rate = c.rate;
    rig.set(P::LowCrossoverHz, c.low);
    rig.set(P::HighCrossoverHz, c.high);
    rig.settle();
    const ui::Rect plot = rig.rect("effect-multiband-response");
    EXPECT_FLOAT_EQ(plot.height(), 95.0f);
    // The same insets as the page's own plot uses; all positions below are measured from this
    // inner rectangle, so a changed inset has to be changed here too.
    const ui::Rect inner{{plot.min.x + 33.0f, plot.min.y + 10.0f},
                         {plot.max.x - 10.0f, plot.max.y - 18.0f}};
    const auto curves = crossover_curves(rig, plot, false, 0);
    const float rate = static_cast<float>(c.rate);
    const std::vector<double> frequencies = crossover_plot_frequencies(rate, c.low, c.high);
    ASSERT_EQ(frequencies.size(), 51u);
    EXPECT_DOUBLE_EQ(frequencies.front(), 20.0);
    EXPECT_NEAR(frequencies.back(), crossover_plot_top(rate), 1e-9);
    const auto [low, high] = fx::multiband_resolve_crossovers(rate, c.low, c.high);
    // The resolved crossovers must be among the sampled frequencies exactly. Otherwise the bend of
    // the curve could fall between two vertices and be cut off.
    EXPECT_NE(std::find(frequencies.begin(), frequencies.end(), low), frequencies.end());
    EXPECT_NE(std::find(frequencies.begin(), frequencies.end(), high), frequencies.end());
    std::vector<std::array<double, 3>> measured;
    measured_crossover(rate, {low, high}, frequencies, measured);
    // The horizontal axis is logarithmic from 20 Hz to the plot's top frequency, so equal ratios
    // take equal widths.
    const double span = std::log(crossover_plot_top(rate)) - std::log(20.0);
    for (std::size_t b = 0; b < 3; ++b) {
      ASSERT_EQ(curves[b].size(), 51u) << "band " << b;
      for (std::size_t i = 0; i < 51; ++i) {
        const ui::Vec2 v = curves[b][i];
        const double x = inner.min.x + (std::log(frequencies[i]) - std::log(20.0)) / span *
                                           (inner.max.x - inner.min.x);
        EXPECT_NEAR(v.x, x, 1e-3);
        // 0 dB lies on the upper edge and -48 dB on the lower. The inner height is 95 - 28 = 67
        // points, so one point stands for about 0.72 dB and a vertex a third of the way down is
        // read as -16 dB.
        const double drawn = -48.0 * (v.y - inner.min.y) / (inner.max.y - inner.min.y);
        // The floor of 1e-8 is -160 dB. It keeps the logarithm finite for a silent band, which
        // then takes the branch for levels below the plot.
        const double truth = 20.0 * std::log10(std::max(measured[i][b], 1e-8));
        if (truth > -48.0) {
          EXPECT_NEAR(drawn, truth, 0.01) << "band " << b << " at " << frequencies[i] << " Hz";
        } else {
          EXPECT_NEAR(v.y, inner.max.y, 1e-3) << "below -48 dB lies on the bottom edge";
        }
      }
    }
  }
}

TEST(CrossoverPlot, TheNumbersOfThePlot) {
  // The top is 0.49 of the rate but at most 24000 Hz: 8000 × 0.49 = 3920, while 96000 × 0.49 =
  // 47040 is cut to the limit.
  EXPECT_NEAR(crossover_plot_top(8000), 3920.0, 1e-9);
  EXPECT_NEAR(crossover_plot_top(44100), 21609.0, 1e-9);
  EXPECT_NEAR(crossover_plot_top(48000), 23520.0, 1e-9);
  EXPECT_NEAR(crossover_plot_top(96000), 24000.0, 1e-9);
  // The low band passes 0.5 at its default crossover.
  const auto gains = fx::multiband_band_weights(48000, {180, 2800}, 180);
  EXPECT_NEAR(20 * std::log10(gains[0]), -6.0206, 1e-3);

  PageRig rig({EffectKindId::MultibandCompressor});
  rig.rate = 8000;
  rig.settle();
  const ui::Rect plot = rig.rect("effect-multiband-response");
  // At 8000 Hz the axis ends at 3920 Hz, so the labels for 4k and 16k have no place on it and must
  // be left out instead of being drawn at the edge.
  for (const char* label : {"50", "200", "1k", "0 dB", "-24", "-48"}) {
    EXPECT_TRUE(rig.shows_text(plot, label)) << label;
  }
  EXPECT_FALSE(rig.shows_text(plot, "4k"));
  EXPECT_FALSE(rig.shows_text(plot, "16k"));
  // A gain of 0 (the mid band at 20 Hz with crossovers far above) sits on the edge.
  rig.rate = 48000;
  rig.set(P::LowCrossoverHz, 18000);
  rig.set(P::HighCrossoverHz, 20000);
  rig.settle();
  const ui::Rect wide = rig.rect("effect-multiband-response");
  const auto curves = crossover_curves(rig, wide, false, 0);
  ASSERT_EQ(curves[2].size(), 51u);
  EXPECT_FLOAT_EQ(curves[2].front().y, wide.max.y - 18.0f);
}

TEST(MultibandPage, HeightsTabsHighlightAndSolo) {
  struct Case {
    float width;
    std::uint8_t tab;
    float height;
  };
  // On the first tab a page at least 340 wide gets the tall plot and on a band's tab the lower
  // one; a narrower page gets 54 on both kinds of tab. 340 and 339 pin down the boundary.
  const Case cases[] = {{420, 0, 95}, {420, 2, 68}, {340, 1, 68}, {339, 0, 54}, {300, 3, 54}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " wide, tab " << int{c.tab});
    PageRig rig({EffectKindId::MultibandCompressor});
    rig.width = c.width;
    // The tab lives in the editor's state, not in the document, and is stored per family of pages.
    // Setting it directly saves a click, but the frames must settle before it shows.
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::Multiband)] = c.tab;
    rig.settle();
    const ui::Rect plot = rig.rect("effect-multiband-response");
    EXPECT_FLOAT_EQ(plot.height(), c.height);
    // Tabs 1 to 3 belong to bands 0 to 2. On tab 0 nothing is highlighted and the band number is
    // ignored.
    const std::size_t band = c.tab == 0 ? 0 : c.tab - 1u;
    const auto curves = crossover_curves(rig, plot, c.tab != 0, band);
    for (const auto& curve : curves) EXPECT_EQ(curve.size(), 51u);
    const std::string id = std::to_string(rig.ids[0]);
    // A parameter row brings a reset button named after its node and key, so the presence of that
    // name tells which tab's rows were drawn.
    EXPECT_EQ(rig.has("effect-reset:" + id + ":LowCrossoverHz"), c.tab == 0);
    EXPECT_EQ(rig.has("effect-reset:" + id + ":MidRatio"), c.tab == 2);
    EXPECT_EQ(rig.has("effect-reset:" + id + ":HighDetectorMs"), c.tab == 3);
    EXPECT_FALSE(rig.has("effect-multiband-solo"));
  }
  // Listening to a single band changes what is heard, so the page has to say so, and in the
  // warning colour. The loop above found no such note with the default setting.
  const std::pair<double, const char*> solos[] = {
      {1, "Solo · Low band"}, {2, "Solo · Mid band"}, {3, "Solo · High band"}};
  for (const auto& [value, text] : solos) {
    PageRig rig({EffectKindId::MultibandCompressor});
    rig.set(P::ListenBand, value);
    rig.settle();
    ASSERT_TRUE(rig.has("effect-multiband-solo"));
    EXPECT_EQ(rig.text_colour(text), rig.theme.warning) << text;
  }
}

TEST(HarmonicDrivePage, MonitorStatusPlotAndBandRows) {
  struct Case {
    float width;
    double monitor;
    bool latency;
    std::optional<const char*> signal;
  };
  // Monitor 0 is normal listening and has no status; 1 is the difference, 2 to 4 the low, mid and
  // high bands. A narrow page has no room for both texts, so the latency note gives way while a
  // monitor is on: at 300 wide it shows with monitor 0 and is gone with 1 or 3.
  const Case cases[] = {
      {420, 0, true, std::nullopt},  {420, 2, true, "Low band"},   {340, 4, true, "High band"},
      {300, 1, false, "Difference"}, {300, 0, true, std::nullopt}, {300, 3, false, "Mid band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " wide, monitor " << c.monitor);
    PageRig rig({EffectKindId::HarmonicDrive});
    rig.width = c.width;
    rig.set(P::DriveMonitor, c.monitor);
    rig.settle();
    EXPECT_TRUE(rig.has("effect-page-heading"));
    ASSERT_EQ(rig.has("effect-latency-note"), c.latency);
    if (c.latency) {
      const char* note = c.width < 340 ? "42 samples" : "Processing latency · 42 samples";
      EXPECT_TRUE(rig.text_colour(note).has_value()) << note;
    }
    ASSERT_EQ(rig.has("effect-monitor-status"), c.signal.has_value());
    if (c.signal) {
      EXPECT_EQ(rig.text_colour(*c.signal), rig.theme.warning);
    }
    EXPECT_FLOAT_EQ(rig.rect("effect-drive-response").height(), c.width < 340 ? 42.0f : 76.0f);
  }
  // Values outside the choices have no name. 1e300 matters on its own, since it is far beyond what
  // an integer can hold and converting it before a range check would be undefined.
  EXPECT_EQ(drive_monitor_name(-3), std::nullopt);
  EXPECT_EQ(drive_monitor_name(1e300), std::nullopt);
  EXPECT_EQ(drive_monitor_name(3), "Mid band");

  // The narrow plot's smaller insets.
  PageRig rig({EffectKindId::HarmonicDrive});
  rig.width = 300;
  // Tab 2 belongs to the mid band, which is why the curves below are looked up with band 1
  // highlighted.
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::HarmonicDrive)] = 2;
  rig.settle();
  const ui::Rect plot = rig.rect("effect-drive-response");
  const auto curves = crossover_curves(rig, plot, true, 1);
  ASSERT_EQ(curves[1].size(), 51u);
  // The extremes over all three curves show the inner rectangle without reading it from the page:
  // the highest vertex lies near 0 dB, the lowest on the bottom edge. 6 above and 13 below leave
  // 23 of the 42 points. The top gets some tolerance, as no sampled level has to reach 0 dB
  // exactly.
  float top = 1e9f;
  float bottom = -1e9f;
  for (const auto& curve : curves) {
    for (const ui::Vec2 v : curve) {
      top = std::min(top, v.y);
      bottom = std::max(bottom, v.y);
    }
  }
  EXPECT_NEAR(top, plot.min.y + 6.0f, 0.05f);
  EXPECT_FLOAT_EQ(bottom, plot.max.y - 13.0f);
  const std::string id = std::to_string(rig.ids[0]);
  EXPECT_TRUE(rig.has("effect-reset:" + id + ":MidDriveDb"));
  EXPECT_FALSE(rig.has("effect-reset:" + id + ":LowDriveDb"));
  // The tab already names the band, so the rows drop it from their labels.
  EXPECT_TRUE(rig.text_colour("Band mix").has_value()) << "the band rows' short labels";
  EXPECT_FALSE(rig.text_colour("Mid band mix").has_value());
}

TEST(RoomPage, DecayTargetsOnTheirLogTracks) {
  // The track runs from 0.03 s to 32 s on a logarithmic scale, and times beyond either end stay on
  // the end.
  EXPECT_DOUBLE_EQ(room_decay_track_position(32.0), 1.0);
  EXPECT_DOUBLE_EQ(room_decay_track_position(0.03), 0.0);
  EXPECT_DOUBLE_EQ(room_decay_track_position(0.001), 0.0);
  EXPECT_DOUBLE_EQ(room_decay_track_position(40.0), 1.0);
  // The decay times do not depend on the rate, so an unknown rate and an absurdly high one must
  // give the same texts as an ordinary one.
  for (const std::uint32_t rate : {0u, 500000u, 48000u}) {
    SCOPED_TRACE(rate);
    PageRig rig({EffectKindId::AcousticRoom});
    rig.rate = rate;
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::AcousticRoom)] = 2;
    rig.settle();
    const ui::Rect plot = rig.rect("effect-room-decay");
    EXPECT_FLOAT_EQ(plot.height(), 60.0f);
    // The middle time is the decay itself, and the bass time is the decay times its ratio: 1.23 /
    // 1.50 is a ratio of 0.82.
    for (const char* text : {"1.23 s", "1.50 s", "0.83 s", "Bass", "Mids", "Treble"}) {
      EXPECT_TRUE(rig.shows_text(plot, text)) << text;
    }
    const std::string id = std::to_string(rig.ids[0]);
    EXPECT_TRUE(rig.has("effect-reset:" + id + ":DecaySeconds"));
    EXPECT_FALSE(rig.has("effect-reset:" + id + ":Mix"));
  }
  // 16 s × 2 reaches the track's right end.
  PageRig rig({EffectKindId::AcousticRoom});
  rig.set(P::DecaySeconds, 16);
  rig.set(P::LowDecayRatio, 2);
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::AcousticRoom)] = 2;
  rig.settle();
  const ui::Rect plot = rig.rect("effect-room-decay");
  // The first row's dot is found by its size and by its height, 13 below the plot's top. The track
  // ends 65 points before the right edge, which leaves room for the time written beside it.
  bool right_end = false;
  for (const ui::ClippedShape& shape : rig.shapes()) {
    const auto* dot = std::get_if<ui::CircleShape>(&shape.shape);
    if (dot != nullptr && dot->radius == 2.6f && dot->center.y == plot.min.y + 13.0f) {
      right_end = std::abs(dot->center.x - (plot.max.x - 65.0f)) < 1e-3f;
    }
  }
  EXPECT_TRUE(right_end);
  EXPECT_TRUE(rig.shows_text(plot, "32.00 s"));
}

TEST(RoomPage, RowsThatCannotBeHeardAreGreyedWithTheirHint) {
  struct Case {
    P key;
    double value;
    std::uint8_t tab;
    std::vector<std::pair<P, std::optional<std::string_view>>> rows;
  };
  const std::string_view late = "Bring in some late reverb to hear this control.";
  const std::string_view modulation = "Add tail and modulation depth to hear modulation.";
  // A case sets one parameter, opens the tab holding its rows and names the hint that each listed
  // row should carry; no hint means that the row stays live. At late mix 0 the rows of the reverb
  // tail fall silent but the early width does not, and at 1 it is the other way round.
  const Case cases[] = {
      {P::LateMix, 0, 1, {{P::Width, late}, {P::ModDepthMs, late}, {P::LfoRateHz, modulation}}},
      {P::LateMix,
       0,
       0,
       {{P::Diffusion, late}, {P::EarlyWidth, std::nullopt}, {P::RoomSize, std::nullopt}}},
      {P::LateMix,
       1,
       0,
       {{P::EarlyWidth, "Bring in early reflections to hear their width."},
        {P::Diffusion, std::nullopt}}},
      {P::ModDepthMs,
       0,
       1,
       {{P::LfoRateHz, modulation}, {P::Width, std::nullopt}, {P::ModDepthMs, std::nullopt}}},
      {P::DuckDb,
       0,
       3,
       {{P::DuckReleaseMs, "Increase ducking depth to set recovery."}, {P::Mix, std::nullopt}}},
      {P::DuckDb, 4, 3, {{P::DuckReleaseMs, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.key) << " = " << c.value);
    PageRig rig({EffectKindId::AcousticRoom});
    rig.set(c.key, c.value);
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::AcousticRoom)] = c.tab;
    rig.settle();
    for (const auto& [key, hint] : c.rows) {
      const std::string_view key_name = effect_parameter_key_name(key);
      const std::string name = std::string("effect-param-hint:").append(key_name);
      // The hint's widget exists while the row is greyed, so one name shows both the greying and
      // its absence.
      EXPECT_EQ(rig.has(name), hint.has_value()) << key_name;
      // Asks the rule itself the same question as the drawn page. The fixed numbers stand in for
      // the parameters a case leaves alone, so they have to match the effect's defaults, or page
      // and rule would be asked about different sounds.
      EXPECT_EQ(room_row_silence(key, c.key == P::LateMix ? c.value : 0.68,
                                 c.key == P::ModDepthMs ? c.value : 0.2,
                                 c.key == P::DuckDb ? c.value : 4.0),
                hint)
          << key_name;
    }
  }
  // A NaN compares unequal to any limit, so it must not grey a row.
  EXPECT_EQ(room_row_silence(P::LfoRateHz, std::nan(""), 0.2, 4), std::nullopt);
}

TEST(RoomPage, TwoRoomsKeepTheirControlsAndShareTheTab) {
  PageRig rig({EffectKindId::AcousticRoom, EffectKindId::AcousticRoom});
  rig.settle();
  std::vector<ui::NamedWidgetRecord> controls;
  // Goes through all recorded names, because a lookup by name returns one entry and both rooms
  // record their tab control under the same name.
  for (const ui::NamedWidgetRecord& record : rig.headless.context->named_widgets()) {
    if (record.name == "effect-room-pages") controls.push_back(record);
  }
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_NE(controls[0].id, controls[1].id);
  // A click on the second room's "Wet" segment changes the one shared tab.
  const ui::Rect second = controls[1].rect;
  // The control has four segments, so an eighth of the width in from the right edge is the middle
  // of the last one.
  const ui::Vec2 wet{second.max.x - second.width() / 8.0f, second.center().y};
  ui::acceptance_press_release_at(rig.headless, wet.x, wet.y);
  rig.settle();
  EXPECT_EQ(rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::AcousticRoom)], 3);
  // The click was on the second room, but the tab is kept per family, so the first room's page has
  // changed with it.
  EXPECT_TRUE(rig.has("effect-reset:" + std::to_string(rig.ids[0]) + ":DuckDb"));
}

TEST(PhaserPage, SweepRangesFollowTheUnitsOwnSweep) {
  struct Case {
    std::uint32_t rate;
    std::optional<double> offset;
    std::array<double, 2> centres;
    bool ten_khz;
  };
  // An offset of 12 semitones is split between the channels, 6 down and 6 up, which are factors of
  // 1/√2 and √2: 870 Hz becomes about 615 and 1230, an octave apart. Without an offset both
  // channels sweep around the same centre.
  const Case cases[] = {
      {48000, std::nullopt, {870, 870}, true},
      {48000, 12, {870 / std::sqrt(2.0), 870 * std::sqrt(2.0)}, true},
      {8000, std::nullopt, {870, 870}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, offset " << c.offset.value_or(0));
    PageRig rig({EffectKindId::StereoPhaser});
    rig.rate = c.rate;
    if (c.offset) rig.set(P::PhaserStereoOffset, *c.offset);
    rig.settle();
    const ui::Rect plot = rig.rect("effect-phaser-range");
    EXPECT_FLOAT_EQ(plot.height(), 52.0f);
    // 870 Hz and depth 0.65 are not set on the rig, so they must be the effect's defaults for this
    // range to describe the drawn page.
    const auto ranges =
        fx::stereo_phaser_sweep_range(static_cast<float>(c.rate), 870, 0.65, c.offset.value_or(0));
    ASSERT_TRUE(ranges.has_value());
    // The axis ends at 0.45 of the rate: 21600 Hz at 48 kHz, but 3600 Hz at 8 kHz, where the 10
    // kHz label has to be missing.
    const double top = 0.45 * c.rate;
    const LogAxis axis{25.0, top, plot.min.x + 26.0f, plot.max.x - 10.0f};
    for (std::size_t i = 0; i < 2; ++i) {
      // The formula: centre × 2^(o / 12 + 2.5 × depth × x).
      EXPECT_NEAR((*ranges)[i][1], c.centres[i], 1e-6);
      // The sweep reaches 2.5 × 0.65 = 1.625 octaves to either side of the centre.
      EXPECT_NEAR((*ranges)[i][0], c.centres[i] * std::exp2(-1.625), 1e-6);
      EXPECT_NEAR((*ranges)[i][2], std::min(c.centres[i] * std::exp2(1.625), top), 1e-6);
      // The channels have a row each, 12 and 26 below the plot's top. With equal sweeps the rows
      // and their colours are all that tells the two apart.
      const float y = plot.min.y + 12.0f + 14.0f * static_cast<float>(i);
      const ui::Color32 colour = i == 0 ? rig.theme.accent_text : rig.theme.text;
      bool span = false;
      bool dot = false;
      for (const ui::ClippedShape& shape : rig.shapes()) {
        if (const auto* line = std::get_if<ui::SegmentShape>(&shape.shape)) {
          span = span || (line->stroke.width == 2.0f && line->stroke.color == colour &&
                          line->a.y == y && std::abs(line->a.x - axis.x((*ranges)[i][0])) < 1e-3f &&
                          std::abs(line->b.x - axis.x((*ranges)[i][2])) < 1e-3f);
        }
        if (const auto* circle = std::get_if<ui::CircleShape>(&shape.shape)) {
          dot = dot || (circle->radius == 3.5f && circle->center.y == y &&
                        std::abs(circle->center.x - axis.x(c.centres[i])) < 1e-3f);
        }
      }
      EXPECT_TRUE(span) << "channel " << i;
      EXPECT_TRUE(dot) << "channel " << i;
    }
    EXPECT_TRUE(rig.shows_text(plot, "100 Hz"));
    EXPECT_TRUE(rig.shows_text(plot, "1 kHz"));
    EXPECT_EQ(rig.shows_text(plot, "10 kHz"), c.ten_khz);
  }
  EXPECT_NEAR(870 * std::exp2(-1.625), 282.0, 0.5);
  EXPECT_NEAR(870 * std::exp2(1.625), 2683.0, 0.5);
  // The sweep plot belongs to the first two tabs; on the others its name must not be recorded.
  for (const std::uint8_t tab : {2, 3}) {
    PageRig rig({EffectKindId::StereoPhaser});
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::StereoPhaser)] = tab;
    rig.settle();
    EXPECT_FALSE(rig.has("effect-phaser-range"));
  }
}

TEST(PhaserPage, RowsThatCannotBeHeardAreGreyedWithTheirHint) {
  const std::string_view lfo = "Increase depth and leave some LFO in the sweep.";
  const std::string_view release = "Envelope release takes effect with depth and envelope blend.";
  struct Case {
    P key;
    double value;
    std::vector<std::pair<P, std::optional<std::string_view>>> rows;
  };
  // Depth 0 silences whatever shapes the sweep. An envelope blend of 1 or -1 leaves nothing to the
  // LFO, while 0 leaves nothing to the envelope, so its release falls silent instead. A tempo
  // setting takes over the rate alone, and the wave shape still counts.
  const Case cases[] = {
      {P::CycleBeats, 4, {{P::LfoRateHz, "Tempo sets the sweep rate."}, {P::WaveShape, {}}}},
      {P::Depth,
       0,
       {{P::LfoRateHz, lfo},
        {P::StereoPhase, lfo},
        {P::WaveShape, lfo},
        {P::CycleBeats, lfo},
        {P::ReleaseMs, release}}},
      {P::PhaserEnvelope, 1, {{P::LfoRateHz, lfo}, {P::StereoPhase, lfo}, {P::ReleaseMs, {}}}},
      {P::PhaserEnvelope, -1, {{P::CycleBeats, lfo}, {P::ReleaseMs, {}}}},
      {P::PhaserEnvelope, 0, {{P::ReleaseMs, release}, {P::LfoRateHz, {}}}},
      {P::Feedback, 0, {{P::DampingHz, "Add regeneration to hear feedback damping."}}},
      {P::Feedback, 0.35, {{P::DampingHz, {}}, {P::Mix, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.key) << " = " << c.value);
    PageRig rig({EffectKindId::StereoPhaser});
    rig.set(c.key, c.value);
    // Fields not filled in below keep the defaults of the struct, which must equal the effect's
    // own for the rule and the page to agree.
    PhaserAudibility values;
    if (c.key == P::CycleBeats) values.cycle_beats = c.value;
    if (c.key == P::Depth) values.depth = c.value;
    if (c.key == P::PhaserEnvelope) values.envelope = c.value;
    if (c.key == P::Feedback) values.feedback = c.value;
    for (const auto& [key, hint] : c.rows) {
      const std::string_view key_name = effect_parameter_key_name(key);
      EXPECT_EQ(phaser_row_silence(key, values), hint) << key_name;
      // The rows are spread over the tabs, so the one holding the row is opened first.
      const std::size_t tab = key == P::ReleaseMs                      ? 2
                              : (key == P::DampingHz || key == P::Mix) ? 3
                              : key == P::StereoPhase                  ? 1
                                                                       : 0;
      rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::StereoPhaser)] =
          static_cast<std::uint8_t>(tab);
      rig.settle();
      // The row has to be there before a missing hint means anything; otherwise a wrong tab would
      // pass as an audible row. Greyed rows keep their reset button, so this holds for both.
      EXPECT_TRUE(
          rig.has("effect-reset:" + std::to_string(rig.ids[0]) + ":" + std::string(key_name)));
      EXPECT_EQ(rig.has(std::string("effect-param-hint:").append(key_name)), hint.has_value())
          << key_name;
    }
  }
}

// The landed bell's magnitude in dB at each frequency, measured from its
// impulse response: x + (A² − 1) k bp.
std::vector<double> measured_bell(float rate, double centre, double q, double gain,
                                  const std::vector<double>& frequencies) {
  // The same way of measuring as for the crossover, here for one bell: its impulse response is
  // recorded and then summed at each frequency.
  filter::TptStateVariableFilterF64 bell = filter::tpt_svf_f64_new(rate);
  // The update also sets the filter's `k`, so it has to come before the loop that reads it. It
  // returns the factor for the band-pass output; at a gain of 0 dB that factor is 0 and the signal
  // passes unchanged.
  const double band = filter::tpt_svf_f64_update_bell(bell, centre, q, gain);
  const std::size_t length = 1u << 16;
  std::vector<double> impulse(length);
  for (std::size_t n = 0; n < length; ++n) {
    const double x = n == 0 ? 1.0 : 0.0;
    impulse[n] = x + band * bell.k * filter::tpt_svf_tick(bell, x).bp;
  }
  std::vector<double> out;
  for (const double f : frequencies) {
    std::complex<double> sum{};
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    std::complex<double> phase = 1.0;
    for (std::size_t n = 0; n < length; ++n) {
      sum += impulse[n] * phase;
      phase *= step;
      if ((n & 1023) == 1023) phase /= std::abs(phase);
    }
    out.push_back(20.0 * std::log10(std::abs(sum)));
  }
  return out;
}

TEST(DynamicEqPage, BothCurvesFollowTheLandedBell) {
  struct Case {
    std::uint32_t rate;
    double frequency;
    double q;
    double gain;
    double range;
    double span;
  };
  // The span is 12 dB while both the static gain and the gain with the full range fit into it,
  // else 24. 6 dB with a range of -12 reaches -6, so 12 is enough; 12 dB with 6 more reaches 18
  // and needs 24, as does a static -18 alone.
  const Case cases[] = {{48000, 2800, 2, 0, -6, 12},
                        {48000, 1000, 24, 12, 6, 24},
                        {44100, 150, 0.35, -18, 18, 24},
                        {8000, 3000, 8, 6, -12, 12},
                        {96000, 12000, 4, 3, 0, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.rate << " Hz, f0 " << c.frequency << ", g " << c.gain << ", r " << c.range);
    PageRig rig({EffectKindId::DynamicEqualizer});
    rig.rate = c.rate;
    rig.set(P::Frequency, c.frequency);
    rig.set(P::Q, c.q);
    rig.set(P::GainDb, c.gain);
    rig.set(P::RangeDb, c.range);
    rig.settle();
    const auto rate = static_cast<float>(c.rate);
    EXPECT_DOUBLE_EQ(dynamic_eq_level_span(c.gain, c.range), c.span);
    const ui::Rect plot = rig.rect("effect-eq-response");
    EXPECT_FLOAT_EQ(plot.height(), 104.0f);
    const ui::Rect inner{{plot.min.x + 35.0f, plot.min.y + 10.0f},
                         {plot.max.x - 10.0f, plot.max.y - 21.0f}};
    const std::vector<double> frequencies = dynamic_eq_plot_frequencies(rate, c.frequency, c.q);
    ASSERT_TRUE(std::is_sorted(frequencies.begin(), frequencies.end()));
    // An exact search is right here: the centre frequency has to be put into the list itself, not
    // approximated by a neighbour, or a narrow peak would be drawn too low.
    const auto peak = std::find(frequencies.begin(), frequencies.end(), c.frequency);
    ASSERT_NE(peak, frequencies.end());
    std::vector<ui::PathShape> curves;
    // The plot holds other open paths too. The response curves are those with one vertex per
    // sampled frequency.
    for (const ui::PathShape& path : rig.paths_in(plot)) {
      if (path.points.size() == frequencies.size()) curves.push_back(path);
    }
    // With a range of 0 the two curves would coincide, so one is drawn, and with a heavier stroke.
    ASSERT_EQ(curves.size(), c.range == 0 ? 1u : 2u);
    EXPECT_EQ(curves[0].stroke.width, c.range == 0 ? 1.6f : 1.2f);
    for (std::size_t which = 0; which < curves.size(); ++which) {
      const double gain = which == 0 ? c.gain : c.gain + c.range;
      const std::vector<double> truth = measured_bell(rate, c.frequency, c.q, gain, frequencies);
      for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const float y = curves[which].points[i].y;
        // 0 dB lies in the middle and the span at either edge. The inner height is 104 - 31 = 73,
        // so at a span of 12 dB the 36.5 points of each half stand for 12 dB, about a third of a
        // decibel per point.
        const double drawn = (inner.center().y - y) / (inner.height() / 2.0) * c.span;
        EXPECT_NEAR(drawn, truth[i], 0.01) << frequencies[i] << " Hz, gain " << gain;
      }
      const auto at_peak = static_cast<std::size_t>(peak - frequencies.begin());
      // A bell reaches its gain exactly at its centre, whatever the Q. This is checked on the
      // formula first and then on the vertex, with more room there for the rounding of the drawn
      // position.
      EXPECT_NEAR(filter::tpt_bell_response_db(rate, c.frequency, c.q, gain, c.frequency), gain,
                  1e-6);
      EXPECT_NEAR(
          (inner.center().y - curves[which].points[at_peak].y) / (inner.height() / 2.0) * c.span,
          gain, 1e-3);
    }
    const std::string high = fmt::format("{:+.0f}", c.span);
    const std::string low = fmt::format("{:+.0f}", -c.span);
    EXPECT_TRUE(rig.shows_text(plot, high)) << high;
    EXPECT_TRUE(rig.shows_text(plot, "0 dB"));
    EXPECT_TRUE(rig.shows_text(plot, low)) << low;
    // At 8000 Hz the highest possible frequency is 4000 Hz itself, so the axis ends before that
    // label.
    EXPECT_EQ(rig.shows_text(plot, "4k"), c.rate != 8000);
    EXPECT_TRUE(rig.shows_text(plot, "1k"));
  }
}

TEST(DynamicEqPage, LegendTabsAndTheSectionsRows) {
  PageRig rig({EffectKindId::DynamicEqualizer});
  rig.settle();
  EXPECT_TRUE(rig.text_colour("Static response").has_value());
  EXPECT_EQ(rig.text_colour("Full dynamic range"), rig.theme.accent_text);
  EXPECT_FALSE(rig.text_colour("Sidechain audible").has_value());
  const std::string id = std::to_string(rig.ids[0]);
  EXPECT_TRUE(rig.has("effect-reset:" + id + ":Frequency"));
  const ui::Rect tabs = rig.rect("effect-eq-pages");
  // Three segments: a sixth of the width in from the right is the middle of the last one, section
  // 2.
  ui::acceptance_press_release_at(rig.headless, tabs.max.x - tabs.width() / 6.0f, tabs.center().y);
  rig.settle();
  // This page keeps its section in a field of its own, not in the tabs shared by the other
  // families.
  EXPECT_EQ(rig.state.dynamic_eq_section, 2);
  EXPECT_TRUE(rig.has("effect-reset:" + id + ":DetectorMs"));
  EXPECT_FALSE(rig.has("effect-reset:" + id + ":Frequency"));
  rig.set(P::ListenKey, 1);
  rig.settle();
  EXPECT_EQ(rig.text_colour("Sidechain audible"), rig.theme.warning);
}

TEST(ExpanderPage, TheCurvesAreTheGatesTargets) {
  struct Case {
    std::optional<double> range;
    std::optional<double> hysteresis;
    double span;
  };
  // The spans fit the range rounded up to a multiple of 12, with 12 as the least: 13 needs 24, 30
  // needs 36 and 96 fits exactly. Even a range of 0 keeps a scale to draw on.
  const Case cases[] = {{std::nullopt, std::nullopt, 36},
                        {0, std::nullopt, 12},
                        {96, std::nullopt, 96},
                        {30, 0, 36},
                        {13, 24, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range.value_or(30) << ", hysteresis "
                                      << c.hysteresis.value_or(4));
    PageRig rig({EffectKindId::Expander});
    if (c.range) rig.set(P::RangeDb, *c.range);
    if (c.hysteresis) rig.set(P::HysteresisDb, *c.hysteresis);
    rig.settle();
    const double range = c.range.value_or(30);
    const double hysteresis = c.hysteresis.value_or(4);
    EXPECT_DOUBLE_EQ(expander_attenuation_span(range), c.span);
    const ui::Rect plot = rig.rect("effect-expander-curve");
    EXPECT_FLOAT_EQ(plot.height(), 101.0f);
    const ui::Rect inner{{plot.min.x + 31.0f, plot.min.y + 18.0f},
                         {plot.max.x - 12.0f, plot.max.y - 16.0f}};
    std::optional<ui::PathShape> opening;
    std::vector<ui::Vec2> dashes;
    for (const ui::ClippedShape& shape : rig.shapes()) {
      const auto* path = std::get_if<ui::PathShape>(&shape.shape);
      if (path == nullptr) continue;
      // One vertex for each whole decibel from -96 to 0 makes 97; together with the stroke width
      // this singles the opening curve out.
      if (path->stroke.width == 1.8f && path->points.size() == 97) opening = *path;
      // The closing curve comes as dashes of 4 points.
      if (path->stroke.width == 1.6f && path->stroke.color == rig.theme.warning) {
        dashes.insert(dashes.end(), path->points.begin(), path->points.end());
      }
    }
    ASSERT_TRUE(opening.has_value());
    // Without hysteresis the gate closes along the line on which it opens, so neither the dashes
    // nor their label are drawn.
    EXPECT_EQ(dashes.empty(), hysteresis == 0);
    EXPECT_EQ(rig.shows_text(plot, "Closing"), hysteresis != 0);
    EXPECT_TRUE(rig.shows_text(plot, "Opening"));
    const std::string half = fmt::format("{:.0f}", c.span / 2);
    EXPECT_TRUE(rig.shows_text(plot, half)) << half;
    // Threshold, ratio and knee are not set on the rig, so these have to repeat the effect's
    // defaults; range and hysteresis come from the case.
    fx::ExpanderGateSettings settings;
    settings.threshold_db = -40;
    settings.hysteresis_db = hysteresis;
    settings.ratio = 3;
    settings.knee_db = 6;
    settings.range_db = range;
    // Attenuation grows downwards: 0 dB at the inner top, the whole span at the bottom.
    const auto attenuation = [&](float y) { return (y - inner.min.y) / inner.height() * c.span; };
    for (int level = -96; level <= 0; ++level) {
      const ui::Vec2 v = opening->points[static_cast<std::size_t>(level + 96)];
      EXPECT_NEAR(v.x, inner.min.x + (level + 96) / 96.0 * inner.width(), 1e-3);
      // A closed gate below the threshold aims at the opening curve.
      if (level < -40) {
        // A fresh gate for each level, so that neither its open state nor its hold carries over
        // from the level before. Below the threshold it stays closed, and one step sets the target
        // it aims at.
        fx::ExpanderGateState closed;
        fx::expander_gate_step(closed, settings, level);
        EXPECT_NEAR(attenuation(v.y), closed.target_db, 1e-3) << level;
      }
      // An open gate above the closing threshold aims at the closing curve.
      if (level >= -40 - hysteresis) {
        // Started open, the gate follows the closing curve down to the threshold less the
        // hysteresis, with the defaults -44. The curve's function is compared here; the drawn
        // dashes are checked separately below.
        fx::ExpanderGateState open;
        open.open = true;
        fx::expander_gate_step(open, settings, level);
        EXPECT_NEAR(expander_curve_attenuation(level, -40 - hysteresis, 6, 3, range),
                    open.target_db, 1e-9)
            << level;
      }
    }
    // Every dash lies on the closing curve.
    for (const ui::Vec2 a : dashes) {
      // The level is worked back from the dash's horizontal position. Below the knee the curve
      // falls 2 dB per dB at the ratio of 3, so a small sideways error doubles in height, which is
      // why the tolerance is wider than for the vertices above.
      const double level = (a.x - inner.min.x) / inner.width() * 96.0 - 96.0;
      EXPECT_NEAR(attenuation(a.y),
                  expander_curve_attenuation(level, -40 - hysteresis, 6, 3, range), 0.6);
    }
  }
  // The defaults' shape: flat above -37, the knee to -43, the cap from -55.
  EXPECT_EQ(expander_curve_attenuation(-37, -40, 6, 3, 30), 0.0);
  EXPECT_GT(expander_curve_attenuation(-38, -40, 6, 3, 30), 0.0);
  // Below the knee the attenuation is (ratio - 1) times the distance to the threshold: 3 dB below
  // gives 6, and 15 dB below gives the full range of 30. The knee of 6 is centred on the threshold
  // and so ends at -43.
  EXPECT_DOUBLE_EQ(expander_curve_attenuation(-43, -40, 6, 3, 30), 6.0);
  EXPECT_DOUBLE_EQ(expander_curve_attenuation(-55, -40, 6, 3, 30), 30.0);
  EXPECT_LT(expander_curve_attenuation(-54.5, -40, 6, 3, 30), 30.0);
  EXPECT_DOUBLE_EQ(expander_curve_attenuation(-59, -44, 6, 3, 30), 30.0) << "4 dB to the left";
}

TEST(ExpanderPage, LookaheadSidechainNoticeAndTabs) {
  PageRig rig({EffectKindId::Expander});
  rig.rate = 44100;
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::Expander)] = 1;
  rig.settle();
  ASSERT_TRUE(rig.has("effect-expander-lookahead"));
  EXPECT_FALSE(rig.has("effect-expander-curve"));
  EXPECT_TRUE(rig.has("effect-reset:" + std::to_string(rig.ids[0]) + ":HoldMs"));
  // The options are written as times at the current rate: 96 frames at 44100 Hz are 2.18 ms, 240
  // are 5.44 ms and 480 are 10.88 ms.
  rig.click_select_option("effect-expander-lookahead", "2.18 ms");
  ASSERT_FALSE(rig.intents.empty());
  EXPECT_EQ(rig.intents.back().kind_number(), 4) << "one chain edit";
  // The texts of the other lengths at 44.1 kHz.
  rig.intents.clear();
  // The click queued an edit but did not change the session. To see another length as the selected
  // one, the node is replaced directly, keeping its identifier so that the rig's list still finds
  // it.
  rig.commit({sound::EffectEdit{sound::EffectEdit::ReplaceNode{[&] {
    fx::EffectNodeSpec node = *find_effect_node(effect_document_of(rig.session).nodes, rig.ids[0]);
    node.kind = fx::EffectKind{fx::ExpanderKind{fx::ExpanderLookahead::Medium}};
    return node;
  }()}}});
  rig.settle();
  EXPECT_TRUE(rig.text_colour("5.44 ms").has_value());
  rig.click_select_option("effect-expander-lookahead", "5.44 ms");
  // Choosing what is already set must not make an undo step.
  EXPECT_TRUE(rig.intents.empty()) << "the selected length again queues nothing";
  rig.click_select_option("effect-expander-lookahead", "10.88 ms");
  EXPECT_FALSE(rig.intents.empty());
  // While the popup shows them, the options are named by their frame
  // counts; a click on a name picks that length.
  const ui::Rect select = rig.rect("effect-expander-lookahead");
  // Option names are recorded while the popup is open, so it is opened by hand here instead of
  // through the helper, which would also pick an option and close it.
  ui::acceptance_press_release_at(rig.headless, select.center().x, select.center().y);
  rig.settle();
  for (const std::string_view frames : {"0", "96", "240", "480"}) {
    EXPECT_TRUE(rig.has("effect-expander-lookahead:" + std::string(frames))) << frames;
  }
  rig.intents.clear();
  const ui::Rect off = rig.rect("effect-expander-lookahead:0");
  ui::acceptance_press_release_at(rig.headless, off.center().x, off.center().y);
  rig.settle();
  ASSERT_FALSE(rig.intents.empty());
  EXPECT_FALSE(rig.has("effect-expander-lookahead:96")) << "the popup closed";

  rig.set(P::ListenKey, 1);
  // Hearing the sidechain in place of the effect is easy to forget, so the notice has to be on
  // each tab and not only where its switch is.
  for (const std::uint8_t tab : {0, 1, 2}) {
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::Expander)] = tab;
    rig.settle();
    EXPECT_EQ(rig.text_colour("Sidechain audible"), rig.theme.warning) << int{tab};
  }
  // A fresh rig, since the sidechain is now on in the first one.
  PageRig quiet({EffectKindId::Expander});
  quiet.settle();
  EXPECT_FALSE(quiet.text_colour("Sidechain audible").has_value());
}

TEST(RotaryPage, TheSpeedSwitchIsOneGesture) {
  PageRig rig({EffectKindId::RotarySpeaker});
  rig.settle();
  const std::string name = "effect-param:" + std::to_string(rig.ids[0]) + ":RotaryMode";
  const ui::Rect speed = rig.rect(name);
  // Clicks at a fraction of the switch's width. With three segments the middles lie at 1/6, 3/6
  // and 5/6.
  const auto press = [&](double segment) {
    ui::acceptance_press_release_at(
        rig.headless, speed.min.x + static_cast<float>(segment) * speed.width(), speed.center().y);
    rig.settle();
  };
  rig.intents.clear();
  press(5.0 / 6.0);
  // One click is a whole gesture: 7 opens it, 8 carries the new value, 9 closes it. If the last
  // were missing, later changes of the control would be merged with this one.
  EXPECT_EQ(rig.kinds(), (std::vector<std::uint8_t>{7, 8, 9}));
  ASSERT_EQ(rig.intents.size(), 3u);
  const auto& adjust = std::get<WorkbenchIntent::ControlAdjust>(rig.intents[1].kind);
  EXPECT_EQ(adjust.value, effect_control_value(rig.ids[0], P::RotaryMode, 2.0));
  // The state must not keep the gesture after its end was queued, or the next click would be taken
  // as part of it.
  EXPECT_TRUE(rig.state.live_gesture.is_none());
  // The shown value is still Slow: the same segment again pushes nothing.
  rig.intents.clear();
  // The queued change was never applied, so the document still says Slow and a click there is no
  // change.
  press(1.0 / 6.0);
  EXPECT_TRUE(rig.intents.empty());

  // The switch tells an assistive-technology client what it sets.
  rig.headless.context->set_accessibility_client(true);
  rig.settle();
  const ui::Id switch_id = ui::acceptance_find_named_entry(rig.headless, name)->id;
  const std::vector<ui::AccessNode>& nodes = rig.headless.context->accessibility_nodes();
  const auto described = std::find_if(nodes.begin(), nodes.end(),
                                      [&](const ui::AccessNode& n) { return n.id == switch_id; });
  ASSERT_NE(described, nodes.end());
  EXPECT_EQ(described->label, "Rotor speed");
  EXPECT_FALSE(described->disabled);
  rig.headless.context->set_accessibility_client(false);

  // A stored value is cut, not rounded: 1.7 counts as 1. Below the first choice it stays at 0.
  EXPECT_EQ(rotary_speed_index(1.7), 1u);
  EXPECT_EQ(rotary_speed_index(-1), 0u);
  // A draft is used to show the fraction, because it reaches the page without going through the
  // session's edits.
  rig.draft = effect_document_of(rig.session).nodes;
  for (fx::EffectNodeSpec& node : *rig.draft) {
    if (node.id == rig.ids[0]) node.parameters[P::RotaryMode] = 1.7;
  }
  rig.settle();
  rig.intents.clear();
  // The middle segment is index 1, the one a stored 1.7 already selects, so this click must count
  // as no change.
  press(0.5);
  EXPECT_TRUE(rig.intents.empty()) << "a stored 1.7 is Fast";
  press(1.0 / 6.0);
  EXPECT_EQ(rig.kinds(), (std::vector<std::uint8_t>{7, 8, 9}));

  for (std::size_t tab = 0; tab < 4; ++tab) {
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::RotarySpeaker)] =
        static_cast<std::uint8_t>(tab);
    rig.settle();
    EXPECT_EQ(rig.has("effect-rotary-mics"), tab == 1);
    EXPECT_FALSE(rig.has("effect-reset:" + std::to_string(rig.ids[0]) + ":RotaryMode"));
    std::size_t rows = 0;
    // Walks over all parameters of the kind, so one added without a tab shows up in the row counts
    // below. The speed is set by the switch above the tabs and must belong to none of them; a row
    // for it would break the check just before.
    for (const fx::EffectParameterDescriptor& d :
         fx::effect_kind_parameter_descriptors(fx::effect_kind(EffectKindId::RotarySpeaker))) {
      if (rotary_tab_of_parameter(d.key) != tab) continue;
      ++rows;
      EXPECT_TRUE(rig.has("effect-reset:" + std::to_string(rig.ids[0]) + ":" +
                          std::string(effect_parameter_key_name(d.key))));
    }
    EXPECT_EQ(rows, (std::array<std::size_t, 4>{6, 3, 4, 4}[tab]));
  }
}

TEST(RotaryPage, MicrophonesByDistanceAndAngle) {
  struct Case {
    double distance;
    double angle;
    double k;
  };
  // The distance runs from 0.28 m to 2.4 m and is drawn linearly between 0.61 and 1.23 of the
  // radius. 0.62 m is 0.34 / 2.12 = 0.16 of the way, so 0.61 + 0.62 × 0.16 gives about 0.71.
  const Case cases[] = {{0.62, 100, 0.61 + 0.62 * (0.62 - 0.28) / (2.4 - 0.28)},
                        {0.28, 100, 0.61},
                        {2.4, 0, 1.23},
                        {2.4, 180, 1.23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.distance << " m, " << c.angle << " degrees");
    PageRig rig({EffectKindId::RotarySpeaker});
    rig.set(P::MicDistanceM, c.distance);
    rig.set(P::MicAngleDegrees, c.angle);
    rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::RotarySpeaker)] = 1;
    rig.settle();
    const ui::Rect plot = rig.rect("effect-rotary-mics");
    EXPECT_FLOAT_EQ(plot.height(), 68.0f);
    const ui::Vec2 centre{plot.center().x, plot.center().y + 9.0f};
    // The smaller of half the width and the height sets the scale, so the drawing fits both ways.
    // With the height of 68 the radius is 29.92 points.
    const float radius = 0.44f * std::min(plot.width() / 2.0f, plot.height());
    std::vector<ui::Vec2> mics;
    for (const ui::ClippedShape& shape : rig.shapes()) {
      const auto* dot = std::get_if<ui::CircleShape>(&shape.shape);
      if (dot != nullptr && dot->radius == 3.5f && plot.contains(centre))
        mics.push_back(dot->center);
    }
    ASSERT_EQ(mics.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // The angle is shared by the two microphones: 100 degrees put them 50 to the left and 50 to
      // the right of straight up. 0 lays them on each other, and 180 puts them on opposite sides
      // at the height of the centre.
      const double theta = (i == 0 ? -0.5 : 0.5) * c.angle * std::numbers::pi / 180.0;
      EXPECT_NEAR(mics[i].x, centre.x + std::sin(theta) * c.k * radius, 1e-3);
      EXPECT_NEAR(mics[i].y, centre.y - std::cos(theta) * c.k * radius, 1e-3);
    }
    if (c.angle == 0) {
      EXPECT_NEAR(mics[0].x, mics[1].x, 1e-4);
      EXPECT_NEAR(mics[0].x, centre.x, 1e-4);
    }
  }
}

// What the tap plot shows, counted from its shapes: vertical grid lines, the x of each tap's dot
// in drawing order, and the rings around taps.
struct TapPlotView {
  std::size_t grid = 0;
  std::vector<float> dots;
  std::size_t rings = 0;
};
TapPlotView tap_plot_view(const PageRig& rig, ui::Rect plot) {
  TapPlotView view;
  for (const ui::ClippedShape& shape : rig.shapes()) {
    if (const auto* line = std::get_if<ui::SegmentShape>(&shape.shape)) {
      // Shapes carry no names, so lines are recognised by their width and circles by their radius.
      // Dots come in two sizes, 1.9 and 3.2, and 5.1 is the ring; a change of those sizes in the
      // page makes these counts drop to 0.
      if (line->stroke.width == 0.8f && plot.contains(line->a)) ++view.grid;
    }
    if (const auto* dot = std::get_if<ui::CircleShape>(&shape.shape)) {
      if (!plot.contains(dot->center)) continue;
      if (dot->radius == 1.9f || dot->radius == 3.2f) view.dots.push_back(dot->center.x);
      if (dot->radius == 5.1f) ++view.rings;
    }
  }
  return view;
}

TEST(PatternDelayPage, TheTapPlot) {
  PageRig rig({EffectKindId::PatternDelay});
  rig.settle();
  ui::Rect plot = rig.rect("effect-pattern-plot");
  EXPECT_FLOAT_EQ(plot.height(), 84.0f);
  TapPlotView view = tap_plot_view(rig, plot);
  // A span of P has P + 1 grid lines, counting both ends.
  EXPECT_EQ(view.grid, 3u) << "P = 2";
  EXPECT_EQ(view.dots.size(), 5u) << "A to E; F to H lie beyond the span";
  EXPECT_EQ(view.rings, 1u);
  for (const char* letter : {"A", "B", "C", "D"}) EXPECT_TRUE(rig.shows_text(plot, letter));
  // E lies on the span's end and keeps its dot, but it gets no letter.
  EXPECT_FALSE(rig.shows_text(plot, "E"));
  // The span's end is labelled with its time: 2 steps of 360 ms. Once the span is 4, the same base
  // delay gives the 1440 ms seen further down.
  EXPECT_TRUE(rig.shows_text(plot, "720 ms"));
  const float x0 = plot.min.x + 13.0f;
  const float x1 = plot.max.x - 13.0f;
  EXPECT_NEAR(view.dots[2], x0 + 0.5f * (x1 - x0), 1e-3) << "C at 1 of 2";

  // A click farther than 12 points from every tap changes nothing.
  const float between = x0 + (0.875f / 2.0f) * (x1 - x0);
  // The chosen place is 0.125 of a step from C, which on a span of 2 is a sixteenth of the track
  // and more than 12 points at this width.
  ui::acceptance_press_release_at(rig.headless, between, plot.min.y + 33.0f);
  rig.settle();
  EXPECT_EQ(rig.state.pattern_tap, 0);
  // A click on C selects it.
  ui::acceptance_press_release_at(rig.headless, view.dots[2] + 4.0f, plot.min.y + 33.0f);
  rig.settle();
  EXPECT_EQ(rig.state.pattern_tap, 2);

  // Tap H at level 0 widens the span to 4 once selected.
  rig.state.pattern_tap = 7;
  rig.settle();
  plot = rig.rect("effect-pattern-plot");
  view = tap_plot_view(rig, plot);
  // The selected tap is always kept in view, even when its level is 0 and it would not be heard,
  // so that its rows and its dot can be seen together. All eight taps then fit.
  EXPECT_EQ(view.grid, 5u);
  EXPECT_EQ(view.dots.size(), 8u);
  EXPECT_TRUE(rig.shows_text(plot, "H"));
  EXPECT_TRUE(rig.shows_text(plot, "1440 ms"));
  EXPECT_TRUE(rig.has("effect-reset:" + std::to_string(rig.ids[0]) + ":TapHLevel"));

  std::array<PatternTap, 8> taps{};
  for (auto& tap : taps) tap = {1.0, 0.0, 0.0};
  taps[3] = {2.5, 0.4, 0.0};
  // The span is the farthest tap that counts, rounded up: 2.5 needs 3. The other taps have level 0
  // and lie at 1, so they ask for no more.
  EXPECT_EQ(pattern_plot_span(taps, 0, std::nullopt), 3u);
  // Naming the farthest tap a second time, as the last argument, must not widen the span.
  EXPECT_EQ(pattern_plot_span(taps, 0, 3), 3u);
}

TEST(PatternDelayPage, DivisionFeedbackAndTheirGreyedRows) {
  PageRig rig({EffectKindId::PatternDelay});
  rig.set(P::PatternDivision, 4);
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::PatternDelay)] = 1;
  rig.settle();
  EXPECT_TRUE(rig.shows_text(rig.rect("effect-pattern-plot"), "1.00 beats"));
  // With a tempo division chosen the delay comes from the beat, so the time in milliseconds is
  // greyed, while the division itself must stay live or it could not be turned off.
  EXPECT_TRUE(rig.has("effect-param-hint:BaseDelayMs"));
  EXPECT_FALSE(rig.has("effect-param-hint:PatternDivision"));
  // Division 0 means that no tempo is used and so has no length in beats. 6 is a third of a beat,
  // a triplet.
  EXPECT_EQ(pattern_division_beats(0), std::nullopt);
  EXPECT_DOUBLE_EQ(*pattern_division_beats(6), 1.0 / 3.0);

  rig.set(P::Feedback, 0);
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::PatternDelay)] = 2;
  rig.settle();
  EXPECT_FALSE(rig.has("effect-pattern-plot"));
  // These four shape what is fed back, so they fall silent together at feedback 0. The feedback
  // row itself stays live, being the one that brings them back.
  for (const P key : {P::PatternFeedbackTap, P::Crossfeed, P::PatternFeedbackLowHz, P::DampingHz}) {
    EXPECT_TRUE(rig.has(std::string("effect-param-hint:").append(effect_parameter_key_name(key))))
        << effect_parameter_key_name(key);
  }
  EXPECT_FALSE(rig.has("effect-param-hint:Feedback"));
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::PatternDelay)] = 0;
  rig.settle();
  // The ring marks the tap that is fed back; the first tab showed one with the default feedback,
  // and with none there is nothing to mark.
  EXPECT_EQ(tap_plot_view(rig, rig.rect("effect-pattern-plot")).rings, 0u);
  EXPECT_EQ(pattern_row_silence(P::DuckReleaseMs, true, 0.28, 0),
            "Increase ducking depth to set recovery.");
  EXPECT_EQ(pattern_row_silence(P::DuckReleaseMs, true, 0.28, 3), std::nullopt);
}

TEST(ResonancePage, TheDetectionBar) {
  struct Case {
    std::uint32_t rate;
    std::optional<double> low;
    std::optional<double> high;
    const char* text;
    double from;
    double to;
  };
  // In the second case the limits are crossed. The upper one wins and the lower is pushed a
  // semitone below it: 2000 / 2^(1/12) is 1887.7, shown as 1888. At 8000 Hz the upper limit is cut
  // to 0.42 of the rate, 3360 Hz.
  const Case cases[] = {
      {48000, std::nullopt, std::nullopt, "Detection range · 1400–5800 Hz", 1400, 5800},
      {48000, 3000, 2000, "Detection range · 1888–2000 Hz", 2000 / std::exp2(1.0 / 12), 2000},
      {8000, std::nullopt, std::nullopt, "Detection range · 1400–3360 Hz", 1400, 3360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PageRig rig({EffectKindId::ResonanceSuppressor});
    rig.rate = c.rate;
    if (c.low) rig.set(P::ResonanceLowHz, *c.low);
    if (c.high) rig.set(P::ResonanceHighHz, *c.high);
    rig.settle();
    const ui::Rect bar = rig.rect("effect-resonance-range");
    EXPECT_FLOAT_EQ(bar.height(), 36.0f);
    EXPECT_EQ(rig.text_colour(c.text), rig.theme.text_muted);
    const fx::ResonanceDetectionBand band = fx::resolve_resonance_detection_band(
        static_cast<float>(c.rate), c.low.value_or(1400), c.high.value_or(5800));
    EXPECT_NEAR(band.low, c.from, 1e-6);
    EXPECT_NEAR(band.high, c.to, 1e-6);
    // The page's own axis, from 90 Hz to a top that depends on the rate, 8 points in from each
    // end. The coloured part of the bar has to begin and end at the resolved limits on it.
    const LogAxis axis{90.0, resonance_axis_top(static_cast<float>(c.rate)), bar.min.x + 8.0f,
                       bar.max.x - 8.0f};
    bool highlight = false;
    for (const ui::ClippedShape& shape : rig.shapes()) {
      const auto* rect = std::get_if<ui::RectShape>(&shape.shape);
      if (rect != nullptr && rect->fill == rig.theme.accent_text &&
          std::abs(rect->rect.min.x - axis.x(c.from)) < 1e-3f &&
          std::abs(rect->rect.max.x - axis.x(c.to)) < 1e-3f) {
        highlight = true;
      }
    }
    EXPECT_TRUE(highlight);
  }
  PageRig rig({EffectKindId::ResonanceSuppressor});
  // Listening to the difference takes the line of the range text over with a warning, so the two
  // are not shown together.
  rig.set(P::ResonanceDifference, 1);
  rig.settle();
  EXPECT_EQ(rig.text_colour("Difference monitoring on"), rig.theme.warning);
  EXPECT_FALSE(rig.text_colour("Detection range · 1400–5800 Hz").has_value());
  const std::string id = std::to_string(rig.ids[0]);
  EXPECT_TRUE(rig.has("effect-reset:" + id + ":ResonanceLowHz"));
  EXPECT_FALSE(rig.has("effect-reset:" + id + ":AttackMs"));
}

TEST(EffectPages, SimplifiedChineseTranslatesTheTabsAndATabChangeEndsTheGesture) {
  PageRig rig({EffectKindId::ResonanceSuppressor});
  rig.chinese = true;
  rig.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::ResonanceSuppressor)] = 0;
  rig.settle();
  // The texts are searched on the whole screen, and the English word must be gone too: a tab drawn
  // in both languages would pass the first check alone.
  EXPECT_TRUE(rig.text_colour("检测").has_value());
  EXPECT_TRUE(rig.text_colour("衰减").has_value());
  EXPECT_FALSE(rig.text_colour("Detection").has_value());
  // The helper is also asked directly, with another page's labels, to show that translating keeps
  // the order and leaves the segments enabled.
  const std::vector<kit::KitSegment> segments =
      translated_segments({"Space", "Tail"}, workbench_catalogue_for(1));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].label, "空间");
  EXPECT_TRUE(segments[1].enabled);

  // A live gesture ends when the tab changes.
  PageRig gesture({EffectKindId::ResonanceSuppressor});
  gesture.settle();
  // The gesture is opened with edits of its own, which are thrown away. The end found below can
  // therefore have come from the click on the tab alone.
  WorkbenchFrameEdits edits;
  set_live_effect_gesture(gesture.state, edits, GestureTarget::effect(gesture.ids[0], 0));
  const ui::Rect tabs = gesture.rect("effect-resonance-pages");
  const ui::Vec2 output{tabs.max.x - tabs.width() / 6.0f, tabs.center().y};
  ui::acceptance_press_release_at(gesture.headless, output.x, output.y);
  gesture.settle();
  EXPECT_EQ(
      gesture.state.page_tabs[static_cast<std::size_t>(EffectPageFamily::ResonanceSuppressor)], 2);
  EXPECT_TRUE(gesture.state.live_gesture.is_none());
  const std::vector<std::uint8_t> kinds = gesture.kinds();
  // Searched for, not compared as a whole list, since the click may queue other intents beside the
  // end of the gesture.
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 9), kinds.end());
}

// The latency note at the foot of a page's heading tells the milliseconds at
// the session's rate when hovered, on the generic and the dedicated pages.
TEST(EffectPageFooter, TheLatencyNoteHoverTellsTheMillisecondsAtTheRate) {
  struct Case {
    EffectKindId kind;
    std::uint32_t rate;
    const char* note;
    std::optional<const char*> hover;
  };
  // Samples over the rate: 384 / 44100 s is 8.71 ms and 42 / 96000 s is 0.44 ms. The note itself
  // is the same at each rate; at rate 0 it remains but has no time to tell.
  const Case cases[] = {
      {EffectKindId::TruePeakLimiter, 48000, "Processing latency · 384 samples",
       "At 48000 Hz the processing latency is 8.00 ms"},
      {EffectKindId::TruePeakLimiter, 44100, "Processing latency · 384 samples",
       "At 44100 Hz the processing latency is 8.71 ms"},
      {EffectKindId::Saturation, 96000, "Processing latency · 42 samples",
       "At 96000 Hz the processing latency is 0.44 ms"},
      {EffectKindId::HarmonicDrive, 44100, "Processing latency · 42 samples",
       "At 44100 Hz the processing latency is 0.95 ms"},
      {EffectKindId::TruePeakLimiter, 0, "Processing latency · 384 samples", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " at " << c.rate);
    PageRig rig({c.kind});
    rig.rate = c.rate;
    rig.settle();
    ASSERT_TRUE(rig.text_colour(c.note).has_value());
    const ui::Rect note = rig.rect("effect-latency-note");
    // Moves the pointer onto the note without a click; the frames after it let the hover text
    // open.
    ui::acceptance_run_frame_with_input(rig.headless, {input::PointerMoved{note.center()}});
    rig.settle();
    bool shown = false;
    // The hover text may open anywhere near the note, so the whole screen is searched for its
    // opening word.
    for (const auto& [text, colour] : rig.texts_in(ui::Rect{{-1e6f, -1e6f}, {1e6f, 1e6f}})) {
      if (text.starts_with("At ")) {
        EXPECT_EQ(text, c.hover.value_or("(none)"));
        shown = true;
      }
    }
    EXPECT_EQ(shown, c.hover.has_value());
  }
}

}  // namespace
}  // namespace effect_pages_test
}  // namespace veltrane::workbench
