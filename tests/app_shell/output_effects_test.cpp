// The output-effects pane in the headless program on a harness engine: the
// strip and its geometry, adding an effect from the palette, the details in
// the inspector, typed values reaching the document bit for bit, undo, and
// deleting and exchanging effects through the program's own dispatch.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "app/program_shell/render_frame.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/effects/chain_pane.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace output_effects_test {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

// Throws when the entry is missing, because a gtest ASSERT can't be used in a function that
// returns a value. The exception fails the test and carries the driver's own error text.
ui::Rect rect_of(HarnessApp& h, std::string_view name) {
  auto found = ui::acceptance_find_named_entry(h.app.ui, name);
  if (!found) throw std::runtime_error(found.error());
  return found->rect;
}
bool has(HarnessApp& h, std::string_view name) {
  return ui::acceptance_find_named_entry(h.app.ui, name).has_value();
}

// With real false, the harness layer stays in place and records each action in layer->applied, so
// a test can inspect what was queued while the document stays as it was. With real true, the layer
// is dropped and actions run through the program's dispatch, so a test reads the edited document
// instead. The screen size is set before the first frames settle, so the layout is already built
// for it.
std::unique_ptr<HarnessApp> effects_app(bool real) {
  auto h = make_harness_app();
  h->app.ui.screen = {1000.0f, 650.0f};
  if (real) h->state().action_layer.reset();
  acceptance_settle_frames(h->app);
  return h;
}

const fx::EffectDocument& effects_of(HarnessApp& h) {
  return workbench::effect_document_of(*h.state().sound);
}

// A failed ASSERT here returns from this helper only. The calling test records the failure and
// runs on, so a later expectation may fail as a consequence of the missed click.
void click(HarnessApp& h, std::string_view name) {
  const auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
}

// Opens "Add effect" and picks the kind by its key.
void add_effect(HarnessApp& h, std::string_view key) {
  // The order matters: the rows belong to the palette that this first click opens.
  click(h, "effect-add");
  click(h, "effect-context-add:" + std::string(key));
  acceptance_settle_frames(h.app);
}

// Relies on a new effect being appended at the back of the node list, so call it straight after
// add_effect.
std::uint32_t last_effect(HarnessApp& h) { return effects_of(h).nodes.back().id; }

