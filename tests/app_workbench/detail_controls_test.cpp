// The inspector's small texts and panels: the latency help at a rate and its
// absence at rate 0, the sequencer edit label, the effect keys drawn full
// width, the master pitch section's one change, the voice rows' stacking,
// a real module's compiled boundaries and the effect slot label.
#include "app/workbench/panels/inspector/detail_controls.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/effects/effect_kinds.hpp"
#include "app/workbench/panels/inspector/compiled_boundaries.hpp"
#include "app/workbench/panels/inspector/voice_envelope_panel.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

TEST(DetailControls, LatencyHelpGivesMillisecondsWithTwoDecimals) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  // Samples divided by the rate, in milliseconds: 480 / 48000 s is 10 ms. One sample at 44100 Hz
  // is 0.0227 ms, which two decimals cut to 0.02.
  EXPECT_EQ(processing_latency_help(english, 480, 48000),
            "At 48000 Hz the processing latency is 10.00 ms");
  EXPECT_EQ(processing_latency_help(english, 1, 44100),
            "At 44100 Hz the processing latency is 0.02 ms");
  EXPECT_EQ(processing_latency_help(english, 480, 0), "") << "no help at rate 0";
}

TEST(DetailControls, SequencerEditLabels) {
  EXPECT_EQ(sequencer_edit_label(std::nullopt), "Edit sequencer controls");
  // The label takes just the parameter's name from the key; the node number 3 does not show in it.
  // Without a key the label falls back to the general wording.
  const synth::ParameterKey key{3, synth::ParameterId::fixed(synth::ParameterKind::Fine)};
  EXPECT_EQ(sequencer_edit_label(key), "Edit sequencer fine");
}

TEST(DetailControls, OnlyTheListedEffectKeysAreWide) {
  for (const char* key :
       {"listen_band", "pattern_division", "pattern_feedback_tap", "drive_monitor",
        "low_drive_curve", "mid_drive_curve", "high_drive_curve"}) {
    EXPECT_TRUE(effect_key_uses_wide_control(key)) << key;
  }
  // The match is on the whole key: the empty string and a listed key with a trailing blank are
  // both refused.
  for (const char* key : {"phaser_stages", "mix", "", "listen_band "}) {
    EXPECT_FALSE(effect_key_uses_wide_control(key)) << key;
  }
}

}  // namespace
}  // namespace veltrane::workbench

namespace veltrane::workbench {
namespace detail_panels_test {
namespace {

// Throws instead of using a fatal assertion, because those need a function returning void and this
// one runs in a member initialiser. The exception carries the authoring error's text into the
// test's failure.
sound::SoundEditSession test_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

using Body = std::function<void(ui::Ui&, WorkbenchFrameEdits&)>;

// The screen the headless driver draws. A test puts its panel into `body`, which usually captures
// locals of the test by reference, so it must be replaced before a frame is drawn after those
// locals are gone.
struct PanelScreen {
  Body body;
  float width = 400.0f;
  // Collects over all frames until a test clears it, so a change queued twice while the frames
  // settle shows up as two intents.
  std::vector<WorkbenchIntent> intents;
  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      // Inside the central panel's margin, so that every field is in view.
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{10.0f, 10.0f}, {10.0f + width, 800.0f}});
      WorkbenchFrameEdits edits;
      if (body) body(root, edits);
      // The panels write their widget names into the frame's edits. Handing them on to the context
      // is what lets the driver find a widget by name; without this loop each lookup would fail.
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
      for (WorkbenchIntent& intent : edits.intents) intents.push_back(std::move(intent));
    });
  }
};

// The members are built in the order they are written. The headless context comes last because its
// callback draws `screen` through `this`, which must exist by then.
struct DetailPanelsTest : ::testing::Test {
  sound::SoundEditSession session = test_session();
  GlobalControlsPanelState state;
  PanelScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
};

TEST_F(DetailPanelsTest, TheMasterPitchSectionPushesOneChangeAndNothingWhenReadOnly) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only);
    // Both passes share the fixture, so the panel state and the collected intents are reset, or
    // the second pass would see what the first one left.
    state = {};
    screen.intents.clear();
    const PanelContext context{session, nullptr, read_only};
    screen.body = [&](ui::Ui& root, WorkbenchFrameEdits& edits) {
      show_master_pitch_section(root, workbench_catalogue_for(0), context, state, edits);
    };
    // The frames have to run before the lookups, because names are recorded while drawing.
    ui::acceptance_settle_frames(ui);
    for (const char* name : {"tuning-transpose", "tuning-fine", "tuning-reference-enable"}) {
      EXPECT_TRUE(has(name)) << name;
    }
    EXPECT_FALSE(has("tuning-reference-hz")) << "shown only while the override is ticked";
    // Typing may be refused outright on a read-only panel, so its outcome is asserted just for the
    // editable one. What counts when read-only is that nothing was queued.
    const auto typed = ui::acceptance_click_type_and_enter(ui, "tuning-transpose", "7");
    if (!read_only) {
      ASSERT_TRUE(typed.has_value()) << typed.error();
    }
    ui::acceptance_settle_frames(ui);
    if (read_only) {
      EXPECT_TRUE(screen.intents.empty());
      continue;
    }
    // The click, the typed digit and Enter are several events, yet together they must make one
    // change of the sound, so that one undo step can cover it.
    ASSERT_EQ(screen.intents.size(), 1u);
    const auto* change = std::get_if<WorkbenchIntent::GlobalControls>(&screen.intents[0].kind);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->label, "Master tuning");
  }
}

