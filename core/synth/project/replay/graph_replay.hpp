// Graph replay: renders a performance project again, block by block and bit
// for bit. A fresh engine is built from the project's cold scene, the take's
// commands go in at their frames and every saved replacement is committed at
// exactly its frame and command position, through the same track
// replacement mailbox and effect hand-off that live editing uses. Every
// replacement is prepared when the replay starts; a block only copies
// commands into preallocated slots, exchanges pointers and renders.
//
// A replay lives on one thread at a time (file export, preview, or the
// render-ahead worker of a buffered output); that thread both submits the
// replacements and commits them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/recording/take_replay.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/replacement/handoff_slot.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/offline/offline_workers.hpp"

namespace veltrane::synth {

// Renders one segment of a take replay: the commands from the cursor's next
// index up to `end_index`, each at its frame relative to the cursor's
// position, over min(left, right) frames. Advances the cursor by what the
// engine committed and completed, leaves the engine's outcome in `outcome`
// and returns the new next index. The caller has checked the command count
// against the slots; a validated take never yields commands the engine
// refuses, so either is an internal error.
std::uint64_t replay_take_block(TakeReplayCursor& cursor, std::uint64_t end_index,
                                SynthEngine& engine, std::span<float> left, std::span<float> right,
                                SourceRenderKind render, BlockOutcome& outcome);

enum class GraphReplayPlanKind : std::uint8_t { Instrument, Effects };

struct GraphReplayTrackGeneration {
  std::uint64_t track = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const GraphReplayTrackGeneration&,
                         const GraphReplayTrackGeneration&) = default;
};

// One saved replacement, prepared; its value is taken out once, when
// submitted.
struct GraphReplayPlan {
  GraphReplayPlanKind kind = GraphReplayPlanKind::Instrument;
  // Program changes of running modular tracks, replayed as rebinds.
  bool rebind = false;
  std::unique_ptr<PreparedReplacement> group;
  std::unique_ptr<EffectReplacement> effects;
  // Instrument plans: the generation each member's track reaches.
  std::vector<GraphReplayTrackGeneration> tracks;
  // Effects plans: the effects generation the install reaches.
  std::uint64_t effects_generation = 0;
};

struct GraphReplayOutcome {
  enum class Status : std::uint8_t { None, Completed, Stopped };
  // None before the first render.
  Status status = Status::None;
  std::uint64_t completed_host_frames = 0;
  std::uint64_t committed_commands = 0;
  BlockOutcome block;
};

// Compared by identity: control replay checks that its requests were made
// for this replay.
struct GraphReplayIdentity {};

struct GraphReplayBoundaries {
  std::shared_ptr<const ReplacementTimeline> timeline;
  std::vector<GraphReplayPlan> plans;
  std::uint64_t next = 0;
  std::optional<ReplacementProducer> instruments;
  std::optional<EffectHandoffHandle> effects;
  // One slot per saved entry: the groups and effect replacements the engine
  // handed back after committing them (or a superseded one, parked).
  std::vector<std::unique_ptr<PreparedReplacement>> instrument_owners;
  std::vector<std::unique_ptr<EffectReplacement>> effects_owners;
};

struct GraphReplay {
  TakeReplayCursor cursor;
  SynthEngine engine;
  GraphReplayOutcome last;
  std::uint64_t rendered_frames = 0;
  std::uint64_t committed_commands = 0;
  // Absent when the project has no saved replacements.
  std::optional<GraphReplayBoundaries> boundaries;
  std::optional<ObservationSource> observation;
  std::shared_ptr<const PerformanceProject> project;
  std::shared_ptr<const GraphReplayIdentity> identity;
  std::uint64_t control_revision = 0;
  // Set for good by a refused submission or a failed commit check.
  bool failed = false;
  bool last_block_complete = false;
};

using ReplayBlockResult = tl::expected<void, RecordingError>;

// Every start needs a complete take ("take contains an explicit recording
// gap") and a capacity of 1..=16384 ("recording capacity exceeds16384
// commands"). The owned forms are the same here: the replay always holds
// its project, take and timeline by shared references of its own.
ProjectResult<GraphReplay> start_graph_replay(PerformanceProject project, std::uint64_t capacity);
// Checks the external asset digests, then that every prepared asset of the
// project's scenes belongs to `pool`, and builds the engine in that pool.
ProjectResult<GraphReplay> start_graph_replay_with_assets(
    PerformanceProject project, std::uint64_t capacity,
    const std::shared_ptr<storage::SynthesisBudget>& pool);
ProjectResult<GraphReplay> start_owned_graph_replay(PerformanceProject project,
                                                    std::uint64_t capacity);
ProjectResult<GraphReplay> start_owned_graph_replay_with_assets(
    PerformanceProject project, std::uint64_t capacity,
    const std::shared_ptr<storage::SynthesisBudget>& pool);

// Render min(left, right) frames; after the last completed frame both slices
// are zero to their full length. A render that stopped early is
// `RenderFault`; a refused replay answers `ReplacementRefused` for good. The
// offline form lets sources spread voices over background workers.
ReplayBlockResult render_graph_replay_block_offline(GraphReplay& replay, std::span<float> left,
                                                    std::span<float> right);
ReplayBlockResult render_graph_replay_block_realtime(GraphReplay& replay, std::span<float> left,
                                                     std::span<float> right);

// Not failed, at the take's end frame, every command and every saved
// replacement consumed. A failed replay never finishes: whoever loops over
// blocks must stop at the first block error.
bool graph_replay_is_finished(const GraphReplay& replay) noexcept;

// The take's end frame less the position: what remains to render.
std::uint64_t graph_replay_remaining_frames(const GraphReplay& replay) noexcept;

// Before the first render: configures the engine's background voice workers
// with `request` threads (0: automatic) and hands them to every source of
// the engine and of the prepared source replacements. The largest thread
// count, the pools attached and the scratch bytes reserved.
tl::expected<OfflineWorkerAttachment, OfflineError> provision_graph_replay_voice_workers(
    GraphReplay& replay, std::uint64_t request);
// The same figures as the sources now report them, without provisioning.
OfflineWorkerAttachment graph_replay_voice_worker_demand(const GraphReplay& replay);

// Opens an output observation at the replay's position, replacing any
// earlier one; the handle reads its packets.
tl::expected<ObservationHandle, ObservationError> attach_graph_replay_observation(
    GraphReplay& replay, std::uint64_t packets, std::uint32_t interval_us);

// Submits plan `index`; false when the slot refused it. A pending group that
// the submission displaced was never committed: it is parked in the owner
// table at its entry and the submission counts as refused.
bool submit_graph_replay_plan(GraphReplay& replay, std::size_t index);
// Whether the engine committed plan `index` as prepared.
bool graph_replay_plan_committed(const GraphReplay& replay, std::size_t index);

// Drain the engine's return slots into the owner tables; the number taken.
std::size_t collect_returned_replacement_owners(GraphReplay& replay);
std::size_t collect_returned_effects_owners(GraphReplay& replay);

// The most take commands that lie within any `block_frames` + 1 consecutive
// frames: the command slots a replay in blocks of at most `block_frames`
// needs (a block takes the commands up to and including its end frame).
std::uint64_t take_commands_per_block(const RecordedTake& take, std::uint64_t block_frames);

// For frame-ordered items: the most that lie within `window` frames of one
// of them (from its frame through its frame + `window`, saturating), at
// least 1 (also for no items).
std::uint64_t max_events_within_window(std::span<const ScheduledCommand> items,
                                       std::uint64_t window);

}  // namespace veltrane::synth
