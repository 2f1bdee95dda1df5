/*
 * Lays global-control lanes over a take and answers what value a target has when a generation
 * starts. The walks share one scheme: step through the take's commands in order, enter a timeline
 * boundary before the command at its `command_index`, and keep control state along the way. A
 * generation counts the boundaries that have included a track, and lanes are addressed by it. The
 * projection rewrites only recorded changes that carry whole groups of controls; the two
 * start-value queries leave the project as it is and replay recorded changes without the lanes.
 */
#include "core/synth/automation/automation_global.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "core/synth/automation/automation_bake.hpp"

namespace veltrane::synth {
namespace automation_global_detail {

using Kind = AutomationError::Kind;

// The projection's control order: glide law and override reference first,
// play mode never.
constexpr std::array<std::uint8_t, 19> kProjectionOrder{11, 18, 0,  1,  2,  3,  4,  5,  7, 8,
                                                        9,  10, 12, 13, 14, 15, 16, 17, 19};

// Empty for a source that isn't modular. The empty state then stands for the track, and recorded
// changes and lanes pass it by.
std::optional<GlobalControlState> controls_of(const SceneSourceSettings& settings) {
  if (const auto* modular = std::get_if<ModularSceneSource>(&settings)) {
    return project_global_controls(modular->patch);
  }
  return std::nullopt;
}

// Applies a recorded change of the global controls; other changes and
// refused ones leave the state as it is.
void apply_recorded_change(std::optional<GlobalControlState>& state,
                           const ModularParamChange& change, float sample_rate) {
  if (!state) return;
  if (const auto global = to_global_controls_change(change)) {
    GlobalControlState next = *state;
    if (apply_global_controls_change(next, *global, sample_rate)) *state = next;
  }
}

const ModularParamChange* modular_change(const EngineCommand& command, std::uint8_t* track) {
  const auto* params = std::get_if<engine_command::Params>(&command);
  if (params == nullptr) return nullptr;
  *track = params->track;
  return std::get_if<ModularParamChange>(&params->params);
}

// The changes that set a group of controls at once and so could overwrite an automated one along
// with the rest. The projection lays lanes over these four; other changes only update the tracked
// state.
bool is_bulk_change(const ModularParamChange& change) noexcept {
  return std::holds_alternative<VoiceConfig>(change) ||
         std::holds_alternative<TuningControls>(change) ||
         std::holds_alternative<MonoConfig>(change) ||
         std::holds_alternative<GlobalControlState>(change);
}

using GlobalKey = std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>;

}  // namespace automation_global_detail

using namespace automation_global_detail;

GlobalControlTracker start_global_control_tracker(const PerformanceProject& project) {
  GlobalControlTracker tracker;
  for (const SceneSource& source : project.cold_scene->timeline.sources) {
    tracker.states.push_back(controls_of(source.settings));
  }
  tracker.generations.assign(tracker.states.size(), 0);
  return tracker;
}

// Picks the state a track has right after the boundary. Unless the snapshot is `PatchTracks`, the
// new patch decides. For `PatchTracks` a saved state wins, then the state the track had, and the
// patch's own controls come last, for a track that had none. A missing or non-modular source gives
// nothing.
std::optional<GlobalControlState> track_global_controls_after_replacement(
    const std::optional<GlobalControlState>& old_state, const ReplacementSnapshot& snapshot,
    std::size_t position) {
  const ReplacementSnapshot& body = snapshot_body(snapshot);
  if (!body.scene || position >= body.scene->timeline.sources.size()) return std::nullopt;
  std::optional<GlobalControlState> own =
      controls_of(body.scene->timeline.sources[position].settings);
  if (!own) return std::nullopt;
  if (body.kind != SnapshotKind::PatchTracks) return own;
  if (position < body.track_controls.size() && body.track_controls[position].global_controls) {
    return body.track_controls[position].global_controls->from;
  }
  return old_state ? old_state : own;
}

// A source's position in the snapshot is not its track number: with a slice of {2, 0}, source 0
// replaces track 2 and source 1 track 0. The new states are all worked out from the old ones
// before any is stored, so a failure leaves `states` untouched.
AutomationResult<void> advance_global_control_tracker(
    std::vector<std::optional<GlobalControlState>>& states, const ReplacementSnapshot& snapshot) {
  const ReplacementSnapshot& body = snapshot_body(snapshot);
  const auto tracks = resolve_track_source_slice(snapshot);
  const std::size_t instruments = body.scene ? body.scene->timeline.sources.size() : 0;
  if (instruments != tracks.size()) return automation_fail(Kind::TargetUnavailable);
  std::vector<std::optional<GlobalControlState>> next;
  next.reserve(tracks.size());
  for (std::size_t p = 0; p < tracks.size(); ++p) {
    if (tracks[p] >= states.size()) return automation_fail(Kind::TargetUnavailable);
    next.push_back(track_global_controls_after_replacement(states[tracks[p]], snapshot, p));
  }
  for (std::size_t p = 0; p < tracks.size(); ++p) states[tracks[p]] = std::move(next[p]);
  return {};
}

AutomationResult<void> global_tracker_enter_boundary(GlobalControlTracker& tracker,
                                                     const ReplacementSnapshot& snapshot) {
  if (auto advanced = advance_global_control_tracker(tracker.states, snapshot); !advanced) {
    return advanced;
  }
  // The advance above has already checked these track numbers against the state count. Tracks
  // outside the slice keep their generation, so their lanes stay in force across the boundary.
  for (std::uint32_t track : resolve_track_source_slice(snapshot)) ++tracker.generations[track];
  return {};
}

// Needs non-empty lanes sorted by first frame. With starts 0, 100 and 100, frame 99 gives 1 and
// frame 100 gives 3; the lane in force is at the result minus one, and 0 means none has started.
std::size_t count_lanes_started_by(std::span<const AutomationLane* const> lanes,
                                   std::uint64_t frame) noexcept {
  const auto after = std::upper_bound(
      lanes.begin(), lanes.end(), frame,
      [](std::uint64_t f, const AutomationLane* lane) { return f < lane->points.front().frame; });
  return static_cast<std::size_t>(after - lanes.begin());
}

AutomationResult<PerformanceProject> project_global_automation(
    const PerformanceProject& project, std::span<const AutomationLane> lanes,
    std::uint32_t quantum) {
  std::map<GlobalKey, std::vector<const AutomationLane*>> lane_map;
  for (const AutomationLane& lane : lanes) {
    const auto* global = std::get_if<AutomationTarget::Global>(&lane.address.target.kind);
    // Later steps read `points.front()`, so lanes without points must not enter the map.
    if (global == nullptr || lane.points.empty()) continue;
    lane_map[{lane.address.generation, lane.address.track, static_cast<std::uint8_t>(global->id)}]
        .push_back(&lane);
  }
  if (lane_map.empty()) return project;
  // `count_lanes_started_by` relies on this order. The sort is stable, so of two lanes with the
  // same first frame the one given later is the one in force.
  for (auto& [key, list] : lane_map) {
    std::stable_sort(list.begin(), list.end(),
                     [](const AutomationLane* a, const AutomationLane* b) {
                       return a->points.front().frame < b->points.front().frame;
                     });
  }

  auto shared = std::make_shared<const PerformanceProject>(project);
  PerformanceComposer composer = open_performance_composer(shared);
  GlobalControlTracker tracker = start_global_control_tracker(project);
  const float rate = static_cast<float>(project.cold_scene->sample_rate);
  const auto& commands = project.take->commands();
  const std::size_t entry_count = project.timeline ? project.timeline->entries.size() : 0;
  std::size_t next_entry = 0;
  for (std::size_t w = 0; w < commands.size(); ++w) {
    // A boundary with `command_index` 5 comes before command 5, so the tracker must enter it
    // first; otherwise the command would meet the lanes and state of the previous generation.
    while (next_entry < entry_count && project.timeline->entries[next_entry].command_index <= w) {
      auto entered =
          global_tracker_enter_boundary(tracker, *project.timeline->entries[next_entry].snapshot);
      if (!entered) return tl::unexpected(entered.error());
      ++next_entry;
    }
    std::uint8_t track = 0;
    const ModularParamChange* change = modular_change(commands[w].command, &track);
    if (change == nullptr || track >= tracker.states.size()) continue;
    std::optional<GlobalControlState>& state = tracker.states[track];
    if (!state || !is_bulk_change(*change)) {
      apply_recorded_change(state, *change, rate);
      continue;
    }
    GlobalControlState automated = *state;
    const auto global = to_global_controls_change(*change);
    if (!global || !apply_global_controls_change(automated, *global, rate)) continue;
    const GlobalControlState recorded = automated;
    const std::uint64_t frame = commands[w].frame;
    // Each update works on the state the previous ones left, so the order can affect the outcome.
    // Id 6 isn't in the list, so a lane on it has no effect here.
    for (std::uint8_t id : kProjectionOrder) {
      const auto found = lane_map.find({tracker.generations[track], track, id});
      if (found == lane_map.end()) continue;
      const std::size_t started = count_lanes_started_by(found->second, frame);
      if (started == 0) continue;
      // Only the lane that started last counts. Past its final point it yields nothing and the
      // control keeps its recorded value, even if an earlier lane still runs.
      const auto value =
          evaluate_automation_lane(found->second[started - 1]->points, quantum, frame);
      if (!value) continue;
      if (!accept_global_control_update(automated, *global_control_id_from_index(id),
                                        value->widened())) {
        return automation_fail(Kind::InvalidValue);
      }
    }
    ModularParamChange applied = *change;
    if (!global_controls_equal(automated, recorded)) {
      // `VoiceConfig` keeps its type and takes the automated voice part; the other group changes
      // become a full `GlobalControlState`, which can carry controls the recorded change didn't.
      if (std::holds_alternative<VoiceConfig>(*change)) {
        applied = automated.voice;
      } else {
        applied = automated;
      }
      if (w >= composer.removed.size()) {
        return tl::unexpected(AutomationError::of_recording(RecordingError::InvalidTake));
      }
      composer_remove_command(composer, w);
      // The replacement takes the old command's place in a count of commands and entered
      // boundaries together: command 7 after 2 boundaries gets 9. `w` indexes the original take,
      // so earlier edits in the composer don't shift it.
      const std::uint64_t ordinal = w + next_entry;
      auto added = composer_add_keyed_command(
          composer, frame, ordinal, engine_command::Params{track, InstrumentParams{applied}});
      if (!added || composer.live_base_count + composer.added.size() > kMostBakedEntries) {
        return tl::unexpected(AutomationError::of_recording(RecordingError::TooLarge));
      }
    }
    // Tracks what the baked take now holds, not the recorded change, so the next group change
    // starts from the automated state.
    apply_recorded_change(state, applied, rate);
  }
  auto composed = compose_performance_timeline(composer);
  if (!composed) return tl::unexpected(AutomationError::of_project(composed.error()));
  return std::move(*composed);
}

// Replays recorded changes and boundaries until the track has been included `generation` times.
// For track 1 and generation 2, slices {0}, {1} and {0, 1} give counts 0, 1 and 2, and the walk
// ends after the third. Generation 0 is the scene's initial state. Too few boundaries or a
// non-modular source fail with `TargetUnavailable`.
AutomationResult<GlobalControlState> global_controls_at_generation_start(
    const IndexedTimeline& index, const LaneAddress& address) {
  const PerformanceProject& project = index.project;
  GlobalControlTracker tracker = start_global_control_tracker(project);
  const std::size_t t = address.track;
  if (t >= tracker.states.size()) return automation_fail(Kind::TargetUnavailable);
  if (address.generation > 0) {
    if (!project.timeline || project.timeline->entries.empty()) {
      return automation_fail(Kind::TargetUnavailable);
    }
    const float rate = static_cast<float>(project.cold_scene->sample_rate);
    const auto& commands = project.take->commands();
    std::size_t next_command = 0;
    std::uint64_t count = 0;
    for (const SavedGraphReplacement& entry : project.timeline->entries) {
      for (; next_command < commands.size() && next_command < entry.command_index; ++next_command) {
        std::uint8_t track = 0;
        const ModularParamChange* change = modular_change(commands[next_command].command, &track);
        if (change != nullptr && track < tracker.states.size()) {
          apply_recorded_change(tracker.states[track], *change, rate);
        }
      }
      if (auto advanced = advance_global_control_tracker(tracker.states, *entry.snapshot);
          !advanced) {
        return tl::unexpected(advanced.error());
      }
      const auto tracks = resolve_track_source_slice(*entry.snapshot);
      if (std::find(tracks.begin(), tracks.end(), t) != tracks.end()) ++count;
      if (count == address.generation) break;
    }
    if (count < address.generation) return automation_fail(Kind::TargetUnavailable);
  }
  if (!tracker.states[t]) return automation_fail(Kind::TargetUnavailable);
  return *tracker.states[t];
}

AutomationResult<AutomationValue> automation_target_start_value(const IndexedTimeline& index,
                                                                const LaneAddress& address) {
  if (auto descriptor = resolve_automation_target_descriptor(index, address); !descriptor) {
    return tl::unexpected(descriptor.error());
  }
  if (const auto* global = std::get_if<AutomationTarget::Global>(&address.target.kind)) {
    auto state = global_controls_at_generation_start(index, address);
    if (!state) return tl::unexpected(state.error());
    const double value = global_control_value(*state, global->id);
    if (control_descriptor(global->id).binary64) return AutomationValue::binary64(value);
    return AutomationValue::binary32(static_cast<float>(value));
  }
  const std::size_t t = address.track;
  if (t >= index.tracks.size() || address.generation >= index.tracks[t].size()) {
    return automation_fail(Kind::TargetUnavailable);
  }
  const TrackGeneration& generation = index.tracks[t][address.generation];
  const PerformanceProject& project = index.project;
  const std::uint32_t rate = index.sample_rate;
  std::optional<AutomationValue> value;
  const auto* own = std::get_if<TrackGeneration::Replacement>(&generation.source);
  // Only a generation that began with a snapshot holding saved controls depends on earlier
  // changes. In other cases the patch in the slot gives the value at once.
  const bool replayed =
      own != nullptr &&
      snapshot_track_controls(*project.timeline->entries[own->replacement].snapshot, own->position)
          .has_value();
  if (!replayed) {
    auto instrument = resolve_automation_track_slot(index, t, address.generation);
    if (!instrument) return tl::unexpected(instrument.error());
    value = automation_target_value_from_patch(**instrument, address.target, rate);
  } else {
    // Replay the track from the start of the take up to its generation.
    const SceneSourceSettings* instrument = &project.cold_scene->timeline.sources[t].settings;
    value = automation_target_value_from_patch(*instrument, address.target, rate);
    const auto& commands = project.take->commands();
    std::size_t next_command = 0;
    for (std::size_t r = 0; r <= own->replacement; ++r) {
      const SavedGraphReplacement& entry = project.timeline->entries[r];
      // Commands are consumed before the track is looked up in the slice, so the track's changes
      // ahead of a boundary that doesn't include it still count.
      for (; next_command < commands.size() && next_command < entry.command_index; ++next_command) {
        std::uint8_t track = 0;
        const ModularParamChange* change = modular_change(commands[next_command].command, &track);
        if (change == nullptr || track != t) continue;
        const auto mapped = automation_target_of_params_change(*change);
        if (!mapped || !automation_targets_equal(mapped->target, address.target)) continue;
        if (auto normal =
                normalize_automation_value(*instrument, address.target, mapped->value, rate)) {
          value = normal;
        }
      }
      const auto tracks = resolve_track_source_slice(*entry.snapshot);
      const auto at = std::find(tracks.begin(), tracks.end(), t);
      if (at == tracks.end()) continue;
      const auto position = static_cast<std::size_t>(at - tracks.begin());
      const ReplacementSnapshot& body = snapshot_body(*entry.snapshot);
      if (!body.scene || position >= body.scene->timeline.sources.size()) {
        return automation_fail(Kind::TargetUnavailable);
      }
      instrument = &body.scene->timeline.sources[position].settings;
      const auto saved = snapshot_track_controls(*entry.snapshot, position);
      // Without saved controls the new patch sets the value, and what was replayed so far no
      // longer matters.
      if (!saved) {
        value = automation_target_value_from_patch(*instrument, address.target, rate);
        continue;
      }
      // With saved controls the running value carries over the boundary, unless the new instrument
      // lacks the target. Matching saved changes then override it, the last one winning; here a
      // refused value clears the result, whereas a refused recorded change above keeps the old
      // one.
      if (!automation_target_value_from_patch(*instrument, address.target, rate)) value.reset();
      for (const ModularParamChange& change : *saved) {
        const auto mapped = automation_target_of_params_change(change);
        if (!mapped || !automation_targets_equal(mapped->target, address.target)) continue;
        value = normalize_automation_value(*instrument, address.target, mapped->value, rate);
      }
    }
  }
  if (!value) return automation_fail(Kind::TargetUnavailable);
  return *value;
}

}  // namespace veltrane::synth
