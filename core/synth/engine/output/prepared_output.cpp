/*
 * Joins a built engine to an audio output: a render source for the audio side and an OutputControl
 * for the control side, linked by rings, slots and shared status objects. The build adjusts the
 * engine while it still owns it, moves it into a renderer, installs the optional recorder,
 * observation and clock parts, and last hands the renderer to a live source or to a render-ahead
 * worker. Live blocks that come back short are padded with silence, while render-ahead blocks are
 * played from the worker's consumer. The first failure ends the build as an OutputStartError;
 * later failures are read from the shared status as text.
 */
#include "core/synth/engine/output/prepared_output.hpp"

#include <algorithm>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/engine/source_program/source_program_error.hpp"

namespace veltrane::synth {

namespace {

using audio_device::RenderAheadState;

// Returns the unexpected wrapper itself, so a failing step can return it directly from a function
// whose result is an expected value.
tl::unexpected<OutputStartError> message(std::string text) {
  return tl::unexpected(OutputStartError{OutputStartError::Message{std::move(text)}});
}

// Holds the same ranges as check_output_configuration, because prepare_render_ahead_workers can be
// called with settings that never went through that check. The two must be changed together.
bool valid_render_ahead_shape(const OutputConfiguration::RenderAhead& settings) noexcept {
  return settings.block_frames >= 1 && settings.block_frames <= 4096 &&
         settings.ahead_blocks >= 2 && settings.ahead_blocks <= 16;
}

// The render-ahead worker's source: the renderer in its render-ahead form.
// An engine never finishes, so a short block is a failure of the source.
class EngineRenderAheadSource final : public audio_device::RenderAheadSource {
 public:
  explicit EngineRenderAheadSource(std::unique_ptr<EngineRenderer> renderer)
      : renderer_(std::move(renderer)) {}
  audio_device::SourceRender render(std::span<float> left, std::span<float> right) override {
    const RenderAheadBlock block = renderer_->render_ahead(left, right);
    return {block.completed, false};
  }

