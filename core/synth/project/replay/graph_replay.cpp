/*
 * Turns a saved project into a replay and renders it block by block, swapping instruments and
 * effects at the recorded frames. Starting walks the replacement timeline once and prepares one
 * plan per entry, predicting the generation each target will have reached by then. Rendering
 * splits a block at those entries: play up to the entry, submit its plan, run an empty block so
 * the engine commits it, then check the commit against the predicted generation. The cursor,
 * engine and boundary state in the replay are shared by these steps, and a refused plan marks the
 * replay as failed for good. Voice workers must be provisioned before the first render, while the
 * plans still hold their groups.
 */
#include "core/synth/project/replay/graph_replay.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/project/scene/scene_external_assets.hpp"

namespace veltrane::synth {
namespace graph_replay_detail {

using E = PerformanceProjectError;

tl::unexpected<E> invalid_project() { return tl::unexpected(E{E::InvalidFile{}}); }
tl::unexpected<E> replacement_error(TrackReplacementError error) {
  return tl::unexpected(E{E::Replacement{std::move(error)}});
}

// What plays where while the timeline is walked at start.
struct PreparationTables {
  // Generation of each track after the entries planned so far, indexed by track and starting at 0.
  // A plan is built against this value, not against the live engine, which has not played anything
  // yet.
  std::vector<std::uint64_t> generations;
  // Non-owning: points into the cold scene or into a snapshot's scene, so the project has to stay
  // alive for the whole walk.
  std::vector<const SceneSource*> sources;
  // Whether the track's modular host renders with a staged voice set: the
  // scene's own sources as built, replaced sources never.
  std::vector<bool> staged;
  // The effect setup in force at this point of the walk; linked control batches are validated
  // against it.
  const fx::EffectsSetup* effects = nullptr;
  // Counts the effect setups planned so far. The value stored in a plan is later compared with the
  // effects stream's own generation.
  std::uint64_t effects_generation = 0;
  // Keyed by address, so a snapshot that several entries share has its assets checked once.
  std::set<const ReplacementSnapshot*> asset_checked;
};

// Records what the tracks will look like once this entry has committed. It also lists the expected
// track and generation pairs in the plan, which the commit check reads after the swap: a track at
// 0 whose first replacement is planned here gets the pair (track, 1).
ProjectResult<void> advance_generations(PreparationTables& tables, const ReplacementSnapshot& body,
                                        GraphReplayPlan& plan, bool rebind) {
  for (std::size_t k = 0; k < body.tracks.size(); ++k) {
    const std::uint32_t track = body.tracks[k];
    std::uint64_t& generation = tables.generations[track];
    // Incrementing the largest value would wrap to 0 and make a new generation look like an old
    // one.
    if (generation == std::numeric_limits<std::uint64_t>::max()) {
      return replacement_error({TrackReplacementError::GenerationExhausted{}});
    }
    ++generation;
    plan.tracks.push_back({track, generation});
    // Later entries compare with and patch this source, so it must now be the replacement and not
    // the scene's original.
    tables.sources[track] = &body.scene->timeline.sources[k];
    // A rebind keeps the installed source and with it the staged flag; a full replacement brings
    // in a new source.
    if (!rebind) tables.staged[track] = false;
  }
  return {};
}

// Attaches a wrapped effect control batch to the group so that the engine
// commits both together.
ProjectResult<void> attach_linked_effect_controls(const ReplacementSnapshot& snapshot,
                                                  PreparationTables& tables,
                                                  GraphReplayBoundaries& boundaries,
                                                  GraphReplayPlan& plan) {
  // Other kinds carry no control batch, and their group is left as it was planned.
  if (snapshot.kind != SnapshotKind::TracksWithEffects) return {};
  if (!snapshot.effects || tables.effects == nullptr) return invalid_project();
  const auto& controls = snapshot.effects->controls;
  if (auto valid = validate_effect_control_batch(*tables.effects, controls); !valid) {
    return tl::unexpected(E{E::EffectControls{valid.error()}});
  }
  // The batch must have been saved for exactly the setup now in force; controls that merely
  // validate against it are not enough.
  if (!(snapshot.effects->setup == *tables.effects) || !boundaries.effects) {
    return invalid_project();
  }
  auto bound = prepare_effect_controls(*boundaries.effects, *tables.effects, controls);
  if (!bound) return tl::unexpected(E{E::EffectControls{bound.error()}});
  // Bound at the generation the effects will have reached when the group
  // commits, not at the stream's generation now.
  (*bound)->generation = tables.effects_generation;
  // The group is moved in and handed back with the controls attached, so the plan holds no group
  // between this line and the reassignment. An error in between abandons the start.
  auto attached = attach_effect_controls(std::move(plan.group), std::move(*bound));
  if (!attached) return replacement_error(std::move(attached.error()));
  plan.group = std::move(*attached);
  return {};
}

// Plans an entry that patches the programs of tracks already playing instead of replacing their
// sources. Each patch is built from the source the walk says is installed at that moment, which
// may itself come from an earlier entry.
ProjectResult<GraphReplayPlan> plan_mapping_replacement(std::size_t index,
                                                        const ReplacementSnapshot& body,
                                                        PreparationTables& tables,
                                                        GraphReplayBoundaries& boundaries) {
  // The body's tracks, sources and controls are parallel lists read with one index, so their
  // lengths have to agree before the loop.
  if (!boundaries.instruments || !body.scene ||
      body.scene->timeline.sources.size() != body.tracks.size() ||
      body.track_controls.size() != body.tracks.size()) {
    return invalid_project();
  }
  std::vector<TrackPatch> patches;
  patches.reserve(body.tracks.size());
  for (std::size_t k = 0; k < body.tracks.size(); ++k) {
    const std::uint32_t track = body.tracks[k];
    // Track numbers come from the saved project and index the tables, so they are bounds-checked
    // here.
    if (track >= tables.sources.size()) return invalid_project();
    const auto* current = std::get_if<ModularSceneSource>(&tables.sources[track]->settings);
    const auto* target = std::get_if<ModularSceneSource>(&body.scene->timeline.sources[k].settings);
    // A rebind needs modular sources on both sides with the same mapping identity; anything else
    // cannot be expressed as a patch and is rejected as an invalid project.
    if (current == nullptr || target == nullptr || !current->program || !target->program ||
        current->mapping_identity != target->mapping_identity) {
      return invalid_project();
    }
    std::vector<AuthoredControlUpdate> updates =
        authored_control_updates(body.track_controls[k].controls);
    // Admission is decided now, while the start can still report an error, and not in the middle
    // of playback.
    auto admitted = admit_program_rebind(current->program, target->program, updates,
                                         body.track_controls[k].global_controls);
    if (!admitted) return replacement_error({TrackReplacementError::Mapping{admitted.error()}});
    TrackPatch patch;
    // Describes the source expected in the engine when the patch arrives: the current program, not
    // the target, with the staged flag it was built with.
    patch.installed_source = InstalledModularSource{current->program.clone(), tables.staged[track]};
    patch.expected_generation = tables.generations[track];
    patch.program = target->program.clone();
    patch.assets = std::move(updates);
    patch.track = track;
    // Counted from the current program and voice count, because the installed voices are the ones
    // being patched.
    patch.voices = instrument_voice_count(InstrumentSpec{
        ModularInstrumentSpec(current->program.clone()), tables.sources[track]->voice_count});
    patches.push_back(std::move(patch));
  }
  auto group =
      prepare_replacement_from_track_patches(boundaries.instruments->handle, index, patches);
  if (!group) return replacement_error(std::move(group.error()));
  GraphReplayPlan plan;
  plan.kind = GraphReplayPlanKind::Instrument;
  // Marks the plan as bringing no new sources: worker provisioning skips it, and the commit check
  // also inspects its returned group.
  plan.rebind = true;
  plan.group = std::move(*group);
  return plan;
}

// Plans an entry that gives tracks whole new sources. Unlike a mapping entry it does not look at
// what is installed, apart from the generation each track is expected to have.
ProjectResult<GraphReplayPlan> plan_instrument_replacement(std::size_t index,
                                                           const ReplacementSnapshot& body,
                                                           PreparationTables& tables,
                                                           GraphReplayBoundaries& boundaries) {
  if (!boundaries.instruments || !body.scene ||
      body.scene->timeline.sources.size() != body.tracks.size()) {
    return invalid_project();
  }
  std::vector<SourceRef> refs;
  refs.reserve(body.tracks.size());
  for (std::size_t k = 0; k < body.tracks.size(); ++k) {
    const std::uint32_t track = body.tracks[k];
    if (track >= tables.sources.size()) return invalid_project();
    const SceneSource& next = body.scene->timeline.sources[k];
    // Carries the generation before this entry; the tables are advanced later, in plan_entry. For
    // a track already replaced twice the reference says 2 and the plan will expect 3.
    refs.push_back(SourceRef{tables.generations[track],
                             InstrumentSpec{instrument_model_of(next.settings), next.voice_count},
                             track});
  }
  auto group = prepare_replacement_from_source_refs(boundaries.instruments->handle, index, refs);
  if (!group) return replacement_error(std::move(group.error()));
  GraphReplayPlan plan;
  plan.kind = GraphReplayPlanKind::Instrument;
  plan.group = std::move(*group);
  return plan;
}

// Plans one timeline entry and moves the tables past it. Entries must be planned in timeline
// order, since each one builds on the generations, sources and effects left by those before it.
ProjectResult<GraphReplayPlan> plan_entry(std::size_t index, const SavedGraphReplacement& entry,
                                          PreparationTables& tables,
                                          GraphReplayBoundaries& boundaries) {
  if (!entry.snapshot) return invalid_project();
  const ReplacementSnapshot& snapshot = *entry.snapshot;
  if (snapshot.kind == SnapshotKind::EffectSetup) {
    if (!boundaries.effects || !snapshot.effects_setup) return invalid_project();
    auto prepared =
        prepare_effect_handoff_replacement(*boundaries.effects, index, *snapshot.effects_setup);
    if (!prepared) return tl::unexpected(E{E::Effects{prepared.error()}});
    // Advanced only once preparation has succeeded, then copied into the plan: the first effect
    // setup expects generation 1, the second 2.
    ++tables.effects_generation;
    GraphReplayPlan plan;
    plan.kind = GraphReplayPlanKind::Effects;
    plan.effects = std::move(*prepared);
    plan.effects_generation = tables.effects_generation;
    // Control batches linked to later entries are checked against this new setup. The pointer
    // stays valid because the snapshot belongs to the timeline.
    tables.effects = snapshot.effects_setup.get();
    return plan;
  }
  const ReplacementSnapshot& body = snapshot_body(snapshot);
  // The insertion succeeds only on the first visit, so a repeated snapshot skips both the kind
  // check and the asset check.
  if (tables.asset_checked.insert(&snapshot).second) {
    // After unwrapping, the body must be a plain track replacement; a wrapper inside a wrapper or
    // a wrapped effect setup is refused.
    if (body.kind == SnapshotKind::EffectSetup || body.kind == SnapshotKind::TracksWithEffects) {
      return invalid_project();
    }
    if (body.scene) {
      if (auto checked = check_scene_external_assets(*body.scene); !checked) {
        return tl::unexpected(E{E::Scene{checked.error()}});
      }
    }
  }
  const bool rebind = body.kind == SnapshotKind::PatchTracks;
  auto plan = rebind ? plan_mapping_replacement(index, body, tables, boundaries)
                     : plan_instrument_replacement(index, body, tables, boundaries);
  if (!plan) return plan;
  // Runs after the group exists, since the controls are attached to it, and before the tables
  // advance.
  if (auto linked = attach_linked_effect_controls(snapshot, tables, boundaries, *plan); !linked) {
    return tl::unexpected(std::move(linked.error()));
  }
  // Last on purpose: the planners above need the generations and sources as they were before this
  // entry.
  if (auto advanced = advance_generations(tables, body, *plan, rebind); !advanced) {
    return tl::unexpected(std::move(advanced.error()));
  }
  return plan;
}

// Builds the engine, takes the handoff handles from it and plans the whole timeline, so that
// playback only submits prepared work. Any entry that cannot be planned fails the start.
ProjectResult<GraphReplay> build_graph_replay(
    PerformanceProject project, TakeReplayCursor cursor,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!project.cold_scene) return invalid_project();
  const ColdScene& scene = *project.cold_scene;
  auto engine = pool != nullptr ? instantiate_scene_engine_in_pool(scene, pool)
                                : instantiate_scene_engine(scene);
  if (!engine) return tl::unexpected(E{E::Scene{std::move(engine.error())}});

