/*
 * Checks how what the workbench collects in one frame becomes app actions. Queue and record
 * helpers fill a WorkbenchFrameEdits with intents and named widgets, and route_workbench_intents
 * or apply_workbench_intents then takes it by move and appends to a FrameOutput. The two sinks
 * differ in how they treat authored edits: routing turns them into immediate actions ahead of the
 * rest, applying sends them to the background. Guarded edits carry a base revision and a
 * transaction, which go stale once another commit moves the session on. The last tests cover a
 * click button and the begin and end intents that bracket a gesture.
 */
#include "app/workbench/edits/workbench_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::workbench {
namespace {

using app::AppAction;
using app::AppActionKind;

// Runs as a member initializer of the fixture and returns a value, so an ASSERT macro cannot be
// used here. Throwing instead makes GoogleTest report a failed test with the authoring error as
// its text.
sound::SoundEditSession edits_test_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

sound::DesignEdit renamed_to(std::string name) {
  return sound::DesignEdit{sound::DesignEdit::Rename{std::move(name)}};
}

// Commits one rename, which moves the session to the next revision.
void commit_edits_test_rename(sound::SoundEditSession& session, const std::string& name) {
  // The steps must run in this order: begin a transaction on the current session, apply the edits
  // to it, then commit the result back. The helper returns void because ASSERT macros need that; a
  // failed one leaves only this helper, and the calling test carries on.
  const std::vector<sound::DesignEdit> edits{renamed_to(name)};
  auto result = sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, name), edits);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(sound::commit_sound_edit_transaction(session, std::move(*result)).has_value());
}

// The same index and value give an equal ControlValue, so a test can build its expected value with
// a second call.
ControlValue macro_value(std::uint32_t index, double value) {
  return ControlValue{kControlMacro64, index, value, 0, 0};
}

ui::Response response_with_id(std::string_view seed) {
  ui::Response response;
  response.id = ui::Id::make(seed);
  return response;
}

// Reduces a list of actions to its kind numbers in list order, so one comparison checks count,
// kinds and order together.
std::vector<std::uint8_t> kind_bytes(const std::vector<AppAction>& actions) {
  std::vector<std::uint8_t> bytes;
  for (const AppAction& action : actions) bytes.push_back(action.kind_byte());
  return bytes;
}

// GoogleTest builds a new fixture for each test, so a test may commit to the session or move the
// edits away without affecting the next one.
class WorkbenchRoutingTest : public ::testing::Test {
 protected:
  sound::SoundEditSession session = edits_test_session();
  WorkbenchFrameEdits edits;
  app::FrameOutput lists;
};

// The queue order is A, B, C, D, where C is the control adjustment, and the routed order is B, D,
// A, C. Authored edits move to the front but keep their order among themselves, and so do the
// remaining intents.
TEST_F(WorkbenchRoutingTest, AuthoredEditsGoAheadOfEverythingElse) {
  queue_labelled_workbench_edit(edits, "A", renamed_to("a"));
  const PanelContext context{session};
  queue_authored_edit(context, edits, "B", renamed_to("b"));
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::ControlAdjust{macro_value(3, 0.25)}});
  queue_authored_edit(context, edits, "D", renamed_to("d"));
  route_workbench_intents(lists, std::move(edits), 77);

  // 26 is an immediate guarded edit, 21 a background edit without a guard and 27 an immediate
  // parameter change. This has to be an ASSERT, because the payload reads below index the list and
  // expect exactly these kinds.
  ASSERT_EQ(kind_bytes(lists.actions), (std::vector<std::uint8_t>{26, 26, 21, 27}));
  const auto& b =
      app::app_action_payload<app::AppActionKind::EditDesignNowGuarded>(lists.actions[0]);
  EXPECT_EQ(b.label, "B");
  EXPECT_EQ(b.edits, std::vector<sound::DesignEdit>{renamed_to("b")});
  // The guard has two halves, the revision number and the transaction, and both must describe the
  // session as it was when the edit was queued.
  EXPECT_EQ(b.base_revision, session.revision);
  EXPECT_TRUE(sound::sound_transaction_is_current(b.transaction, session));
  EXPECT_EQ(
      app::app_action_payload<app::AppActionKind::EditDesignNowGuarded>(lists.actions[1]).label,
      "D");
  const auto& a =
      app::app_action_payload<app::AppActionKind::EditDesignInBackground>(lists.actions[2]);
  EXPECT_EQ(a.label, "A");
  EXPECT_EQ(a.edits, std::vector<sound::DesignEdit>{renamed_to("a")});
  const auto& c = app::app_action_payload<app::AppActionKind::SetParametersNow>(lists.actions[3]);
  EXPECT_EQ(c.label, "Adjust sound control");
  EXPECT_EQ(c.values, std::vector<ControlValue>{macro_value(3, 0.25)});
  // The merge key is not part of the intent; it is the last argument of the routing call, here 77.
  EXPECT_EQ(c.merge_key, 77u);
}

