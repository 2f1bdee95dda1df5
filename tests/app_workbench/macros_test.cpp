// The macro panel through the headless driver: the Macros window's rows
// (rename, live and exact value, reset, routes, new route), the fader strip
// with its launcher, and the settle against the authoring baseline.
#include "app/workbench/panels/macros.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/text/list_rules.hpp"
#include "core/sound/edit/precision_rules.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/mapping_precision.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

// A module and the parameters of it that a route may target, in catalogue order. A Target from
// routable() holds at least three, so the tests can index eligible[0] to eligible[2] without
// checking.
struct Target {
  synth::NodeId node = 0;
  std::vector<synth::ParameterId> eligible;
};

// The first module with at least three parameters a route may target.
Target routable(const synth::Patch& patch) {
  for (const synth::NodeSpec& node : patch.nodes) {
    // A fresh Target for each module keeps eligible parameters of an earlier, rejected module out
    // of the list.
    Target target{node.id, {}};
    for (const synth::ParameterDescriptor& d : synth::parameter_catalog_for_node(node.kind)) {
      if (parameter_is_target_eligible(d)) target.eligible.push_back(d.key);
    }
    if (target.eligible.size() >= 3) return target;
  }
  // Throwing stops the test here instead of letting a short list be indexed out of bounds later.
  throw std::runtime_error("no routable module");
}

// Macros 0 "Alpha" (three routes), 1 "Beta" and 3 "Gamma", all at 0.2.
synth::Patch macro_patch(bool binary64) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  const Target target = routable(patch);
  patch.macros.clear();
  synth::MacroSpec alpha{0, "Alpha", synth::MappingValue::binary32(0.2f), {}};
  for (int i = 0; i < 3; ++i) {
    // The depths are 0.25, 0.5 and 0.75, all different, so a removed or reordered route can be
    // told from its neighbours.
    alpha.routes.push_back({{target.node, target.eligible[static_cast<std::size_t>(i)]},
                            synth::MappingValue::binary32(0.25f * static_cast<float>(i + 1))});
  }
  patch.macros.push_back(alpha);
  patch.macros.push_back({1, "Beta", synth::MappingValue::binary32(0.2f), {}});
  patch.macros.push_back({3, "Gamma", synth::MappingValue::binary32(0.2f), {}});
  if (binary64) {
    // Promotion comes last so that it works on the finished patch, with the macros written above
    // in binary32 already in it.
    sound::promote_patch_to_binary64_mapping(patch);
  }
  return patch;
}

// Admits the patch as an editing session. A refused patch becomes an exception carrying the
// authoring error's text, so a broken fixture fails with its reason.
sound::SoundEditSession session_of(const synth::Patch& patch) {
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// One intent with the number of the frame that pushed it, which lets a test tell a gesture
// finished inside one frame from one spread over several.
struct Pushed {
  int frame = 0;
  WorkbenchIntent intent;
};

// The body run for each headless frame, with the inputs a test may change between frames. It
// collects the panel's intents but does not apply them: patch and session stay as they are until
// use() replaces them, so a second click meets the same patch as the first.
struct MacroScreen {
  synth::Patch patch = macro_patch(false);
  // Built from patch, so it has to be declared after it: members are initialised in declaration
  // order.
  sound::SoundEditSession session = session_of(patch);
  MacroPanelState state;
  std::optional<synth::NodeId> selected;
  bool read_only = false;
  bool bar = false;     // the bar instead of the window's body
  bool window = false;  // the whole window instead of its body
  int frame = 0;
  std::vector<Pushed> pushed;

  // Replaces patch and session together, since the panel is handed both and they must describe the
  // same macros. The panel state is kept, so the next frames show how it settles against the new
  // patch.
  void use(const synth::Patch& next) {
    patch = next;
    session = session_of(patch);
  }

  void operator()(ui::Context& context) {
    // Counted before drawing, so all intents of one pass carry the same number, starting from 1.
    ++frame;
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {900.0f, 800.0f}});
      WorkbenchFrameEdits edits;
      const PanelContext panel{session, nullptr, read_only};
      const MacroViewInputs inputs{panel, patch, selected};
      // window wins over bar when both are set. With neither, the body is drawn straight into the
      // 900 by 800 root, without a window around it.
      if (window) {
        macro_editor_window_show(context, inputs, state, edits);
      } else if (bar) {
        macro_bar_show(root, inputs, state, edits);
      } else {
        draw_macro_editor_body(root, inputs, state, edits);
      }
      // The panel only lists its named widgets in edits. Handing them to the context is what lets
      // the tests find them by name; without this loop the lookups and clicks by name would fail.
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
      // edits lives for one frame, so its intents are moved out here. They pile up over the frames
      // until a test clears pushed.
      for (WorkbenchIntent& intent : edits.intents) pushed.push_back({frame, std::move(intent)});
    });
  }
};