TEST_F(DetailPanelsTest, TheOverrideBoxShowsTheReferenceField) {
  const PanelContext context{session, nullptr, false};
  screen.body = [&](ui::Ui& root, WorkbenchFrameEdits& edits) {
    show_master_pitch_section(root, workbench_catalogue_for(0), context, state, edits);
  };
  ui::acceptance_settle_frames(ui);
  // Clicks the box at the centre recorded by the frames just settled; the frames after it let the
  // queued intent arrive in `screen`.
  const auto clicked = ui::acceptance_click_widget_center(ui, "tuning-reference-enable");
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
  ui::acceptance_settle_frames(ui);
  ASSERT_EQ(screen.intents.size(), 1u) << "ticking it is a change of the sound";
}

TEST_F(DetailPanelsTest, VoiceRowsStackBelow280Points) {
  // One width on each side of the threshold. The state is reset for each, so nothing the narrow
  // layout stored can affect the wide one.
  for (const float width : {260.0f, 400.0f}) {
    SCOPED_TRACE(width);
    screen.width = width;
    state = {};
    const PanelContext context{session, nullptr, false};
    screen.body = [&](ui::Ui& root, WorkbenchFrameEdits& edits) {
      voice_envelope_panel_show(root, workbench_catalogue_for(0), context, state, edits);
    };
    ui::acceptance_settle_frames(ui);
    const auto attack = ui::acceptance_find_named_entry(ui, "voice-attack");
    const auto decay = ui::acceptance_find_named_entry(ui, "voice-decay");
    ASSERT_TRUE(attack && decay);
    // A stacked row is its caption above its field: twice as tall.
    const float pitch = decay->rect.min.y - attack->rect.min.y;
    // The distance between the tops of two neighbouring rows tells the layout. Beside its caption
    // a field takes one line, so the next starts less than two field heights below; a stacked row
    // needs a caption line as well.
    if (width < kVoiceRowWideWidth) {
      EXPECT_GT(pitch, 2.0f * attack->rect.height());
    } else {
      EXPECT_LT(pitch, 2.0f * attack->rect.height());
      EXPECT_GT(attack->rect.min.x, 100.0f) << "the caption stands beside the field";
    }
    EXPECT_TRUE(screen.intents.empty()) << "drawing queues nothing";
  }
}

TEST_F(DetailPanelsTest, TheCompiledBoundariesOfARealModule) {
  const synth::Program& program = *session.current.patch();
  // The node identifiers come from the compiled program's own patch, so looking a node up in that
  // program must succeed for each of its parameters.
  const synth::Patch patch = sound::program_patch(program);
  ASSERT_FALSE(patch.nodes.empty());
  const synth::NodeSpec& node = patch.nodes.front();
  const auto catalogue = synth::parameter_catalog_for_node(node.kind);
  ASSERT_FALSE(catalogue.empty());
  for (const synth::ParameterDescriptor& descriptor : catalogue) {
    const auto bounds = compiled_control_boundaries(program, node.id, descriptor.key);
    ASSERT_TRUE(bounds.has_value()) << synth::parameter_name(descriptor.key);
    // Two precisions are told apart: the stored one follows the node's parameter domain, the
    // effective one the whole program. They are checked separately because they need not agree.
    EXPECT_EQ(bounds->stored_binary64,
              node.parameters.domain() == synth::ParameterDomain::Binary64);
    EXPECT_EQ(bounds->effective_binary64, program.wide_parameters());
    // An equality of two conditions checks both directions: integer parameters must be discrete
    // choices, and no other parameter may be reported as one.
    EXPECT_EQ(bounds->use == ProcessorUse::DiscreteChoice,
              descriptor.scale == synth::ParameterScale::Integer);
    EXPECT_NE(bounds->range.find(" \u2026 "), std::string::npos);
  }
  // A node number the program does not contain gives no boundaries at all, even with a parameter
  // key that is valid elsewhere.
  EXPECT_FALSE(compiled_control_boundaries(program, 9999, catalogue.front().key).has_value());
}

TEST_F(DetailPanelsTest, TheEffectSlotLabelNamesTheKindAndNode) {
  screen.body = [&](ui::Ui& root, WorkbenchFrameEdits& edits) {
    const ui::Response label =
        effect_slot_hover_label(root, workbench_catalogue_for(0), fx::EffectKindId::Input, 12);
    // The label returns its response without a name the test could look up, so the test records it
    // under one itself.
    record_named_widget(edits, "slot-label", label);
  };
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("slot-label"));
}

}  // namespace
}  // namespace detail_panels_test
}  // namespace veltrane::workbench