// Sends one intent of each listed kind through both sinks. Only the authored row differs: routing
// gives 26, an immediate edit, while applying gives 22, a guarded background edit.
TEST_F(WorkbenchRoutingTest, EachIntentKindMapsToItsAction) {
  const auto transaction = sound::begin_sound_edit_transaction(session, "Authoring baseline");
  struct Case {
    const char* name;
    WorkbenchIntent intent;
    std::optional<std::uint8_t> routed;   // route_workbench_intents
    std::optional<std::uint8_t> applied;  // apply_workbench_intents
  };
  using I = WorkbenchIntent;
  // A labelled edit without a guard becomes 21 and the same edit with a guard becomes 22. The
  // gesture rows expect no action from either sink, which nullopt stands for.
  const Case cases[] = {
      {"global controls",
       {I::GlobalControls{renamed_to("g"), transaction, "G", "unused", 4}},
       22,
       22},
      {"labelled", {I::LabelledEdit{"L", {renamed_to("l")}, {}}}, 21, 21},
      {"guarded labelled",
       {I::LabelledEdit{"L", {renamed_to("l")}, EditGuard{4, transaction}}},
       22,
       22},
      {"authored", {I::AuthoredEdit{transaction, "A", {renamed_to("a")}, 4}}, 26, 22},
      {"control batch", {I::ControlBatch{transaction, "C", {macro_value(1, 2.0)}, 4}}, 28, 28},
      {"gesture begin", {I::GestureBegin{GestureTarget::macro(1)}}, std::nullopt, std::nullopt},
      {"control adjust", {I::ControlAdjust{macro_value(1, 2.0)}}, 27, 27},
      {"gesture end", {I::GestureEnd{GestureTarget::macro(1)}}, std::nullopt, std::nullopt},
      {"undo", {I::Undo{}}, 30, 30},
      {"redo", {I::Redo{}}, 31, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::FrameOutput routed;
    // The intent is copied into a new frame for each sink, since both take the frame by move. The
    // second, empty brace is the list of named widgets.
    route_workbench_intents(routed, WorkbenchFrameEdits{{c.intent}, {}}, 5);
    app::FrameOutput applied;
    apply_workbench_intents(applied, WorkbenchFrameEdits{{c.intent}, {}}, std::nullopt);
    // An empty list has no first element to read, so it is mapped to nullopt before the
    // comparison.
    EXPECT_EQ(routed.actions.empty() ? std::nullopt
                                     : std::optional<std::uint8_t>(routed.actions[0].kind_byte()),
              c.routed);
    EXPECT_EQ(applied.actions.empty() ? std::nullopt
                                      : std::optional<std::uint8_t>(applied.actions[0].kind_byte()),
              c.applied);
    // The comparisons above look at the first action only; this one shows that routing did not
    // split an intent into several.
    EXPECT_LE(routed.actions.size(), 1u);
  }
}

// Revisions 9 and 11 are written by hand and differ from each other, so a payload that took its
// revision from the other intent would show up. Each must arrive unchanged beside its own label
// and contents.
TEST_F(WorkbenchRoutingTest, GuardedPayloadsCarryTheIntentsFields) {
  const auto transaction = sound::begin_sound_edit_transaction(session, "Authoring baseline");
  edits.intents.push_back(
      WorkbenchIntent{WorkbenchIntent::GlobalControls{renamed_to("g"), transaction, "G", "d", 9}});
  edits.intents.push_back(
      WorkbenchIntent{WorkbenchIntent::ControlBatch{transaction, "C", {macro_value(2, -0.0)}, 11}});
  apply_workbench_intents(lists, std::move(edits), std::nullopt);
  ASSERT_EQ(lists.actions.size(), 2u);
  const auto& global =
      app::app_action_payload<app::AppActionKind::EditDesignInBackgroundGuarded>(lists.actions[0]);
  EXPECT_EQ(global.base_revision, 9u);
  EXPECT_EQ(global.label, "G");
  EXPECT_EQ(global.edits, std::vector<sound::DesignEdit>{renamed_to("g")});
  const auto& batch =
      app::app_action_payload<app::AppActionKind::SetParametersNowGuarded>(lists.actions[1]);
  EXPECT_EQ(batch.base_revision, 11u);
  EXPECT_EQ(batch.label, "C");
  EXPECT_EQ(batch.values, std::vector<ControlValue>{macro_value(2, -0.0)});
}

// With nullopt as the merge key the payload must hold nullopt too, not a default such as 0, which
// is a usable key: another test here routes with 0.
TEST_F(WorkbenchRoutingTest, AMissingMergeKeyStaysMissing) {
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::ControlAdjust{macro_value(0, 1.0)}});
  apply_workbench_intents(lists, std::move(edits), std::nullopt);
  ASSERT_EQ(lists.actions.size(), 1u);
  EXPECT_EQ(
      app::app_action_payload<app::AppActionKind::SetParametersNow>(lists.actions[0]).merge_key,
      std::nullopt);
}

