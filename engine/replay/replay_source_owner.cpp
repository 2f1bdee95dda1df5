/*
 * Opens a project as a buffered replay and keeps its parts together for the engine worker. Opening
 * moves the project into the output and splits the result into source status, device consumer and
 * render worker, with a saved-control owner and an observation follower added for the observed
 * form. Afterwards progress, health and session state are derived from two places: the source's
 * atomics, which tell what was rendered, and the worker's ring status, which tells what was
 * played. Ticking, health and session state require the worker, so they must not be called once
 * the owner has been closed.
 */
#include "engine/replay/replay_source_owner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/control_replay/controlled_buffered_replay.hpp"
#include "core/synth/project/replay/buffered_replay.hpp"
#include "engine/replay/buffered_saved_controls.hpp"

namespace veltrane::engine {
namespace {

using synth::GraphReplayFailure;

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295, where a plain cast would
// give 705,032,704.
std::uint32_t clamp_replay_u32(std::uint64_t value) noexcept {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Turns the source's absolute frame into an offset within the take. With start 1000 and end 5000,
// position 5200 is capped to 5000 and gives 4000, while position 800 gives 0 rather than an
// unsigned wrap.
std::uint64_t replay_position_of(const ReplaySourceOwner& owner) noexcept {
  const std::uint64_t position =
      std::min(owner.source->position.load(std::memory_order_relaxed), owner.end_frame);
  return position > owner.start_frame ? position - owner.start_frame : 0;
}

}  // namespace

tl::expected<ReplaySourceOwner, std::string> open_replay_source_owner(
    ReplaySourceRequest request, std::uint32_t rate,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!request.project.take) {
    return tl::unexpected(
        synth::fmt_performance_project_error({synth::PerformanceProjectError::InvalidFile{}}));
  }
  // The metadata and track documents are taken now because the project is moved into the replay
  // below and cannot be read afterwards.
  const synth::TakeMetadata meta = request.project.take->metadata();
  auto track_documents = std::make_shared<const BoundObservationSource>(
      collect_replay_track_documents(request.project));
  std::optional<ObservationTarget> default_target;
  if (request.observed && request.default_taps) {
    default_target = default_observation_taps(*track_documents);
    // The default taps are keyed with the replay's stream identity, the same one given to the
    // follower.
    if (default_target) default_target->key = request.stream;
  }
  const synth::BufferedOutputSettings settings{std::nullopt, kReplayBlockFrames,
                                               kReplayAheadBlocks};
  std::optional<synth::BufferedObservationRequest> observation;
  if (request.observed) {
    observation = synth::BufferedObservationRequest{kReplayObservationPackets,
                                                    kReplayObservationIntervalUs, std::nullopt};
  }
  // The observed form's revisions reach the replay through its control
  // channel; the other forms have no endpoint.
  std::optional<synth::BufferedControlProducer> controls;
  // Either form yields the same output type, so the code below handles one result. The controlled
  // form also leaves its channel producer in the outer variable, and whether that is set later
  // decides if an endpoint is created.
  auto started = [&]() -> synth::ProjectResult<synth::BufferedReplayOutput> {
    if (!request.observed) {
      return synth::open_buffered_graph_replay(std::move(request.project), rate,
                                               kReplayCommandCapacity, settings, observation, pool);
    }
    auto controlled = synth::open_controlled_buffered_replay(
        std::move(request.project), rate, kReplayCommandCapacity, settings, observation, pool);
    if (!controlled) return tl::unexpected(std::move(controlled.error()));
    controls.emplace(std::move(controlled->controls));
    return std::move(controlled->output);
  };
  auto opened = started();
  if (!opened) return tl::unexpected(synth::fmt_performance_project_error(opened.error()));

