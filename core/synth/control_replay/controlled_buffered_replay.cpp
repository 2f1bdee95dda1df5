/*
 * Splits a control channel between caller and worker: opening a replay gives the consumer end to
 * the source the worker renders from and returns the producer end beside the output. While the
 * replay runs, a render call takes up a request before its block, so a revision lands between
 * blocks, never inside one.
 */
#include "core/synth/control_replay/controlled_buffered_replay.hpp"

namespace veltrane::synth {

ControlledReplayAheadSource::~ControlledReplayAheadSource() {
  // Covers a source released before its replay ended, when no render call has closed the channel.
  if (controls_.shared) close_buffered_controls(controls_);
}

audio_device::SourceRender ControlledReplayAheadSource::render(std::span<float> left,
                                                               std::span<float> right) {
  GraphReplay& replay = *source_.replay;
  // Evaluated twice per call, because applying a request or rendering can change the answer.
  const auto ended = [&replay] { return replay.failed || graph_replay_is_finished(replay); };
  if (ended()) {
    if (controls_.mailbox) close_buffered_controls(controls_);
  } else {
    apply_buffered_control_request(controls_, replay);
  }
  const GraphReplaySourceBlock block =
      replay.observation ? render_graph_replay_source_block_realtime(source_, left, right)
                         : render_graph_replay_source_block(source_, left, right);
  // Closes in the same call that rendered the last block, as no further call need follow.
  if (ended() && controls_.mailbox) close_buffered_controls(controls_);
  return {block.completed_frames, block.finished};
}

ProjectResult<ControlledBufferedReplayOutput> open_controlled_buffered_replay(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings,
    const std::optional<BufferedObservationRequest>& observation,
    const std::shared_ptr<storage::SynthesisBudget>& pool, std::chrono::nanoseconds startup_wait) {
  auto prepared = prepare_buffered_replay_output(std::move(project), sample_rate, capacity,
                                                 settings, observation, pool);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  const GraphReplay& replay = *prepared->source.replay;
  auto [producer, consumer] = open_buffered_controls(
      replay.identity, replay.project, replay.control_revision, settings.block_frames);
  BufferedReplayStart start;
  // Demand and status are read here because the source, which owns the replay, is moved away
  // below.
  start.demand = graph_replay_voice_worker_demand(replay);
  start.status = prepared->source.status;
  start.observation = std::move(prepared->observation);
  start.source = std::make_unique<ControlledReplayAheadSource>(std::move(prepared->source),
                                                               std::move(consumer));
  auto started = start_buffered_replay_source(std::move(start), settings, startup_wait);
  // On failure the producer is destroyed on return, so the caller never holds controls without an
  // output.
  if (!started) return tl::unexpected(std::move(started.error()));
  return ControlledBufferedReplayOutput{std::move(*started), std::move(producer)};
}

}  // namespace veltrane::synth