TEST(OutputEffects, AnEmptyChainShowsTheInputAndMainOutAtTheirPitch) {
  auto h = effects_app(false);
  for (const char* name : {"effects-overview", "effect-add", "effect-chain",
                           "effect-overview-canvas", "effect-preview-node:0"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  const ui::Rect chain = rect_of(*h, "effect-chain");
  const ui::Rect input = rect_of(*h, "effect-preview-node:0");
  // The strip keeps a margin of 8 before its first slot, and each slot is 116 wide and 32 high.
  EXPECT_FLOAT_EQ(input.min.x, chain.min.x + 8.0f);
  EXPECT_FLOAT_EQ(input.width(), 116.0f);
  EXPECT_FLOAT_EQ(input.height(), 32.0f);
  // One node needs two slots, since the main out takes one as well: 2 * 116, one gap of 28 and a
  // margin of 8 on both sides make 276.
  EXPECT_FLOAT_EQ(workbench::effect_strip_width(1), 116.0f * 2 + 28.0f + 16.0f);
  // The pitch from slot to slot is 116 + 28 = 144, so slot 3 of a strip starting at 10 lies at 10
  // + 8 + 432 = 450.
  EXPECT_FLOAT_EQ(workbench::effect_slot_left(10.0f, 3.0f), 10.0f + 8.0f + 144.0f * 3);
  EXPECT_FALSE(has(*h, "effect-details-panel")) << "the inspector shows the module until a pick";
}

TEST(OutputEffects, PickingAKindQueuesOneAppendAndOpensTheNewEffect) {
  auto h = effects_app(false);
  click(*h, "effect-add");
  EXPECT_TRUE(has(*h, "effect-add-search"));
  EXPECT_TRUE(has(*h, "effect-context-add:reverb"));
  click(*h, "effect-context-add:equalizer");
  // Appending the node and moving the chain's output to it travel as one action, so the chain is
  // never left with an effect that nothing leads to.
  ASSERT_EQ(h->layer->applied.size(), 1u);
  const AppAction& action = h->layer->applied.front();
  ASSERT_EQ(action.kind(), AppActionKind::EditDesignNowGuarded);
  const auto& payload = app_action_payload<AppActionKind::EditDesignNowGuarded>(action);
  EXPECT_EQ(payload.label, "Append output effect");
  // The recording layer has not applied the edit, so the sound still has the revision the action
  // was based on.
  EXPECT_EQ(payload.base_revision, h->state().sound->revision);
  // The node must come first, because the second edit refers to it by its id.
  ASSERT_EQ(payload.edits.size(), 2u);
  const auto& add = std::get<sound::DesignEdit::Effect>(payload.edits[0].kind).edit;
  const auto& node = std::get<sound::EffectEdit::AddNode>(add.kind).node;
  EXPECT_EQ(node.kind.id(), fx::EffectKindId::Equalizer);
  // A fresh effect stores no parameter values of its own; an entry appears once a value is set.
  EXPECT_TRUE(node.parameters.empty());
  ASSERT_EQ(node.inputs.size(), 1u);
  // The document is still unedited here, so its output is the old end of the chain, which is what
  // the new node has to take as its source at unity gain.
  EXPECT_EQ(node.inputs[0].source, effects_of(*h).output);
  EXPECT_EQ(node.inputs[0].gain, 1.0);
  const auto& output = std::get<sound::DesignEdit::Effect>(payload.edits[1].kind).edit;
  EXPECT_EQ(std::get<sound::EffectEdit::SetOutput>(output.kind).node, node.id);
  // Selection and details already name the new id although the node is not yet in the document.
  const workbench::EffectsEditorState& state = *h->state().effects_editor;
  EXPECT_TRUE(state.selection_present && state.selected_effect == node.id);
  EXPECT_TRUE(state.details_present && state.details_effect == node.id);
  EXPECT_EQ(h->state().views.editor_page, SoundEditorPage::OutputEffects);
}

TEST(OutputEffects, TheSearchFieldTakesAClickAndTypedTextFiltersTheRows) {
  auto h = effects_app(false);
  click(*h, "effect-add");
  click(*h, "effect-add-search");
  EXPECT_TRUE(has(*h, "effect-context-add:reverb")) << "the palette stays open";
  const ui::Rect search = rect_of(*h, "effect-add-search");
  // Y grows downward, so the smaller top edge means the search field lies above the button.
  EXPECT_LT(search.min.y, rect_of(*h, "effect-add").min.y) << "opened upward over the strip";
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(h->app.ui, "effect-add-search", "equ"));
  EXPECT_FALSE(has(*h, "effect-context-add:reverb"));
  // Filtering shortens the list, yet the field must not move under the pointer; the position taken
  // before typing is compared exactly.
  EXPECT_EQ(rect_of(*h, "effect-add-search").min.y, search.min.y) << "the palette keeps its place";
  click(*h, "effect-context-add:equalizer");
  ASSERT_EQ(h->layer->applied.size(), 1u);
  // The pick also clears the typed "equ", so the query does not outlast the choice.
  EXPECT_TRUE(h->state().effects_editor->palette_search.empty());
}

TEST(OutputEffects, ARowTakesAClickWhosePressAndReleaseShareAFrame) {
  auto h = effects_app(false);
  click(*h, "effect-add");
  const ui::Vec2 at = rect_of(*h, "effect-context-add:equalizer").center();
  // The pointer arrives in a frame of its own, so the later press needs no movement. The loop then
  // advances the interface clock by 5 * 0.5 = 2.5 seconds, giving anything time-dependent in the
  // popup a chance to finish.
  h->frame({input::PointerMoved{at}});
  for (int i = 0; i < 5; ++i) {
    h->app.ui.time += 0.5;
    acceptance_settle_frames(h->app);
  }
  // The press below reuses the position measured earlier, so a popup that had moved would make the
  // click miss for the wrong reason.
  ASSERT_EQ(rect_of(*h, "effect-context-add:equalizer").center().y, at.y) << "the popup stays put";
  // Both button events go into a single frame, so no frame ever begins with the button held. A row
  // that waited to see it held would lose this click.
  h->frame({input::PointerButtonEvent{at, ui::PointerButton::Primary, true, {}},
            input::PointerButtonEvent{at, ui::PointerButton::Primary, false, {}}});
  acceptance_settle_frames(h->app);
  ASSERT_EQ(h->layer->applied.size(), 1u);
}

TEST(OutputEffects, APaletteQueryThatMatchesNothingListsNoRows) {
  auto h = effects_app(false);
  click(*h, "effect-add");
  // The query is written straight into the state, which tests the filter apart from the text
  // field.
  h->state().effects_editor->palette_search = "zzqq";
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(has(*h, "effect-context-add:reverb"));
  // An upper-case fragment still finds both reverb rows, so matching ignores case and accepts text
  // from the middle of a word.
  h->state().effects_editor->palette_search = "VERB";
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(has(*h, "effect-context-add:reverb"));
  EXPECT_TRUE(has(*h, "effect-context-add:room_reverb"));
  EXPECT_FALSE(has(*h, "effect-context-add:equalizer"));
}

TEST(OutputEffects, TypedValuesReachTheDocumentBitForBitAndUndoTakesTheLastBack) {
  auto h = effects_app(true);
  add_effect(*h, "equalizer");
  const std::uint32_t eq = last_effect(*h);
  // The chain held one node before the equalizer was added.
  EXPECT_EQ(effects_of(*h).nodes.size(), 2u);
  const std::string slot = "effect-preview-node:" + std::to_string(eq);
  EXPECT_TRUE(has(*h, slot));
  EXPECT_TRUE(has(*h, "effect-details-panel"));
  const std::string frequency = "effect-param:" + std::to_string(eq) + ":Frequency";
  // The value has more digits than a float can hold, so a detour through single precision anywhere
  // on the way would change its bits.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, frequency, "997.1234567890123"));
  acceptance_settle_frames(h->app);
  const fx::EffectNodeSpec* node = workbench::find_effect_node(effects_of(*h).nodes, eq);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->parameters.contains(fx::EffectParameterId::Frequency));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(node->parameters.at(fx::EffectParameterId::Frequency)),
            std::bit_cast<std::uint64_t>(997.1234567890123));

  add_effect(*h, "gain");
  const std::uint32_t gain = last_effect(*h);
  EXPECT_NE(gain, eq);
  const std::string pan = "effect-param:" + std::to_string(gain) + ":Pan";
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, pan, "-0.0"));
  acceptance_settle_frames(h->app);
  // The node is looked up again after each edit instead of keeping the earlier pointer, which an
  // edit may leave pointing into a replaced document.
  node = workbench::find_effect_node(effects_of(*h).nodes, gain);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->parameters.contains(fx::EffectParameterId::Pan));
  // Comparing bits is essential here: -0.0 == 0.0 holds for doubles, so an ordinary comparison
  // would miss a lost sign.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(node->parameters.at(fx::EffectParameterId::Pan)),
            std::bit_cast<std::uint64_t>(-0.0));

  // Undo must take back the pan value alone. The gain effect, added by the edit before it, is
  // still found below, and the pan entry is gone altogether, not reset to zero.
  h->frame({shell_test::key(input::keys::kZ, true, shell_test::command()),
            shell_test::key(input::keys::kZ, false, shell_test::command())});
  acceptance_settle_frames(h->app);
  node = workbench::find_effect_node(effects_of(*h).nodes, gain);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->parameters.contains(fx::EffectParameterId::Pan));
}

