// The Automation window through the headless driver over the automation
// tests' small performances: what its controls queue and change in the
// draft, the painted curve and vertices of both plots, a vertex dragged by
// the pointer, the choice target's field, the greyed Tempo tab, and the
// small screen's layout.
#include "app/views/automation/automation_window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "core/synth/automation/automation_target_values.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::app {
namespace {

using namespace synth::automation_test;
using Kind = AppActionKind;
using synth::AutomationTarget;

// Both members come from one project, so the timeline and the curves handed to the window describe
// the same performance.
struct Document {
  synth::IndexedTimeline timeline;
  synth::AutomatedPerformance automation;
};

// Builds a performance with two sound sources and an empty take of 1000; the tests vary only the
// lanes. The 64 given when opening is the sampling step that the editor later shows as text.
// Calling value() throws if the lanes are refused, so a bad fixture stops the test instead of
// showing an empty window.
Document document_of(std::vector<synth::AutomationLane> lanes) {
  const synth::PerformanceProject project =
      project_of(scene_of({warm_source(), fm_source()}), take_of({}, 1000));
  return Document{
      synth::index_automation_timeline(project),
      synth::open_project_automation_performance(project, std::move(lanes), 64).value()};
}

// Plays the application around the window: it keeps the view, the editor and the queued actions
// from frame to frame, but carries none of the actions out. A test that needs the effect of an
// action has to change the editor itself.
struct AutomationScreen {
  // Point 1 stands at frame 500 between neighbours at 0 and 1000, which gives the drag test room
  // to move it and a neighbour to stop it.
  Document document = document_of({lane_of(
      0, 0, AutomationTarget::parameter(cutoff_key()),
      {p32(0, 100.0f, synth::AutomationCurve::Linear), p32(500, 4000.0f), p32(1000, 800.0f)})});
  AutomationView view;
  AutomationEditorState editor;
  std::vector<AppAction> actions;
  // When false, both view pointers are null, which stands for no open performance; the document
  // itself is kept and can be shown again.
  bool loaded = true;
  kit::Language language = kit::Language::English;

  AutomationScreen() {
    editor.open = true;
    // Tests that swap the document after frames have run raise the revision to 2 along with it, so
    // the view itself tells the editor that its content is new.
    view.identity = 1;
    view.revision = 1;
    view.sample_rate = 48000;
  }

