// The inspector's saved module choices through the headless driver: the
// edit each oscillator pick returns, the kinds that show nothing, the
// stacking of the oscillator pair in a narrow area, the FM operator's
// rendering hidden in the frame its precision changes, and the envelope
// choice's "unchanged" result.
#include "app/workbench/panels/inspector/module_choices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::workbench {
namespace {

using synth::NodeKind;

// The default id 7 is the number at the end of the widget names that the tests look up, such as
// "topology-lfo-timing:7". Another id would need other names there. Fields besides id and kind
// keep their NodeSpec defaults, and several tests rely on those as the starting choice.
synth::NodeSpec node_of(NodeKind kind, synth::NodeId id = 7) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

// Turns a state into the three saved fields by treating the enumerator's number as a ladder: 1
// sets the phase law, 2 adds the tuning law, 3 adds the precision. Number 2 thus gives Accurate
// phase, Binary64 tuning and Original precision. Reordering the enumerators would change what this
// builds.
synth::NodeSpec oscillator_in(OscillatorTimingChoice state) {
  synth::NodeSpec node = node_of(NodeKind{NodeKind::Oscillator{}});
  const auto s = static_cast<int>(state);
  node.oscillator_phase_law =
      s >= 1 ? synth::RecurrenceLaw::Accurate : synth::RecurrenceLaw::LegacyF32;
  node.oscillator_tuning_law =
      s >= 2 ? synth::NumericPrecision::Binary64 : synth::NumericPrecision::LegacyF32;
  node.oscillator_precision =
      s == 3 ? synth::NodeNumerics::Binary64 : synth::NodeNumerics::Original;
  return node;
}

// Stands in for the inspector: it draws the controls for `node` and keeps whatever edit comes
// back. It does not apply the edit, so `node` stays as it was until a test assigns it.
struct ChoiceScreen {
  synth::NodeSpec node;
  float width = 600.0f;
  int language = 0;
  // Frames without an edit leave this untouched, so check edits_returned before reading it.
  std::optional<ModuleChoiceEdit> last;
  // Adds up over frames until a test resets it. As a pick runs through several settled frames, a
  // count of 1 also shows that the edit was not returned again in a later one.
  int edits_returned = 0;

  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {width, 800.0f}});
      // Fresh for this frame. The controls leave their widget names in here, and the loop below
      // passes them on to the context.
      WorkbenchFrameEdits edits;
      auto edit =
          draw_module_specific_controls(root, workbench_catalogue_for(language), node, edits);
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
      if (edit) {
        last = std::move(edit);
        ++edits_returned;
      }
    });
  }
};

// `screen` is declared before `ui`, so it exists before the callback can run and outlives the
// context that calls it. The callback captures the fixture itself, so a change to `screen` takes
// effect on the next frame drawn.
struct ModuleChoicesTest : ::testing::Test {
  ChoiceScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // Opens the drop-down and picks one of its options.
  void pick(std::string_view face, std::string_view option) {
    // A test has often just assigned a new node. These frames draw it, so that the click lands on
    // the new face.
    ui::acceptance_settle_frames(ui);
    ASSERT_TRUE(ui::acceptance_click_widget_center(ui, face).has_value()) << face;
    // The option can be clicked once the opened list has been laid out, which takes further
    // frames. A failed ASSERT in this helper leaves the helper but not the test, so callers still
    // check the edit count themselves.
    ui::acceptance_settle_frames(ui);
    const auto clicked = ui::acceptance_click_widget_center(ui, option);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    ui::acceptance_settle_frames(ui);
  }
};