TEST(OutputEffects, TypedTextThatIsNoNumberQueuesNothing) {
  auto h = effects_app(true);
  add_effect(*h, "echo");
  const std::uint32_t echo = last_effect(*h);
  const std::uint64_t revision = h->state().sound->revision;
  // The true result says that the text was typed and entered, not that it was accepted. The
  // unchanged revision is what shows that it was turned down.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "effect-delay-capacity", "abc"));
  acceptance_settle_frames(h->app);
  EXPECT_EQ(h->state().sound->revision, revision);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "effect-delay-capacity", "1500"));
  acceptance_settle_frames(h->app);
  EXPECT_EQ(h->state().sound->revision, revision) << "the stored capacity again edits nothing";
  // Zero is a number, so it does make an edit, but it is raised to the smallest capacity of 1 ms.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "effect-delay-capacity", "0"));
  acceptance_settle_frames(h->app);
  const fx::EffectNodeSpec* node = workbench::find_effect_node(effects_of(*h).nodes, echo);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::get<fx::EchoKind>(node->kind.payload).maximum_delay_ms, 1.0f);
}

// The inspector shows what was chosen last: an effect slot, then a module
// in the graph (also the module already selected), then the slot again;
// after another sound is loaded or created it shows the modules and takes
// module clicks.
TEST(OutputEffects, TheInspectorFollowsTheLastChoiceOfSlotOrModule) {
  auto h = effects_app(true);
  add_effect(*h, "echo");
  const std::string slot = "effect-preview-node:" + std::to_string(last_effect(*h));
  // Each check also demands that the other panel is absent, so showing both or neither fails.
  const auto effect_shown = [&] {
    return has(*h, "effect-details-panel") && !has(*h, "module-parameters-viewport");
  };
  const auto module_shown = [&] {
    return !has(*h, "effect-details-panel") && has(*h, "module-parameters-viewport");
  };
  ASSERT_TRUE(effect_shown());
  // In the second round module 1 is already the selected one, so a switch driven only by a change
  // of selection would fail there.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    click(*h, "graph-node:1");
    acceptance_settle_frames(h->app);
    EXPECT_TRUE(module_shown());
    click(*h, slot);
    acceptance_settle_frames(h->app);
    EXPECT_TRUE(effect_shown());
  }
  const struct {
    const char* name;
    AppAction load;
  } loads[] = {{"a factory sound", factory_sound_action(3)},
               {"Create sound", app_action(AppActionKind::NewSound)}};
  for (const auto& load : loads) {
    SCOPED_TRACE(load.name);
    // Slot 0 is used because the echo's slot disappears with the sound that holds it.
    click(*h, "effect-preview-node:0");
    acceptance_settle_frames(h->app);
    ASSERT_TRUE(effect_shown());
    apply_queued_action(h->state(), load.load, h->context());
    // The unsaved sound is let go.
    if (h->state().pending_sound_open) {
      // Only a load that was held back needs this second action; one that went through at once
      // leaves nothing pending.
      apply_queued_action(h->state(), app_action(AppActionKind::DiscardAndOpen), h->context());
    }
    acceptance_settle_frames(h->app);
    EXPECT_TRUE(module_shown());
    // Fitting the graph brings the new sound's modules into view, so that the click on module 2
    // can land.
    click(*h, "graph-fit");
    acceptance_settle_frames(h->app);
    click(*h, "graph-node:2");
    acceptance_settle_frames(h->app);
    EXPECT_TRUE(module_shown());
    EXPECT_EQ(h->state().sound_editor->view.inspected_module, synth::NodeId{2});
  }
}

}  // namespace
}  // namespace output_effects_test
}  // namespace veltrane::app