struct MacroPanelTest : ::testing::Test {
  MacroScreen screen;
  // The body reaches screen through this, so screen is declared first: it exists before ui is made
  // and outlives it.
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  void SetUp() override { ui::acceptance_settle_frames(ui); }
  // Runs frames until the panel has taken in a changed patch, selection or state, and only then
  // clears the list. In the other order, intents pushed while settling would be counted as answers
  // to the next input.
  void restart() {
    ui::acceptance_settle_frames(ui);
    screen.pushed.clear();
  }
  // The intents as kind numbers in the order pushed. The gesture tests read 7 as begin, 8 as
  // adjust and 9 as end.
  std::vector<std::uint8_t> kinds() const {
    std::vector<std::uint8_t> out;
    for (const Pushed& p : screen.pushed) out.push_back(p.intent.kind_number());
    return out;
  }
  // The pushed intents of one kind, in order. The pointers lead into screen.pushed, so use them
  // before the next restart(), clear or input: clearing destroys the intents, and a new one may
  // move the vector's storage.
  template <class T>
  std::vector<const T*> all() const {
    std::vector<const T*> out;
    for (const Pushed& p : screen.pushed) {
      if (const T* t = std::get_if<T>(&p.intent.kind)) out.push_back(t);
    }
    return out;
  }
  // The macro carried by the first edit of a replacing intent. An empty list or another kind of
  // edit throws, which fails the test instead of reading a wrong value. The reference lives as
  // long as the intent does.
  const synth::MacroSpec& replaced(const WorkbenchIntent::AuthoredEdit& edit) const {
    return std::get<sound::DesignEdit::ReplaceMacro>(edit.edits.at(0).kind).macro;
  }
  // For widgets that must be there: a missing name throws with the driver's message. Tests that
  // expect a name to be absent call acceptance_find_named_entry themselves.
  ui::Rect rect(std::string_view name) {
    auto entry = ui::acceptance_find_named_entry(ui, name);
    if (!entry) throw std::runtime_error(entry.error());
    return entry->rect;
  }
};

TEST_F(MacroPanelTest, EnterAfterANewNameRenamesOnceAndAnUnchangedNameNotAtAll) {
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "macro-name:1", "Beta").has_value());
  EXPECT_TRUE(screen.pushed.empty()) << "the name is unchanged";
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "macro-name:1", "Brightness").has_value());
  const auto edits = all<WorkbenchIntent::AuthoredEdit>();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0]->label, "Rename macro");
  const synth::MacroSpec& renamed = replaced(*edits[0]);
  EXPECT_EQ(renamed.id, 1u);
  EXPECT_EQ(renamed.name, "Brightness");
  // The edit replaces the whole macro, not just its name, so the value has to come through
  // untouched.
  EXPECT_EQ(renamed.value, screen.patch.macros[1].value);
  EXPECT_EQ(edits[0]->base_revision, screen.session.revision);
}