  GraphReplay replay;
  replay.cursor = std::move(cursor);
  replay.identity = std::make_shared<const GraphReplayIdentity>();
  // A copy of the pointer, because the boundaries keep the timeline while the project itself is
  // moved away at the end.
  const std::shared_ptr<const ReplacementTimeline> timeline = project.timeline;
  // Without replacements the boundaries stay unset, which the renderer takes as playing each block
  // in one piece.
  if (timeline == nullptr || timeline->entries.empty()) {
    replay.engine = std::move(*engine);
    replay.project = std::make_shared<const PerformanceProject>(std::move(project));
    return replay;
  }

  // These two flags decide which handoff endpoints are needed. An entry wrapping tracks with
  // effects sets effects_needed and clears effects_only, so it gets both.
  bool effects_needed = false;
  bool effects_only = true;
  for (const SavedGraphReplacement& entry : timeline->entries) {
    if (!entry.snapshot) return invalid_project();
    const SnapshotKind kind = entry.snapshot->kind;
    effects_needed = effects_needed || kind == SnapshotKind::EffectSetup ||
                     kind == SnapshotKind::TracksWithEffects;
    effects_only = effects_only && snapshot_body(*entry.snapshot).kind == SnapshotKind::EffectSetup;
  }
  SynthEngine built = std::move(*engine);
  if (effects_needed) {
    // Enabling consumes the engine and returns it, so this comes before any handle is taken and
    // before the tracks are inspected.
    auto enabled = engine_enable_effect_handoff(std::move(built), 0);
    if (!enabled) return tl::unexpected(E{E::Effects{enabled.error().error}});
    built = std::move(*enabled);
  }
  GraphReplayBoundaries boundaries;
  boundaries.timeline = timeline;
  if (!effects_only) {
    boundaries.instruments = engine_replacement_handle(built);
    if (!boundaries.instruments) return invalid_project();
  }
  if (effects_needed) {
    boundaries.effects = engine_effect_handoff_handle(built);
    if (!boundaries.effects) return invalid_project();
  }

