/*
 * Tests how automation lanes bind to the modular instruments of a recorded performance, which
 * value a target starts from, and how lanes are baked into the take. The helpers build two
 * projects on the same six commands, a plain one and one where track 0 is replaced at frame 100.
 * Binding and start value tests go through an index made from the project, while baking and
 * projection tests work on the project and read the commands of the result. Track 1 is an FM
 * instrument and stands for targets that cannot be automated. The tests repeat the helpers'
 * frames, positions and values as numbers, so these must change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_global.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace automation_test;
using Kind = AutomationError::Kind;
using Curve = AutomationCurve;

// Projected afresh from the preset on each call, so callers may alter their copy, and expectations
// follow the preset instead of repeating its values.
GlobalControlState warm_controls() {
  return project_global_controls(build_preset_modular_warm_poly());
}

// The recorded whole state at frame 500 and 900: the patch's own with a
// longer attack.
GlobalControlState recorded_state() {
  GlobalControlState state = warm_controls();
  state.voice.envelope.attack_ms = 12.0f;
  return state;
}

// Starts from the patch's own voice and not from recorded_state, so its attack is not the 12 ms of
// the whole state. The gain of 0.6 differs from the patch's 0.5 and from the 0.25 automated in the
// projection test, which shows where a resulting gain came from.
VoiceConfig recorded_voice() {
  VoiceConfig voice = warm_controls().voice;
  voice.envelope.release_ms = 400.0f;
  voice.gain = 0.6f;
  return voice;
}

// Cutoff changes at 5 and 11, a whole state at 500, a voice at 600 and the
// whole state again at 900 on track 0; a master gain at 50.
RecordedTake recorded_take(std::uint32_t rate = 48000, std::uint32_t status = 0) {
  // The order matters twice: the commands must be in frame order, and replaced_project counts on
  // the command at 500 having index 3, after those at 5, 11 and 50. A command added before frame
  // 500 shifts that index.
  return take_of({{5, modular(0, ParameterChange{cutoff_key(), 1000.0f})},
                  {11, modular(0, ParameterChange{cutoff_key(), 2000.0f})},
                  {50, engine_command::MasterGain{0.5f}},
                  {500, modular(0, recorded_state())},
                  {600, modular(0, recorded_voice())},
                  {900, modular(0, recorded_state())}},
                 1000, rate, status);
}

// The one rate goes to both the scene and the take, so a test of another sample rate, such as
// 44100, gets a matching pair.
PerformanceProject plain_project(std::uint32_t rate = 48000) {
  return project_of(scene_of({warm_source(), fm_source()}, rate), recorded_take(rate));
}

// Track 0 replaced at frame 100, before the command at 500 (index 3).
PerformanceProject replaced_project(SavedGraphReplacement replacement) {
  // The replaced status and the timeline go together: the take says that it was recorded over
  // replacements, and the timeline holds the one replacement.
  return project_of(scene_of({warm_source(), fm_source()}),
                    recorded_take(48000, kTakeStatusReplaced),
                    ReplacementTimeline{std::nullopt, {std::move(replacement)}});
}

// Builds a replacement that carries saved controls beside the patch, unlike warm_replacement,
// which carries only the source. The list of controls has one entry for the one track listed.
SavedGraphReplacement patch_replacement(std::uint64_t frame, std::uint64_t index,
                                        TrackControls controls) {
  const std::vector<std::uint32_t> tracks{0};
  std::vector<TrackControls> list{std::move(controls)};
  return {snapshot_patch_tracks(tracks, scene_of({warm_source()}, 48000, false), std::move(list))
              .value(),
          frame, index};
}

AutomationTarget cutoff() { return AutomationTarget::parameter(cutoff_key()); }
AutomationTarget global(GlobalControlId id) { return AutomationTarget::global(id); }

// The modular changes of track `track` in the project's take, with frames.
std::vector<std::pair<std::uint64_t, ModularParamChange>> changes_of(
    const PerformanceProject& project, std::uint8_t track = 0) {
  // Entries keep the order of the take, so changes that share a frame stay in the order they are
  // played. The test of global lanes at frame 0 depends on this.
  std::vector<std::pair<std::uint64_t, ModularParamChange>> out;
  for (const RecordedCommand& c : project.take->commands()) {
    const auto* params = std::get_if<engine_command::Params>(&c.command);
    if (params == nullptr || params->track != track) continue;
    // std::get throws if the instrument change is not a modular one, so this works only for a
    // track whose recorded changes are all modular.
    out.emplace_back(c.frame, std::get<ModularParamChange>(params->params));
  }
  return out;
}

// Looks at track 0 only, through the default argument of changes_of. Whole state and voice changes
// are passed over, since they are other alternatives of the variant.
std::vector<std::pair<std::uint64_t, float>> cutoff_changes(const PerformanceProject& project) {
  std::vector<std::pair<std::uint64_t, float>> out;
  for (const auto& [frame, change] : changes_of(project)) {
    if (const auto* p = std::get_if<ParameterChange>(&change); p && p->key == cutoff_key()) {
      out.emplace_back(frame, p->value);
    }
  }
  return out;
}

// Finds the first change of one kind at a frame. The kind is needed because a baked value and a
// recorded change can share a frame. The track is not compared, so the tests that use it keep
// their changes on track 0. The pointer leads into the project's take and must not outlive it;
// null means that no such change was found.
const ModularParamChange* change_at(const PerformanceProject& project, std::uint64_t frame,
                                    std::size_t kind_index) {
  for (const RecordedCommand& c : project.take->commands()) {
    const auto* params = std::get_if<engine_command::Params>(&c.command);
    if (params == nullptr || c.frame != frame) continue;
    const auto& change = std::get<ModularParamChange>(params->params);
    if (change.index() == kind_index) return &change;
  }
  return nullptr;
}

// These two numbers are positions in the variant and have to follow its order. If an alternative
// is inserted before them, change_at looks for the wrong kind.
constexpr std::size_t kWholeState = 9;  // GlobalControlState in ModularParamChange
// Position of VoiceConfig, the type read back from the change at frame 600.
constexpr std::size_t kVoice = 4;

// --- Binding -----------------------------------------------------------------

TEST(AutomationBinding, LanesBindOnlyToExistingModularTargets) {
  const IndexedTimeline index = index_automation_timeline(plain_project());
  const auto bind = [&](AutomationLane lane) { return check_automation_lane_binding(index, lane); };
  // The last point lies on frame 1000, the end of the take, which still binds. Frame 1001 in the
  // cases below does not.
  EXPECT_TRUE(bind(lane_of(0, 0, cutoff(), {p32(0, 1000.0f, Curve::Linear), p32(1000, 20.0f)})));
  EXPECT_TRUE(bind(lane_of(0, 0, AutomationTarget::macro(0), {p32(0, 0.5f)})));
  // The reference pitch is held in binary64, so its lane needs p64 points. The same target with a
  // p32 point is refused below.
  EXPECT_TRUE(bind(lane_of(0, 0, global(GlobalControlId::ReferenceHz), {p64(0, 442.0)})));

  struct Case {
    const char* name;
    AutomationLane lane;
    Kind expected;
  };
  // An address that does not exist or cannot be automated gives TargetUnavailable, a value of the
  // wrong precision or outside the range gives InvalidValue, and a point after the end gives
  // FrameRange. The missing node borrows the cutoff's parameter id, so that only the node number
  // 99 is at fault.
  const std::vector<Case> cases{
      {"built-in model track", lane_of(1, 0, cutoff(), {p32(0, 1000.0f)}), Kind::TargetUnavailable},
      {"generation no replacement made", lane_of(0, 1, cutoff(), {p32(0, 1000.0f)}),
       Kind::TargetUnavailable},
      {"missing track", lane_of(7, 0, cutoff(), {p32(0, 1000.0f)}), Kind::TargetUnavailable},
      {"missing node",
       lane_of(0, 0, AutomationTarget::parameter({99, cutoff_key().parameter}), {p32(0, 1.0f)}),
       Kind::TargetUnavailable},
      {"missing macro", lane_of(0, 0, AutomationTarget::macro(5), {p32(0, 0.5f)}),
       Kind::TargetUnavailable},
      {"play mode", lane_of(0, 0, global(GlobalControlId::PlayMode), {p32(0, 0.0f)}),
       Kind::TargetUnavailable},
      {"reference in binary32",
       lane_of(0, 0, global(GlobalControlId::ReferenceHz), {p32(0, 440.0f)}), Kind::InvalidValue},
      {"binary64 on a binary32 patch", lane_of(0, 0, cutoff(), {p64(0, 1000.0)}),
       Kind::InvalidValue},
      {"macro above one", lane_of(0, 0, AutomationTarget::macro(0), {p32(0, 1.25f)}),
       Kind::InvalidValue},
      {"past the take", lane_of(0, 0, cutoff(), {p32(0, 1000.0f), p32(1001, 1000.0f)}),
       Kind::FrameRange},
  };
  for (const Case& c : cases) {
    const auto result = bind(c.lane);
    // An assertion and not an expectation, because error() may be read only from a failed result.
    // It ends the test at the first lane that binds by mistake.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.expected) << c.name;
  }
}

TEST(AutomationBinding, HertzParametersAreCappedBySampleRate) {
  // At 44100 Hz the highest value allowed is 0.45 times the rate, 19845 Hz, so 19845 binds and
  // 19846 does not.
  const IndexedTimeline index = index_automation_timeline(plain_project(44100));
  const Patch warm = build_preset_modular_warm_poly();
  // The node is taken by position here, while cutoff_key names it by id 4. The lookup relies on
  // that node being the fourth in the patch.
  const ParameterDescriptor* entry =
      parameter_descriptor_for(warm.nodes[3].kind, cutoff_key().parameter);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->unit, ParameterUnit::Hertz);
  // Makes sure that the parameter's own maximum is not what refuses 19846. With a lower maximum
  // the lane would fail for a reason that has nothing to do with the sample rate.
  ASSERT_GE(entry->maximum, 19846.0f);
  EXPECT_TRUE(check_automation_lane_binding(index, lane_of(0, 0, cutoff(), {p32(0, 19845.0f)})));
  EXPECT_EQ(check_automation_lane_binding(index, lane_of(0, 0, cutoff(), {p32(0, 19846.0f)}))
                .error()
                .kind,
            Kind::InvalidValue);
}

TEST(AutomationBinding, IntegerParametersTakeWholeStepsOnly) {
  const IndexedTimeline index = index_automation_timeline(plain_project());
  std::optional<ParameterKey> integral;
  // Takes the first integer parameter of the patch that has more than one value. A maximum above
  // the minimum guarantees that low + 1, used below, is still in range.
  for (const NodeSpec& node : build_preset_modular_warm_poly().nodes) {
    for (const ParameterDescriptor& entry : parameter_catalog_for_node(node.kind)) {
      if (!integral && entry.scale == ParameterScale::Integer && entry.maximum > entry.minimum) {
        integral = ParameterKey{node.id, entry.key};
      }
    }
  }
  // The check depends on what the preset contains, so a preset without such a parameter skips the
  // test and does not fail it.
  if (!integral) GTEST_SKIP() << "the warm patch has no integer parameter";
  // Only the key was kept from the search, so the descriptor is looked up again through the node's
  // id and kind.
  const ParameterDescriptor* entry = nullptr;
  for (const NodeSpec& node : build_preset_modular_warm_poly().nodes) {
    if (node.id == integral->node) entry = parameter_descriptor_for(node.kind, integral->parameter);
  }
  const float low = entry->minimum;
  const auto target = AutomationTarget::parameter(*integral);
  // Stepping from low to low + 1 holds whole values at every frame, so the default Step curve
  // binds.
  EXPECT_TRUE(
      check_automation_lane_binding(index, lane_of(0, 0, target, {p32(0, low), p32(9, low + 1)})));
  // The same two points joined by a line are refused. Between frames 0 and 9 the line would pass
  // through fractions, for example low + 1/3 at frame 3.
  EXPECT_EQ(check_automation_lane_binding(
                index, lane_of(0, 0, target, {p32(0, low, Curve::Linear), p32(9, low + 1)}))
                .error()
                .kind,
            Kind::InvalidValue);
  // A single point is refused too when its own value is not a whole step.
  EXPECT_EQ(check_automation_lane_binding(index, lane_of(0, 0, target, {p32(0, low + 0.5f)}))
                .error()
                .kind,
            Kind::InvalidValue);
}

// Frame 100 belongs to both generations. Generation 0 may have its last point there, generation 1
// its first, and each refuses the frame beyond: 101 for the old one and 99 for the new one.
TEST(AutomationBinding, GenerationsEndWhereTheNextReplacementStarts) {
  const PerformanceProject project = replaced_project(warm_replacement(100, 3));
  const IndexedTimeline index = index_automation_timeline(project);
  // Only track 0 was replaced, so it has two generations and track 1 keeps its single one.
  ASSERT_EQ(index.tracks[0].size(), 2u);
  ASSERT_EQ(index.tracks[1].size(), 1u);
  EXPECT_EQ(index.tracks[0][0].end_frame, std::optional<std::uint64_t>(100));
  EXPECT_EQ(index.tracks[0][1].start_frame, 100u);

  EXPECT_TRUE(check_automation_lane_binding(
      index, lane_of(0, 0, cutoff(), {p32(0, 100.0f), p32(100, 200.0f)})));
  EXPECT_EQ(check_automation_lane_binding(
                index, lane_of(0, 0, cutoff(), {p32(0, 100.0f), p32(101, 200.0f)}))
                .error()
                .kind,
            Kind::FrameRange);
  EXPECT_TRUE(check_automation_lane_binding(index, lane_of(0, 1, cutoff(), {p32(100, 100.0f)})));
  EXPECT_EQ(
      check_automation_lane_binding(index, lane_of(0, 1, cutoff(), {p32(99, 100.0f)})).error().kind,
      Kind::FrameRange);
  // Track 1 has no generation 1, so the frame is not what decides here, although 100 would be in
  // range on track 0.
  EXPECT_EQ(check_automation_lane_binding(index, lane_of(1, 1, cutoff(), {p32(100, 100.0f)}))
                .error()
                .kind,
            Kind::TargetUnavailable);
}

// Parameters compare by node id before the kind of parameter, and members of one kind compare by
// their index. Every parameter comes before a macro and every macro before a global control,
// whatever their numbers, which is why macro 7 is tried as well as macro 0.
TEST(AutomationBinding, TargetsSortParametersMacrosThenControls) {
  const AutomationTarget node2_gain =
      AutomationTarget::parameter({2, ParameterId::fixed(ParameterKind::OutputGain)});
  const AutomationTarget node3_fine =
      AutomationTarget::parameter({3, ParameterId::fixed(ParameterKind::Fine)});
  const AutomationTarget macro0 = AutomationTarget::macro(0);
  const AutomationTarget global0 = global(GlobalControlId::Attack);
  EXPECT_TRUE(automation_target_order(node2_gain, node3_fine) < 0);
  EXPECT_TRUE(automation_target_order(node3_fine, macro0) < 0);
  EXPECT_TRUE(automation_target_order(macro0, global0) < 0);
  EXPECT_TRUE(automation_target_order(AutomationTarget::macro(7), global0) < 0);
  const AutomationTarget member1 =
      AutomationTarget::parameter({1, ParameterId::member(ParameterKind::PartialLevel, 1)});
  const AutomationTarget member2 =
      AutomationTarget::parameter({1, ParameterId::member(ParameterKind::PartialLevel, 2)});
  EXPECT_TRUE(automation_target_order(member1, member2) < 0);
  EXPECT_TRUE(automation_targets_equal(cutoff(), cutoff()));
}

TEST(AutomationBinding, LabelsAndTargetSetsComeFromThePatch) {
  const PerformanceProject project = plain_project();
  const IndexedTimeline index = index_automation_timeline(project);
  // A macro's label is the name the patch gives it. Global controls and parameters take theirs
  // from the descriptors, so those expectations read the descriptor and do not spell the text out.
  EXPECT_EQ(automation_target_label(index, {0, 0, AutomationTarget::macro(0)}).value(),
            "Brightness");
  EXPECT_EQ(automation_target_label(index, {0, 0, global(GlobalControlId::Gain)}).value(),
            std::string(control_descriptor(GlobalControlId::Gain).label));
  const Patch warm = build_preset_modular_warm_poly();
  EXPECT_EQ(
      automation_target_label(index, {0, 0, cutoff()}).value(),
      std::string(
          parameter_descriptor_for(warm.nodes[3].kind, cutoff_key().parameter)->label.text()));
  EXPECT_EQ(automation_target_label(index, {1, 0, cutoff()}).error().kind, Kind::TargetUnavailable);

  const AutomationTargetSet set = collect_automation_targets(project);
  // Compares addresses field by field, and leaves the target itself to automation_targets_equal,
  // the same equality checked in the ordering test.
  const auto has = [&](const LaneAddress& address) {
    return std::any_of(set.targets.begin(), set.targets.end(), [&](const LaneAddress& a) {
      return a.track == address.track && a.generation == address.generation &&
             automation_targets_equal(a.target, address.target);
    });
  };
  EXPECT_TRUE(has({0, 0, cutoff()}));
  EXPECT_TRUE(has({0, 0, AutomationTarget::macro(0)}));
  EXPECT_TRUE(has({0, 0, global(GlobalControlId::ReferenceHz)}));
  // The collected set agrees with binding: play mode is a global control but is not offered, just
  // as a lane on it is refused.
  EXPECT_FALSE(has({0, 0, global(GlobalControlId::PlayMode)}));
  EXPECT_FALSE(std::any_of(set.targets.begin(), set.targets.end(),
                           [](const LaneAddress& a) { return a.track == 1; }));
  // Sorted by track, then by target order. The generation is left out of the comparison because
  // this project has only generation 0. Equal neighbours would pass, since is_sorted looks only
  // for a pair in the wrong order.
  EXPECT_TRUE(std::is_sorted(
      set.targets.begin(), set.targets.end(), [](const LaneAddress& a, const LaneAddress& b) {
        return a.track < b.track ||
               (a.track == b.track && automation_target_order(a.target, b.target) < 0);
      }));
  EXPECT_TRUE(resolve_automation_parameter_target(set, {0, 0, cutoff()}));
  EXPECT_EQ(resolve_automation_parameter_target(set, {1, 0, cutoff()}).error().kind,
            Kind::TargetUnavailable);
  // A binding adds the limits an editor of the lane needs: the end of the take, 1000, and the
  // first frame of the generation, 0.
  const auto binding = resolve_automation_target_binding(set, {0, 0, cutoff()});
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->project_end_frame, 1000u);
  EXPECT_EQ(binding->generation.start_frame, 0u);
}

// --- Start values ----------------------------------------------------------

// The start value, widened; NaN (and a failure) on an error.
double start_value(const IndexedTimeline& index, const LaneAddress& address) {
  // The message after EXPECT_TRUE is built only when the check fails, so error() is not read from
  // a good value. On an error the NaN returned equals nothing, and a caller's EXPECT_EQ fails as
  // well.
  const auto value = automation_target_start_value(index, address);
  EXPECT_TRUE(value) << automation_error_message(value.error());
  return value ? value->widened() : std::nan("");
}

// The recorded cutoffs at frames 5 and 11 play no part: generation 0 starts from the patch, so the
// cutoff is compared with its catalog default and the decay with 350.
TEST(AutomationStartValue, ParametersStartAtTheirAuthoredOrDefaultValue) {
  const IndexedTimeline index = index_automation_timeline(plain_project());
  const Patch warm = build_preset_modular_warm_poly();
  const float cutoff_default =
      parameter_descriptor_for(warm.nodes[3].kind, cutoff_key().parameter)->default_value;
  EXPECT_EQ(automation_target_start_value(index, {0, 0, cutoff()})->widened(), cutoff_default);
  EXPECT_EQ(automation_target_start_value(index, {0, 0, AutomationTarget::parameter(decay_key())})
                ->widened(),
            350.0);
  EXPECT_EQ(automation_target_start_value(index, {0, 0, AutomationTarget::macro(0)})->widened(),
            0.0);
  // The start value has the precision of its target, binary32 for the gain and binary64 for the
  // reference pitch. A gain of 0.5 is exact in binary32, so it can be compared without a tolerance
  // after widening.
  const auto gain = automation_target_start_value(index, {0, 0, global(GlobalControlId::Gain)});
  EXPECT_FALSE(gain->is_binary64());
  EXPECT_EQ(gain->widened(), 0.5);
  EXPECT_TRUE(automation_target_start_value(index, {0, 0, global(GlobalControlId::ReferenceHz)})
                  ->is_binary64());
  EXPECT_EQ(automation_target_start_value(index, {1, 0, cutoff()}).error().kind,
            Kind::TargetUnavailable);
}

// The warm patch with its cutoff authored at 3000 Hz.
SceneSource bright_source() {
  // The cutoff of 3000 differs from the recorded 1000 and 2000, so a start value tells whether it
  // came from the patch or from the recording. The node is found by id, which does not depend on
  // the order of the nodes.
  Patch patch = build_preset_modular_warm_poly();
  for (NodeSpec& node : patch.nodes) {
    if (node.id == cutoff_key().node) {
      parameter_values_set(node.parameters, cutoff_key().parameter,
                           ParameterValue::binary32(3000.0f));
    }
  }
  return make_scene_source(scene_test::compiled_source(std::move(patch)), 0, 1.0f, std::nullopt);
}

// Without controls this is a source replacement. With controls it is a patch replacement, even
// when they are empty. The two are treated differently: only the patch replacement takes over
// recorded changes. Both swap at frame 100, before command 3.
SavedGraphReplacement bright_replacement(std::optional<TrackControls> controls) {
  const std::vector<std::uint32_t> tracks{0};
  const auto scene = scene_of({bright_source()}, 48000, false);
  if (!controls) return {snapshot_source_tracks(tracks, scene).value(), 100, 3};
  std::vector<TrackControls> list{std::move(*controls)};
  return {snapshot_patch_tracks(tracks, scene, std::move(list)).value(), 100, 3};
}

// For a patch replacement a saved control comes first, then the last change recorded before the
// swap, then the patch's own value. The decay was neither saved nor recorded, so it stays at 350.
TEST(AutomationStartValue, RecordedChangesCarryIntoAPatchReplacement) {
  // Saved controls without the cutoff: the recorded 2000 at frame 11 carries
  // into generation 1.
  const IndexedTimeline carried =
      index_automation_timeline(replaced_project(bright_replacement(TrackControls{})));
  EXPECT_EQ(start_value(carried, {0, 1, cutoff()}), 2000.0);
  EXPECT_EQ(start_value(carried, {0, 1, AutomationTarget::parameter(decay_key())}), 350.0);
  // A saved cutoff wins.
  TrackControls saved;
  saved.controls.push_back(ParameterChange{cutoff_key(), 3000.0f});
  const IndexedTimeline overridden =
      index_automation_timeline(replaced_project(bright_replacement(saved)));
  EXPECT_EQ(start_value(overridden, {0, 1, cutoff()}), 3000.0);
  // A source replacement starts from its own patch.
  const IndexedTimeline fresh =
      index_automation_timeline(replaced_project(bright_replacement(std::nullopt)));
  EXPECT_EQ(start_value(fresh, {0, 1, cutoff()}), 3000.0);
  // Generation 0 is the scene's patch whatever was recorded later.
  EXPECT_NE(start_value(fresh, {0, 0, cutoff()}), 2000.0);
}

TEST(AutomationStartValue, GlobalControlsFollowTheTrackerAcrossReplacements) {
  // Only the first state of the pair gets the gain of 0.75, the second keeps the patch's 0.5.
  // Generation 1 starting at 0.75 shows that the first one is used. Nothing recorded before frame
  // 100 touches the track's global controls.
  GlobalControlState applied = warm_controls();
  applied.voice.gain = 0.75f;
  TrackControls saved;
  saved.global_controls = GlobalControlsPair{applied, warm_controls()};
  const IndexedTimeline index =
      index_automation_timeline(replaced_project(patch_replacement(100, 3, saved)));
  EXPECT_EQ(
      global_controls_at_generation_start(index, {0, 1, global(GlobalControlId::Gain)})->voice.gain,
      0.75f);
  EXPECT_EQ(
      global_controls_at_generation_start(index, {0, 0, global(GlobalControlId::Gain)})->voice.gain,
      0.5f);
  // Two ways to have no controls: generation 2 was never made, and the FM instrument on track 1
  // has no global controls in any generation.
  EXPECT_EQ(global_controls_at_generation_start(index, {0, 2, global(GlobalControlId::Gain)})
                .error()
                .kind,
            Kind::TargetUnavailable);
  EXPECT_EQ(global_controls_at_generation_start(index, {1, 0, global(GlobalControlId::Gain)})
                .error()
                .kind,
            Kind::TargetUnavailable);
}

TEST(AutomationTracker, AReplacementMustCarryOneInstrumentPerTrack) {
  // A state is present only for a modular track, so track 0 has one and the FM track has none.
  GlobalControlTracker tracker = start_global_control_tracker(plain_project());
  ASSERT_TRUE(tracker.states[0]);
  ASSERT_FALSE(tracker.states[1]);
  ReplacementSnapshot two_tracks_one_instrument;
  two_tracks_one_instrument.kind = SnapshotKind::SourceTracks;
  two_tracks_one_instrument.scene = scene_of({warm_source()});
  two_tracks_one_instrument.tracks = {0, 1};
  // Kept to show that a refused replacement leaves the generation counts as they were. The same
  // tracker is then used for the valid swap.
  const GlobalControlTracker before = tracker;
  EXPECT_EQ(global_tracker_enter_boundary(tracker, two_tracks_one_instrument).error().kind,
            Kind::TargetUnavailable);
  EXPECT_EQ(tracker.generations, before.generations);

  // A modular source takes its own controls on either track; a built-in
  // model has none.
  ReplacementSnapshot swap;
  swap.kind = SnapshotKind::SourceTracks;
  // Sources match the listed tracks by position: track 0 gets the FM instrument and loses its
  // state, track 1 gets the warm patch and gains one.
  swap.scene = scene_of({fm_source(), warm_source()});
  swap.tracks = {0, 1};
  ASSERT_TRUE(global_tracker_enter_boundary(tracker, swap));
  EXPECT_FALSE(tracker.states[0]);
  ASSERT_TRUE(tracker.states[1]);
  EXPECT_TRUE(global_controls_equal(*tracker.states[1], warm_controls()));
  // Each track has moved on once. If the refused replacement had been counted, track 0 would stand
  // at 2.
  EXPECT_EQ(tracker.generations, (std::vector<std::uint64_t>{1, 1}));
}

// --- Baking ------------------------------------------------------------------

TEST(AutomationBake, LanesOfOneControlMayNotTouch) {
  const PerformanceProject project = plain_project();
  const auto bake = [&](std::vector<AutomationLane> lanes) {
    return bake_automation_lanes(project, lanes, 4);
  };
  // A lane covers its last frame, so both lanes claim frame 10. Starting the second at 11 is
  // enough to separate them.
  EXPECT_EQ(bake({lane_of(0, 0, cutoff(), {p32(0, 100.0f), p32(10, 200.0f)}),
                  lane_of(0, 0, cutoff(), {p32(10, 100.0f), p32(20, 200.0f)})})
                .error()
                .kind,
            Kind::Overlap);
  EXPECT_TRUE(bake({lane_of(0, 0, cutoff(), {p32(0, 100.0f), p32(10, 200.0f)}),
                    lane_of(0, 0, cutoff(), {p32(11, 100.0f), p32(20, 200.0f)})}));
  // Another target, or the same target on another track, does not overlap.
  EXPECT_TRUE(bake({lane_of(0, 0, cutoff(), {p32(0, 100.0f), p32(10, 200.0f)}),
                    lane_of(0, 0, AutomationTarget::parameter(decay_key()), {p32(0, 100.0f)})}));
}

TEST(AutomationBake, BakedValuesReplaceTheRecordedChangesTheyCover) {
  const PerformanceProject project = plain_project();
  // The line rises by 10 per frame, so every fourth frame gives 100, 140 and 180. The last point
  // at 10 is off that grid and is baked all the same, with its exact value of 200.
  const std::vector<AutomationLane> lanes{
      lane_of(0, 0, cutoff(), {p32(0, 100.0f, Curve::Linear), p32(10, 200.0f)})};
  const auto baked = bake_automation_lanes(project, lanes, 4);
  ASSERT_TRUE(baked) << automation_error_message(baked.error());
  // Frames 0, 4, 8 and 10 baked; the recording at 5 silenced, at 11 kept.
  const std::vector<std::pair<std::uint64_t, float>> expected{
      {0, 100.0f}, {4, 140.0f}, {8, 180.0f}, {10, 200.0f}, {11, 2000.0f}};
  EXPECT_EQ(cutoff_changes(*baked), expected);
  // Of the six commands one is silenced and four are added, which makes nine.
  EXPECT_EQ(baked->take->commands().size(), project.take->commands().size() - 1 + 4);
  // Unautomated commands stay in place; the input project is untouched.
  EXPECT_EQ(project.take->commands().size(), 6u);
  EXPECT_EQ(cutoff_changes(project).size(), 2u);
  // No lanes: the project itself.
  const auto same = bake_automation_lanes(project, {}, 4);
  EXPECT_EQ(same->take, project.take);
}

TEST(AutomationBake, GlobalLanesBakeGlideLawAndOverrideFirst) {
  const PerformanceProject project = plain_project();
  // The lanes are listed with the glide law last and the reference switch third. Each has a single
  // point, so each gives one change at frame 0, and the order found there is the order of baking.
  const std::vector<AutomationLane> lanes{
      lane_of(0, 0, global(GlobalControlId::Attack), {p32(0, 10.0f)}),
      lane_of(0, 0, global(GlobalControlId::ReferenceHz), {p64(0, 442.0)}),
      lane_of(0, 0, global(GlobalControlId::ReferenceEnabled), {p32(0, 1.0f)}),
      lane_of(0, 0, global(GlobalControlId::GlideMode), {p32(0, 1.0f)}),
  };
  const auto baked = bake_automation_lanes(project, lanes, 1);
  ASSERT_TRUE(baked) << automation_error_message(baked.error());
  std::vector<GlobalControlId> order;
  for (const auto& [frame, change] : changes_of(*baked)) {
    if (const auto* g = std::get_if<GlobalControlChange>(&change); g && frame == 0) {
      order.push_back(g->id);
    }
  }
  EXPECT_EQ(order, (std::vector<GlobalControlId>{
                       GlobalControlId::GlideMode, GlobalControlId::ReferenceEnabled,
                       GlobalControlId::Attack, GlobalControlId::ReferenceHz}));
}

TEST(AutomationBake, AValueAtAReplacementFrameFollowsTheReplacement) {
  // The two lanes automate different parameters, so a change at frame 100 can be traced to its
  // generation: cutoff belongs to the old one, decay to the new one.
  const PerformanceProject project = replaced_project(warm_replacement(100, 3));
  const std::vector<AutomationLane> lanes{
      lane_of(0, 0, cutoff(), {p32(90, 300.0f), p32(100, 400.0f)}),
      lane_of(0, 1, AutomationTarget::parameter(decay_key()), {p32(100, 500.0f)})};
  const auto baked = bake_automation_lanes(project, lanes, 1);
  ASSERT_TRUE(baked) << automation_error_message(baked.error());
  ASSERT_TRUE(baked->timeline);
  // Baked commands inserted before the swap move its position, so the index is read from the baked
  // project and no longer taken to be 3. Frames cannot decide here, as both changes are at 100; a
  // command below this index plays before the swap, one at or above it after.
  const std::uint64_t boundary = baked->timeline->entries.at(0).command_index;
  const auto& commands = baked->take->commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto* params = std::get_if<engine_command::Params>(&commands[i].command);
    if (params == nullptr) continue;
    const auto* p = std::get_if<ParameterChange>(&std::get<ModularParamChange>(params->params));
    if (p == nullptr || commands[i].frame != 100) continue;
    // The old generation's last value plays before the swap, the new one's
    // first value after it.
    if (p->key == cutoff_key()) {
      EXPECT_LT(i, boundary);
    }
    if (p->key == decay_key()) {
      EXPECT_GE(i, boundary);
    }
  }
}

// --- Projection --------------------------------------------------------------

TEST(AutomationProjection, RecordedBulkChangesKeepTheAutomatedValues) {
  // The gain lane runs from 400 to 700, so it covers the whole state at 500 and the voice at 600
  // but not the state at 900.
  const PerformanceProject project = plain_project();
  const std::vector<AutomationLane> lanes{
      lane_of(0, 0, global(GlobalControlId::Gain), {p32(400, 0.25f), p32(700, 0.25f)})};
  const auto baked = bake_automation_lanes(project, lanes, 16);
  ASSERT_TRUE(baked) << automation_error_message(baked.error());

  // At 500 the whole state carries 0.25 for control 4 and the recording for
  // every other control.
  const auto* at500 = change_at(*baked, 500, kWholeState);
  ASSERT_NE(at500, nullptr);
  GlobalControlState expected = recorded_state();
  expected.voice.gain = 0.25f;
  EXPECT_TRUE(global_controls_equal(std::get<GlobalControlState>(*at500), expected));
  // The voice change at 600 stays a voice change, with the automated gain.
  const auto* at600 = change_at(*baked, 600, kVoice);
  ASSERT_NE(at600, nullptr);
  VoiceConfig voice = recorded_voice();
  voice.gain = 0.25f;
  // Comparing the entire voice shows that only the gain of 0.6 became 0.25, while the recorded
  // release of 400 ms survived.
  EXPECT_EQ(std::get<VoiceConfig>(*at600), voice);
  // After the lane's last point the recording stands.
  const auto* at900 = change_at(*baked, 900, kWholeState);
  ASSERT_NE(at900, nullptr);
  EXPECT_TRUE(global_controls_equal(std::get<GlobalControlState>(*at900), recorded_state()));
  // The changes at 500 and 600 are rewritten in place and do not add to the count. The two extra
  // commands are the lane's own, which makes eight.
  EXPECT_EQ(baked->take->commands().size(), project.take->commands().size() + 2);

  // Without global lanes the projection hands the project back.
  const std::vector<AutomationLane> none{lane_of(0, 0, cutoff(), {p32(0, 1.0f)})};
  const auto same = project_global_automation(project, none, 16);
  EXPECT_EQ(same->take, project.take);
}

TEST(AutomationProjection, GlideLanesRewriteAMonophonicState) {
  // The glide law's lane switches the recorded state to linear glide and the
  // rise lane sets its time, both in the one rewritten change.
  Patch patch = build_preset_modular_warm_poly();
  // The play mode is set before the state is projected, so that the recorded state is a monophonic
  // one like the scene's patch. The projection also has to come before the patch is moved into the
  // scene.
  patch.play_mode = PlayMode{PlayMode::Monophonic{default_mono_config()}};
  GlobalControlState mono = project_global_controls(patch);
  mono.voice.envelope.attack_ms = 12.0f;
  const PerformanceProject project =
      project_of(scene_of({make_scene_source(scene_test::compiled_source(std::move(patch)), 0, 1.0f,
                                             std::nullopt)}),
                 take_of({{500, modular(0, mono)}}, 1000));
  const auto law = global(GlobalControlId::GlideMode);
  const auto rise = global(GlobalControlId::LinearGlideRise);
  // The rise lane is listed before the law lane, yet the change at 500 must hold both. Both lanes
  // cover 400 to 600, so both apply to it.
  const std::vector<AutomationLane> lanes{lane_of(0, 0, rise, {p32(400, 50.0f), p32(600, 50.0f)}),
                                          lane_of(0, 0, law, {p32(400, 1.0f), p32(600, 1.0f)})};
  const auto baked = bake_automation_lanes(project, lanes, 16);
  ASSERT_TRUE(baked) << automation_error_message(baked.error());
  const auto* at500 = change_at(*baked, 500, kWholeState);
  ASSERT_NE(at500, nullptr);
  const auto& state = std::get<GlobalControlState>(*at500);
  EXPECT_EQ(global_control_value(state, GlobalControlId::GlideMode), 1.0);
  EXPECT_EQ(global_control_value(state, GlobalControlId::LinearGlideRise), 50.0);
}

}  // namespace
}  // namespace veltrane::synth
