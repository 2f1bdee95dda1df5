// A performance project played through the audio device without rendering
// on the device thread: the worker "audio-render-ahead" owns the graph
// replay and renders it a few blocks ahead into a render-ahead ring; the
// device callback only copies finished frames out of the ring. The worker
// shares the ring and the replay's status with the output's owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/synth/project/replay/replay_render_source.hpp"

namespace veltrane::synth {

struct BufferedOutputSettings {
  // Absent: no background voice workers; present: 0 (automatic) or 1..=16.
  std::optional<std::uint64_t> voice_workers;
  // 1..=4096.
  std::uint64_t block_frames = 0;
  // 2..=16.
  std::uint64_t ahead_blocks = 0;
};

struct BufferedObservationRequest {
  // 1..=64.
  std::uint64_t packets = 1;
  // 1..=1000000 microseconds.
  std::uint32_t interval_us = 1;
  std::optional<ObservationSelection> selection;
};

struct BufferedOutputError {
  std::variant<audio_device::RenderAheadError, OfflineError> kind;
};

std::string fmt_buffered_output_error(const BufferedOutputError& error);

// The replay source, prepared, with its observation reader when one was
// asked for.
struct PreparedBufferedReplay {
  GraphReplayRenderSource source;
  std::optional<ObservationHandle> observation;
};

struct BufferedReplayOutput {
  audio_device::RenderAheadConsumer consumer;
  // Releasing it stops and joins the worker.
  audio_device::RenderAheadWorker worker;
  std::shared_ptr<GraphReplaySourceStatus> status;
  // The replay's background voice-worker figures, taken before the start.
  OfflineWorkerAttachment demand;
  std::optional<ObservationHandle> observation;
};

// Settings first (`Background`), then the observation request
// (`Observation`), both before anything is built; then the replay source,
// its observation and, when asked for, its background voice workers.
ProjectResult<PreparedBufferedReplay> prepare_buffered_replay_output(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings,
    const std::optional<BufferedObservationRequest>& observation,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

// Starts the worker on the prepared replay and waits at most `startup_wait`
// for its first blocks. On any failure the replay, ring and status are let
// go; a worker that timed out has been told to stop and releases what it
// owns when it ends.
ProjectResult<BufferedReplayOutput> start_buffered_replay_render_ahead(
    PreparedBufferedReplay prepared, const BufferedOutputSettings& settings,
    std::chrono::nanoseconds startup_wait = audio_device::kRenderAheadStartupWait);

// The same start for a source already wrapped for the worker.
struct BufferedReplayStart {
  std::unique_ptr<audio_device::RenderAheadSource> source;
  std::shared_ptr<GraphReplaySourceStatus> status;
  OfflineWorkerAttachment demand;
  std::optional<ObservationHandle> observation;
};
ProjectResult<BufferedReplayOutput> start_buffered_replay_source(
    BufferedReplayStart start, const BufferedOutputSettings& settings,
    std::chrono::nanoseconds startup_wait = audio_device::kRenderAheadStartupWait);

ProjectResult<BufferedReplayOutput> open_buffered_graph_replay(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings,
    const std::optional<BufferedObservationRequest>& observation,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

// Opened with an observation; the reader is moved out of the output.
ProjectResult<std::pair<BufferedReplayOutput, ObservationHandle>> open_observed_buffered_replay(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings, const BufferedObservationRequest& observation);
ProjectResult<std::pair<BufferedReplayOutput, ObservationHandle>>
open_observed_buffered_replay_with_assets(PerformanceProject project, std::uint32_t sample_rate,
                                          std::uint64_t capacity,
                                          const BufferedOutputSettings& settings,
                                          const BufferedObservationRequest& observation,
                                          const std::shared_ptr<storage::SynthesisBudget>& pool);

}  // namespace veltrane::synth