 private:
  std::unique_ptr<EngineRenderer> renderer_;
};

constexpr std::string_view kReplacementRecordingRange =
    "replacement snapshot capacity or byte budget is exhausted";

}  // namespace

// std::get throws if kind holds anything but a Message at this point, so a further alternative in
// kind needs its own branch above it.
std::string OutputStartError::text() const {
  if (const auto* scope = std::get_if<audio_device::ScopeError>(&kind)) {
    return std::string(audio_device::fmt_scope_error(*scope));
  }
  return std::get<Message>(kind).text;
}

// Changes the engine in place, and only after the shape and the worker count have both passed. The
// engine must still be in the caller's hands, so this comes before it is moved into a renderer.
tl::expected<void, RenderAheadWorkersError> prepare_render_ahead_workers(
    const OutputConfiguration::RenderAhead& settings, SynthEngine& engine) {
  using Kind = RenderAheadWorkersError::Kind;
  if (!valid_render_ahead_shape(settings)) {
    return tl::unexpected(RenderAheadWorkersError{
        Kind::InvalidSettings, audio_device::fmt_render_ahead_error(
                                   {audio_device::RenderAheadErrorKind::InvalidPolicy, {}, 0, 0})});
  }
  // Absence means no voice workers and is a success; a present 0 goes on and is passed to the
  // engine as the automatic count.
  if (!settings.offline_workers) return {};
  if (*settings.offline_workers > kMaxOfflineWorkers) {
    return tl::unexpected(RenderAheadWorkersError{
        Kind::WorkerCount, "offline worker count must be 0 (automatic) or 1..=16"});
  }
  if (auto prepared = engine_prepare_voice_workers(engine, *settings.offline_workers); !prepared) {
    return tl::unexpected(
        RenderAheadWorkersError{Kind::Provisioning, fmt_offline_error(prepared.error())});
  }
  return {};
}

tl::expected<PreparedOutput, OutputStartError> build_prepared_output(
    SynthEngine engine, std::optional<SceneBinding> scene_binding, std::uint32_t sample_rate,
    const OutputConfiguration& configuration, bool scope, std::uint32_t scope_sample_rate) {
  // A request above the maximum is cut down to it without an error. The result sizes both the live
  // command ring and the schedule channel.
  const std::uint64_t capacity =
      configuration.command_capacity == 0
          ? kDefaultCommandCapacity
          : std::min(configuration.command_capacity, kMaxCommandCapacity);
  // Shared because the renderer and the OutputControl each keep a hold on the same ring.
  auto live_commands = std::make_shared<sync::SpscRing<EngineCommand>>(capacity);
  auto [playback_control, playback_audio] =
      sync::swap_slot_new<PlaybackUpdate>(kPlaybackUpdateReturnCapacity);
  ScheduleChannel channel = schedule_channel_new(capacity);

  std::optional<EffectHandoffHandle> handoff;
  if (configuration.effect_handoff) {
    // The engine is given up to this call and comes back only on success, so a failure has to end
    // the build. The handle is taken afterwards, from the engine that came back.
    auto enabled = engine_enable_effect_handoff(std::move(engine), kEffectHandoffCapacity);
    if (!enabled) return message(fx::fmt_effect_graph_error(enabled.error().error));
    engine = std::move(*enabled);
    handoff = engine_effect_handoff_handle(engine);
  }
  if (configuration.render_ahead) {
    auto prepared = prepare_render_ahead_workers(*configuration.render_ahead, engine);
    if (!prepared) return message(std::move(prepared.error().message));
  }
  std::shared_ptr<ReplacementProducer> replacement;
  if (auto producer = engine_replacement_handle(engine)) {
    replacement = std::make_shared<ReplacementProducer>(std::move(*producer));
  }
  // A policy without a replacement producer goes to base::ensure as a broken internal rule, not to
  // the caller as a start error.
  if (configuration.source_program_policy) {
    base::ensure(replacement != nullptr, "source programs validated with replacement policy");
  }
  // Copied out now because the engine is moved into the renderer below.
  std::shared_ptr<EngineTelemetry> telemetry = engine.telemetry;
  auto timing = std::make_shared<RenderTiming>();

  // Read before the scheduler is moved away. The recorder and the observation both start from this
  // frame, which keeps their positions on one timeline.
  const std::uint64_t start_frame = channel.scheduler.position();
  auto renderer = std::make_unique<EngineRenderer>(
      EngineRendererParts{std::move(engine), std::move(channel.scheduler), live_commands,
                          std::move(playback_audio), timing, configuration.source_program_policy});
  std::shared_ptr<SourceProgramStatus> source_programs = renderer->source_program_status();

  std::optional<audio_device::FrameClockObserver> clock_observer;
  // The clock has two ends: the observer stays with the control side, and the publisher goes to
  // the renderer, from where render-ahead takes it back below.
  if (configuration.frame_clock) {
    auto clock = audio_device::frame_clock_new(sample_rate, *configuration.frame_clock);
    if (!clock) return message(std::string(audio_device::fmt_frame_clock_error(clock.error())));
    clock_observer.emplace(std::move(clock->observer));
    renderer->install_frame_clock(std::move(clock->publisher));
  }

  std::optional<CommandRecorder> recorder;
  std::optional<RecorderWriter> writer;
  if (configuration.command_recording) {
    auto made = command_recorder_new(sample_rate, start_frame, *configuration.command_recording);
    if (!made) return message(std::string(fmt_recording_error(made.error())));
    // The writer is held here rather than installed at once, since a replacement stream may still
    // have to be attached to it.
    writer.emplace(std::move(made->first));
    recorder.emplace(std::move(made->second));
  }

  std::shared_ptr<ReplacementRecordingView> replacement_recording;
  std::optional<ReplacementStream> replacement_stream;
  if (const auto& recording = configuration.replacement_recording) {
    if (recording->snapshot_capacity < 1 || recording->snapshot_capacity > 1000000 ||
        recording->byte_budget < 1 || recording->byte_budget > 268435456) {
      return message(std::string(kReplacementRecordingRange));
    }
    if (recording->stream_capacity > kMaxRecorderCapacity) {
      return message(std::string(fmt_recording_error(RecordingError::InvalidCapacity)));
    }
    const auto& opener = configuration.replacement_recording_opener;
    // Calling an empty std::function would throw, so a missing opener is turned into a start error
    // first.
    if (!opener) return message("replacement recording is not available in this build");
    auto opened = opener(sample_rate, recording->snapshot_capacity, recording->byte_budget);
    if (!opened) return message(std::move(opened.error()));
    // The writer exists only when command recording is configured, and the attach below
    // dereferences it.
    if (!writer) return message(std::string(fmt_recording_error(RecordingError::InvalidTake)));
    auto attached = attach_replacement_stream(*writer, *opened, recording->stream_capacity);
    if (!attached) return message(std::string(fmt_recording_error(attached.error())));
    replacement_recording = std::move(*opened);
    replacement_stream.emplace(std::move(*attached));
  }
  // The writer leaves for the renderer here, so whatever needs to change it must come earlier.
  if (writer) renderer->install_recorder(std::move(*writer));

  std::optional<ObservationHandle> observation;
  if (const auto& policy = configuration.observation) {
    auto opened = open_output_observation(sample_rate, start_frame, policy->packets,
                                          policy->interval_microseconds);
    if (!opened) return message(observation_error_text(opened.error()));
    renderer->install_observation(std::move(opened->first));
    observation.emplace(std::move(opened->second));
  }

  // Unlike the recorder and the observation, diagnostics do not depend on a setting:
  // describe_output_failure reads them for every output.
  auto diagnostics = render_diagnostics_new(kOutputDiagnosticsCapacity);
  if (!diagnostics) return message(std::string(kRenderDiagnosticsCapacityText));
  renderer->install_render_diagnostics(std::move(diagnostics->publisher));

  std::unique_ptr<RenderSource> source;
  std::unique_ptr<audio_device::RenderAheadWorker> worker;
  if (const auto& ahead = configuration.render_ahead) {
    auto link = std::make_shared<RenderAheadLink>();
    // The clock and the link must be dealt with before the renderer is moved into the worker's
    // source, as it cannot be reached from here afterwards.
    std::optional<audio_device::FrameClockPublisher> clock = renderer->take_frame_clock();
    renderer->set_render_ahead(link, ahead->offline_workers.has_value());
    auto started = audio_device::render_ahead_start(
        std::make_unique<EngineRenderAheadSource>(std::move(renderer)),
        audio_device::RenderAheadPolicy{ahead->block_frames, ahead->ahead_blocks}, std::move(clock),
        configuration.render_ahead_startup_wait);
    if (!started) return message(audio_device::fmt_render_ahead_error(started.error()));
    // Held on the heap so that its address stays the same when ownership passes to the
    // OutputControl; the link keeps only a raw pointer, which is good for as long as that owner
    // keeps the worker.
    worker = std::make_unique<audio_device::RenderAheadWorker>(std::move(started->worker));
    // The worker exists only once the start has succeeded, so the link is filled in after the
    // renderer already has it. The release store lets a thread that loads the pointer with acquire
    // see the finished worker.
    link->worker.store(worker.get(), std::memory_order_release);
    source = std::make_unique<RenderAheadRenderSource>(std::move(started->consumer));
  } else {
    source = std::make_unique<LiveRenderSource>(std::move(renderer));
  }

  std::optional<audio_device::OutputScopeWriter> scope_writer;
  std::optional<audio_device::OutputScopeReader> scope_reader;
  if (scope) {
    auto ends = audio_device::new_output_scope(scope_sample_rate);
    // Scope errors keep their own type instead of going through message(), and
    // OutputStartError::text() formats them later.
    if (!ends) return tl::unexpected(OutputStartError{ends.error()});
    scope_writer.emplace(std::move(ends->writer));
    scope_reader.emplace(std::move(ends->reader));
  }

  // Both aggregates are filled by position, so the order here has to follow the order of the
  // members.
  return PreparedOutput{
      std::move(source), std::move(scope_writer),
      OutputControl{
          std::move(live_commands), std::move(channel.producer), std::move(playback_control),
          std::move(handoff), std::move(replacement), std::move(clock_observer),
          std::move(recorder), std::move(replacement_recording), std::move(replacement_stream),
          std::move(observation), std::move(diagnostics->reader), std::move(scope_reader),
          std::move(source_programs), std::move(timing), std::move(telemetry), std::move(worker)},
      scene_binding};
}

// Renders one block and silences whatever was not completed. With a left span of 256 frames, a
// right span of 200 and 100 completed, left is zeroed from 100 to 255 and right from 100 to 199.
BlockOutcome live_engine_render(EngineRenderer& renderer, std::span<float> left,
                                std::span<float> right) {
  const std::uint64_t frames = std::min(left.size(), right.size());
  const BlockOutcome outcome = renderer.render(left, right);
  // The fills below start at the completed count, so a larger one would put their start past the
  // end of the shorter span.
  base::ensure(outcome.completed <= frames, "a render completes at most the frames asked for");
  // Both conditions are needed: a short block with status Completed leaves the recorder's status
  // alone, and so does a full block with another status.
  if (outcome.status != BlockOutcome::Status::Completed && outcome.completed < frames) {
    renderer.set_recorder_status(renderer_status::kInputRefused);
  }
  const auto tail = static_cast<std::ptrdiff_t>(outcome.completed);
  std::fill(left.begin() + tail, left.end(), 0.0f);
  std::fill(right.begin() + tail, right.end(), 0.0f);
  return outcome;
}

void LiveRenderSource::set_playback_estimate(std::optional<base::HostInstant> estimate) noexcept {
  renderer->set_pending_playback_time(estimate);
}

// The outcome can be dropped because the unfinished part of the spans is already silent.
void LiveRenderSource::render(std::span<float> left, std::span<float> right) {
  live_engine_render(*renderer, left, right);
}

// Goes to the consumer, since the renderer belongs to the worker's source in this form.
void RenderAheadRenderSource::set_playback_estimate(
    std::optional<base::HostInstant> estimate) noexcept {
  consumer.set_playback_estimate(estimate);
}

void RenderAheadRenderSource::render(std::span<float> left, std::span<float> right) {
  consumer.render(left, right);
}

// Plays the part of the window that is due and fills the rest with silence. In the play state with
// start 1000, end 1200 and 128-frame spans, the first call plays 128 frames, the second plays 72
// and adds 56 of silence, and the third is all silence. In a state other than play or drain the
// limit stays at the start, so nothing is played.
void render_ahead_consumer_render(WindowedRenderAheadReader& reader, std::span<float> left,
                                  std::span<float> right) noexcept {
  const RenderAheadWindow& window = *reader.window;
  // The window's start moves on by what was played, so a drain past the
  // window's end counts from there: measured from the end instead, a drain
  // bounded by production would never run out.
  const std::uint64_t base = reader.start;
  // Loaded once, so the whole block follows one state even if the window changes meanwhile.
  const std::uint8_t state = window.state.load(std::memory_order_acquire);
  std::uint64_t limit = reader.start;
  if (state == render_window::kPlay) {
    limit = reader.end;
  } else if (state == render_window::kDrain) {
    // Bounded by production so that a drain never asks the consumer for frames not yet made. With
    // start 1200, a drain limit of 1500 and 1300 produced, 100 frames are due now and the rest in
    // later calls.
    limit = std::min(window.drain_limit.load(std::memory_order_acquire),
                     reader.consumer.status().produced_frames);
  }
  const bool empty_drain_to_end = state == render_window::kPlay &&
                                  window.drain_to_end.load(std::memory_order_acquire) != 0 &&
                                  reader.end <= reader.start;
  // The comparison also guards the unsigned subtraction below: a limit of 900 against a base of
  // 1000 would wrap to a huge count.
  if (limit > base && !empty_drain_to_end) {
    const std::uint64_t m =
        std::min<std::uint64_t>(limit - base, std::min(left.size(), right.size()));
    const auto played = static_cast<std::size_t>(m);
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(played), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(played), right.end(), 0.0f);
    reader.consumer.render(left.first(played), right.first(played));
    // The window moves on by what was played, not to what was produced, so
    // that the lead still waiting in the ring is played too.
    reader.start += m;
    return;
  }
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
}

// Gives the text of one failure, the first in a fixed order, or nullopt when none is seen. States
// 1 to 3 name their cause and win over the rest; another non-zero state has only a general text,
// so it gives way to a failed worker or an abnormal render.
std::optional<std::string> describe_output_failure(const OutputControl& control) {
  const std::uint8_t state =
      control.source_programs ? source_program_state(*control.source_programs) : 0;
  switch (state) {
    case 1:
      return std::string(source_program_refusal_text(SourceProgramRefusal::EventCapacity));
    case 2:
      return std::string(source_program_refusal_text(SourceProgramRefusal::CursorCommit));
    case 3:
      return std::string(source_program_refusal_text(SourceProgramRefusal::ExternalCommand));
    default:
      break;
  }
  // Compares by enumerator order, so the states that mean failure have to be declared after
  // Stopped. The pointer is null for a live output, which skips this test.
  if (control.render_ahead &&
      control.render_ahead->status().worker_state > RenderAheadState::Stopped) {
    return "render-ahead source failed";
  }
  if (control.diagnostics.latest_abnormal()) return "source rendering failed";
  if (state != 0) return "source program event/cursor admission failed";
  return std::nullopt;
}

}  // namespace veltrane::synth