TEST_F(MacroPanelTest, ASliderDragIsOneGestureAndAClickAWholeOneInOneFrame) {
  const ui::Rect slider = rect("macro:1");
  const float y = slider.center().y;
  // The drag starts at 0.2 of the width, matching Beta's value of 0.2, and ends at 0.6, which the
  // last adjust must report to within 0.05.
  ui::acceptance_drag_pointer(ui, slider.min.x + 0.2f * slider.width(), y,
                              slider.min.x + 0.6f * slider.width(), y);
  std::vector<std::uint8_t> sequence = kinds();
  // Begin, at least one adjust and end make three. Asserting it first also keeps front() and
  // back() off an empty list.
  ASSERT_GE(sequence.size(), 3u);
  EXPECT_EQ(sequence.front(), 7) << "GestureBegin";
  EXPECT_EQ(sequence.back(), 9) << "GestureEnd";
  EXPECT_EQ(std::count(sequence.begin(), sequence.end(), 7), 1);
  EXPECT_EQ(std::count(sequence.begin(), sequence.end(), 9), 1);
  for (std::size_t i = 1; i + 1 < sequence.size(); ++i) EXPECT_EQ(sequence[i], 8);
  const auto adjusts = all<WorkbenchIntent::ControlAdjust>();
  EXPECT_EQ(adjusts.back()->value.kind, kControlMacro32);
  EXPECT_EQ(adjusts.back()->value.index, 1u);
  EXPECT_NEAR(adjusts.back()->value.value, 0.6, 0.05);

  restart();
  // The earlier drag was not applied, so the macro still holds 0.2 and a press at 0.9 is a real
  // change.
  ui::acceptance_press_release_at(ui, slider.min.x + 0.9f * slider.width(), y);
  // The press moves the value; its release closes the gesture.
  ASSERT_EQ(kinds(), (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_TRUE(screen.state.active_gesture.is_none());

  // A key press is a whole gesture in one frame.
  restart();
  const ui::Id id = ui::acceptance_find_named_entry(ui, "macro:1")->id;
  // Keys go to the focused widget, so the slider needs the focus before the key event is sent.
  ui.context->request_focus(id);
  input::KeyEvent press{
      input::keys::kRight, input::default_physical_key(input::keys::kRight), true, false, {}};
  input::KeyEvent release = press;
  release.pressed = false;
  // Press and release arrive in the same frame, so begin, adjust and end must all come out of that
  // one frame, in that order.
  ui::acceptance_run_frame_with_input(ui, {press, release});
  ASSERT_EQ(kinds(), (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(screen.pushed.front().frame, screen.pushed.back().frame);
}

TEST_F(MacroPanelTest, TheExactValueTakesOnlyValuesInsideTheRange) {
  // 1.5 lies above the range and is dropped, not clamped to the upper end: no batch is pushed.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "macro-value:3", "1.5").has_value());
  EXPECT_TRUE(all<WorkbenchIntent::ControlBatch>().empty());
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "macro-value:3", "0.75").has_value());
  const auto batches = all<WorkbenchIntent::ControlBatch>();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]->label, "Macro value");
  ASSERT_EQ(batches[0]->values.size(), 1u);
  EXPECT_EQ(batches[0]->values[0].kind, kControlMacro32);
  // The index is the macro's identity, 3, not its position in the patch, which is 2.
  EXPECT_EQ(batches[0]->values[0].index, 3u);
  // 0.75 is exact in binary32, so the comparison needs no tolerance.
  EXPECT_EQ(batches[0]->values[0].value, 0.75);
}

TEST_F(MacroPanelTest, ResetSendsZeroInTheMappingPrecision) {
  for (const bool binary64 : {false, true}) {
    screen.use(macro_patch(binary64));
    // Also clears the first pass's batch, so each precision is checked against a list of exactly
    // one.
    restart();
    ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-reset:1").has_value());
    const auto batches = all<WorkbenchIntent::ControlBatch>();
    ASSERT_EQ(batches.size(), 1u) << binary64;
    EXPECT_EQ(batches[0]->label, "Reset macro");
    EXPECT_EQ(batches[0]->values.at(0).kind, binary64 ? kControlMacro64 : kControlMacro32);
    EXPECT_EQ(batches[0]->values.at(0).value, 0.0);
  }
}

TEST_F(MacroPanelTest, RemovingARouteKeepsTheOthersInOrder) {
  // The name holds the macro, 0, and the route's position, 1. The middle route goes, and the
  // depths 0.25 and 0.75 stay in that order.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-route-remove:0:1").has_value());
  const auto edits = all<WorkbenchIntent::AuthoredEdit>();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0]->label, "Remove macro route");
  const auto& routes = replaced(*edits[0]).routes;
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0], screen.patch.macros[0].routes[0]);
  EXPECT_EQ(routes[1], screen.patch.macros[0].routes[2]);
}

