// The settings of an engine built for an audio output: the engine's build
// config together with everything that runs around it on the output. The
// configuration check reads it before anything starts and the prepared
// output is built from the same record. The engine's build takes the
// replacement setup, work limits, effects and MPE inputs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/compile/graph_work.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/recording/replacement_stream.hpp"

namespace veltrane::synth {

struct OutputConfiguration {
  // The renderer's source-program limits per callback.
  struct SourceProgramLimits {
    std::uint64_t events = 0;  // 1..=256
    std::uint32_t frames = 0;  // 1..=1048576
    std::uint32_t tracks = 0;  // 1..=1024
  };
  // Opens the store of replacement snapshots, which is built above the
  // engine: from the rate, the snapshot capacity and the byte budget, the
  // store or the text of its error.
  using ReplacementRecordingOpener =
      std::function<tl::expected<std::shared_ptr<ReplacementRecordingView>, std::string>(
          std::uint32_t, std::uint64_t, std::uint64_t)>;
  struct ReplacementRecording {
    std::uint64_t snapshot_capacity = 0;  // 1..=1000000
    std::uint64_t byte_budget = 0;        // 1..=268435456
    std::uint64_t stream_capacity = 0;    // at most 16384
  };
  struct Observation {
    std::uint64_t packets = 0;                // 1..=64
    std::uint32_t interval_microseconds = 0;  // 1..=1000000
  };
  struct RenderAhead {
    std::uint64_t block_frames = 0;  // 1..=4096
    std::uint64_t ahead_blocks = 0;  // 2..=16
    // Present when voices may spread over background workers: 0 automatic,
    // else 1..=16.
    std::optional<std::uint64_t> offline_workers;
  };

  // Its presence means track replacements are configured.
  std::optional<ReplacementSetup> replacement;
  std::optional<SourceProgramLimits> source_program;
  // The replacement policy words handed to the source-program state.
  std::optional<std::array<std::uint64_t, 2>> source_program_policy;
  // Recorder capacity, at most 16384; 0 means the recorder's default.
  std::optional<std::uint64_t> command_recording;
  std::optional<ReplacementRecording> replacement_recording;
  // Without one, the output cannot record replacements.
  ReplacementRecordingOpener replacement_recording_opener;
  std::optional<Observation> observation;
  std::optional<RenderAhead> render_ahead;
  std::optional<GraphWorkLimits> work_limits;
  fx::EffectsSetup effects;
  std::vector<MpeInputConfig> mpe_inputs;
  // Each duration in (0 s, 60 s].
  std::optional<audio_device::FrameClockPolicy> frame_clock;
  bool effect_handoff = false;
  // Live command and schedule ring capacity; 0 means 1024.
  std::uint64_t command_capacity = 0;
  // How long the render-ahead start waits for the first audio.
  std::chrono::nanoseconds render_ahead_startup_wait = audio_device::kRenderAheadStartupWait;
};

}  // namespace veltrane::synth