// Widget records travel with the frame even when it holds no intents. The entry already in the
// output stays first, and the three new ones follow in the order they were recorded, whichever of
// the three helpers recorded them.
TEST_F(WorkbenchRoutingTest, NamedWidgetsFollowTheListsOwnEvenWithoutIntents) {
  lists.named_widgets.push_back(ui::NamedWidgetRecord{"earlier", ui::Id::make("earlier"), {}, {}});
  record_named_widget(edits, "graph-node:3", response_with_id("x"));
  const std::string name = "graph-in:3:0";
  record_named_widget_text(edits, name, response_with_id("y"));
  record_named_widget_owned(edits, "graph-footer", response_with_id("z"));
  route_workbench_intents(lists, std::move(edits), 1);
  EXPECT_TRUE(lists.actions.empty());
  ASSERT_EQ(lists.named_widgets.size(), 4u);
  const char* expected[] = {"earlier", "graph-node:3", "graph-in:3:0", "graph-footer"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lists.named_widgets[i].name, expected[i]);
  // The id comes from the response and the name from the caller, so the third record pairs the
  // name "graph-in:3:0" with the id made from "y".
  EXPECT_EQ(lists.named_widgets[2].id, ui::Id::make("y"));
}

// An edit that names a cable by its index must not land on another cable
// when an earlier action of the same frame changes the patch first.
TEST_F(WorkbenchRoutingTest, IndexAddressedEditsAreGuardedAgainstEarlierChanges) {
  const sound::DesignEdit rewire{sound::DesignEdit::RewireCable{0, {}}};
  const sound::DesignEdit remove_modulation{sound::DesignEdit::RemoveModulation{1}};
  const sound::DesignEdit add_cable{sound::DesignEdit::AddCable{}};
  const sound::DesignEdit remove_node{sound::DesignEdit::RemoveNode{4}};
  // This overload also takes the session and adds a guard depending on the kind of edit. Rewiring
  // a cable and removing a modulation become 22, guarded; adding a cable and removing a node stay
  // 21.
  queue_labelled_workbench_edit(edits, session, "Rewire cable", rewire);
  queue_labelled_workbench_edit(edits, session, "Remove modulation", remove_modulation);
  queue_labelled_workbench_edit(edits, session, "Graph connection", add_cable);
  queue_labelled_workbench_edit(edits, session, "Remove graph module", remove_node);
  route_workbench_intents(lists, std::move(edits), 0);
  ASSERT_EQ(kind_bytes(lists.actions), (std::vector<std::uint8_t>{22, 22, 21, 21}));

  const auto& guarded =
      app::app_action_payload<app::AppActionKind::EditDesignInBackgroundGuarded>(lists.actions[0]);
  EXPECT_EQ(guarded.label, "Rewire cable");
  EXPECT_EQ(guarded.edits, std::vector<sound::DesignEdit>{rewire});
  EXPECT_EQ(guarded.base_revision, session.revision);
  EXPECT_TRUE(sound::sound_transaction_is_current(guarded.transaction, session));
  // An undo or an edit applied at once before the job runs: the guard fails.
  commit_edits_test_rename(session, "changed first");
  EXPECT_NE(guarded.base_revision, session.revision);
  EXPECT_FALSE(sound::sound_transaction_is_current(guarded.transaction, session));
}