  PreparationTables tables;
  const std::size_t track_count = scene.timeline.sources.size();
  // The tables are indexed by track number for both the scene and the engine, so the two must have
  // the same tracks.
  if (built.tracks.size() != track_count) return invalid_project();
  tables.generations.assign(track_count, 0);
  tables.sources.reserve(track_count);
  tables.staged.reserve(track_count);
  for (std::size_t t = 0; t < track_count; ++t) {
    tables.sources.push_back(&scene.timeline.sources[t]);
    tables.staged.push_back(built.tracks[t].source->staged_renderer() != nullptr);
  }
  tables.effects = &scene.engine_settings.effects;

  const std::size_t count = timeline->entries.size();
  boundaries.plans.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto plan = plan_entry(i, timeline->entries[i], tables, boundaries);
    if (!plan) return tl::unexpected(std::move(plan.error()));
    boundaries.plans.push_back(std::move(*plan));
  }
  // One slot per timeline entry. An owner that comes back from the engine is filed under the entry
  // it was prepared for.
  boundaries.instrument_owners.resize(count);
  boundaries.effects_owners.resize(count);
  replay.engine = std::move(built);
  replay.boundaries = std::move(boundaries);
  // Moved last, after the walk that used the scene reference and the tables' raw pointers into the
  // project.
  replay.project = std::make_shared<const PerformanceProject>(std::move(project));
  return replay;
}

