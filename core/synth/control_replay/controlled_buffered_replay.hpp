// A buffered replay whose controls can be revised while it plays: the
// render-ahead worker applies a pending control request before each block.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "core/synth/control_replay/buffered_controls.hpp"
#include "core/synth/project/replay/buffered_replay.hpp"

namespace veltrane::synth {

// The worker's source: control requests first, then the block. Once the
// replay has failed or finished it closes the channel instead, and so does
// its release.
class ControlledReplayAheadSource : public audio_device::RenderAheadSource {
 public:
  ControlledReplayAheadSource(GraphReplayRenderSource source,
                              BufferedControlConsumer controls) noexcept
      : source_(std::move(source)), controls_(std::move(controls)) {}
  ControlledReplayAheadSource(const ControlledReplayAheadSource&) = delete;
  ControlledReplayAheadSource& operator=(const ControlledReplayAheadSource&) = delete;
  ~ControlledReplayAheadSource() override;
  audio_device::SourceRender render(std::span<float> left, std::span<float> right) override;

 private:
  GraphReplayRenderSource source_;
  BufferedControlConsumer controls_;
};

struct ControlledBufferedReplayOutput {
  BufferedReplayOutput output;
  BufferedControlProducer controls;
};

// Prepares the output as `open_buffered_graph_replay` does, opens the
// control channel over the prepared replay (its identity, project, control
// revision and the block frames) and starts the worker with the channel's
// consumer side; a failed start lets the channel go.
ProjectResult<ControlledBufferedReplayOutput> open_controlled_buffered_replay(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings,
    const std::optional<BufferedObservationRequest>& observation = std::nullopt,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr,
    std::chrono::nanoseconds startup_wait = audio_device::kRenderAheadStartupWait);

}  // namespace veltrane::synth