// The label is changed after queueing to prove that the intent owns its text. The overload without
// a session must also leave the guard empty, and the edit must be stored exactly once.
TEST_F(WorkbenchRoutingTest, LabelledEditHoldsOneCopyOfLabelAndEdit) {
  std::string label = "Graph connection";
  queue_labelled_workbench_edit(edits, label, renamed_to("x"));
  label = "changed";
  ASSERT_EQ(edits.intents.size(), 1u);
  EXPECT_EQ(edits.intents[0].kind_number(), 3);
  const auto& pushed = std::get<WorkbenchIntent::LabelledEdit>(edits.intents[0].kind);
  EXPECT_EQ(pushed.label, "Graph connection");
  EXPECT_EQ(pushed.edits.size(), 1u);
  EXPECT_FALSE(pushed.guard.has_value());
}

// Two conditions must both hold before a batch is queued: the view is editable and there is at
// least one value. The second and third rows each break one of them.
TEST_F(WorkbenchRoutingTest, ControlBatchesArePushedOnlyFromEditableViewsWithValues) {
  struct Case {
    bool read_only;
    std::vector<ControlValue> values;
    bool pushed;
  };
  const Case cases[] = {
      {false, {macro_value(0, 0.5)}, true},
      {true, {macro_value(0, 0.5)}, false},
      {false, {}, false},
  };
  for (const Case& c : cases) {
    WorkbenchFrameEdits frame;
    const PanelContext context{session, nullptr, c.read_only};
    queue_control_batch(context, frame, "Macro value", c.values);
    queue_control_batch_owned(context, frame, std::string("Macro value"), c.values);
    // Both forms of the helper run on the same frame, so a pushed case leaves two intents and a
    // refused case none, in which case the loop below has nothing to check.
    ASSERT_EQ(frame.intents.size(), c.pushed ? 2u : 0u);
    for (const WorkbenchIntent& intent : frame.intents) {
      const auto& batch = std::get<WorkbenchIntent::ControlBatch>(intent.kind);
      EXPECT_EQ(batch.label, "Macro value");
      EXPECT_EQ(batch.values, c.values);
      EXPECT_EQ(batch.base_revision, session.revision);
      // The caller passes only "Macro value"; the transaction inside the batch has a label of its
      // own, separate from the label of the batch.
      EXPECT_EQ(batch.transaction.label, "Authoring baseline");
      EXPECT_TRUE(sound::sound_transaction_is_current(batch.transaction, session));
    }
  }
}