// The cursor is opened before the engine is built, so an unusable take or capacity is reported
// without paying for the build.
ProjectResult<GraphReplay> start(PerformanceProject project, std::uint64_t capacity,
                                 const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!project.take) return invalid_project();
  auto cursor = open_take_replay(project.take, capacity);
  if (!cursor) return tl::unexpected(E{E::Recording{cursor.error()}});
  return build_graph_replay(std::move(project), std::move(*cursor), pool);
}

// Like start, but also requires the scene's external assets to check out and to be admitted in the
// given pool before any engine is built. The cursor opened here only tests the take and is
// dropped; start opens the one that is used.
ProjectResult<GraphReplay> start_with_assets(
    PerformanceProject project, std::uint64_t capacity,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!project.take || !project.cold_scene) return invalid_project();
  // Completeness and capacity are checked first, as for every start.
  if (auto cursor = open_take_replay(project.take, capacity); !cursor) {
    return tl::unexpected(E{E::Recording{cursor.error()}});
  }
  if (auto checked = check_scene_external_assets(*project.cold_scene); !checked) {
    return tl::unexpected(E{E::Scene{checked.error()}});
  }
  const PreparedAssetMatch match = verify_scene_assets_admitted(project, pool);
  // Any other match result is reported as an unadmitted preparation; this path does not try to
  // admit the assets itself.
  if (match != PreparedAssetMatch::SameGeneration) {
    return tl::unexpected(E{E::Scene{SceneError::policy_error(EngineBuildError{
        EngineBuildError::Kind::SynthesisStorage,
        std::string(
            storage::error_text(storage::SynthesisStorageError(storage::UnadmittedPreparation{}))),
        {}})}});
  }
  return start(std::move(project), capacity, pool);
}

// Records one rendered piece. The last outcome is overwritten while the totals add up: a 512-frame
// block split at frame 200 ends with 312 in replay.last, yet rendered_frames grows by 512.
void fold(GraphReplay& replay, const BlockOutcome& outcome) {
  replay.last.block = outcome;
  replay.last.completed_host_frames = outcome.completed;
  replay.last.committed_commands = outcome.committed_commands;
  replay.last.status = outcome.status == BlockOutcome::Status::Completed
                           ? GraphReplayOutcome::Status::Completed
                           : GraphReplayOutcome::Status::Stopped;
  replay.rendered_frames += outcome.completed;
  replay.committed_commands += outcome.committed_commands;
}

bool completed(const BlockOutcome& outcome) {
  return outcome.status == BlockOutcome::Status::Completed;
}

// Requires the boundaries to be set. Moves whatever the engine has handed back into the owner
// slots, which both frees the exchange and lets a rebind's results be read.
void drain_owners(GraphReplay& replay) {
  GraphReplayBoundaries& b = *replay.boundaries;
  if (b.instruments) collect_returned_replacement_owners(replay);
  if (b.effects) collect_returned_effects_owners(replay);
}

// The first take command at or after `from` whose frame lies beyond `end`.
std::uint64_t commands_through(const RecordedTake& take, std::uint64_t from, std::uint64_t end) {
  const auto& commands = take.commands();
  // Relies on commands being ordered by frame. A command exactly at the end is included: with
  // frames 0, 100, 256 and 300 and an end of 256 the result is 3.
  auto it = std::upper_bound(
      commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end(), end,
      [](std::uint64_t frame, const RecordedCommand& command) { return frame < command.frame; });
  return static_cast<std::uint64_t>(it - commands.begin());
}

