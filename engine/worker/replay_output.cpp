/*
 * Plays a recorded performance through the audio device: frames rendered ahead of time wait in a
 * ring, and the device callback copies them out. Opening checks the performance, then starts an
 * output worker with a prepare step that opens the replay source at the stream's rate. That step
 * gives the ring's consumer and the scope's writer to the output, and leaves the owner and the
 * scope's reader in a locked handback for the opening thread. Health and state queries then read
 * the handle, owner and reader kept together in one object.
 */
#include "engine/worker/replay_output.hpp"

#include <mutex>
#include <utility>

#include "core/audio_device/scope/output_scope.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "engine/output/output_worker.hpp"

namespace veltrane::engine {
namespace {

// The device callback's end of the replay: frames the render-ahead worker
// already rendered. It takes no playback estimate; the replay keeps its own
// clock.
class ReplayRingSource final : public synth::RenderSource {
 public:
  explicit ReplayRingSource(audio_device::RenderAheadConsumer consumer)
      : consumer_(std::move(consumer)) {}
  void set_playback_estimate(std::optional<base::HostInstant>) noexcept override {}
  void render(std::span<float> left, std::span<float> right) override {
    consumer_.render(left, right);
  }

 private:
  audio_device::RenderAheadConsumer consumer_;
};

// What the output worker hands back once it opened the replay: the owner
// and the scope's reader. Filled on the output worker, taken by the engine
// worker after the start returned.
struct ReplayOutputHandback {
  std::mutex lock;
  std::optional<ReplaySourceOwner> owner;
  std::optional<audio_device::OutputScopeReader> scope;
};

}  // namespace

// Must be destroyed through ReplayOutputPtr: the ordered shutdown lives in the deleter, and a
// plain delete would skip it.
class ReplayOutput {
 public:
  ReplayOutput(output::OutputHandle handle_, ReplaySourceOwner owner_,
               std::optional<audio_device::OutputScopeReader> scope_)
      : handle(std::move(handle_)), owner(std::move(owner_)), scope(std::move(scope_)) {}
  // Optional so that the deleter can move the handle out and empty it while the owner is still
  // alive.
  std::optional<output::OutputHandle> handle;
  ReplaySourceOwner owner;
  std::optional<audio_device::OutputScopeReader> scope;
};

void ReplayOutputDeleter::operator()(ReplayOutput* replay) const noexcept {
  if (replay == nullptr) return;
  // The device goes first, so the ring's consumer is released before the
  // render worker is joined.
  if (replay->handle) output::stop_output(std::move(*replay->handle));
  // Moving from the handle leaves the optional engaged, so the reset destroys what remains before
  // the owner is closed.
  replay->handle.reset();
  close_replay_source_owner(replay->owner);
  delete replay;
}

tl::expected<ReplayOutputPtr, std::string> open_replay_output(
    const PendingReplay& pending, const std::shared_ptr<storage::SynthesisBudget>& pool,
    const EngineOutputChoice& choice) {
  // The take is dereferenced below for its sample rate, so a missing one is refused here as an
  // invalid file.
  if (!pending.performance || !pending.performance->take) {
    return tl::unexpected(
        synth::fmt_performance_project_error({synth::PerformanceProjectError::InvalidFile{}}));
  }
  if (auto refused = unadmitted_performance_assets(*pending.performance, pool)) {
    return tl::unexpected(std::move(*refused));
  }
  const std::uint32_t rate = pending.performance->take->metadata().sample_rate;
  auto handback = std::make_shared<ReplayOutputHandback>();
  ReplaySourceRequest request{*pending.performance,     pending.request_id,
                              pending.options.observed, pending.options.default_taps,
                              pending.options.document, pending.options.revision,
                              pending.options.owner};
  auto owned = std::make_shared<ReplaySourceRequest>(std::move(request));
  output::PrepareOutput prepare = [owned, handback, pool](const output::OutputStreamInfo& info)
      -> tl::expected<output::PreparedOutput, output::AudioOutputError> {
    // Moves the request out of its shared holder, so this step can run once; a second run would
    // find a moved-from request.
    auto opened = open_replay_source_owner(std::move(*owned), info.sample_rate, pool);
    if (!opened)
      return tl::unexpected(output::AudioOutputError(output::PreparationFailure{opened.error()}));
    auto scope = audio_device::new_output_scope(info.sample_rate);
    if (!scope) {
      // The owner has not reached the handback yet, so no other code could close it after this
      // return.
      close_replay_source_owner(*opened);
      return tl::unexpected(output::AudioOutputError(
          output::PreparationFailure{std::string(audio_device::fmt_scope_error(scope.error()))}));
    }
    auto source = std::make_unique<ReplayRingSource>(std::move(*opened->consumer));
    // A moved-from optional still reports a value; emptying it shows that the owner no longer
    // holds the consumer.
    opened->consumer.reset();
    {
      const std::lock_guard guard(handback->lock);
      handback->owner.emplace(std::move(*opened));
      handback->scope.emplace(std::move(scope->reader));
    }
    return output::PreparedOutput{std::move(source), std::move(scope->writer)};
  };
  output::OutputStreamRequest stream;
  stream.device_name = choice.device_name;
  // Asks for the take's own rate, while the source is opened with the rate the stream reports.
  stream.sample_rate = rate;
  stream.buffer_frames = kReplayBufferFrames;
  stream.raise_priority = true;
  auto handle = output::spawn_output_worker(choice.host, std::move(stream), std::move(prepare));
  std::optional<ReplaySourceOwner> owner;
  std::optional<audio_device::OutputScopeReader> scope;
  {
    const std::lock_guard guard(handback->lock);
    if (handback->owner) owner.emplace(std::move(*handback->owner));
    if (handback->scope) scope.emplace(std::move(*handback->scope));
    // The prepare step shares the handback, so emptying it here keeps moved-from values from
    // lingering there.
    handback->owner.reset();
    handback->scope.reset();
  }
  // A start can fail after the prepare step has succeeded, in which case the owner is already here
  // and must be closed.
  if (!handle) {
    if (owner) close_replay_source_owner(*owner);
    return tl::unexpected(output::fmt_audio_output_error(handle.error()));
  }
  if (!owner) {
    output::stop_output(std::move(*handle));
    return tl::unexpected(std::string(kReplayTelemetryMissingText));
  }
  return ReplayOutputPtr(new ReplayOutput(std::move(*handle), std::move(*owner), std::move(scope)));
}

// An output failure takes precedence; the source's health is consulted only when the output
// reports none.
tl::expected<bool, std::string> replay_output_failure(const ReplayOutput& replay) {
  if (replay.handle) {
    if (auto text = output::output_failure_text(*replay.handle)) return tl::unexpected(*text);
  }
  return replay_source_health(replay.owner);
}

void close_replay_output(ReplayOutputPtr replay) { replay.reset(); }

PlaybackSessionState describe_replay_session(ReplayOutput& replay) {
  PlaybackSessionState state = describe_replay_session_state(replay.owner);
  if (replay.scope) {
    const audio_device::ScopeReading reading =
        audio_device::output_scope_snapshot_read(*replay.scope);
    // Without a new snapshot the state keeps the one it had, while the counter and active flag are
    // overwritten on every reading.
    if (reading.has_snapshot) state.scope.snapshot = reading.latest;
    state.scope.counter = reading.dropped_snapshots;
    state.scope.active = reading.active;
  }
  return state;
}

ReplaySourceOwner& replay_output_owner(ReplayOutput& replay) { return replay.owner; }

}  // namespace veltrane::engine
