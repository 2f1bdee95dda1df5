/*
 * Runs one engine block between the scheduler's begin and finish calls, so that commands, position
 * and recording all move by what was really rendered. Both public entries go through the same
 * inner function; the fixture entry adds a rate check before it, and silence and an error result
 * after it.
 */
#include "core/synth/engine/internal/scheduled_render.hpp"

#include <algorithm>
#include <array>

#include "core/base/internal_error.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"

namespace veltrane::synth {
namespace {

BlockOutcome render_scheduled(CommandScheduler& scheduler, SynthEngine& engine,
                              std::span<float> left, std::span<float> right, std::uint64_t budget,
                              RecorderWriter* recorder, SourceRenderKind kind) {
  // Read before the block is finished, because finishing moves the scheduler and the recorder
  // needs the block's first frame.
  const std::uint64_t start = scheduler.position();
  const std::uint64_t frames = std::min(left.size(), right.size());
  const std::span<const DueCommand> due = scheduler.begin_block(frames, budget);

  // A fixed array on the stack avoids allocation on the render thread. It relies on the budget
  // staying within `kMaxCommandBatch`; only the first `due.size()` entries are filled and passed
  // on.
  std::array<TimedCommand, kMaxCommandBatch> commands;
  for (std::size_t i = 0; i < due.size(); ++i) commands[i] = {due[i].command, due[i].offset};
  const std::span<const TimedCommand> list(commands.data(), due.size());

  const RecordingContext recording{recorder, start};
  const BlockResult result =
      render_block(engine, left, right, list, {kind, recorder != nullptr ? &recording : nullptr});
  // An error here means commands out of order or outside the block, which is a broken scheduler
  // rather than a render fault.
  base::ensure(result.has_value(), "scheduler emits ordered in-range host offsets");
  const BlockOutcome& outcome = *result;
  scheduler.finish_block(outcome.committed_commands, outcome.completed,
                         outcome.status == BlockOutcome::Status::Completed);
  // Advances by completed frames, not requested ones: a 512-frame block that stops at 128 moves
  // the recording by 128.
  if (recorder != nullptr) recorder->advance(start, outcome.completed);
  return outcome;
}

tl::expected<void, RecordingError> render_fixture(CommandScheduler& scheduler, SynthEngine& engine,
                                                  std::span<float> left, std::span<float> right,
                                                  RecorderWriter* recorder, SourceRenderKind kind) {
  // Comes before the scheduler is touched, so a mismatch consumes no commands and leaves the
  // buffers alone.
  if (recorder != nullptr) {
    const float recorded = static_cast<float>(recorder->sample_rate());
    // A NaN on either side compares unequal and is refused the same way.
    if (!(recorded == engine.sample_rate)) {
      return tl::unexpected(RecordingError::SampleRateMismatch);
    }
  }
  const BlockOutcome outcome =
      render_scheduled(scheduler, engine, left, right, kMaxCommandBatch, recorder, kind);
  // Each buffer is cleared to its own end. With 512 frames on the left and 480 on the right, a
  // full render completes 480 and the left's last 32 become zero. This precedes the status check,
  // so a faulted block is padded as well.
  const auto zero_tail = [&](std::span<float> buffer) {
    if (outcome.completed < buffer.size()) {
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(outcome.completed), buffer.end(),
                0.0f);
    }
  };
  zero_tail(left);
  zero_tail(right);
  if (outcome.status != BlockOutcome::Status::Completed) {
    return tl::unexpected(RecordingError::RenderFault);
  }
  return {};
}

}  // namespace

BlockOutcome schedule_render(CommandScheduler& scheduler, SynthEngine& engine,
                             std::span<float> left, std::span<float> right, std::uint64_t budget,
                             const ScheduledRenderOptions& options) {
  return render_scheduled(scheduler, engine, left, right, budget, options.recorder, options.render);
}

tl::expected<void, RecordingError> render_engine_scheduled(CommandScheduler& scheduler,
                                                           SynthEngine& engine,
                                                           std::span<float> left,
                                                           std::span<float> right,
                                                           const ScheduledRenderOptions& options) {
  return render_fixture(scheduler, engine, left, right, options.recorder, options.render);
}

}  // namespace veltrane::synth
