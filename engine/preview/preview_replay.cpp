#include "engine/preview/preview_replay.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "core/synth/project/replay/graph_replay.hpp"

namespace veltrane::engine {
namespace {

constexpr std::size_t kPreviewBufferFrames = 1024;
// Block lengths cycle through these, so odd, single-frame and full blocks
// all meet the replay's command and replacement boundaries.
constexpr std::array<std::size_t, 4> kPreviewBlockCycle{13, 511, 1, 1024};

tl::unexpected<PreviewReplayError> preview_replay_failure(std::string text) {
  return tl::unexpected(PreviewReplayError{std::move(text)});
}

}  // namespace

tl::expected<PreviewPcm, PreviewReplayError> replay_preview_pcm(
    const synth::PerformanceProject& project) {
  if (!project.take) {
    return preview_replay_failure(
        std::string(synth::fmt_recording_error(synth::RecordingError::InvalidTake)));
  }
  const synth::TakeMetadata& meta = project.take->metadata();
  const std::uint32_t rate = meta.sample_rate;
  const std::uint64_t frames =
      meta.end_frame > meta.start_frame ? meta.end_frame - meta.start_frame : 0;
  if (frames > kPreviewReplaySeconds * rate) {
    return preview_replay_failure(std::string(kPreviewReplayTooLongText));
  }

  // The command slots a block needs: the most take commands that one block
  // of the largest length meets, counting the commands at its end frame.
  const std::uint64_t capacity = std::max<std::uint64_t>(
      1, synth::take_commands_per_block(*project.take, kPreviewBufferFrames));
  auto replay = synth::start_graph_replay(project, capacity);
  if (!replay) return preview_replay_failure(synth::fmt_performance_project_error(replay.error()));

  PreviewPcm pcm;
  pcm.sample_rate = rate;
  pcm.samples.reserve(static_cast<std::size_t>(2 * frames));
  std::array<float, kPreviewBufferFrames> left{};
  std::array<float, kPreviewBufferFrames> right{};
  std::size_t block = 0;
  while (!synth::graph_replay_is_finished(*replay)) {
    const std::uint64_t remaining = synth::graph_replay_remaining_frames(*replay);
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(kPreviewBlockCycle[block % kPreviewBlockCycle.size()], remaining));
    ++block;
    auto rendered = synth::render_graph_replay_block_realtime(
        *replay, std::span(left).first(length), std::span(right).first(length));
    if (!rendered) {
      return preview_replay_failure(std::string(synth::fmt_recording_error(rendered.error())));
    }
    // At the end frame with commands or replacements still unconsumed, a
    // block of no frames takes them; one that takes nothing would repeat.
    if (length == 0 && !synth::graph_replay_is_finished(*replay)) {
      return preview_replay_failure(
          std::string(synth::fmt_recording_error(synth::RecordingError::InvalidTake)));
    }
    for (std::size_t i = 0; i < length; ++i) {
      pcm.samples.push_back(left[i]);
      pcm.samples.push_back(right[i]);
    }
  }
  return pcm;
}

}  // namespace veltrane::engine