  // Runs once per frame. The pointers are taken anew each time, so a test may assign another
  // document or clear the loaded flag between frames.
  void operator()(ui::Context& context) {
    view.timeline = loaded ? &document.timeline : nullptr;
    view.automation = loaded ? &document.automation : nullptr;
    FrameOutput output;
    AutomationFrame frame{language, output};
    ui::central_panel(context, "centre", [&] {});
    draw_automation_window_frame(context, view, editor, frame);
    // The window only lists its named widgets in the frame's output. They have to be passed on to
    // the context, where the driver's lookups and clicks by name can find them.
    for (const ui::NamedWidgetRecord& record : output.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // The output lives for one frame, while settling may run several, so actions are gathered here
    // until a test clears them.
    for (AppAction& action : output.actions) actions.push_back(std::move(action));
  }
};

struct AutomationWindowTest : ::testing::Test {
  AutomationScreen screen;
  // The callback reaches the screen through this. Keep the screen declared above the driver:
  // members are built in declaration order and destroyed in reverse, so the screen outlives the
  // callback that uses it.
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  std::optional<ui::NamedWidgetRecord> find(std::string_view name) {
    auto entry = ui::acceptance_find_named_entry(ui, name);
    if (!entry) return std::nullopt;
    return *entry;
  }
  // Settles first so the widget has its current place, then clears the old actions, so the kinds
  // returned belong to this click alone. The actions stay in the screen for a closer look at their
  // payload. An empty result means either that nothing was queued or that the driver could not
  // click the widget; tests that care check the widget separately.
  std::vector<Kind> click(std::string_view name) {
    ui::acceptance_settle_frames(ui);
    screen.actions.clear();
    if (!ui::acceptance_click_widget_center(ui, name)) return {};
    std::vector<Kind> kinds;
    for (const AppAction& action : screen.actions) kinds.push_back(action.kind());
    return kinds;
  }
  // Copies the painted shapes of all layers into one list, so a test can search the latest frame
  // without knowing which layer a shape was painted on.
  std::vector<ui::ClippedShape> shapes() const {
    std::vector<ui::ClippedShape> all;
    for (const auto& [layer, list] : ui.context->graphics().in_order()) {
      all.insert(all.end(), list->begin(), list->end());
    }
    return all;
  }
  // Matches any part of a painted text, so callers can give just the fragment that matters, such
  // as a label with its number filled in. Text split over two shapes is not joined.
  bool painted_text(std::string_view text) const {
    for (const ui::ClippedShape& shape : shapes()) {
      if (const auto* painted = std::get_if<ui::TextShape>(&shape.shape)) {
        if (painted->galley && painted->galley->text.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
};

// Alpha is compared too, so a faded shade of the same colour does not match.
bool same_color(ui::Color32 a, ui::Color32 b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The order matters: the lane is first checked with a clean draft, then the step is edited, and
// everything up to the explicit discard runs against that one dirty draft.
TEST_F(AutomationWindowTest, AdoptionSelectsTheFirstLaneAndTheStepMakesTheDraftDirty) {
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(find("automation-lane:0"));
  EXPECT_EQ(screen.editor.draft_lane_kind, 1u);
  EXPECT_EQ(screen.editor.sampling_step_text, "64");
  EXPECT_EQ(click("automation-lane:0"), std::vector<Kind>{Kind::SelectCurveLane});
  EXPECT_EQ(click("automation-apply"), std::vector<Kind>{});  // nothing to apply

  // The field keeps the text as typed, plus sign included, instead of writing back a formatted
  // number.
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(ui, "automation-quantum", "+32"));
  EXPECT_TRUE(screen.editor.dirty);
  EXPECT_EQ(screen.editor.sampling_step_text, "+32");
  // With unapplied changes, choosing a lane, starting a new one and removing one queue nothing,
  // since each would replace or drop the draft.
  EXPECT_EQ(click("automation-lane:0"), std::vector<Kind>{});
  EXPECT_EQ(click("automation-new"), std::vector<Kind>{});
  EXPECT_EQ(click("automation-remove"), std::vector<Kind>{});
  // Apply and discard are only recorded here, so the draft is still dirty when the close button is
  // tried below.
  EXPECT_EQ(click("automation-apply"), std::vector<Kind>{Kind::ApplyCurveDraft});
  EXPECT_EQ(click("automation-discard"), std::vector<Kind>{Kind::DiscardCurveDraft});
  // The close button leaves a dirty window open.
  EXPECT_EQ(click("automation-close"), std::vector<Kind>{});
  EXPECT_TRUE(screen.editor.open);

  // The discard queued above had no effect on the editor, so the draft is dropped by a direct
  // call. Only then do removing and closing work again.
  discard_curve_draft(screen.editor);
  ui::acceptance_settle_frames(ui);
  const std::vector<Kind> removed = click("automation-remove");
  ASSERT_EQ(removed, std::vector<Kind>{Kind::EditPerformanceCurves});
  // This refers into the recorded actions, which the next click clears, so the payload is checked
  // in full before the window is closed.
  const auto& payload = app_action_payload<Kind::EditPerformanceCurves>(screen.actions[0]);
  EXPECT_EQ(payload.label, "Remove automation lane");
  ASSERT_EQ(payload.edits.size(), 1u);
  EXPECT_EQ(std::get<sound::PerformanceEdit::RemoveLane>(payload.edits[0].kind).index, 0u);
  click("automation-close");
  EXPECT_FALSE(screen.editor.open);
}

TEST_F(AutomationWindowTest, EmptyAndMissingPerformancesSayWhatToDo) {
  // First no performance at all, then a performance without lanes: each has its own message, and
  // only the second offers a new lane.
  screen.loaded = false;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Record or open a performance to edit its control curves."));
  screen.loaded = true;
  screen.document = document_of({});
  screen.view.revision = 2;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Choose New lane to automate a saved sound parameter."));
  EXPECT_FALSE(find("automation-lane:0"));
  EXPECT_EQ(click("automation-new"), std::vector<Kind>{Kind::ShowSavedControls});
}

TEST_F(AutomationWindowTest, PlotsPaintTheirCurvesAndVerticesInTheirColours) {
  ui::acceptance_settle_frames(ui);
  // Walks the shapes of the latest frame on each call, so the same matchers can be used again
  // after switching the tab.
  const auto count = [&](auto match) {
    std::size_t n = 0;
    for (const ui::ClippedShape& shape : shapes()) n += match(shape.shape) ? 1 : 0;
    return n;
  };
  // The colour alone would also fit other strokes. The width of 2 and more than 100 points single
  // out the sampled curve from short lines.
  const auto curve = [](const ui::Shape& shape) {
    const auto* path = std::get_if<ui::PathShape>(&shape);
    return path != nullptr && path->stroke.width == 2.0f &&
           same_color(path->stroke.color, kCurveColor) && path->points.size() > 100;
  };
  // The returned matcher holds copies of the radius and colour, so it stays valid after this call.
  // Comparing the radius exactly works because the painted value is expected to be the same
  // literal.
  const auto vertex = [](float radius, ui::Color32 color) {
    return [=](const ui::Shape& shape) {
      const auto* circle = std::get_if<ui::CircleShape>(&shape);
      return circle != nullptr && circle->radius == radius && same_color(circle->fill, color);
    };
  };
  EXPECT_EQ(count(curve), 1u);
  // The lane's three points split into one selected vertex, larger and in its own colour, and two
  // plain ones.
  EXPECT_EQ(count(vertex(4.5f, kSelectedVertexColor)), 1u);
  EXPECT_EQ(count(vertex(3.0f, kCurveColor)), 2u);
  ASSERT_TRUE(find("automation-point:2"));

  // Switching tabs changes only the editor and queues no action.
  EXPECT_EQ(click("automation-tab-tempo"), std::vector<Kind>{});
  EXPECT_EQ(screen.editor.tab, 1);
  EXPECT_TRUE(painted_text("The recorded tempo and transport are used."));
  click("tempo-enabled");
  ASSERT_TRUE(screen.editor.tempo.enabled);
  EXPECT_TRUE(screen.editor.dirty);
  ui::acceptance_settle_frames(ui);
  // The map starts with a single point of 120 BPM, and the axis reaches 12 BPM to either side of
  // it: 108 to 132.
  EXPECT_TRUE(painted_text("108.0 BPM"));
  EXPECT_TRUE(painted_text("132.0 BPM"));
  EXPECT_TRUE(painted_text("0 … 4.00 quarter notes"));
  EXPECT_EQ(count(curve), 1u);
  // The tempo plot draws its vertices larger than the lane plot: 5 against 4.5 when selected, 3.5
  // against 3 otherwise.
  EXPECT_EQ(count(vertex(5.0f, kSelectedVertexColor)), 1u);
  ASSERT_TRUE(find("tempo-plot"));
  click("tempo-add-point");
  // The new point lies one quarter note after the first, at the same tempo of 120.
  EXPECT_EQ(screen.editor.tempo.rows.back(), (TempoRow{"1", "120", 0}));
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(count(vertex(3.5f, kCurveColor)), 1u);
}

TEST_F(AutomationWindowTest, AVertexDraggedByThePointerRewritesItsRowOnRelease) {
  ui::acceptance_settle_frames(ui);
  const auto vertex = find("automation-point:1");
  const auto plot = find("automation-plot");
  ASSERT_TRUE(vertex && plot);
  // The drag starts at the centre of the vertex as laid out in the last frame, hence the settling
  // before the lookup.
  const ui::Vec2 start = vertex->rect.center();
  // Far to the right: the frame stops one short of the last point's.
  ui::acceptance_drag_pointer(ui, start.x, start.y, plot->rect.max.x + 40.0f, start.y);
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(screen.editor.lane);
  // The pointer ends 40 beyond the plot's right edge, yet the frame is held at 1000 - 1 = 999, so
  // the points keep their order and no two share a frame.
  EXPECT_EQ(screen.editor.lane->rows[1].frame_text, "999");
  EXPECT_EQ(screen.editor.lane->rows[1].value_text, "4000");  // no vertical move
  EXPECT_TRUE(screen.editor.dirty);
  EXPECT_FALSE(screen.editor.lane->drag);

  // Released where it started: the rows stay as they were.
  const std::vector<PointRow> before = screen.editor.lane->rows;
  // The vertex has moved from frame 500 to 999, so the earlier record no longer says where to
  // press.
  const auto moved = find("automation-point:1");
  ASSERT_TRUE(moved);
  const ui::Vec2 at = moved->rect.center();
  // A press and release on the spot must not turn the pointer's position back into numbers, which
  // could replace 999 or 4000 by a nearby value.
  ui::acceptance_drag_pointer(ui, at.x, at.y, at.x, at.y);
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.editor.lane->rows, before);
}

TEST_F(AutomationWindowTest, AChoiceTargetShowsItsChoicesAndTheInvalidText) {
  screen.document = document_of({lane_of(
      0, 0, AutomationTarget::global(synth::GlobalControlId::ReferenceEnabled), {p32(0, 1.0f)})});
  screen.view.revision = 2;
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(screen.editor.lane);
  ASSERT_TRUE(find("automation-value"));
  // Written straight into the draft, since the picker offers only valid choices. The unknown value
  // is reported, not silently replaced.
  screen.editor.lane->rows[0].value_text = "7";
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Invalid choice: 7"));
  // The first click opens the list. Its entries exist only after another frame, so the second
  // click has to wait for the settling.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "automation-value"));
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "automation-value-choice:0"));
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.editor.lane->rows[0].value_text, "0");
  EXPECT_TRUE(screen.editor.dirty);
}

TEST_F(AutomationWindowTest, WhileAudioRunsTheTempoTabIsGreyed) {
  screen.view.audio_running = true;
  screen.view.live_changes = true;
  // The tab and the map are set directly, because the controls that would do it are greyed while
  // audio runs.
  screen.editor.tab = 1;
  screen.editor.tempo.enabled = true;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Stop audio to edit tempo."));
  click("tempo-add-point");
  // In the plot test the same button appends a row; greyed, it leaves the single starting row
  // alone.
  EXPECT_EQ(screen.editor.tempo.rows.size(), 1u);
  // The Controls tab takes live changes.
  click("automation-tab-parameters");
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Changes affect upcoming audio; buffered audio plays first."));
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(ui, "automation-quantum", "32"));
  EXPECT_TRUE(screen.editor.dirty);
  // Audio still runs, but changes can no longer reach it.
  screen.view.live_changes = false;
  screen.view.update_not_confirmed = true;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Stop audio to edit saved performance curves."));
  // The draft is dirty from the edit above, so it is the audio state that blocks the button and
  // not a lack of changes.
  EXPECT_EQ(click("automation-apply"), std::vector<Kind>{});
  // The update stays unconfirmed after audio has stopped, and the dirty draft can then be kept.
  screen.view.audio_running = false;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("Keep draft"));
}