  ReplaySourceOwner owner;
  if (controls) {
    auto source =
        std::make_shared<BufferedSavedControlSource>(std::move(*controls), request.stream);
    // The starting control state is read from the source before ownership passes to the
    // saved-control owner, which needs both.
    SavedControlsRef initial = source->current_controls();
    owner.controls.emplace(std::move(source), std::move(initial), request.document,
                           request.revision, std::move(request.owner));
  }
  if (request.observed) {
    // The observed form promises a reader, so an output without one fails the whole opening
    // instead of replaying unobserved.
    if (!opened->observation) {
      return tl::unexpected(
          synth::fmt_performance_project_error({synth::PerformanceProjectError::InvalidFile{}}));
    }
    owner.observation.emplace(
        new_bound_observation_follower(std::move(*opened->observation), request.stream,
                                       track_documents, default_target, ObservationClock::now()));
  }
  // Moved only now, after the follower received its own reference; both share one immutable list.
  owner.track_documents = std::move(track_documents);
  owner.source = std::move(opened->status);
  owner.consumer.emplace(std::move(opened->consumer));
  owner.worker.emplace(std::move(opened->worker));
  owner.stream = request.stream;
  owner.start_frame = meta.start_frame;
  owner.end_frame = meta.end_frame;
  // A take whose end does not lie after its start has length 0, which keeps the unsigned
  // subtraction from wrapping.
  owner.length = meta.end_frame > meta.start_frame ? meta.end_frame - meta.start_frame : 0;
  return owner;
}

// The result is indexed by track, so a source that is not modular, or whose document cannot be
// sealed, still gets an empty entry; skipping it would shift the tracks behind it. A project
// without a scene gives an empty list.
BoundObservationSource collect_replay_track_documents(const synth::PerformanceProject& project) {
  BoundObservationSource tracks;
  if (!project.cold_scene) return tracks;
  const auto& sources = project.cold_scene->timeline.sources;
  tracks.reserve(sources.size());
  for (const synth::SceneSource& source : sources) {
    ObservedDocument document;
    if (const auto* modular = std::get_if<synth::ModularSceneSource>(&source.settings)) {
      // The program is cloned because the project is const here and is still to be replayed.
      auto sealed =
          sound::seal_sound_document(modular->program.clone(), fx::effect_document_passthrough());
      if (sealed) document = std::make_shared<const sound::SealedSoundDocument>(std::move(*sealed));
    }
    tracks.push_back({std::move(document)});
  }
  return tracks;
}

void tick_replay_source_owner(ReplaySourceOwner& owner,
                              const std::optional<ObservedOutput>& selection,
                              ObservationClock::time_point now) {
  base::ensure(owner.worker.has_value(), "active replay worker");
  if (!owner.observation) return;
  follow_replay_observation_target(*owner.observation, selection, owner.track_documents, now);
}

std::optional<ObservedOutput> snapshot_replay_observation(const ReplaySourceOwner& owner) {
  if (!owner.observation || !owner.observation->published.target) return std::nullopt;
  return ObservedOutput{*owner.observation->published.target, 0};
}

// Progress is added to a copy, so the follower's published snapshot stays as it was. Once the
// worker is released the snapshot is returned without fresh progress.
ObservationSnapshot replay_observation_snapshot(const ReplaySourceOwner& owner) {
  if (!owner.observation) return idle_observation_snapshot();
  ObservationSnapshot snapshot = owner.observation->published;
  if (owner.source && owner.worker) {
    const audio_device::RenderAheadStatus ring = owner.worker->status();
    ObservationReplayProgress progress;
    progress.total_frames = owner.length;
    progress.source_frames = replay_position_of(owner);
    // Capped to the take so that output never exceeds the total: with length 4000 and a cursor at
    // 4096, 4000 is reported.
    progress.output_frames = std::min(ring.consumer_cursor, owner.length);
    progress.missing_output_frames = ring.underrun_frames;
    progress.source_complete = owner.source->finished.load(std::memory_order_relaxed) != 0;
    snapshot.replay_progress = progress;
  }
  return snapshot;
}

// Replaces any owner that was bound when the replay was opened.
void bind_replay_saved_controls(ReplaySourceOwner& owner, SavedControlOwner controls) {
  owner.controls.reset();
  owner.controls.emplace(std::move(controls));
}

void dispatch_replay_saved_control_command(ReplaySourceOwner& owner, SavedControlCommand command) {
  dispatch_saved_control_command(owner.controls, std::move(command));
}

// Checks run from specific to general: a failure recorded by the source gives its own text, and
// only then does an ended worker give the generic one. Failure values without a case of their own
// are reported as an invalid take.
tl::expected<bool, std::string> replay_source_health(const ReplaySourceOwner& owner) {
  base::ensure(owner.worker.has_value(), "active replay worker");
  switch (static_cast<GraphReplayFailure>(owner.source->failure.load(std::memory_order_relaxed))) {
    case GraphReplayFailure::None:
      break;
    case GraphReplayFailure::Capacity:
      return tl::unexpected(
          std::string(synth::fmt_recording_error(synth::RecordingError::ReplayCapacity)));
    case GraphReplayFailure::Refused:
      return tl::unexpected(
          std::string(synth::fmt_recording_error(synth::RecordingError::ReplacementRefused)));
    case GraphReplayFailure::RenderFault:
      return tl::unexpected(
          std::string(synth::fmt_recording_error(synth::RecordingError::RenderFault)));
    default:
      return tl::unexpected(
          std::string(synth::fmt_recording_error(synth::RecordingError::InvalidTake)));
  }
  // Read once, so the ended check and the completion test below judge the same status. With 4096
  // frames produced and 4000 consumed the replay is still playing; it completes when the cursor
  // reaches 4096.
  const audio_device::RenderAheadStatus ring = owner.worker->status();
  if (ring.worker_state == audio_device::RenderAheadState::Ended) {
    return tl::unexpected(std::string(kReplayWorkerFailedText));
  }
  // The source's end alone is not the performance's end: the worker must
  // have queued its last frames (it stops normally only after that) and the
  // device must have played every frame in the ring.
  return owner.source->finished.load(std::memory_order_relaxed) != 0 &&
         owner.source->position.load(std::memory_order_relaxed) >= owner.end_frame &&
         ring.worker_state == audio_device::RenderAheadState::Stopped &&
         ring.consumer_cursor >= ring.produced_frames;
}

// At 48000 Hz, 512 frames last 10,666.67 microseconds, which rounds to 10667; at 44100 Hz the
// result is 11610. A rate of 0 would divide by zero and gives the largest value instead.
std::uint32_t replay_block_budget_us(std::uint32_t rate) noexcept {
  if (rate == 0) return std::numeric_limits<std::uint32_t>::max();
  const double micros =
      std::round(static_cast<double>(kReplayBlockFrames) / static_cast<double>(rate) * 1000000.0);
  return clamp_replay_u32(static_cast<std::uint64_t>(std::max(0.0, micros)));
}

PlaybackSessionState describe_replay_session_state(const ReplaySourceOwner& owner) {
  base::ensure(owner.worker.has_value(), "active replay worker");
  PlaybackSessionState state = default_playback_session_state();
  state.status_text = std::string(kReplayingStatusText);
  state.audio_running = true;
  state.replay_active = true;
  state.replay_extra.value = owner.stream;
  if (owner.controls) {
    state.replay_extra.pair = std::pair{owner.controls->document, owner.controls->revision};
    // Set while a new revision could be offered: none is admitted and the source still accepts.
    state.replay_flag = !owner.controls->admitted && !owner.controls->source->closed();
  }
  state.clock_position = owner.clock.position;
  state.sample_rate = owner.source->sample_rate.load(std::memory_order_relaxed);
  state.voices = owner.clock.voices;
  state.replay_position = replay_position_of(owner);
  state.replay_length = owner.length;

  const audio_device::RenderAheadStatus ring = owner.worker->status();
  BufferTelemetry buffer;
  // The counters are filled by position, so this order has to match the member order of the
  // telemetry type.
  buffer.counters = {ring.produced_frames,    ring.consumer_cursor, ring.underrun_frames,
                     ring.underrun_callbacks, ring.late_frames,     ring.last_block_micros};
  // Worker states above 3 are published as 3.
  buffer.state = std::min<std::uint8_t>(static_cast<std::uint8_t>(ring.worker_state), 3);
  state.buffer = buffer;
  state.render_block_us = clamp_replay_u32(ring.last_block_micros);
  // Uses the rate already stored in the state, so the published rate and budget agree even if the
  // source's value changes meanwhile.
  state.block_budget_us = replay_block_budget_us(state.sample_rate);
  return state;
}

// The worker is stopped first, so no render thread is running when the saved-control owner is
// joined. The controls stay in place after the join, whereas the worker is gone.
void close_replay_source_owner(ReplaySourceOwner& owner) {
  if (owner.worker) {
    (void)owner.worker->stop();
    owner.worker.reset();
  }
  if (owner.controls) join_saved_control_owner(*owner.controls);
}

}  // namespace veltrane::engine
