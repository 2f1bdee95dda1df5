// The inspector pane of the sound workspace in the headless program: the
// selected module's parameter rows, the filter, typed and dragged edits
// applied for real and taken back by undo, a sequential switch widened,
// wired and refused a shrink through its topology field, and a rendering
// the modular host cannot play refused with its reason.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/program_shell/render_frame.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/state/app_action.hpp"
#include "app/views/module_inspector/parameter_actions.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace module_inspector_test {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

bool has(HarnessApp& h, std::string_view name) {
  return ui::acceptance_find_named_entry(h.app.ui, name).has_value();
}

// The ASSERT ends only this helper when the click fails, so the calling test continues and its
// later checks may fail too.
void click(HarnessApp& h, std::string_view name) {
  const auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
}

// Frames until an edit has reached the sound. A pick or a typed value may
// become a design job on its lane, whose result the frames collect; a
// loaded machine holds the lane back past any fixed number of frames, and
// meanwhile the panels are read-only, so the test waits on the job's own
// result before it looks or edits again.
void settle_edit(HarnessApp& h) {
  acceptance_settle_frames(h.app);
  // One round waits for the job's result and runs a frame that collects it. Eight rounds are the
  // limit; a job still present after them fails with the status text.
  for (int i = 0; i < 8 && h.state().authoring_job; ++i) {
    actions_test::wait_for_authoring_result(h.state());
    h.frame({});
  }
  ASSERT_FALSE(h.state().authoring_job) << h.state().status_message;
  acceptance_settle_frames(h.app);
}

// The returned reference points into holder, so holder must outlive it, and another call with the
// same holder replaces what it refers to. An unknown id throws, since there is no node to refer
// to.
const synth::NodeSpec& node_of(HarnessApp& h, synth::NodeId id, synth::Patch& holder) {
  holder = sound::program_patch(*h.state().sound->current.patch());
  for (const synth::NodeSpec& node : holder.nodes) {
    if (node.id == id) return node;
  }
  throw std::runtime_error("no node " + std::to_string(id));
}

// The result is empty when the module stores no value of its own for the parameter. Comparing two
// results therefore also tells an unset parameter from one set to its default.
std::optional<synth::ParameterValue> authored(HarnessApp& h, synth::NodeId id,
                                              synth::ParameterKind kind) {
  synth::Patch patch;
  return synth::parameter_values_get(node_of(h, id, patch).parameters,
                                     synth::ParameterId::fixed(kind));
}

// The program's own dispatch, module 1 selected in the graph.
std::unique_ptr<HarnessApp> inspecting_module_1() {
  auto h = make_harness_app();
  // Dropping the harness's layer lets actions change the sound for real. A test that wants to
  // inspect the actions instead puts h->layer back.
  h->state().action_layer.reset();
  acceptance_settle_frames(h->app);
  click(*h, "menu-view");
  click(*h, "graph-open");
  acceptance_settle_frames(h->app);
  click(*h, "graph-node:1");
  acceptance_settle_frames(h->app);
  return h;
}