TEST(AutomationWindowSmallScreen, TheSelectedPointsFieldsAndVertexLieInsideTheirClip) {
  AutomationScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([&](ui::Context& c) { screen(c); });
  // Set before the first settled layout, so the window is arranged for 1000 by 650 from the start.
  ui.screen = {1000.0f, 650.0f};
  ui::acceptance_settle_frames(ui);
  for (const char* name : {"automation-value", "automation-point:0"}) {
    const auto entry = ui::acceptance_find_named_entry(ui, name);
    ASSERT_TRUE(entry) << name;
    // The interactive rectangle is the part left after clipping. If it equals the full rectangle,
    // nothing of the widget is cut off.
    EXPECT_EQ(entry->interact_rect, entry->rect) << name;
    EXPECT_LE(entry->rect.max.y, 650.0f) << name;
  }
}

}  // namespace
}  // namespace veltrane::app

namespace veltrane::app {
namespace {

TEST(AutomationWindowTexts, TheWindowsTextsHaveSimplifiedChinese) {
  for (const char* text :
       {"Automation", "New lane", "Apply changes", "Keep draft", "Use a tempo map",
        "Stop audio to edit tempo.", "Choose New lane to automate a saved sound parameter."}) {
    // A text that comes back unchanged in Chinese counts as untranslated, while in English the
    // text is its own translation.
    EXPECT_NE(view_text(kit::Language::SimplifiedChinese, text), text) << text;
    EXPECT_EQ(view_text(kit::Language::English, text), text) << text;
  }
}

}  // namespace
}  // namespace veltrane::app
namespace veltrane::app {
namespace {

// A new lane's single point at the sound's start: "Add point" appends one
// sampling step later, and the next frame lists it.
TEST(AutomationWindowNewLane, AddPointAppendsOneStepAfterTheFirstPoint) {
  AutomationScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([&](ui::Context& c) { screen(c); });
  ui.screen = {1440.0f, 900.0f};
  screen.document = document_of({});
  ui::acceptance_settle_frames(ui);
  // Selects the saved control by a direct call, as the screen carries out no actions. The rate is
  // the one the view holds.
  ASSERT_TRUE(select_saved_controls(screen.editor, screen.document.timeline, 48000));
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "automation-add-point"));
  ui::acceptance_settle_frames(ui);
  ASSERT_EQ(screen.editor.lane->rows.size(), 2u);
  // The first point is at frame 0 and the step is 64, so the new point lands at 0 + 64.
  EXPECT_EQ(screen.editor.lane->rows[1].frame_text, "64");
  EXPECT_TRUE(ui::acceptance_find_named_entry(ui, "automation-point-row:1").has_value());
}

}  // namespace
}  // namespace veltrane::app
namespace veltrane::app {
namespace {

// The Chinese window fills its numbered texts from the catalogue: the point
// row and list, the combo faces, the lane list, a choice target's refusal
// and the tempo plot's axis.
TEST_F(AutomationWindowTest, TheChineseWindowFillsItsNumberedTexts) {
  // The language is read again in each frame, so the change shows without building a new screen.
  screen.language = kit::Language::SimplifiedChinese;
  ui::acceptance_settle_frames(ui);
  for (const char* text : {"点 1 · 帧", "1 · 帧 0 · 100 · ", "音轨 1", "声音 1", "模块 #",
                           "音轨1 声音1 #", "帧 0 … 1000"}) {
    EXPECT_TRUE(painted_text(text)) << text;
  }
  // The English forms must be gone as well, which catches a label painted in both languages or
  // past the catalogue.
  EXPECT_FALSE(painted_text("Point 1 · frame"));
  EXPECT_FALSE(painted_text("Track 1"));

  screen.document = document_of({lane_of(
      0, 0, AutomationTarget::global(synth::GlobalControlId::ReferenceEnabled), {p32(0, 1.0f)})});
  screen.view.revision = 2;
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(screen.editor.lane);
  // As in the English test, 7 is no valid choice; here the number has to end up inside the
  // translated refusal.
  screen.editor.lane->rows[0].value_text = "7";
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("无效选项：7"));
  EXPECT_TRUE(painted_text("发声与演奏 · "));

  click("automation-tab-tempo");
  click("tempo-enabled");
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(painted_text("0 … 4.00 个四分音符"));
  EXPECT_TRUE(painted_text("108.0 BPM"));
  // The first row of the list: point 1 at quarter note 0 with 120 BPM.
  EXPECT_TRUE(painted_text("1 · 四分音符 0 · 120 BPM · "));
}

}  // namespace
}  // namespace veltrane::app