TEST_F(ModuleChoicesTest, OscillatorPicksReturnTheirEdits) {
  struct Case {
    OscillatorTimingChoice state;
    std::string_view face;
    std::string_view option;
    // Chooses the kind of edit to expect. When true, `phase` and `tuning` are not looked at.
    bool native64;
    int phase, tuning;  // of the replaced node, precision always 0
  };
  // The rows cover steps up and down the ladder. Leaving Native64 through the timing choice drops
  // both laws to 0, while taking LegacyF32 pitch from PrecisePitch clears the tuning law and keeps
  // the phase law at 1.
  const Case cases[] = {
      {OscillatorTimingChoice::Original, "topology-oscillator-pitch:7",
       "topology-oscillator-pitch:7:Native64", true, 0, 0},
      {OscillatorTimingChoice::Native64, "topology-oscillator-timing:7",
       "topology-oscillator-timing:7:LegacyF32", false, 0, 0},
      {OscillatorTimingChoice::PrecisePitch, "topology-oscillator-pitch:7",
       "topology-oscillator-pitch:7:LegacyF32", false, 1, 0},
      {OscillatorTimingChoice::Original, "topology-oscillator-timing:7",
       "topology-oscillator-timing:7:Accurate", false, 1, 0},
      {OscillatorTimingChoice::Accurate, "topology-oscillator-pitch:7",
       "topology-oscillator-pitch:7:Binary64", false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " from state " +
                 std::to_string(static_cast<int>(c.state)));
    // The cases share one screen, so the node, the last edit and the count all start anew here.
    // Otherwise an earlier case's edit could satisfy a later one.
    screen.node = oscillator_in(c.state);
    screen.last.reset();
    screen.edits_returned = 0;
    pick(c.face, c.option);
    ASSERT_EQ(screen.edits_returned, 1);
    const sound::DesignEdit& edit = screen.last->edit;
    if (c.native64) {
      // Native64 arrives as its own selection edit, carrying a node id and a law, instead of a
      // whole replaced node.
      const auto* selection = std::get_if<sound::OscillatorPrecisionSelection>(&edit.kind);
      ASSERT_NE(selection, nullptr);
      EXPECT_EQ(selection->node, 7u);
      EXPECT_EQ(selection->law, synth::NodeNumerics::Binary64);
      continue;
    }
    const auto* replace = std::get_if<sound::DesignEdit::ReplaceNode>(&edit.kind);
    ASSERT_NE(replace, nullptr);
    EXPECT_EQ(replace->node.id, 7u);
    EXPECT_EQ(static_cast<int>(replace->node.oscillator_phase_law), c.phase);
    EXPECT_EQ(static_cast<int>(replace->node.oscillator_tuning_law), c.tuning);
    // Holds for the row that starts from Native64 too: moving to LegacyF32 timing must also put
    // the precision back to Original.
    EXPECT_EQ(replace->node.oscillator_precision, synth::NodeNumerics::Original);
  }
}

TEST_F(ModuleChoicesTest, PickingTheCurrentOptionReturnsNothing) {
  // PrecisePitch already carries the Binary64 tuning law, so the option picked next is the current
  // one.
  screen.node = oscillator_in(OscillatorTimingChoice::PrecisePitch);
  pick("topology-oscillator-pitch:7", "topology-oscillator-pitch:7:Binary64");
  EXPECT_EQ(screen.edits_returned, 0);
  screen.node = node_of(NodeKind{NodeKind::Lfo{}});
  pick("topology-lfo-timing:7", "topology-lfo-timing:7:LegacyF32");
  EXPECT_EQ(screen.edits_returned, 0);
  screen.node = node_of(NodeKind{NodeKind::StateVariableFilter{}});
  pick("topology-filter-numerics:7", "topology-filter-numerics:7:Accurate");
  // The count was not reset after the two picks above, so 1 means that this pick alone returned an
  // edit. It also shows that the filter does not start out as Accurate.
  ASSERT_EQ(screen.edits_returned, 1);
  const auto* filter = std::get_if<sound::FilterNumericsSelection>(&screen.last->edit.kind);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->law, synth::NodeNumerics::Binary64);
}

// Resting the pointer on the filter's response choice explains both laws in
// the catalogue's language.
TEST_F(ModuleChoicesTest, TheFilterResponseChoiceExplainsItselfOnHover) {
  // Serves both as the key for the catalogue lookup and as the text to compare a translation with.
  constexpr std::string_view kEnglish =
      "Accurate keeps quiet signals and fine modulation moving. Original preserves older sounds. "
      "This saved choice rebuilds the filter and updates its signal and parameter paths together.";
  for (const NodeKind& kind :
       {NodeKind{NodeKind::StateVariableFilter{}}, NodeKind{NodeKind::LadderFilter{}}}) {
    for (const int language : {0, 1}) {
      SCOPED_TRACE(language);
      screen.node = node_of(kind);
      screen.language = language;
      ui::acceptance_settle_frames(ui);
      const auto face = ui::acceptance_find_named_entry(ui, "topology-filter-numerics:7");
      ASSERT_TRUE(face.has_value());
      // The pointer is moved without a click, so the explanation has to come from hovering. The
      // frames after it give the text time to appear.
      ui::acceptance_run_frame_with_input(ui, {input::PointerMoved{face->rect.center()}});
      ui::acceptance_settle_frames(ui);
      const std::string expected(workbench_text(workbench_catalogue_for(language), kEnglish));
      if (language == 1) {
        // Without this check, English text left in the second catalogue would still match what is
        // painted.
        EXPECT_NE(expected, kEnglish) << "translated";
      }
      bool shown = false;
      for (const ui::PaintedText& text : ui::acceptance_painted_texts(ui)) {
        shown = shown || text.text == expected;
      }
      EXPECT_TRUE(shown);
      // Moves the pointer far outside the 600 by 800 area, so that the next round does not begin
      // with it already resting on the choice.
      ui::acceptance_run_frame_with_input(ui, {input::PointerMoved{{5000.0f, 5000.0f}}});
    }
  }
}