// Renders one block in pieces cut at the timeline entries that fall inside it. The checks up to
// the capacity test return before the cursor, engine or output is touched; later failures silence
// the part of the output that was not rendered, except when a replacement is refused.
ReplayBlockResult render_graph_replay_segments(GraphReplay& replay, std::span<float> left,
                                               std::span<float> right, SourceRenderKind render) {
  // A refused replacement leaves the engine out of step with the plans, so later blocks are turned
  // away.
  if (replay.failed) return tl::unexpected(RecordingError::ReplacementRefused);
  const RecordedTake& take = *replay.cursor.take;
  const TakeMetadata& meta = take.metadata();
  if (replay.engine.sample_rate != static_cast<float>(meta.sample_rate)) {
    return tl::unexpected(RecordingError::SampleRateMismatch);
  }
  const std::uint64_t n = std::min(left.size(), right.size());
  const std::uint64_t position = replay.cursor.next_frame;
  // The first test guards the addition in the second against wrapping.
  if (n > std::numeric_limits<std::uint64_t>::max() - position || position + n > meta.end_frame) {
    return tl::unexpected(RecordingError::FrameOutOfRange);
  }
  const std::uint64_t end = position + n;
  const std::uint64_t block_end = commands_through(take, replay.cursor.next_command, end);
  // The slots are preallocated and not grown here. Testing the whole block up front reports a
  // shortage as an error instead of tripping the assertion in replay_take_block halfway through.
  if (block_end - replay.cursor.next_command > replay.cursor.slots.size()) {
    return tl::unexpected(RecordingError::ReplayCapacity);
  }

  // Cleared first and set again only after the final piece completes, so every early return leaves
  // the block marked incomplete.
  replay.last_block_complete = false;
  replay.last = GraphReplayOutcome{};
  std::uint64_t rendered = 0;
  BlockOutcome outcome;
  bool stopped = false;
  if (replay.boundaries) {
    GraphReplayBoundaries& b = *replay.boundaries;
    const auto& entries = b.timeline->entries;
    // An entry exactly at the block's end belongs to this block. From position 0 with 256 frames,
    // an entry at 256 plays 256 frames, commits, and leaves a final piece of 0 frames.
    while (b.next < entries.size() && entries[b.next].frame <= end) {
      const SavedGraphReplacement& entry = entries[b.next];
      const std::uint64_t frames = entry.frame - replay.cursor.next_frame;
      // Plays up to the entry's command index, so commands sharing the entry's frame fall before
      // or after the swap as they were recorded.
      replay_take_block(replay.cursor, entry.command_index, replay.engine,
                        left.subspan(rendered, frames), right.subspan(rendered, frames), render,
                        outcome);
      fold(replay, outcome);
      // Leaves before submitting, so the entry stays pending and b.next still points at it.
      if (!completed(outcome)) {
        stopped = true;
        break;
      }
      // Submitting counts as refused when the exchange hands back an older owner, so returned
      // owners are collected beforehand.
      drain_owners(replay);
      const std::size_t index = static_cast<std::size_t>(b.next);
      if (!submit_graph_replay_plan(replay, index)) {
        replay.failed = true;
        return tl::unexpected(RecordingError::ReplacementRefused);
      }
      // Its only work: the engine commits the pending replacement at the
      // block start.
      auto boundary = render_block(replay.engine, {}, {}, {}, RenderOptions{render});
      if (!boundary) base::internal_error("empty graph boundary has no invalid commands");
      fold(replay, *boundary);
      // Must come before the commit check, which for a rebind reads the group just returned.
      drain_owners(replay);
      if (!graph_replay_plan_committed(replay, index)) {
        replay.failed = true;
        return tl::unexpected(RecordingError::ReplacementRefused);
      }
      // Advanced before the completion test below: the swap has committed, so it must not be
      // submitted a second time even if the boundary block stopped.
      ++b.next;
      rendered += frames;
      if (!completed(*boundary)) {
        const std::uint64_t done = rendered;
        std::fill(left.begin() + static_cast<std::ptrdiff_t>(done), left.end(), 0.0f);
        std::fill(right.begin() + static_cast<std::ptrdiff_t>(done), right.end(), 0.0f);
        return tl::unexpected(RecordingError::RenderFault);
      }
    }
  }
  std::uint64_t done = rendered;
  if (!stopped) {
    // The rest of the block after the last entry, or all of it when there was none. It takes the
    // remaining commands up to block_end.
    replay_take_block(replay.cursor, block_end, replay.engine, left.subspan(rendered, n - rendered),
                      right.subspan(rendered, n - rendered), render, outcome);
    fold(replay, outcome);
    done += outcome.completed;
    replay.last_block_complete = completed(outcome);
  } else {
    // Here outcome still describes the piece that stopped, and rendered counts the pieces before
    // it: a stop 30 frames into a piece that began at 200 gives 230.
    done += outcome.completed;
  }
  // Captured for stopped blocks too, after the cursor has moved, so the packet carries the
  // position actually reached.
  if (replay.observation) {
    capture_observation_packet(*replay.observation, replay.engine, replay.cursor.next_frame,
                               replay.last_block_complete
                                   ? ObservationRenderStatus::Completed
                                   : ObservationRenderStatus::SourceUnavailable);
  }
  // Frames past the stop are silenced so the caller does not play stale buffer contents. After a
  // complete block the range is empty.
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(done), left.end(), 0.0f);
  std::fill(right.begin() + static_cast<std::ptrdiff_t>(done), right.end(), 0.0f);
  if (!replay.last_block_complete) return tl::unexpected(RecordingError::RenderFault);
  return {};
}