// The same context object is used before and after a commit. The second push must see the new
// revision through it, so the context may not freeze the revision when it is built.
TEST_F(WorkbenchRoutingTest, AuthoredEditsReadTheRevisionAtPushTime) {
  const PanelContext context{session};
  queue_authored_edit(context, edits, "first", renamed_to("1"));
  commit_edits_test_rename(session, "between");
  queue_authored_edit(context, edits, "second", renamed_to("2"));
  ASSERT_EQ(edits.intents.size(), 2u);
  const auto& first = std::get<WorkbenchIntent::AuthoredEdit>(edits.intents[0].kind);
  const auto& second = std::get<WorkbenchIntent::AuthoredEdit>(edits.intents[1].kind);
  // One commit raises the revision by exactly one. The edit queued earlier keeps its old guard and
  // is now stale, while the later one is current.
  EXPECT_EQ(second.base_revision, first.base_revision + 1);
  EXPECT_FALSE(sound::sound_transaction_is_current(first.transaction, session));
  EXPECT_TRUE(sound::sound_transaction_is_current(second.transaction, session));
}

// The draw callback must run once whether or not there is a click, and the widget is recorded
// under its name both times. Only the action depends on the click.
TEST(WorkbenchActionButtonTest, QueuesThePreparedActionOnlyOnAClick) {
  for (const bool clicked : {false, true}) {
    SCOPED_TRACE(clicked);
    app::FrameOutput lists;
    int drawn = 0;
    action_button_queue_on_click(
        lists, "library-refresh",
        [&] {
          ++drawn;
          ui::Response response = response_with_id("refresh");
          response.clicked = clicked;
          return response;
        },
        app::app_action(AppActionKind::RefreshLibrary));
    EXPECT_EQ(drawn, 1);
    ASSERT_EQ(lists.named_widgets.size(), 1u);
    EXPECT_EQ(lists.named_widgets[0].name, "library-refresh");
    EXPECT_EQ(lists.named_widgets[0].id, ui::Id::make("refresh"));
    // 4 is the kind number of RefreshLibrary. Without a click the expected list is empty, even
    // though the action was already built and passed in.
    EXPECT_EQ(kind_bytes(lists.actions),
              clicked ? std::vector<std::uint8_t>{4} : std::vector<std::uint8_t>{});
  }
}