TEST_F(MacroPanelTest, ARouteIsAddedToTheSelectedModuleOnlyWithAValidChoice) {
  const Target target = routable(screen.patch);
  EXPECT_FALSE(ui::acceptance_find_named_entry(ui, "macro-target:1").has_value());
  // Written straight into the state, since the picker is not shown without a selected module. The
  // settling frames must drop it again.
  screen.state.target_parameter = target.eligible[0];
  restart();
  EXPECT_FALSE(macro_target_chosen(screen.state)) << "no module selected: the choice is forgotten";

  screen.selected = target.node;
  restart();
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-target:1").has_value());
  // A choice is named by macro, module and parameter name. The picker is clicked open first, so
  // that the choices can be found.
  const std::string choice = "macro-target-choice:1:" + std::to_string(target.node) + ":" +
                             synth::parameter_name(target.eligible[1]);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, choice).has_value());
  EXPECT_EQ(screen.state.target_parameter, target.eligible[1]);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-route-add:1").has_value());
  // The second click works without choosing again, so adding keeps the choice. Each edit still
  // holds a single route, because the first edit was not applied to the patch.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-route-add:1").has_value());
  const auto edits = all<WorkbenchIntent::AuthoredEdit>();
  ASSERT_EQ(edits.size(), 2u) << "two adds, two edits";
  for (const auto* edit : edits) {
    EXPECT_EQ(edit->label, "Add macro route");
    const synth::MacroSpec& macro = replaced(*edit);
    ASSERT_EQ(macro.routes.size(), 1u);
    EXPECT_EQ(macro.routes[0].target, (synth::ParameterKey{target.node, target.eligible[1]}));
    EXPECT_EQ(macro.routes[0].depth, synth::MappingValue::binary32(1.0f));
  }

  // Another module forgets the choice.
  for (const synth::NodeSpec& other : screen.patch.nodes) {
    if (other.id == target.node) continue;
    screen.selected = other.id;
    restart();
    EXPECT_FALSE(macro_target_chosen(screen.state));
    break;
  }
  screen.selected = target.node;

  // A patch in double precision adds the depth in double precision.
  synth::Patch wide = macro_patch(true);
  screen.use(wide);
  restart();
  EXPECT_EQ(screen.state.new_route_depth, synth::MappingValue::binary64(1.0));
  // Set after restart(), once the panel has seen the selection move back to this module. Set
  // earlier, the choice would be forgotten with the change of module.
  screen.state.target_parameter = target.eligible[1];
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-route-add:1").has_value());
  const auto wider = all<WorkbenchIntent::AuthoredEdit>();
  ASSERT_EQ(wider.size(), 1u);
  EXPECT_EQ(replaced(*wider[0]).routes.at(0).depth, synth::MappingValue::binary64(1.0));
}

TEST_F(MacroPanelTest, NewMacroIsNamedAfterTheCountAndStopsAtEight) {
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-add").has_value());
  const auto edits = all<WorkbenchIntent::AuthoredEdit>();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0]->label, "New macro");
  const auto& added = std::get<sound::DesignEdit::AddMacro>(edits[0]->edits.at(0).kind).macro;
  EXPECT_EQ(added.id, 2u) << "the lowest unused identity";
  // Three macros exist, so the name takes 3 + 1 = 4, while the identity fills the gap at 2.
  EXPECT_EQ(added.name, "Macro 4");
  EXPECT_EQ(added.value, synth::MappingValue::binary32(0.0f));
  EXPECT_TRUE(added.routes.empty());

  synth::Patch full = screen.patch;
  // These five identities join 0, 1 and 3 to make eight. The button is still there to click, but
  // pushes nothing.
  for (synth::MacroId id : {2u, 4u, 5u, 6u, 7u}) {
    full.macros.push_back({id, "More", synth::MappingValue::binary32(0.0f), {}});
  }
  screen.use(full);
  restart();
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-add").has_value());
  EXPECT_TRUE(screen.pushed.empty()) << "eight macros";
}