// Threads take the largest value while pools and bytes add up: figures of 4 and 3 threads with one
// pool each total 4 threads and 2 pools.
void add_attachment(OfflineWorkerAttachment& total, const OfflineWorkerAttachment& one) {
  total.threads = std::max(total.threads, one.threads);
  total.pools += one.pools;
  total.scratch_bytes += one.scratch_bytes;
}

void add_report(OfflineWorkerAttachment& total, const InstrumentSource& source) {
  const VoiceWorkerReport report = source.voice_worker_report();
  add_attachment(total, {report.pool != nullptr ? report.pool->thread_count() : 0, report.present,
                         report.bytes});
}

}  // namespace graph_replay_detail

using namespace graph_replay_detail;

// Plays the commands from the cursor up to end_index along with the frames of the given spans. The
// cursor moves by what the engine reports as done, not by what was asked, so after a stop it marks
// the true position.
std::uint64_t replay_take_block(TakeReplayCursor& cursor, std::uint64_t end_index,
                                SynthEngine& engine, std::span<float> left, std::span<float> right,
                                SourceRenderKind render, BlockOutcome& outcome) {
  const std::uint64_t next = cursor.next_command;
  base::ensure(end_index >= next && end_index - next <= cursor.slots.size(),
               "replay segment fits its preallocated command slots");
  const std::uint64_t count = end_index - next;
  const auto& commands = cursor.take->commands();
  for (std::uint64_t k = 0; k < count; ++k) {
    const RecordedCommand& recorded = commands[next + k];
    cursor.slots[k].command = recorded.command;
    // Recorded frames count from the start of the take, the engine wants offsets within the piece:
    // frame 1000 with the cursor at 960 becomes 40.
    cursor.slots[k].offset = recorded.frame - cursor.next_frame;
  }
  auto result =
      render_block(engine, left, right, std::span<const TimedCommand>(cursor.slots.data(), count),
                   RenderOptions{render});
  if (!result) base::internal_error("validated trace emits chronological in-range commands");
  outcome = *result;
  const std::uint64_t frames = std::min(left.size(), right.size());
  base::ensure(outcome.committed_commands <= count,
               "assertion failed: outcome.committed_commands <= count");
  base::ensure(outcome.completed <= frames,
               "assertion failed: outcome.completed_host_frames <= left.len().min(right.len())");
  // A completed piece that left out a command or frame would put the cursor out of step with the
  // take without notice.
  if (outcome.status == BlockOutcome::Status::Completed) {
    base::ensure(outcome.committed_commands == count && outcome.completed == frames,
                 "a completed replay segment commits every command and frame");
  }
  cursor.next_command += outcome.committed_commands;
  cursor.next_frame += outcome.completed;
  return cursor.next_command;
}

ProjectResult<GraphReplay> start_graph_replay(PerformanceProject project, std::uint64_t capacity) {
  return start(std::move(project), capacity, nullptr);
}

ProjectResult<GraphReplay> start_graph_replay_with_assets(
    PerformanceProject project, std::uint64_t capacity,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  return start_with_assets(std::move(project), capacity, pool);
}

ProjectResult<GraphReplay> start_owned_graph_replay(PerformanceProject project,
                                                    std::uint64_t capacity) {
  return start(std::move(project), capacity, nullptr);
}

ProjectResult<GraphReplay> start_owned_graph_replay_with_assets(
    PerformanceProject project, std::uint64_t capacity,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  return start_with_assets(std::move(project), capacity, pool);
}

// Lets sources render with their voice workers; apart from that it follows the same path as the
// realtime variant.
ReplayBlockResult render_graph_replay_block_offline(GraphReplay& replay, std::span<float> left,
                                                    std::span<float> right) {
  return render_graph_replay_segments(replay, left, right, SourceRenderKind::Workers);
}

ReplayBlockResult render_graph_replay_block_realtime(GraphReplay& replay, std::span<float> left,
                                                     std::span<float> right) {
  return render_graph_replay_segments(replay, left, right, SourceRenderKind::Plain);
}

// Reaching the last frame is not enough: the commands must be used up and the boundaries passed,
// including a replacement placed exactly at the end. A failed replay does not count as finished.
bool graph_replay_is_finished(const GraphReplay& replay) noexcept {
  if (replay.failed) return false;
  const TakeMetadata& meta = replay.cursor.take->metadata();
  if (replay.cursor.next_frame != meta.end_frame ||
      replay.cursor.next_command != replay.cursor.take->commands().size()) {
    return false;
  }
  return !replay.boundaries || replay.boundaries->next == replay.boundaries->plans.size();
}

std::uint64_t graph_replay_remaining_frames(const GraphReplay& replay) noexcept {
  const std::uint64_t end = replay.cursor.take->metadata().end_frame;
  return end > replay.cursor.next_frame ? end - replay.cursor.next_frame : 0;
}

