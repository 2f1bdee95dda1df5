// A graph replay as a render source that never overruns its take: blocks
// are clamped to the frames left, a failure is kept as a sticky code in a
// shared status, and every block after it renders silence. The render-ahead
// worker of a buffered output drives it; the status is written by that
// worker and read by whoever owns the output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/synth/project/replay/graph_replay.hpp"

namespace veltrane::synth {

enum class GraphReplayFailure : std::uint8_t {
  None = 0,
  // "replay block needs more preallocated command slots"
  Capacity = 1,
  // "a saved graph replacement was refused; project replay cannot continue"
  Refused = 2,
  // "DSP rendering stopped after a committed frame and command prefix"
  RenderFault = 3,
  // Any other recording error.
  Other = 4,
};

// Written by the rendering thread with relaxed stores, read elsewhere.
struct GraphReplaySourceStatus {
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint32_t> sample_rate{0};
  std::atomic<std::uint8_t> finished{0};
  std::atomic<std::uint8_t> failure{0};
};

struct GraphReplayRenderSource {
  std::unique_ptr<GraphReplay> replay;
  std::shared_ptr<GraphReplaySourceStatus> status;
};

// Refuses, before anything is built, a rate other than the project's
// ("replay engine sample rate does not match the take"), capacity 0
// ("recording capacity exceeds16384 commands") and a capacity below the
// take commands of the busiest block ("replay block needs more
// preallocated command slots"); then starts the replay, with its assets
// checked against `pool` when one is given.
ProjectResult<GraphReplayRenderSource> prepare_graph_replay_render_source(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t block_frames,
    std::uint64_t capacity, const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

// One block: what was completed, whether the replay has finished, and the
// failure code. A failure and the end of the replay are never confused: a
// failed replay reports its code and is not finished.
struct GraphReplaySourceBlock {
  std::uint64_t completed_frames = 0;
  bool finished = false;
  GraphReplayFailure failure = GraphReplayFailure::None;
};

// Zeroes both slices, then renders min(left, right, frames left) frames
// through the offline variant; a failure zeroes the slices again and is
// kept for good. The realtime form does the same through the realtime
// variant (a replay with an observation attached).
GraphReplaySourceBlock render_graph_replay_source_block(GraphReplayRenderSource& source,
                                                        std::span<float> left,
                                                        std::span<float> right);
GraphReplaySourceBlock render_graph_replay_source_block_realtime(GraphReplayRenderSource& source,
                                                                 std::span<float> left,
                                                                 std::span<float> right);

// The source the render-ahead worker owns: it reports a failure as a short
// render, so the worker ends with "render-ahead source refused the
// remaining audio" while the status keeps the code.
class GraphReplayAheadSource : public audio_device::RenderAheadSource {
 public:
  explicit GraphReplayAheadSource(GraphReplayRenderSource source) noexcept
      : source_(std::move(source)) {}
  audio_device::SourceRender render(std::span<float> left, std::span<float> right) override;

 private:
  GraphReplayRenderSource source_;
};

}  // namespace veltrane::synth