TEST_F(MacroPanelTest, TheWindowOpensBelowTheLauncherInsideTheContent) {
  const ui::Rect launcher{{272.0f, 10.0f}, {300.0f, 38.0f}};
  // The window's top sits 8 below the launcher's bottom, 38 + 8 = 46. Its left edge is held at 12:
  // the second launcher, with its right edge at 900, gives 460, which is 440 to the left, and the
  // same step from 300 would give -140, outside the content.
  const ui::Vec2 at = macro_editor_default_position(launcher, {{0.0f, 0.0f}, {1280.0f, 820.0f}});
  EXPECT_EQ(at.x, 12.0f);
  EXPECT_EQ(at.y, 46.0f);
  const ui::Vec2 right = macro_editor_default_position(ui::Rect{{872.0f, 10.0f}, {900.0f, 38.0f}},
                                                       {{0, 0}, {1280, 820}});
  EXPECT_EQ(right.x, 460.0f);
  // Without a launcher the position hangs on the content's corner: 5 + 28 = 33 and 6 + 24 = 30.
  const ui::Vec2 unknown = macro_editor_default_position(std::nullopt, {{5.0f, 6.0f}, {900, 800}});
  EXPECT_EQ(unknown.x, 33.0f);
  EXPECT_EQ(unknown.y, 30.0f);
}

TEST_F(MacroPanelTest, TheSettleDropsDraftsWhenTheViewCannotKeepThem) {
  // Unfocused: drafts go every frame, the baseline stays.
  ASSERT_TRUE(screen.state.transaction.has_value());
  const std::uint64_t base = screen.state.transaction->base_revision;
  const std::uint64_t generation = screen.state.generation;
  ui::FrameInput unfocused;
  unfocused.viewport.focused = false;
  for (int i = 0; i < 2; ++i) {
    // Written anew before each frame, so both passes show a draft being dropped. The row then
    // makes a new one from the macro's name, which is why at(1) finds "Beta" and does not throw.
    screen.state.rename_drafts[1] = "typing";
    ui.context->run_frame(unfocused, ui.body);
    EXPECT_EQ(screen.state.rename_drafts.at(1), "Beta") << "a fresh draft from the name";
  }
  // At least one step for each of the two unfocused frames, while the baseline's revision does not
  // move.
  EXPECT_GE(screen.state.generation, generation + 2);
  EXPECT_EQ(screen.state.transaction->base_revision, base);
  EXPECT_TRUE(sound::sound_transaction_is_current(*screen.state.transaction, screen.session));

  // Read-only: no drafts survive and nothing is pushed.
  screen.read_only = true;
  screen.state.rename_drafts[1] = "typing";
  restart();
  EXPECT_EQ(screen.state.rename_drafts.at(1), "Beta");
  // The button can still be found and clicked in a read-only view; only its intent is held back.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-reset:1").has_value());
  EXPECT_TRUE(screen.pushed.empty());
}

TEST_F(MacroPanelTest, AGestureOnARemovedMacroEndsAndADepthFollowsThePrecision) {
  screen.state.active_gesture = GestureTarget::macro(3);
  screen.state.new_route_depth = synth::MappingValue::binary32(0.5f);
  synth::Patch without = screen.patch;
  // Removes the last macro, identity 3, which is the one the gesture set by hand points at.
  without.macros.pop_back();
  screen.use(without);
  restart();
  ui::acceptance_run_frame_with_input(ui, {});
  EXPECT_TRUE(screen.state.active_gesture.is_none());

  // The second half calls the settle directly on a state that has not been settled before, so its
  // intents can be read from edits without a drawn frame. The wide patch still has macro 3, so the
  // gesture does not end here for want of its macro in the patch.
  WorkbenchFrameEdits edits;
  MacroPanelState state;
  state.new_route_depth = synth::MappingValue::binary32(0.5f);
  state.active_gesture = GestureTarget::macro(3);
  const PanelContext panel{screen.session};
  const synth::Patch wide = macro_patch(true);
  ui::Ui root(*ui.context, ui::LayerId::background(), ui::Id::make("x"), {{0, 0}, {10, 10}});
  settle_macro_panel_against_baseline(state, root, {panel, wide, std::nullopt}, edits);
  // The depth keeps its amount and changes only its precision; 0.5 is exact in both.
  EXPECT_EQ(state.new_route_depth, synth::MappingValue::binary64(0.5));
  ASSERT_EQ(edits.intents.size(), 1u) << "the first settle ends the gesture";
  EXPECT_EQ(edits.intents[0].kind_number(), 9);
}

TEST_F(MacroPanelTest, FaderWidthsFollowTheNameWithinTheirBounds) {
  ui::Ui root(*ui.context, ui::LayerId::background(), ui::Id::make("x"), {{0, 0}, {10, 10}});
  // A one-letter name gets the lower bound, 148, and eighty wide letters stop at the upper one,
  // 210. The root is only 10 wide, so the width does not depend on the room around it.
  EXPECT_EQ(macro_fader_width(root, "A"), 148.0f);
  EXPECT_EQ(macro_fader_width(root, std::string(80, 'W')), 210.0f);
}