// Attaches voice workers to the sources playing now and to those waiting in instrument plans, so a
// swap during playback needs no setup. Returns the combined figures of the pools attached by this
// call.
tl::expected<OfflineWorkerAttachment, OfflineError> provision_graph_replay_voice_workers(
    GraphReplay& replay, std::uint64_t request) {
  // Once rendering has begun, sources may have been handed over to the engine and plans emptied,
  // so provisioning is refused.
  if (replay.engine.rendering_started) {
    return tl::unexpected(OfflineError{OfflineError::Kind::AlreadyRendering, {}});
  }
  if (auto configured = configure_offline_workers(*replay.engine.offline_workers, request, false);
      !configured) {
    return tl::unexpected(configured.error());
  }
  OfflineWorkerAttachment total;
  const auto attach = [&](InstrumentSource& source) -> tl::expected<void, OfflineError> {
    auto attached = attach_offline_worker_pool(*replay.engine.offline_workers, source);
    if (!attached) return tl::unexpected(attached.error());
    // An empty result means no pool was attached for this source, and it adds nothing to the
    // total.
    if (*attached) add_attachment(total, **attached);
    return {};
  };
  for (EngineTrack& track : replay.engine.tracks) {
    if (auto done = attach(*track.source); !done) return tl::unexpected(done.error());
  }
  if (replay.boundaries) {
    for (GraphReplayPlan& plan : replay.boundaries->plans) {
      if (plan.kind != GraphReplayPlanKind::Instrument || plan.rebind) continue;
      // Submitting moves the group out of its plan, so a missing group here would mean playback
      // had already started.
      base::ensure(plan.group != nullptr, "preparation precedes the first render");
      for (PreparedMember& member : plan.group->members) {
        auto* source = std::get_if<SourceMember>(&member.kind);
        if (source == nullptr || source->source == nullptr) continue;
        if (auto done = attach(*source->source); !done) return tl::unexpected(done.error());
      }
    }
  }
  return total;
}

// Reports the voice workers held at this moment without attaching any. A group is found in its
// plan before submission and in the owner slots after its return, so sources remain counted after
// a swap.
OfflineWorkerAttachment graph_replay_voice_worker_demand(const GraphReplay& replay) {
  OfflineWorkerAttachment total;
  for (const EngineTrack& track : replay.engine.tracks) add_report(total, *track.source);
  if (!replay.boundaries) return total;
  const auto add_group = [&total](const PreparedReplacement& group) {
    for (const PreparedMember& member : group.members) {
      const auto* source = std::get_if<SourceMember>(&member.kind);
      if (source != nullptr && source->source != nullptr) add_report(total, *source->source);
    }
  };
  for (const GraphReplayPlan& plan : replay.boundaries->plans) {
    if (plan.kind == GraphReplayPlanKind::Instrument && !plan.rebind && plan.group) {
      add_group(*plan.group);
    }
  }
  for (const auto& owner : replay.boundaries->instrument_owners) {
    if (owner) add_group(*owner);
  }
  return total;
}

// Starts observing from the cursor's current position. The replay keeps the writing half and the
// caller gets the reader.
tl::expected<ObservationHandle, ObservationError> attach_graph_replay_observation(
    GraphReplay& replay, std::uint64_t packets, std::uint32_t interval_us) {
  const float rate = replay.engine.sample_rate;
  // The negated comparison also sends NaN to 0. The upper limit rounds up to 4294967296 as a
  // float, so the test catches rates whose conversion to 32 bits would be undefined.
  const auto sample_rate = !(rate > 0.0f) ? 0u
                           : rate >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())
                               ? std::numeric_limits<std::uint32_t>::max()
                               : static_cast<std::uint32_t>(rate);
  auto opened =
      open_output_observation(sample_rate, replay.cursor.next_frame, packets, interval_us);
  if (!opened) return tl::unexpected(opened.error());
  // Replaced only after the new observation has opened, so a failed request leaves the previous
  // one running.
  replay.observation.reset();
  replay.observation.emplace(std::move(opened->first));
  return std::move(opened->second);
}

// Hands a plan to the engine and returns true only when it was accepted and nothing came back in
// exchange. The plan's owner is moved out, so a plan can be submitted once unless it was refused.
bool submit_graph_replay_plan(GraphReplay& replay, std::size_t index) {
  base::ensure(replay.boundaries.has_value() && index < replay.boundaries->plans.size(),
               "a saved replacement has its plan");
  GraphReplayBoundaries& b = *replay.boundaries;
  GraphReplayPlan& plan = b.plans[index];
  if (plan.kind == GraphReplayPlanKind::Effects) {
    base::ensure(plan.effects != nullptr, "each effects plan submits once");
    base::ensure(b.effects.has_value(), "effects endpoint was prepared");
    sync::PublishResult<EffectReplacement> published =
        b.effects->producer->publish(std::move(plan.effects));
    if (!published.accepted) {
      // A refused replacement goes back into its plan, so ownership is not lost.
      plan.effects = std::move(published.returned);
      return false;
    }
    if (published.returned == nullptr) return true;
    const std::uint64_t entry = published.returned->request;
    base::ensure(entry < b.effects_owners.size() && b.effects_owners[entry] == nullptr,
                 "assertion failed: slot.is_none()");
    // The publish was accepted but pushed out an earlier owner. That owner is filed under its own
    // entry, and the submit still reports failure.
    b.effects_owners[entry] = std::move(published.returned);
    return false;
  }
  base::ensure(plan.group != nullptr, "each instrument plan submits once");
  base::ensure(b.instruments.has_value(), "instrument endpoint was prepared");
  HandoffExchange<PreparedReplacement> exchanged =
      exchange_shared_handoff_slot(*b.instruments->producer, std::move(plan.group));
  if (!exchanged.accepted) {
    plan.group = std::move(exchanged.returned);
    return false;
  }
  if (exchanged.returned == nullptr) return true;
  const PreparedReplacement& parked = *exchanged.returned;
  // The first member's stream number is the entry index given at preparation. A group without
  // members carries none, so the current index is used.
  const std::uint64_t entry = parked.members.empty() ? index : parked.members.front().stream;
  base::ensure(entry < b.instrument_owners.size() && b.instrument_owners[entry] == nullptr,
               "assertion failed: slot.is_none()");
  b.instrument_owners[entry] = std::move(exchanged.returned);
  return false;
}