TEST(ModuleInspector, TheSelectedModuleShowsItsRowsInTheViewport) {
  auto h = inspecting_module_1();
  EXPECT_EQ(h->state().sound_editor->view.inspected_module, synth::NodeId{1});
  for (const char* name :
       {"sound-module-inspector-panel", "module-parameters-viewport", "parameter-filter-toggle"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  EXPECT_FALSE(has(*h, "parameter-filter")) << "closed and empty";
  // The rows lie inside the viewport.
  const auto viewport = ui::acceptance_find_named_entry(h->app.ui, "module-parameters-viewport");
  ASSERT_TRUE(viewport.has_value());
  // The loop alone would pass if it met no rows at all, so the flag proves that at least one was
  // checked.
  bool any_row = false;
  for (const ui::NamedWidgetRecord& record : h->context().named_widgets()) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (record.name.rfind("parameter:1:", 0) != 0) continue;
    any_row = true;
    // Any overlap is enough, so a row cut off by the viewport's edge passes while one drawn wholly
    // outside fails.
    EXPECT_TRUE(viewport->rect.intersect(record.rect).is_valid()) << record.name;
  }
  EXPECT_TRUE(any_row);
}

TEST(ModuleInspector, TypedValueWritesOnceAndUndoTakesItBack) {
  auto h = inspecting_module_1();
  const auto before = authored(*h, 1, synth::ParameterKind::Fine);
  click(*h, "parameter-filter-toggle");
  ASSERT_TRUE(ui::acceptance_click_and_type(h->app.ui, "parameter-filter", "fine").has_value());
  acceptance_settle_frames(h->app);
  const std::uint64_t revision = h->state().sound->revision;
  const auto typed = ui::acceptance_click_type_and_enter(h->app.ui, "parameter:1:fine", "-321.5");
  ASSERT_TRUE(typed.has_value()) << typed.error();
  settle_edit(*h);
  const auto written = authored(*h, 1, synth::ParameterKind::Fine);
  ASSERT_TRUE(written.has_value());
  // -321.5 has an exact binary32 form, so the stored value must match without rounding.
  EXPECT_EQ(written->widened(), static_cast<double>(-321.5f));
  // The revision rises once for the whole text, so typing the single characters must not edit the
  // sound.
  EXPECT_EQ(h->state().sound->revision, revision + 1) << "one edit";

  h->frame({shell_test::key(input::keys::kZ, true, shell_test::command()),
            shell_test::key(input::keys::kZ, false, shell_test::command())});
  settle_edit(*h);
  // If the module had no value of its own before, undo has to bring back that empty state and not
  // a stored default.
  EXPECT_EQ(authored(*h, 1, synth::ParameterKind::Fine), before);
}

TEST(ModuleInspector, ASliderDragWritesOnceAtRelease) {
  auto h = inspecting_module_1();
  click(*h, "parameter-filter-toggle");
  ASSERT_TRUE(ui::acceptance_click_and_type(h->app.ui, "parameter-filter", "fine").has_value());
  acceptance_settle_frames(h->app);
  const auto slider = ui::acceptance_find_named_entry(h->app.ui, "slider:1:fine");
  ASSERT_TRUE(slider.has_value());
  const std::uint64_t revision = h->state().sound->revision;
  const auto before = authored(*h, 1, synth::ParameterKind::Fine);
  // The drag runs from 30 to 80 percent of the slider's interactive width, clear of both ends: on
  // a slider 200 wide that is from 60 to 160.
  const ui::Rect r = slider->interact_rect;
  ui::acceptance_drag_pointer(h->app.ui, r.min.x + 0.3f * r.width(), r.center().y,
                              r.min.x + 0.8f * r.width(), r.center().y);
  settle_edit(*h);
  // The pointer passes through values on the way, but only the release may write, so the revision
  // goes up by one.
  EXPECT_EQ(h->state().sound->revision, revision + 1) << "one edit for the whole drag";
  EXPECT_NE(authored(*h, 1, synth::ParameterKind::Fine), before);
}

// Module 1 inspected, its rows filtered by `query`.
std::unique_ptr<HarnessApp> filtered(std::string_view query, bool real = true) {
  auto h = inspecting_module_1();
  // With real set to false the recording layer returns once module 1 is selected, so later actions
  // collect in h->layer->applied and leave the sound alone.
  if (!real) h->state().action_layer = h->layer;
  click(*h, "parameter-filter-toggle");
  // EXPECT is needed because an ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(ui::acceptance_click_and_type(h->app.ui, "parameter-filter", query).has_value());
  acceptance_settle_frames(h->app);
  return h;
}

const synth::ParameterKey kFine{1, synth::ParameterId::fixed(synth::ParameterKind::Fine)};

TEST(ModuleInspector, TheWatchEntryWatchesWithoutANewRevision) {
  auto h = filtered("fine");
  // Watching is state of the signals view and not part of the sound, so this revision must still
  // hold after the click.
  const std::uint64_t revision = h->state().sound->revision;
  click(*h, "parameter-actions:1:fine");
  for (const char* name : {"watch:1:fine", "modulate:1:fine", "default:1:fine"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  click(*h, "watch:1:fine");
  acceptance_settle_frames(h->app);
  // One click has four effects: the parameter joins the watched list, the signals window opens,
  // its filter is set to the name, and the probe is marked as changed.
  EXPECT_EQ(h->state().signals.live.watched, std::vector<synth::ParameterKey>{kFine});
  EXPECT_TRUE(h->state().views.signals_open);
  EXPECT_EQ(h->state().signals.live.filter, "fine");
  EXPECT_TRUE(h->state().signals.probe_changed);
  EXPECT_EQ(h->state().sound->revision, revision);
  EXPECT_FALSE(has(*h, "watch:1:fine")) << "the menu closed";
  // Again: the entry now unwatches.
  click(*h, "parameter-actions:1:fine");
  click(*h, "watch:1:fine");
  // The same entry works as a toggle, so the second click empties the list.
  EXPECT_TRUE(h->state().signals.live.watched.empty());
}

// The menu as a popup of its own comes to the front when its frame is
// pressed, and shows the same entries either way.
TEST(ModuleInspector, ThePopupBodyRaisesItsLayerOnlyWhenPressed) {
  auto h = filtered("fine");
  struct Case {
    const char* name;
    bool clicked;
    bool held;
    bool raised;
  };
  // Either flag alone must raise the popup, and with neither set it must stay where it is.
  const Case cases[] = {{"clicked", true, false, true},
                        {"held", false, true, true},
                        {"untouched", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case keeps a layer raised in one case from influencing the order in
    // the next.
    ui::Context context;
    const ui::LayerId popup{ui::Order::Foreground, ui::Id::make("actions-popup")};
    const ui::LayerId cover{ui::Order::Foreground, ui::Id::make("cover")};
    ui::LayerId top;
    FrameOutput output;
    AppState& state = h->state();
    context.run_frame(ui::FrameInput{}, [&](ui::Context& ctx) {
      // Both layers share the Foreground order and cover is touched last, so it starts in front.
      // The popup can come out on top only if the body raises it.
      ctx.graphics().list(popup);
      ctx.graphics().list(cover);
      ui::Ui ui(ctx, popup, ui::Id::make("actions-body"), {{0.0f, 0.0f}, {240.0f, 200.0f}});
      const ParameterActionsCaptures captures{kFine,
                                              nullptr,
                                              true,
                                              state.signals,
                                              state.views,
                                              state.modulation_route,
                                              state.sound_editor->view.body_canvas,
                                              false,
                                              kit::Language::English,
                                              output,
                                              ui::popup_id("parameter-actions:1:fine")};
      // No pointer input is sent; the hand-made response carries the press, so the result depends
      // on these two flags alone.
      ui::Response frame;
      frame.clicked = c.clicked;
      frame.is_pointer_button_down_on = c.held;
      parameter_actions_popup_body(frame, ui, captures);
      // The list runs from back to front, so its last entry is the layer on top.
      top = ctx.graphics().in_order().back().first;
    });
    EXPECT_EQ(top == popup, c.raised);
  }
}

TEST(ModuleInspector, DuringReplayTheWatchEntryIsGreyedAndDoesNothing) {
  auto h = filtered("fine");
  h->set_audio_running(0, true);
  acceptance_settle_frames(h->app);
  click(*h, "parameter-actions:1:fine");
  const auto watch = ui::acceptance_find_named_entry(h->app.ui, "watch:1:fine");
  // The entry has to be present, only without effect: a missing entry would also leave the watched
  // list empty and prove nothing.
  ASSERT_TRUE(watch.has_value());
  ui::acceptance_press_release_at(h->app.ui, watch->rect.center().x, watch->rect.center().y);
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(h->state().signals.live.watched.empty());
  EXPECT_FALSE(h->state().views.signals_open);
}

TEST(ModuleInspector, APhaseParameterOffersNoModulation) {
  auto h = filtered("phase");
  click(*h, "parameter-actions:1:phase");
  EXPECT_TRUE(has(*h, "watch:1:phase"));
  EXPECT_TRUE(has(*h, "default:1:phase"));
  // The other two entries are checked first, so the absence of this one cannot come from a menu
  // that failed to open.
  EXPECT_FALSE(has(*h, "modulate:1:phase"));
}

TEST(ModuleInspector, ModulateArmsTheRouteAndTheGraphsJackDraft) {
  auto h = filtered("fine");
  click(*h, "parameter-actions:1:fine");
  click(*h, "modulate:1:fine");
  // The one click arms the route's target, opens the modulation window and starts a connection
  // draft in the graph from the same parameter's jack.
  EXPECT_EQ(h->state().modulation_route.target, kFine);
  EXPECT_TRUE(h->state().views.modulations_open);
  EXPECT_EQ(h->state().sound_editor->view.body_canvas.draft.kind,
            decltype(h->state().sound_editor->view.body_canvas.draft.kind){
                workbench::ConnectionDraft::FromEndpoint{workbench::PortRef::jack(kFine)}});
  // One click on another module's output then makes the route.
  h->state().action_layer = h->layer;
  // Modulate had to run for real, so the recording layer comes back only after it. Clearing the
  // list lets the count below start from zero.
  h->layer->applied.clear();
  acceptance_settle_frames(h->app);
  std::string output;
  for (const ui::NamedWidgetRecord& record : h->context().named_widgets()) {
    // The second prefix ends in a colon, so it leaves out graph-out:1:0 but still accepts an
    // output of module 11, such as graph-out:11:0.
    if (record.name.rfind("graph-out:", 0) == 0 && record.name.rfind("graph-out:1:", 0) != 0) {
      output = record.name;
      break;
    }
  }
  ASSERT_FALSE(output.empty());
  click(*h, output);
  acceptance_settle_frames(h->app);
  ASSERT_EQ(h->layer->applied.size(), 1u) << output;
  // The kind is asserted before the payload is fetched, because the payload accessor is chosen by
  // that kind.
  ASSERT_EQ(h->layer->applied[0].kind(), AppActionKind::EditDesignInBackground);
  const auto& batch =
      app_action_payload<AppActionKind::EditDesignInBackground>(h->layer->applied[0]);
  ASSERT_EQ(batch.edits.size(), 1u);
  // get_if gives null when the edit is of another type, so a wrong edit fails the assertion below
  // instead of throwing.
  const auto* added = std::get_if<sound::DesignEdit::AddModulation>(&batch.edits[0].kind);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->modulation.target, kFine);
}

TEST(ModuleInspector, ResetQueuesTheDefaultEditEvenAtTheDefault) {
  // The recording layer is used here, so the click shows up as a queued action and the sound
  // itself is not edited.
  auto h = filtered("fine", false);
  h->layer->applied.clear();
  click(*h, "parameter-actions:1:fine");
  click(*h, "default:1:fine");
  ASSERT_EQ(h->layer->applied.size(), 1u);
  // The reset is queued as an immediate edit, unlike the new route, which goes through the
  // background job.
  ASSERT_EQ(h->layer->applied[0].kind(), AppActionKind::EditDesignNow);
  const auto& reset = app_action_payload<AppActionKind::EditDesignNow>(h->layer->applied[0]);
  EXPECT_EQ(reset.label, "Use parameter default");
  ASSERT_EQ(reset.edits.size(), 1u);
  const auto* edit = std::get_if<sound::DesignEdit::Parameter64>(&reset.edits[0].kind);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->node, 1u);
  // The reset carries no number: an empty value stands for the default, so nothing has to be
  // looked up or compared when the action is queued.
  EXPECT_FALSE(edit->value.has_value());
}

TEST(ModuleInspector, EscapeDropsTheTypedTextAndTheDraftsClearWithTheEditors) {
  auto h = filtered("fine");
  const std::uint64_t revision = h->state().sound->revision;
  const auto before = authored(*h, 1, synth::ParameterKind::Fine);
  // The text is typed without Enter, so it exists only as a draft and has not reached the sound.
  ASSERT_TRUE(ui::acceptance_click_and_type(h->app.ui, "parameter:1:fine", "9").has_value());
  EXPECT_FALSE(h->state().sound_editor->view.parameter_drafts.drafts.empty());
  h->frame(
      {shell_test::key(input::keys::kEscape, true), shell_test::key(input::keys::kEscape, false)});
  acceptance_settle_frames(h->app);
  // Both checks are needed: an unchanged value could also come from an edit that wrote the same
  // number, but that would raise the revision.
  EXPECT_EQ(h->state().sound->revision, revision);
  EXPECT_EQ(authored(*h, 1, synth::ParameterKind::Fine), before);

  ASSERT_TRUE(ui::acceptance_click_and_type(h->app.ui, "parameter:1:fine", "9").has_value());
  // The call gets the program's collection of drafts, and the inspector's own drafts must be
  // emptied through it.
  clear_all_editor_drafts(h->state().drafts);
  EXPECT_TRUE(h->state().sound_editor->view.parameter_drafts.drafts.empty());
}

TEST(ModuleInspector, AFilterThatMatchesNothingStillRecordsTheViewport) {
  auto h = inspecting_module_1();
  click(*h, "parameter-filter-toggle");
  ASSERT_TRUE(
      ui::acceptance_click_and_type(h->app.ui, "parameter-filter", "zzzz-nothing").has_value());
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(has(*h, "module-parameters-viewport"));
  for (const ui::NamedWidgetRecord& record : h->context().named_widgets()) {
    // With no matching row there must be no record that starts with this prefix, while the
    // viewport itself is still recorded.
    EXPECT_NE(record.name.rfind("parameter:1:", 0), 0u) << record.name;
  }
  // Closing the toggle keeps a field that holds text.
  click(*h, "parameter-filter-toggle");
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(has(*h, "parameter-filter"));
}

// The heading, then the saved choices above the rows; a pick changes the
// sound at once as one step that undo takes back.
TEST(ModuleInspector, TheHeadingAndASavedChoicePickUndoneInOneStep) {
  auto h = inspecting_module_1();
  synth::Patch holder;
  // The node is copied because later calls to node_of write into the same holder, and a reference
  // would then show the new state.
  const synth::NodeSpec before = node_of(*h, 1, holder);
  ASSERT_EQ(before.kind.tag(), synth::NodeKindTag::Oscillator);
  const auto heading = ui::acceptance_find_named_entry(h->app.ui, "module-numerics");
  const auto timing = ui::acceptance_find_named_entry(h->app.ui, "topology-oscillator-timing:1");
  const auto viewport = ui::acceptance_find_named_entry(h->app.ui, "module-parameters-viewport");
  ASSERT_TRUE(heading && timing && viewport);
  // From top to bottom the order is heading, timing choice, then the list of rows; the last two
  // may touch but not overlap.
  EXPECT_LT(heading->rect.min.y, timing->rect.min.y);
  EXPECT_LE(timing->rect.max.y, viewport->rect.min.y) << "the list below the choices";

  // The pick is the law the module does not have yet, since choosing the current one would not
  // prove an edit: Accurate leads to LegacyF32, and otherwise Accurate is picked.
  const bool accurate = before.oscillator_phase_law == synth::RecurrenceLaw::Accurate;
  const std::uint64_t revision = h->state().sound->revision;
  click(*h, "topology-oscillator-timing:1");
  acceptance_settle_frames(h->app);
  click(*h, accurate ? "topology-oscillator-timing:1:LegacyF32"
                     : "topology-oscillator-timing:1:Accurate");
  settle_edit(*h);
  EXPECT_EQ(h->state().sound->revision, revision + 1) << "one edit";
  EXPECT_NE(node_of(*h, 1, holder).oscillator_phase_law, before.oscillator_phase_law);

  h->frame({shell_test::key(input::keys::kZ, true, shell_test::command()),
            shell_test::key(input::keys::kZ, false, shell_test::command())});
  settle_edit(*h);
  // The whole node is compared, so undo must also leave the fields that the pick should not have
  // touched as they were.
  EXPECT_EQ(node_of(*h, 1, holder), before);
}

// The button at the heading's end takes the topology into the module's own
// window: the controls leave the inspector, a pick in the window edits the
// module once, and the button again (or inspecting another module) puts
// the topology back in the inspector.
TEST(ModuleInspector, TheTopologyWindowEditsTheModuleThenGivesTheControlsBack) {
  auto h = inspecting_module_1();
  // This counts the records with a name, because finding one entry would not reveal controls drawn
  // both in the window and in the inspector.
  const auto records = [&](std::string_view name) {
    const auto& all = h->context().named_widgets();
    return std::count_if(all.begin(), all.end(),
                         [&](const ui::NamedWidgetRecord& r) { return r.name == name; });
  };
  const std::string field = "topology:1:choice:Waveform";
  // The position in the inspector is kept for the end, where the returned field must sit at the
  // same height.
  const auto inline_field = ui::acceptance_find_named_entry(h->app.ui, field);
  ASSERT_TRUE(inline_field.has_value());
  EXPECT_FALSE(has(*h, "module-topology-window"));
  click(*h, "module-topology-open");
  acceptance_settle_frames(h->app);
  const auto window = ui::acceptance_find_named_entry(h->app.ui, "module-topology-window");
  const auto shown = ui::acceptance_find_named_entry(h->app.ui, field);
  ASSERT_TRUE(window && shown);
  // With both opposite corners inside, the whole upright rectangle lies in the window.
  EXPECT_TRUE(window->rect.contains(shown->rect.min) && window->rect.contains(shown->rect.max))
      << "the controls are in the window";
  EXPECT_EQ(records(field), 1) << "drawn once";

  synth::Patch holder;
  // The starting waveform is asserted so that picking Pulse is a real change. std::get would throw
  // if the module were not an oscillator.
  ASSERT_EQ(std::get<synth::NodeKind::Oscillator>(node_of(*h, 1, holder).kind.payload).waveform,
            synth::Waveform::Saw);
  const std::uint64_t revision = h->state().sound->revision;
  click(*h, field);
  acceptance_settle_frames(h->app);
  click(*h, field + ":Pulse");
  settle_edit(*h);
  EXPECT_EQ(h->state().sound->revision, revision + 1) << "one edit";
  EXPECT_EQ(std::get<synth::NodeKind::Oscillator>(node_of(*h, 1, holder).kind.payload).waveform,
            synth::Waveform::Pulse);
  EXPECT_TRUE(has(*h, "module-topology-window")) << "the window stays open";

  // The button that opened the window also closes it.
  click(*h, "module-topology-open");
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(has(*h, "module-topology-window"));
  const auto back = ui::acceptance_find_named_entry(h->app.ui, field);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->rect.min.y, inline_field->rect.min.y) << "in its place in the inspector";

  click(*h, "module-topology-open");
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(has(*h, "module-topology-window"));
  // The selection is set in the state, with no click on the other module, and the next frames must
  // close the window and show module 2's topology in the inspector.
  h->state().sound_editor->view.body_canvas.selected_module = synth::NodeId{2};
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(has(*h, "module-topology-window"));
  EXPECT_TRUE(has(*h, "topology:2:choice:Waveform"));
}

// Perform › Voice & performance: the voice envelope panel's law and rows
// change the sound for real, each as one step; an equal value pushes
// nothing.
TEST(ModuleInspector, TheVoiceEnvelopePanelEditsTheSoundOnceAPick) {
  auto h = make_harness_app();
  h->state().action_layer.reset();
  acceptance_settle_frames(h->app);
  // The flag opens the panel directly, without going through the Perform menu.
  h->state().views.voice_performance_open = true;
  acceptance_settle_frames(h->app);
  for (const char* name : {"voice-envelope-law", "voice-attack", "voice-decay", "voice-sustain",
                           "voice-release", "voice-velocity", "voice-gain"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  const synth::RecurrenceLaw law = h->state().sound->current.patch()->voice_envelope_law;
  const std::uint64_t revision = h->state().sound->revision;
  click(*h, "voice-envelope-law");
  acceptance_settle_frames(h->app);
  // The law that is not in use is picked, so the click must change the sound and raise the
  // revision once.
  click(*h, law == synth::RecurrenceLaw::Accurate ? "voice-envelope-law:LegacyF32"
                                                  : "voice-envelope-law:Accurate");
  settle_edit(*h);
  EXPECT_NE(h->state().sound->current.patch()->voice_envelope_law, law);
  EXPECT_EQ(h->state().sound->revision, revision + 1);

  synth::Patch holder;
  // Each call reads the current patch again, so the same lambda gives the value before and after
  // an edit. The controls are projected from the patch rather than taken from the panel's text.
  const auto attack = [&] {
    holder = sound::program_patch(*h->state().sound->current.patch());
    return synth::global_control_value(synth::project_global_controls(holder),
                                       synth::GlobalControlId::Attack);
  };
  const double before = attack();
  // Formatting the value as a float gives the shortest text that reads back as that same float, so
  // the typed number should equal the one in the sound. Printing the double could add digits that
  // no longer match.
  const auto typed = ui::acceptance_click_type_and_enter(
      h->app.ui, "voice-attack", fmt::format("{}", static_cast<float>(before)));
  ASSERT_TRUE(typed.has_value()) << typed.error();
  settle_edit(*h);
  // The count still stands at one from the law pick, so committing the equal value with Enter has
  // pushed nothing.
  EXPECT_EQ(h->state().sound->revision, revision + 1) << "an equal value queues nothing";
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "voice-attack", "123").has_value());
  settle_edit(*h);
  EXPECT_EQ(attack(), 123.0);
  // 123 is the second real change, after the law.
  EXPECT_EQ(h->state().sound->revision, revision + 2);
}

// The current sound replaced by `patch`, as a newly opened sound.
void install(HarnessApp& h, const synth::Patch& patch) {
  // The patch passes the normal admission with the session's history limits and the program's
  // budget, and replaces the sound only if that succeeds. A refusal returns from this helper
  // alone, which is why its callers check HasFatalFailure.
  auto admitted = sound::admit_patch_as_sound_document(
      patch, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes,
      sound::default_reservations(), h.state().budget);
  ASSERT_TRUE(admitted.has_value());
  *h.state().sound = std::move(*admitted);
  acceptance_settle_frames(h.app);
}

synth::Patch current_patch(HarnessApp& h) {
  return sound::program_patch(*h.state().sound->current.patch());
}

// Only the typing is asserted here. An edit that the program refuses still returns normally, so
// the caller has to check the sound afterwards.
void enter(HarnessApp& h, std::string_view name, std::string_view text) {
  const auto typed = ui::acceptance_click_type_and_enter(h.app.ui, name, text);
  ASSERT_TRUE(typed.has_value()) << name << ": " << typed.error();
  settle_edit(h);
}

// The frames between the clicks let the opened menu draw its rows, so that the second click can
// find its target.
void menu(HarnessApp& h, std::string_view top, std::string_view row) {
  click(h, top);
  acceptance_settle_frames(h.app);
  click(h, row);
  settle_edit(h);
}

// The switch steps of the acceptance run: module 11 of the sequential
// routing sound widened to 16 channels through its count field, undone and
// redone, two parameters typed, a cable onto its last input, and a shrink
// that would drop that cable refused with the sound and its revision kept.
TEST(ModuleInspector, ASwitchWidensTakesACableOnItsLastInputAndRefusesAShrink) {
  auto h = make_harness_app();
  h->state().action_layer.reset();
  h->app.ui.screen = {1920.0f, 1440.0f};
  install(*h, synth::build_preset_sequential_pitch_routing());
  // A refused preset ends install but not this test, and the steps below would then run on the
  // wrong sound.
  if (HasFatalFailure()) return;
  click(*h, "menu-view");
  click(*h, "graph-open");
  acceptance_settle_frames(h->app);
  click(*h, "graph-node:11");
  acceptance_settle_frames(h->app);
  const synth::Patch a = current_patch(*h);
  // The expected patch is the old one with a single field changed by hand, so comparing whole
  // patches catches any other field that the widening alters.
  synth::Patch expected = a;
  for (synth::NodeSpec& node : expected.nodes) {
    if (node.id != 11) continue;
    auto& sw = std::get<synth::NodeKind::SequentialSwitch>(node.kind.payload);
    sw.channels = 16;
  }
  enter(*h, "topology:11:count", "16");
  const synth::Patch b = current_patch(*h);
  EXPECT_EQ(b, expected) << "switch expansion changed another field";

  // Undo and redo are compared with the full patches from before and after the widening, which
  // also covers the cables and parameters around the switch.
  menu(*h, "menu-edit", "undo");
  EXPECT_EQ(current_patch(*h), a) << "switch topology Undo differs";
  menu(*h, "menu-edit", "redo");
  EXPECT_EQ(current_patch(*h), b) << "switch topology Redo differs";

  for (const auto& [name, text] : {std::pair{"length", "16"}, std::pair{"initial_step", "15"}}) {
    SCOPED_TRACE(name);
    // The filter is set in the state so that the inspector shows the row for this name, which also
    // serves as the end of the widget's name.
    h->state().sound_editor->view.inspector.filter_text = name;
    acceptance_settle_frames(h->app);
    enter(*h, std::string("parameter:11:") + name, text);
    synth::Patch holder;
    const auto id = synth::parameter_from_name(name);
    ASSERT_TRUE(id.has_value());
    const synth::NodeSpec& node = node_of(*h, 11, holder);
    const synth::ParameterDescriptor* descriptor = synth::parameter_descriptor_for(node.kind, *id);
    ASSERT_NE(descriptor, nullptr);
    // A typed value equal to the one shown (16 is the widened switch's
    // default length) makes no edit; any other is authored.
    const auto value = synth::parameter_values_get(node.parameters, *id);
    // When the module stores no value, the field shows the descriptor's default. Length typed as
    // 16 can therefore pass with nothing stored, while initial_step typed as 15 is read from the
    // stored value.
    const float shown = value ? static_cast<float>(value->widened()) : descriptor->default_value;
    EXPECT_EQ(shown, std::stof(text)) << "switch physical count widget did not commit";
    if (std::stof(text) != descriptor->default_value) {
      EXPECT_TRUE(value.has_value());
    }
  }

  // The drag needs both jacks on the screen, so the graph is opened again and fitted to its view
  // first.
  click(*h, "menu-view");
  click(*h, "graph-open");
  click(*h, "graph-fit");
  acceptance_settle_frames(h->app);
  // This copy is taken before the drag and then gets the expected cable by hand, so the real patch
  // must match it in content and in cable order, with the new cable last.
  synth::Patch c = current_patch(*h);
  const auto dragged =
      ui::acceptance_drag_widget_to_widget(h->app.ui, "graph-out:9:0", "graph-in:11:19");
  ASSERT_TRUE(dragged.has_value()) << dragged.error();
  settle_edit(*h);
  // Inputs count from zero, so 19 as the last input means 20 of them at 16 channels. The cable
  // gets a scale of 1 and an offset of 0.
  c.cables.push_back(synth::Cable{
      {9, 0}, {11, 19}, synth::MappingValue::binary32(1.0f), synth::MappingValue::binary32(0.0f)});
  // An ASSERT is used because the shrink below proves something only while this cable is in place.
  ASSERT_EQ(current_patch(*h), c) << "last switch input differs";

  // The count field belongs to the inspected module, so module 11 is selected again after the
  // drag.
  click(*h, "graph-node:11");
  acceptance_settle_frames(h->app);
  const std::uint64_t revision = h->state().sound->revision;
  // Three channels would take away the input that the new cable uses. The text is accepted by the
  // field, but the edit must be refused as a whole.
  enter(*h, "topology:11:count", "3");
  EXPECT_EQ(current_patch(*h), c) << "invalid switch shrink lost controls or cables";
  // An unchanged revision shows that the shrink was not applied and then reversed.
  EXPECT_EQ(h->state().sound->revision, revision);
}

// An Integrated rendering is one pick: the node reads the moment20 law, the
// patch takes the schema that law came with, and nothing else changes.
TEST(ModuleInspector, AnIntegratedRenderingIsPickedAsOneEdit) {
  auto h = make_harness_app();
  h->state().action_layer.reset();
  install(*h, synth::build_preset_modular_spectrum_pad());
  // As above, install can only end itself, so a failure has to stop the test here.
  if (HasFatalFailure()) return;
  click(*h, "menu-view");
  click(*h, "graph-open");
  acceptance_settle_frames(h->app);
  click(*h, "graph-node:1");
  acceptance_settle_frames(h->app);
  const synth::Patch before = current_patch(*h);
  const std::uint64_t revision = h->state().sound->revision;
  click(*h, "topology-phase-source:1");
  acceptance_settle_frames(h->app);
  click(*h, "topology-phase-source:1:Moment20");
  settle_edit(*h);
  // The expected patch starts from the old one and gets just two changes, the law of module 1 and
  // the schema version.
  synth::Patch expected = before;
  for (synth::NodeSpec& node : expected.nodes) {
    if (node.id == 1) node.phase_source_law = synth::PhaseSourceLaw::Moment20;
  }
  // The version is only raised and not lowered: a patch at 30 would move to 33, while one at 35
  // would stay at 35.
  expected.schema_version = std::max<std::uint32_t>(expected.schema_version, 33);
  EXPECT_EQ(current_patch(*h), expected);
  // The law and the schema version change together, so the revision goes up by one and not by two.
  EXPECT_EQ(h->state().sound->revision, revision + 1);
}

}  // namespace
}  // namespace module_inspector_test
}  // namespace veltrane::app