// The same fixture with the fader strip on screen. bar is set before the first frames run, so the
// body is not drawn first and the state starts out with the strip.
struct MacroBarTest : MacroPanelTest {
  void SetUp() override {
    screen.bar = true;
    ui::acceptance_settle_frames(ui);
  }
};

TEST_F(MacroBarTest, TheLauncherOpensTheWindowInItsFrame) {
  EXPECT_FALSE(screen.state.editor_open);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-editor-open").has_value());
  // This screen draws only the strip, so the opened window shows up as state alone: the flag and
  // the launcher's rectangle.
  EXPECT_TRUE(screen.state.editor_open);
  ASSERT_TRUE(screen.state.launcher_rect.has_value());
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-editor-open").has_value());
  EXPECT_TRUE(screen.state.editor_open) << "a second click leaves it open";
}

TEST_F(MacroBarTest, AFaderDragIsOneGestureAndAnUnchangedValuePushesNothing) {
  const ui::Rect fader = rect("sound-macro:1");
  // The drag runs 10 above the fader's lower edge, not through its middle.
  const float y = fader.max.y - 10.0f;
  ui::acceptance_drag_pointer(ui, fader.min.x + 0.25f * fader.width(), y,
                              fader.min.x + 0.5f * fader.width(), y);
  const std::vector<std::uint8_t> sequence = kinds();
  ASSERT_GE(sequence.size(), 3u);
  EXPECT_EQ(sequence.front(), 7);
  EXPECT_EQ(sequence.back(), 9);
  EXPECT_EQ(std::count(sequence.begin(), sequence.end(), 9), 1);

  // A press at the far left end pins the value at 0, which macro 3 of a
  // patch with it at 0 already holds.
  synth::Patch zero = screen.patch;
  zero.macros[2].value = synth::MappingValue::binary32(0.0f);
  screen.use(zero);
  restart();
  const ui::Rect gamma = rect("sound-macro:3");
  // The sum comes to 1 right of the fader's left edge, just inside it. Only adjusts are checked
  // afterwards; the begin and end of a gesture are not ruled out.
  ui::acceptance_press_release_at(ui, gamma.min.x - 40.0f + 41.0f, gamma.max.y - 10.0f);
  EXPECT_TRUE(all<WorkbenchIntent::ControlAdjust>().empty());
}

TEST_F(MacroBarTest, WithoutMacrosOnlyTheViewportIsRecorded) {
  synth::Patch none = screen.patch;
  none.macros.clear();
  screen.use(none);
  restart();
  // The viewport keeps its name with no faders in it, so it can be looked up whatever the patch
  // holds.
  EXPECT_TRUE(ui::acceptance_find_named_entry(ui, "sound-macro-viewport").has_value());
  EXPECT_FALSE(ui::acceptance_find_named_entry(ui, "sound-macro:0").has_value());
}