// Tells whether the engine now stands where the plan predicted. It requires the boundaries to be
// set, and a rebind's owner to have been collected.
bool graph_replay_plan_committed(const GraphReplay& replay, std::size_t index) {
  const GraphReplayBoundaries& b = *replay.boundaries;
  const GraphReplayPlan& plan = b.plans[index];
  if (plan.kind == GraphReplayPlanKind::Effects) {
    // The generation must match exactly, so both a swap that has not happened and one too many
    // count as not committed.
    return b.effects &&
           b.effects->stream->generation.load(std::memory_order_acquire) == plan.effects_generation;
  }
  if (plan.rebind) {
    // A rebind is confirmed by its own returned group: every member must report a commit for the
    // expected track and generation. The engine's track generations are then checked below as for
    // other instrument plans.
    const PreparedReplacement* group = b.instrument_owners[index].get();
    if (group == nullptr || group->members.size() != plan.tracks.size()) return false;
    for (std::size_t k = 0; k < plan.tracks.size(); ++k) {
      const PreparedMember& member = group->members[k];
      const auto* committed = std::get_if<MemberCommitted>(&member.result);
      if (member.track != plan.tracks[k].track || committed == nullptr ||
          committed->generation != plan.tracks[k].generation) {
        return false;
      }
    }
  }
  for (const GraphReplayTrackGeneration& pair : plan.tracks) {
    if (pair.track >= replay.engine.tracks.size() ||
        replay.engine.tracks[pair.track].generation != pair.generation) {
      return false;
    }
  }
  return true;
}

std::size_t collect_returned_replacement_owners(GraphReplay& replay) {
  GraphReplayBoundaries& b = *replay.boundaries;
  base::ensure(b.instruments.has_value(), "instrument endpoint");
  return collect_replacements(*b.instruments, [&b](std::unique_ptr<PreparedReplacement> group) {
    // A group without members gets an index just past the slots, so the assertion below catches
    // it.
    const std::uint64_t entry =
        group->members.empty() ? b.instrument_owners.size() : group->members.front().stream;
    base::ensure(entry < b.instrument_owners.size() && b.instrument_owners[entry] == nullptr,
                 "a replacement owner returns once");
    b.instrument_owners[entry] = std::move(group);
  });
}

std::size_t collect_returned_effects_owners(GraphReplay& replay) {
  GraphReplayBoundaries& b = *replay.boundaries;
  base::ensure(b.effects.has_value(), "effects endpoint");
  return effect_handoff_collect(*b.effects, [&b](std::unique_ptr<EffectReplacement> returned) {
    // The request number is the entry index the effect replacement was prepared with.
    const std::uint64_t entry = returned->request;
    base::ensure(entry < b.effects_owners.size() && b.effects_owners[entry] == nullptr,
                 "an effects owner returns once");
    b.effects_owners[entry] = std::move(returned);
  });
}

namespace {

// The longest run of frame-ordered items whose frames lie within `window`
// of the run's first; 0 for no items. The difference of two ordered frames
// never overflows.
template <class Item>
std::uint64_t densest_frame_run(std::span<const Item> items, std::uint64_t window) {
  std::uint64_t most = 0;
  // Moves only forward, so the scan is linear. It cannot pass last, where the difference is 0.
  // With frames 0, 10, 20 and 100 and a window of 20 the longest run is 3.
  std::size_t first = 0;
  for (std::size_t last = 0; last < items.size(); ++last) {
    while (items[last].frame - items[first].frame > window) ++first;
    most = std::max<std::uint64_t>(most, last - first + 1);
  }
  return most;
}

}  // namespace

// The window includes both ends: commands at 0 and 256 count together for 256-frame blocks, just
// as a rendered block includes commands at its end frame. An empty take gives 0.
std::uint64_t take_commands_per_block(const RecordedTake& take, std::uint64_t block_frames) {
  return densest_frame_run(std::span<const RecordedCommand>(take.commands()), block_frames);
}

std::uint64_t max_events_within_window(std::span<const ScheduledCommand> items,
                                       std::uint64_t window) {
  // At least 1 even without items, unlike take_commands_per_block.
  return std::max<std::uint64_t>(1, densest_frame_run(items, window));
}

}  // namespace veltrane::synth
