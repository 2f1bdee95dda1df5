// The step-sequencer editor's model and edit state: step keys, defaults,
// Length, view ranges, staging rules, the baseline and the commit.
#include "app/workbench/sequencer/sequencer_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/workbench/sequencer/sequencer_edit_state.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::workbench {
namespace sequencer_model_test {
namespace {

using synth::NodeKind;
using synth::NodeSpec;
using synth::ParameterDomain;
using synth::ParameterId;
using synth::ParameterKind;
using synth::ParameterValue;

// Builds a step sequencer with no authored parameters, so a read through sequencer_step_value
// gives the default until set() stores something. The domain is fixed here, and later values must
// be built to match it.
NodeSpec step_module(ParameterDomain domain = ParameterDomain::Binary32) {
  NodeSpec node;
  node.id = 7;
  node.kind = NodeKind{NodeKind::StepSequencer{}};
  node.parameters = synth::ParameterValues(domain);
  return node;
}

// The step count travels inside the kind, so a test picks it here. A StepSequencer kind carries no
// count, and sequencer_step_count answers 32 for it.
NodeSpec control_module(std::uint8_t steps, ParameterDomain domain = ParameterDomain::Binary32) {
  NodeSpec node;
  node.id = 7;
  node.kind = NodeKind{NodeKind::ControlSequencer{steps}};
  node.parameters = synth::ParameterValues(domain);
  return node;
}

// Wraps the value in the module's own domain, so a test can write plain doubles for either one. In
// a Binary32 module the value is narrowed first: 2.5 and 30.0 survive unchanged, while 0.1 would
// be stored as the nearest float.
void set(NodeSpec& node, ParameterId key, double value) {
  if (node.parameters.domain() == ParameterDomain::Binary64) {
    synth::parameter_values_set(node.parameters, key, ParameterValue::binary64(value));
  } else {
    synth::parameter_values_set(node.parameters, key,
                                ParameterValue::binary32(static_cast<float>(value)));
  }
}

TEST(SequencerModel, StepKeysByKindAndLane) {
  const NodeKind step{NodeKind::StepSequencer{}};
  const NodeKind control{NodeKind::ControlSequencer{4}};
  EXPECT_EQ(sequencer_step_count(step), 32u);
  EXPECT_EQ(sequencer_step_count(control), 4u);
  EXPECT_EQ(sequencer_lane_count(step), 1u);
  EXPECT_EQ(sequencer_lane_count(control), 3u);
  // In a step sequencer every step has a kind number of its own, counted up from 73: step 31 gives
  // 73 + 31 = 104. The lane plays no part, since lane 2 still yields step 0's key although the
  // module has a single lane.
  EXPECT_EQ(sequencer_step_parameter_key(step, 2, 0).kind_number(), 73);
  EXPECT_EQ(sequencer_step_parameter_key(step, 0, 31).kind_number(), 104);
  struct Case {
    std::uint32_t lane;
    std::uint8_t kind;
  };
  // In a control sequencer the lane picks the kind number and the step goes into the key's index.
  // A lane past the last one falls back to the last, so lane 5 gives 197 just as lane 2 does.
  for (const Case c : {Case{0, 195}, Case{1, 196}, Case{2, 197}, Case{5, 197}}) {
    const ParameterId key = sequencer_step_parameter_key(control, c.lane, 3);
    EXPECT_EQ(key.kind_number(), c.kind) << c.lane;
    EXPECT_EQ(key.index, 3) << c.lane;
  }
  // Names count from one while keys count from zero: index 0 reads "_01" and mode index 2 reads
  // "_03".
  EXPECT_EQ(synth::parameter_name(sequencer_step_parameter_key(control, 0, 0)), "stage_value1_01");
  EXPECT_EQ(synth::parameter_name(sequencer_step_parameter_key(step, 0, 0)), "step01");
  EXPECT_EQ(synth::parameter_name(sequencer_mode_key(2)), "stage_mode_03");
  // Steps, unlike lanes, are not clamped. Step 4 is one past the end of a four-step module and
  // throws, as does a default-constructed kind.
  EXPECT_THROW(sequencer_step_parameter_key(control, 0, 4), base::InternalError);
  EXPECT_THROW(sequencer_step_parameter_key(NodeKind{}, 0, 0), base::InternalError);
}

TEST(SequencerModel, UnauthoredStepsReadTheirDefaultsInTheModulesDomain) {
  struct Case {
    ParameterId key;
    double value;
  };
  // Length reads 3.0 here, equal to the step count passed to control_module below. The step
  // sequencer further down reads 8.0 although it has 32 steps, so its default Length covers a part
  // of them.
  const Case control_cases[] = {
      {ParameterId::member(ParameterKind::StageValue2, 1), 0.0},
      {sequencer_time_key(1), 1.0},
      {sequencer_gate_key(1), 0.5},
      {sequencer_mode_key(1), 0.0},
      {kSequencerRateKey, 4.0},
      {kSequencerLengthKey, 3.0},
      {kSequencerDirectionKey, 0.0},
      {kSequencerTraversalKey, 1.0},
  };
  for (const ParameterDomain domain : {ParameterDomain::Binary32, ParameterDomain::Binary64}) {
    const NodeSpec control = control_module(3, domain);
    for (const Case& c : control_cases) {
      // A default must come back in the module's domain, or it could not be compared with or
      // staged beside authored values. Widening to double lets one table serve both domains,
      // because each number in it is exact in binary32.
      const ParameterValue value = sequencer_step_value(control, c.key);
      EXPECT_EQ(value.domain(), domain) << synth::parameter_name(c.key);
      EXPECT_EQ(value.widened(), c.value) << synth::parameter_name(c.key);
    }
    const NodeSpec step = step_module(domain);
    EXPECT_EQ(sequencer_step_value(step, sequencer_step_parameter_key(step.kind, 0, 9)).widened(),
              0.0);
    EXPECT_EQ(sequencer_step_value(step, kSequencerLengthKey).widened(), 8.0);
    EXPECT_FLOAT_EQ(static_cast<float>(sequencer_step_value(step, kSequencerGateKey).widened()),
                    0.5f);
    EXPECT_EQ(sequencer_length(step), 8u);
  }
  // An authored binary32 value stays binary32.
  NodeSpec authored = step_module();
  set(authored, sequencer_step_parameter_key(authored.kind, 0, 1), 2.5);
  EXPECT_EQ(sequencer_step_value(authored, sequencer_step_parameter_key(authored.kind, 0, 1)),
            ParameterValue::binary32(2.5f));
  // A key the module's kind does not have throws rather than reading as a default: a step
  // sequencer has no stage modes.
  EXPECT_THROW(sequencer_step_value(authored, sequencer_mode_key(0)), base::InternalError);
}

TEST(SequencerModel, LengthCountsByTruncation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double authored;
    std::uint64_t length;
  };
  // The fraction is cut, not rounded, so 3.9 gives 3 and 0.99 gives 0. Negative and NaN lengths
  // count as 0. 1e30 saturates at the largest uint64, since a plain cast of a double beyond the
  // target type is undefined in C++; it is not capped at the module's 32 steps either.
  for (const Case c : {Case{3.9, 3}, Case{-1.0, 0}, Case{nan, 0}, Case{0.99, 0}, Case{32.0, 32},
                       Case{1e30, std::numeric_limits<std::uint64_t>::max()}}) {
    NodeSpec node = step_module(ParameterDomain::Binary64);
    set(node, kSequencerLengthKey, c.authored);
    EXPECT_EQ(sequencer_length(node), c.length) << c.authored;
  }
}

TEST(SequencerModel, DefaultViewRangesHoldEveryStep) {
  NodeSpec step = step_module();
  // With nothing authored a step sequencer shows -12 to 12, and a control lane shows -1 to 1.
  // Authored steps can widen these bounds but never narrow them.
  EXPECT_EQ(sequencer_step_value_range(step, 0), (SequencerViewRange{-12.0, 12.0}));
  set(step, sequencer_step_parameter_key(step.kind, 0, 5), 30.0);
  set(step, sequencer_step_parameter_key(step.kind, 0, 6), -3.0);
  // Each bound moves on its own. The step at 30 lifts the top from 12 to 30, while the step at -3
  // already fits and leaves the bottom at -12.
  EXPECT_EQ(sequencer_step_value_range(step, 0), (SequencerViewRange{-12.0, 30.0}));

  NodeSpec control = control_module(3, ParameterDomain::Binary64);
  EXPECT_EQ(sequencer_step_value_range(control, 1), (SequencerViewRange{-1.0, 1.0}));
  set(control, sequencer_step_parameter_key(control.kind, 1, 0), 0.2);
  set(control, sequencer_step_parameter_key(control.kind, 1, 1), -4.0);
  set(control, sequencer_step_parameter_key(control.kind, 1, 2), 0.5);
  // 0.2 and 0.5 lie inside the default, so the top stays at 1; -4 pulls the bottom down.
  EXPECT_EQ(sequencer_step_value_range(control, 1), (SequencerViewRange{-4.0, 1.0}));
  // A lane's range is built from its own steps, so the -4 in lane 1 does not reach lane 0.
  EXPECT_EQ(sequencer_step_value_range(control, 0), (SequencerViewRange{-1.0, 1.0}));
  // Lane 5 reads Row 3.
  set(control, sequencer_step_parameter_key(control.kind, 2, 1), 7.0);
  EXPECT_EQ(sequencer_step_value_range(control, 5), (SequencerViewRange{-1.0, 7.0}));
  // A NaN step leaves the bounds alone.
  set(control, sequencer_step_parameter_key(control.kind, 0, 1),
      std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(sequencer_step_value_range(control, 0), (SequencerViewRange{-1.0, 1.0}));

  const double inf = std::numeric_limits<double>::infinity();
  // A usable range needs finite ends, min strictly below max, and a finite width. The last case
  // has finite ends in the right order, but 1e308 - (-1e308) overflows to infinity, which would
  // spoil any scaling that divides by the width.
  for (const SequencerViewRange bad :
       {SequencerViewRange{1.0, 1.0}, SequencerViewRange{2.0, 1.0}, SequencerViewRange{-inf, 1.0},
        SequencerViewRange{0.0, std::numeric_limits<double>::quiet_NaN()},
        SequencerViewRange{-1e308, 1e308}}) {
    EXPECT_FALSE(sequencer_view_range_usable(bad)) << bad.min << " " << bad.max;
  }
  EXPECT_TRUE(sequencer_view_range_usable({-12.0, 12.0}));
}

// Ordinary floating-point comparison would get the first two cases the other way round: NaN never
// equals itself, and 0.0 equals -0.0. The domain counts too, so 1.0f and 1.0 differ although they
// widen to the same number.
TEST(SequencerModel, BitsComparisonSeesSignAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(same_parameter_bits(ParameterValue::binary64(nan), ParameterValue::binary64(nan)));
  EXPECT_FALSE(same_parameter_bits(ParameterValue::binary64(0.0), ParameterValue::binary64(-0.0)));
  EXPECT_FALSE(same_parameter_bits(ParameterValue::binary32(1.0f), ParameterValue::binary64(1.0)));
  EXPECT_TRUE(same_parameter_bits(ParameterValue::binary32(1.0f), ParameterValue::binary32(1.0f)));
}

// ---- the edit state ------------------------------------------------------------

sound::SoundEditSession session_of(const synth::Patch& patch) {
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  // Turns a refused patch into an exception carrying the reason, so the test fails with that text
  // instead of reading a session that is not there.
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Factory sound 20's module 7 is an 8-step control sequencer, binary64.
constexpr std::uint32_t kControlSound = 20;
constexpr synth::NodeId kSequencer = 7;

synth::Patch factory_patch(std::uint32_t number) {
  return sound::build_factory_sound_document(number, std::nullopt);
}

// Returns a reference into the patch, so the patch must outlive the result. Pass a named patch,
// not the temporary returned by factory_patch.
const NodeSpec& node_of(const synth::Patch& patch, synth::NodeId id) {
  for (const NodeSpec& node : patch.nodes) {
    if (node.id == id) return node;
  }
  throw std::runtime_error("no such module");
}

TEST(SequencerEditState, StagingRefusesWhatTheModuleCannotTake) {
  const NodeSpec module = control_module(4, ParameterDomain::Binary64);
  const ParameterId value_key = sequencer_step_parameter_key(module.kind, 0, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ParameterId key;
    ParameterValue value;
  };
  // Each row breaks one rule. 0.5f would convert to binary64 without loss, yet it is refused for
  // its domain alone. The time row is refused because an unauthored time already reads 1.0, so
  // staging it would change nothing.
  const Case refused[] = {
      {"binary32 into binary64", value_key, ParameterValue::binary32(0.5f)},
      {"not finite", value_key, ParameterValue::binary64(nan)},
      {"infinite", value_key, ParameterValue::binary64(std::numeric_limits<double>::infinity())},
      {"above the catalogue", value_key, ParameterValue::binary64(2000000.0)},
      {"below the catalogue", sequencer_gate_key(0), ParameterValue::binary64(-0.25)},
      {"equal to the current", sequencer_time_key(1), ParameterValue::binary64(1.0)},
      {"no catalogue entry", ParameterId::fixed(ParameterKind::Cutoff),
       ParameterValue::binary64(1.0)},
  };
  for (const Case& c : refused) {
    // A fresh state for each row, so a value wrongly accepted in one case cannot make the later
    // ones fail.
    SequencerEditState state;
    stage_sequencer_step_value(state, module, c.key, c.value);
    EXPECT_TRUE(state.staged.empty()) << c.name;
  }
  // -0 differs from the default 0 by its bits.
  SequencerEditState state;
  stage_sequencer_step_value(state, module, value_key, ParameterValue::binary64(-0.0));
  EXPECT_EQ(state.staged.size(), 1u);
  // A key staged again keeps its place and takes the new value.
  stage_sequencer_step_value(state, module, sequencer_gate_key(3), ParameterValue::binary64(0.25));
  // value_key was staged first as -0.0 and is staged again after the gate. The list stays at two
  // entries with value_key still in front, now holding 0.75; this order is also the order of the
  // edits in a commit.
  stage_sequencer_step_value(state, module, value_key, ParameterValue::binary64(0.75));
  ASSERT_EQ(state.staged.size(), 2u);
  EXPECT_EQ(state.staged[0].key, value_key);
  EXPECT_EQ(state.staged[0].value, ParameterValue::binary64(0.75));
  EXPECT_EQ(state.staged[1].key, sequencer_gate_key(3));
}

TEST(SequencerEditState, CommitCarriesTheStagedValuesWithTheBaseline) {
  const synth::Patch patch = factory_patch(kControlSound);
  const sound::SoundEditSession session = session_of(patch);
  const NodeSpec& module = node_of(patch, kSequencer);
  ASSERT_TRUE(is_control_sequencer(module.kind));
  SequencerEditState state;
  // The sync comes before any commit is taken, because the baseline it stores in the state is what
  // the commit carries.
  sync_sequencer_baseline(state, module, session);
  ASSERT_TRUE(state.baseline.has_value());
  EXPECT_EQ(state.baseline->label, "Authoring baseline");
  // Nothing staged: no commit, and the baseline stays.
  state.discard_fields = false;
  // discard_fields was lowered just before, so the next check can tell that an empty take leaves
  // the flag alone, whereas a successful one raises it.
  EXPECT_FALSE(take_sequencer_commit(state, module, session).has_value());
  EXPECT_FALSE(state.discard_fields);
  EXPECT_TRUE(state.baseline.has_value());

  const ParameterId one = sequencer_step_parameter_key(module.kind, 1, 2);
  stage_sequencer_step_value(state, module, one, ParameterValue::binary64(0.625));
  // A successful take moves the staged values into the commit, empties the list and raises
  // discard_fields. The baseline stays in the state, and the commit has one of its own to check
  // against the session.
  auto commit = take_sequencer_commit(state, module, session);
  ASSERT_TRUE(commit.has_value());
  EXPECT_TRUE(state.staged.empty());
  EXPECT_TRUE(state.discard_fields);
  EXPECT_TRUE(state.baseline.has_value()) << "the baseline serves the next commit too";
  EXPECT_EQ(commit->revision, session.revision);
  EXPECT_EQ(commit->module, kSequencer);
  EXPECT_TRUE(sound::sound_transaction_is_current(commit->baseline, session));
  // A commit of one value is labelled with that parameter's name. Lane 1 and step 2 read as
  // "stage_value2_03", because both count from zero in the key.
  EXPECT_EQ(sequencer_commit_label(*commit), "Edit sequencer stage_value2_03");
  const std::vector<sound::DesignEdit> edits = sequencer_commit_edits(*commit);
  ASSERT_EQ(edits.size(), 1u);
  // The module is binary64, so its edit is the Parameter64 alternative and keeps the double's full
  // precision.
  const auto* edit = std::get_if<sound::DesignEdit::Parameter64>(&edits[0].kind);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->node, kSequencer);
  EXPECT_EQ(edit->key, one);
  EXPECT_EQ(edit->value, std::optional<double>(0.625));

  stage_sequencer_step_value(state, module, sequencer_gate_key(0), ParameterValue::binary64(1.0));
  stage_sequencer_step_value(state, module, sequencer_mode_key(0), ParameterValue::binary64(2.0));
  // Taken without another sync, on the baseline kept from the first commit. With two values the
  // label turns general, and the edits follow staging order, gate first and mode second. Both
  // values must differ from the factory sound's own, or staging would drop them and the count
  // would fall short.
  commit = take_sequencer_commit(state, module, session);
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(sequencer_commit_label(*commit), "Edit sequencer controls");
  const std::vector<sound::DesignEdit> both = sequencer_commit_edits(*commit);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(std::get<sound::DesignEdit::Parameter64>(both[1].kind).key, sequencer_mode_key(0));

  // A commit the session no longer accepts is not taken.
  sound::SoundEditSession moved = session;
  // The copy matches the session in everything but its token, so the token alone is what makes the
  // baseline out of date.
  moved.session_token = std::make_shared<const sound::SessionTokenTag>();
  ASSERT_FALSE(sound::sound_transaction_is_current(*state.baseline, moved));
  stage_sequencer_step_value(state, module, sequencer_gate_key(1), ParameterValue::binary64(1.0));
  EXPECT_FALSE(take_sequencer_commit(state, module, moved).has_value());
  // A refused take leaves the staged value in the state instead of losing it.
  EXPECT_EQ(state.staged.size(), 1u);
}

TEST(SequencerEditState, BaselineRenewsWithTheSoundAndTheModule) {
  const synth::Patch patch = factory_patch(kControlSound);
  sound::SoundEditSession session = session_of(patch);
  // A copy, not a reference, from which the changed modules below are made while the patch stays
  // as it was.
  const NodeSpec module = node_of(patch, kSequencer);
  SequencerEditState state;
  sync_sequencer_baseline(state, module, session);
  const auto first = state.identity;
  ASSERT_TRUE(first.has_value());
  stage_sequencer_step_value(state, module, sequencer_gate_key(1), ParameterValue::binary64(0.1));
  // Same module, same revision and no preview, so this sync must be a no-op for the value staged
  // above.
  sync_sequencer_baseline(state, module, session);
  EXPECT_EQ(state.staged.size(), 1u) << "an unchanged sound keeps the baseline";

  // A preview whose step changed in the document drops the baseline.
  const ParameterId key = sequencer_step_parameter_key(module.kind, 0, 0);
  state.preview = SequencerPreview{
      ParameterValue::binary64(0.3), ParameterValue::binary64(0.0), {-1.0, 1.0}, ui::Rect{}, key};
  NodeSpec changed = module;
  set(changed, key, 0.9);
  // The module id and the revision are unchanged here; what triggers the renewal is the preview,
  // since the step now reads 0.9 and the preview holds 0.3 and 0.0. The call drops the preview and
  // the staged gate, raises discard_fields, and leaves a baseline in place before it returns.
  sync_sequencer_baseline(state, changed, session);
  EXPECT_FALSE(state.preview.has_value());
  EXPECT_TRUE(state.staged.empty());
  EXPECT_TRUE(state.discard_fields);
  ASSERT_TRUE(state.baseline.has_value());

  // Another module, or a new revision, renews it.
  NodeSpec other = module;
  // Nothing but the id differs, which shows that the identity follows the module as well as the
  // revision.
  other.id = 8;
  sync_sequencer_baseline(state, other, session);
  EXPECT_EQ(state.identity->module, 8u);
  EXPECT_TRUE(state.baseline.has_value());
  ++session.revision;
  sync_sequencer_baseline(state, other, session);
  EXPECT_EQ(state.identity->revision, session.revision);
}

TEST(SequencerEditState, CancelKeepsTheViewMemory) {
  SequencerEditState state;
  state.pages[7] = 2;
  state.view_ranges[{7, 0}] = {-3.0, 3.0};
  state.advanced.insert(9);
  state.layout = {true, 4, 7, 2};
  // Pushed straight into the list, because stage_sequencer_step_value would need a module to check
  // the value against.
  state.staged.push_back(SequencerStagedValue{sequencer_gate_key(0), ParameterValue::binary32(1)});
  state.drafts.drafts[1] = ColdNumberDraft{};
  // Cancelling ends what belongs to the edit in progress: staged values, number drafts, the
  // identity and the layout's validity. Pages, view ranges and the advanced set are how the user
  // left the view, so they stay.
  cancel_sequencer_edit(state);
  EXPECT_FALSE(state.layout.valid);
  EXPECT_TRUE(state.staged.empty());
  EXPECT_TRUE(state.drafts.drafts.empty());
  EXPECT_FALSE(state.identity.has_value());
  EXPECT_TRUE(state.discard_fields);
  EXPECT_EQ(state.pages.at(7), 2u);
  EXPECT_EQ(state.view_ranges.size(), 1u);
  EXPECT_EQ(state.advanced.count(9), 1u);
}

}  // namespace
}  // namespace sequencer_model_test
}  // namespace veltrane::workbench
