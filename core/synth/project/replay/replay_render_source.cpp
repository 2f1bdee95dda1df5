/*
 * Puts one guarded block renderer around a graph replay and builds the source that it drives.
 * Preparation checks the project and the capacity, starts the replay and seeds the shared status
 * from it. The offline and realtime entry points pass their own render function to the same
 * template, so clamping, silence and failure handling are identical in both. The failure code in
 * the status is also control state: each block reads it back first, and once it is set the replay
 * is not rendered again.
 */
#include "core/synth/project/replay/replay_render_source.hpp"

#include <algorithm>

namespace veltrane::synth {
namespace replay_source_detail {

using E = PerformanceProjectError;

// Never yields None: a stored None would read as no failure, and the next block would render
// again.
GraphReplayFailure failure_of(RecordingError error) noexcept {
  switch (error) {
    case RecordingError::ReplayCapacity:
      return GraphReplayFailure::Capacity;
    case RecordingError::ReplacementRefused:
      return GraphReplayFailure::Refused;
    case RecordingError::RenderFault:
      return GraphReplayFailure::RenderFault;
    default:
      return GraphReplayFailure::Other;
  }
}

void zero(std::span<float> left, std::span<float> right) noexcept {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
}

template <class Render>
GraphReplaySourceBlock render_source_block(GraphReplayRenderSource& source, std::span<float> left,
                                           std::span<float> right, Render&& render) {
  constexpr auto relaxed = std::memory_order_relaxed;
  GraphReplaySourceStatus& status = *source.status;
  GraphReplay& replay = *source.replay;
  // The render call below gets only the trimmed slices, so this clear is what silences the tail
  // and the early returns.
  zero(left, right);
  const auto failure = static_cast<GraphReplayFailure>(status.failure.load(relaxed));
  if (failure != GraphReplayFailure::None) return {0, false, failure};
  if (graph_replay_is_finished(replay)) return {0, true, GraphReplayFailure::None};
  // With slices of 512 and 480 frames and 100 frames left, 100 are rendered. With no frames left
  // but commands or replacements still unconsumed, the render call still runs, on empty slices.
  const std::uint64_t frames = std::min<std::uint64_t>(std::min(left.size(), right.size()),
                                                       graph_replay_remaining_frames(replay));
  auto rendered = render(replay, left.first(frames), right.first(frames));
  if (!rendered) {
    zero(left, right);
    const GraphReplayFailure code = failure_of(rendered.error());
    status.failure.store(static_cast<std::uint8_t>(code), relaxed);
    // The cursor may have advanced before the fault, so the position is published even though the
    // block reports 0 completed frames.
    status.position.store(replay.cursor.next_frame, relaxed);
    return {0, false, code};
  }
  const bool finished = graph_replay_is_finished(replay);
  // Relaxed stores order nothing between the fields: a reader may pair this position with the
  // finished flag of another block.
  status.position.store(replay.cursor.next_frame, relaxed);
  status.finished.store(finished ? 1 : 0, relaxed);
  return {frames, finished, GraphReplayFailure::None};
}

}  // namespace replay_source_detail

using namespace replay_source_detail;

ProjectResult<GraphReplayRenderSource> prepare_graph_replay_render_source(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t block_frames,
    std::uint64_t capacity, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  // Has to come first, since the checks below dereference both the scene and the take.
  if (!project.cold_scene || !project.take) return tl::unexpected(E{E::InvalidFile{}});
  if (sample_rate != project.cold_scene->sample_rate) {
    return tl::unexpected(E{E::Recording{RecordingError::SampleRateMismatch}});
  }
  if (capacity == 0) return tl::unexpected(E{E::Recording{RecordingError::InvalidCapacity}});
  // For blocks of 256 frames, commands at frames 0 and 256 share a block, so a capacity of 1 is
  // refused. The bound holds only while blocks stay within `block_frames`.
  if (capacity < take_commands_per_block(*project.take, block_frames)) {
    return tl::unexpected(E{E::Recording{RecordingError::ReplayCapacity}});
  }
  // The project is moved from here on; later values come from the replay.
  auto replay = pool != nullptr
                    ? start_owned_graph_replay_with_assets(std::move(project), capacity, pool)
                    : start_owned_graph_replay(std::move(project), capacity);
  if (!replay) return tl::unexpected(std::move(replay.error()));
  GraphReplayRenderSource source;
  source.replay = std::make_unique<GraphReplay>(std::move(*replay));
  source.status = std::make_shared<GraphReplaySourceStatus>();
  source.status->position.store(source.replay->cursor.next_frame, std::memory_order_relaxed);
  source.status->sample_rate.store(sample_rate, std::memory_order_relaxed);
  // Set before any block, so a replay with nothing to render already reads as finished.
  source.status->finished.store(graph_replay_is_finished(*source.replay) ? 1 : 0,
                                std::memory_order_relaxed);
  return source;
}

GraphReplaySourceBlock render_graph_replay_source_block(GraphReplayRenderSource& source,
                                                        std::span<float> left,
                                                        std::span<float> right) {
  return render_source_block(source, left, right, render_graph_replay_block_offline);
}

GraphReplaySourceBlock render_graph_replay_source_block_realtime(GraphReplayRenderSource& source,
                                                                 std::span<float> left,
                                                                 std::span<float> right) {
  return render_source_block(source, left, right, render_graph_replay_block_realtime);
}

audio_device::SourceRender GraphReplayAheadSource::render(std::span<float> left,
                                                          std::span<float> right) {
  // Chosen anew for each block, so an attached observation takes effect from the next one.
  const GraphReplaySourceBlock block =
      source_.replay->observation ? render_graph_replay_source_block_realtime(source_, left, right)
                                  : render_graph_replay_source_block(source_, left, right);
  return {block.completed_frames, block.finished};
}

}  // namespace veltrane::synth