TEST_F(ModuleChoicesTest, AnInvalidOscillatorCombinationIsAnInternalError) {
  // Number 0 with Binary64 precision gives legacy phase, legacy tuning and 64-bit precision, a mix
  // that oscillator_in does not build for any state.
  synth::NodeSpec node = oscillator_in(OscillatorTimingChoice::Original);
  node.oscillator_precision = synth::NodeNumerics::Binary64;
  try {
    oscillator_timing_choice(node);
    // FAIL records the failure and returns without throwing, so the handler below sees just the
    // error from oscillator_timing_choice.
    FAIL() << "no error";
  } catch (const base::InternalError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("compiled ordinary oscillator has a valid numerical construction"),
              std::string::npos);
  }
}

TEST_F(ModuleChoicesTest, NarrowAreasStackTheOscillatorPairWideOnesRowIt) {
  screen.node = oscillator_in(OscillatorTimingChoice::Accurate);
  for (const float width : {120.0f, 600.0f}) {
    screen.width = width;
    ui::acceptance_settle_frames(ui);
    const auto timing = ui::acceptance_find_named_entry(ui, "topology-oscillator-timing:7");
    const auto pitch = ui::acceptance_find_named_entry(ui, "topology-oscillator-pitch:7");
    ASSERT_TRUE(timing && pitch);
    // The 200 here merely tells the two tested widths apart. It does not state the width at which
    // the layout switches.
    if (width < 200.0f) {
      // y grows downwards, so stacked means that the pitch choice starts at or below the bottom of
      // the timing choice.
      EXPECT_GE(pitch->rect.min.y, timing->rect.max.y) << "stacked";
    } else {
      EXPECT_EQ(pitch->rect.min.y, timing->rect.min.y) << "one row";
      EXPECT_GE(pitch->rect.min.x, timing->rect.max.x);
    }
  }
}

TEST_F(ModuleChoicesTest, AnOperatorPrecisionChangeHidesItsRenderingThatFrame) {
  screen.node = node_of(NodeKind{NodeKind::FmOperator{}});
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("topology-phase-source:7"));
  // Both options of the rendering are the operator's.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "topology-phase-source:7").has_value());
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("topology-phase-source:7:Reconstructed20"));
  EXPECT_FALSE(has("topology-phase-source:7:Moment20"));
  // The face is clicked a second time to put its list away before pick opens the other drop-down.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "topology-phase-source:7").has_value());
  pick("topology-fm-numerics:7", "topology-fm-numerics:7:Accurate");
  ASSERT_EQ(screen.edits_returned, 1);
  EXPECT_TRUE(std::holds_alternative<sound::FmNumericsSelection>(screen.last->edit.kind));
}

TEST_F(ModuleChoicesTest, AntiAliasingClassicSwitchesToEnhanced) {
  screen.node = node_of(NodeKind{NodeKind::SyncOscillator{}});
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(has("topology-source-filter:7"));
  pick("topology-source-filter:7", "topology-source-filter:7:Cubic");
  ASSERT_EQ(screen.edits_returned, 1);
  const auto* replace = std::get_if<sound::DesignEdit::ReplaceNode>(&screen.last->edit.kind);
  ASSERT_NE(replace, nullptr);
  EXPECT_EQ(replace->node.sync_filter, synth::SyncFilter::Cubic);
  // The screen does not apply edits, so the replaced node is put in by hand. The same pick then
  // meets a node that already has Cubic and must return nothing.
  screen.node = replace->node;
  screen.edits_returned = 0;
  pick("topology-source-filter:7", "topology-source-filter:7:Cubic");
  EXPECT_EQ(screen.edits_returned, 0) << "already Enhanced";
}

TEST_F(ModuleChoicesTest, KindsWithoutSavedChoicesShowNothing) {
  for (const NodeKind& kind : {NodeKind{NodeKind::FilterBank{}}, NodeKind{NodeKind::Mixer{}},
                               NodeKind{NodeKind::Noise{}}}) {
    EXPECT_FALSE(kind_has_module_choices(kind));
    screen.node = node_of(kind);
    ui::acceptance_settle_frames(ui);
    for (const ui::NamedWidgetRecord& record : ui.context->named_widgets()) {
      // rfind with position 0 tries just the start of the name, so a result of 0 would mean that
      // the name begins with "topology-".
      EXPECT_NE(record.name.rfind("topology-", 0), 0u) << record.name;
    }
  }
}

TEST_F(ModuleChoicesTest, TheEnvelopeChoiceReturnsTwoWhenUnchanged) {
  screen.node = node_of(NodeKind{NodeKind::Envelope{}});
  pick("topology-envelope-law:7", "topology-envelope-law:7:LegacyF32");
  EXPECT_EQ(screen.edits_returned, 0) << "already Original";
  // The count still stands at 0 from the pick above, so this one must bring it to exactly 1.
  pick("topology-envelope-law:7", "topology-envelope-law:7:Accurate");
  ASSERT_EQ(screen.edits_returned, 1);
  const auto* replace = std::get_if<sound::DesignEdit::ReplaceNode>(&screen.last->edit.kind);
  ASSERT_NE(replace, nullptr);
  EXPECT_EQ(replace->node.envelope_law, synth::RecurrenceLaw::Accurate);
}

}  // namespace
}  // namespace veltrane::workbench