// Eight macros of four routes each do not fit the window: its body scrolls
// under the wheel until the last macro's Remove button shows inside it.
TEST_F(MacroPanelTest, TheWindowBodyScrollsToItsLastMacro) {
  synth::Patch patch = screen.patch;
  const Target target = routable(patch);
  patch.macros.clear();
  for (synth::MacroId id = 0; id < 8; ++id) {
    synth::MacroSpec macro{
        id, "Macro " + std::to_string(id + 1), synth::MappingValue::binary32(0.5f), {}};
    for (std::size_t r = 0; r < 3; ++r) {
      macro.routes.push_back(
          {{target.node, target.eligible[r]}, synth::MappingValue::binary32(0.5f)});
    }
    // routable() promises only three parameters, so the fourth route repeats the first target with
    // a depth of its own. One macro may therefore hold two routes to the same parameter.
    macro.routes.push_back(
        {{target.node, target.eligible[0]}, synth::MappingValue::binary32(0.25f)});
    patch.macros.push_back(macro);
  }
  screen.use(patch);
  screen.window = true;
  // Opened by hand, as the strip with its launcher is not drawn in this mode.
  screen.state.editor_open = true;
  restart();
  const ui::Rect frame = rect("macro-editor-window");
  EXPECT_TRUE(frame.contains(rect("macro-add").center()));
  // Shown means that the button has some height to click and that its centre lies inside the
  // window. A recorded name alone is not enough, since the button may be scrolled out of view.
  const auto last_shown = [&] {
    const auto entry = ui::acceptance_find_named_entry(ui, "macro-remove:7");
    return entry && entry->interact_rect.height() > 0.0f &&
           frame.contains(entry->interact_rect.center());
  };
  EXPECT_FALSE(last_shown()) << "below the window at first";
  const ui::Vec2 over{frame.center().x, frame.max.y - 40.0f};
  // Each pass puts the pointer over the body before it scrolls, so the wheel reaches the window.
  // The limit of 60 frames ends the loop if the body does not move, and the check after it then
  // fails.
  for (int i = 0; i < 60 && !last_shown(); ++i) {
    ui::acceptance_run_frame_with_input(
        ui, {input::PointerMoved{over}, input::ScrollEvent{{0.0f, -120.0f}, {}}});
  }
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(last_shown());
  EXPECT_EQ(rect("macro-editor-window"), frame) << "the window keeps its size";
  screen.pushed.clear();
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "macro-remove:7").has_value());
  const auto removed = all<WorkbenchIntent::AuthoredEdit>();
  ASSERT_EQ(removed.size(), 1u);
  // The edit names the macro by identity, 7, the last of 0 to 7.
  EXPECT_EQ(std::get<sound::DesignEdit::RemoveMacro>(removed[0]->edits.at(0).kind).macro, 7u);
}

// The window stays between the main window's title bar and status line on
// every frame: one left near the corner moves back in when the main window
// is made smaller, keeping its size while it fits, shrinks to a main window
// smaller than it, and takes its size again once there is room.
TEST_F(MacroPanelTest, TheWindowStaysInsideTheMainWindowAsItIsResized) {
  screen.window = true;
  screen.state.editor_open = true;
  restart();
  const ui::Rect opened = rect("macro-editor-window");
  // A point 10 below the window's upper edge, where a drag moves the window instead of working a
  // row.
  const ui::Vec2 grip{opened.center().x, opened.min.y + 10.0f};
  ui::acceptance_drag_pointer(ui, grip.x, grip.y, grip.x + 700.0f, grip.y + 380.0f);
  ui::acceptance_settle_frames(ui);
  const ui::Rect left = rect("macro-editor-window");
  // Past 900, the window sticks out of the first, 900 wide main window below, so it has to move.
  // Without this the first resize could pass with nothing to correct.
  ASSERT_GT(left.max.x, 900.0f) << "the drag moved the window";
  // Half a unit of slack on each side allows for rounding. The title bar and the status line
  // narrow only the height; the full width may be used.
  const auto inside = [](const ui::Rect& frame, ui::Vec2 screen) {
    return frame.min.x >= -0.5f && frame.max.x <= screen.x + 0.5f &&
           frame.min.y >= kit::kTitleBarHeight - 0.5f &&
           frame.max.y <= screen.y - kit::kStatusBarHeight + 0.5f;
  };
  struct Size {
    ui::Vec2 screen;
    bool whole;  // the window keeps its own size
  };
  // The order matters: the last size follows the one that shrinks the window, so it shows that the
  // smaller size was temporary and the opened size comes back.
  for (const Size& size : {Size{{900.0f, 620.0f}, true}, Size{{380.0f, 300.0f}, false},
                           Size{{1280.0f, 820.0f}, true}}) {
    ui.screen = size.screen;
    ui::acceptance_settle_frames(ui);
    const ui::Rect frame = rect("macro-editor-window");
    EXPECT_TRUE(inside(frame, size.screen))
        << size.screen.x << " x " << size.screen.y << ": at " << frame.min.x << " " << frame.min.y
        << " to " << frame.max.x << " " << frame.max.y;
    // Compares both ways: a window that fits must have its opened width and height, and in the 380
    // by 300 main window at least one of them must differ.
    EXPECT_EQ(frame.width() == opened.width() && frame.height() == opened.height(), size.whole)
        << size.screen.x << " x " << size.screen.y << ": " << frame.width() << " x "
        << frame.height();
  }
}

}  // namespace
}  // namespace veltrane::workbench