// The gesture bracket: what each operation pushes from each starting target.
TEST(WorkbenchGestureTest, OperationsPushTheBracketsOfTheirTable) {
  enum class Op { End, BeginMacro, Switch };
  // One expected intent: kind 7 is a gesture begin and kind 9 a gesture end.
  struct Pushed {
    std::uint8_t kind;
    GestureTarget target;
  };
  const GestureTarget none = GestureTarget::none();
  const GestureTarget macro2 = GestureTarget::macro(2);
  const GestureTarget macro5 = GestureTarget::macro(5);
  const GestureTarget cutoff =
      GestureTarget::node_parameter({7, synth::ParameterId::fixed(synth::ParameterKind::Cutoff)});
  struct Case {
    const char* name;
    GestureTarget active;
    Op op;
    GestureTarget argument;  // the macro's target for BeginMacro
    std::vector<Pushed> pushed;
    GestureTarget after;
  };
  // A change of target closes the old gesture before it opens the new one: from macro 2 to macro 5
  // gives end 2, then begin 5. Asking for the target that is already active pushes nothing, so a
  // held control does not restart its gesture. Switching from macro 2 to none still pushes a begin
  // with the none target after the end, whereas ending macro 2 pushes the end alone.
  const Case cases[] = {
      {"end none", none, Op::End, none, {}, none},
      {"end macro", macro2, Op::End, none, {{9, macro2}}, none},
      {"begin same macro", macro2, Op::BeginMacro, macro2, {}, macro2},
      {"begin from none", none, Op::BeginMacro, macro5, {{7, macro5}}, macro5},
      {"begin other macro", macro2, Op::BeginMacro, macro5, {{9, macro2}, {7, macro5}}, macro5},
      {"begin over parameter", cutoff, Op::BeginMacro, macro2, {{9, cutoff}, {7, macro2}}, macro2},
      {"switch none to none", none, Op::Switch, none, {}, none},
      {"switch from none", none, Op::Switch, cutoff, {{7, cutoff}}, cutoff},
      {"switch to same", cutoff, Op::Switch, cutoff, {}, cutoff},
      {"switch to other", cutoff, Op::Switch, macro2, {{9, cutoff}, {7, macro2}}, macro2},
      {"switch to none", macro2, Op::Switch, none, {{9, macro2}, {7, none}}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operations change the active target through this variable, so each case works on its own
    // copy and the table stays constant.
    GestureTarget active = c.active;
    WorkbenchFrameEdits frame;
    switch (c.op) {
      case Op::End:
        end_gesture(active, frame);
        break;
      case Op::BeginMacro:
        begin_macro_gesture(active, frame, c.argument.index);
        break;
      case Op::Switch:
        switch_gesture_target(active, frame, c.argument);
        break;
    }
    EXPECT_EQ(active, c.after);
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(frame.intents.size(), c.pushed.size());
    for (std::size_t i = 0; i < c.pushed.size(); ++i) {
      EXPECT_EQ(frame.intents[i].kind_number(), c.pushed[i].kind);
      // The alternative to read is chosen by the expected kind. If the pushed intent is of another
      // kind, std::get throws and the test fails there.
      const GestureTarget& target =
          c.pushed[i].kind == 7
              ? std::get<WorkbenchIntent::GestureBegin>(frame.intents[i].kind).target
              : std::get<WorkbenchIntent::GestureEnd>(frame.intents[i].kind).target;
      EXPECT_EQ(target, c.pushed[i].target);
    }
  }
}

// Equality looks first at the kind and then only at the fields that kind uses. Leftovers from
// another kind must not make two targets differ, or a gesture would be ended and begun again on
// the same control.
TEST(WorkbenchGestureTest, TargetsCompareOnlyTheFieldsOfTheirKind) {
  using synth::ParameterId;
  using synth::ParameterKind;
  // A macro target uses its index only, so the effect node and the parameter written here must not
  // affect the comparison with a plain macro 3.
  GestureTarget macro_with_noise = GestureTarget::macro(3);
  macro_with_noise.effect_node = 99;
  macro_with_noise.parameter = {5, ParameterId::fixed(ParameterKind::Rate)};
  // A fixed key's index byte means nothing; a family member's does.
  const GestureTarget fixed_a = GestureTarget::node_parameter({1, {ParameterKind::Cutoff, 0}});
  const GestureTarget fixed_b = GestureTarget::node_parameter({1, {ParameterKind::Cutoff, 4}});
  const GestureTarget partial_0 =
      GestureTarget::node_parameter({1, ParameterId::member(ParameterKind::PartialRatio, 0)});
  const GestureTarget partial_1 =
      GestureTarget::node_parameter({1, ParameterId::member(ParameterKind::PartialRatio, 1)});
  struct Case {
    GestureTarget a;
    GestureTarget b;
    bool equal;
  };
  // An effect target compares both of its numbers: (8, 1) differs from (8, 2) and from (9, 1). The
  // rows with macro 0, named 0 and none show that an equal index of zero does not make different
  // kinds equal.
  const Case cases[] = {
      {GestureTarget::none(), GestureTarget::none(), true},
      {GestureTarget::macro(3), macro_with_noise, true},
      {GestureTarget::macro(3), GestureTarget::macro(4), false},
      {fixed_a, fixed_b, true},
      {fixed_a, GestureTarget::node_parameter({2, {ParameterKind::Cutoff, 0}}), false},
      {GestureTarget::effect(8, 1), GestureTarget::effect(8, 1), true},
      {GestureTarget::effect(8, 1), GestureTarget::effect(8, 2), false},
      {GestureTarget::effect(8, 1), GestureTarget::effect(9, 1), false},
      {GestureTarget::named(4), GestureTarget::named(4), true},
      {GestureTarget::named(4), GestureTarget::named(5), false},
      {GestureTarget::macro(0), GestureTarget::named(0), false},
      {GestureTarget::none(), GestureTarget::macro(0), false},
      {partial_0, partial_0, true},
      {partial_0, partial_1, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
    // The swapped comparison checks that equality is symmetric, which matters most for the macro
    // with leftover fields on one side only.
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal);
  }
}

}  // namespace
}  // namespace veltrane::workbench
