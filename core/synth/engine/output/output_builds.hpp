// Engines built for an audio output: one configuration holds the engine's
// build config together with the settings of everything that runs around
// it on the output. The whole configuration is checked before anything is
// started, and every failure is a one-line text that the output path shows
// unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/graph_work.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

struct OutputConfiguration {
  // The renderer's source-program limits per callback.
  struct SourceProgramLimits {
    std::uint64_t events = 0;  // 1..=256
    std::uint32_t frames = 0;  // 1..=1048576
    std::uint32_t tracks = 0;  // 1..=1024
  };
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
    // 0 automatic, else 1..=16.
    std::optional<std::uint64_t> offline_workers;
  };

  // Its presence means track replacements are configured.
  std::optional<ReplacementSetup> replacement;
  std::optional<SourceProgramLimits> source_program;
  // Recorder capacity, at most 16384.
  std::optional<std::uint64_t> command_recording;
  std::optional<ReplacementRecording> replacement_recording;
  std::optional<Observation> observation;
  std::optional<RenderAhead> render_ahead;
  std::optional<GraphWorkLimits> work_limits;
  fx::EffectsSetup effects;
  std::vector<MpeInputConfig> mpe_inputs;
  // Each duration in (0 s, 60 s].
  std::optional<audio_device::FrameClockPolicy> frame_clock;
};

EngineBuildConfig clone_engine_build_config(const OutputConfiguration& configuration);

tl::expected<void, std::string> check_output_configuration(const OutputConfiguration& configuration,
                                                           const EngineSpec& spec);

// The check, then that every track draws its prepared assets from the
// budget's resource pool.
tl::expected<void, std::string> output_build_check_message(const OutputConfiguration& configuration,
                                                           const EngineSpec& spec,
                                                           const storage::SynthesisBudget& budget);

tl::expected<SynthEngine, std::string> build_output_engine_with_budget(
    const OutputConfiguration& configuration, float sample_rate, EngineSpec spec,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

// No checks and no budget.
tl::expected<SynthEngine, std::string> build_output_engine(const OutputConfiguration& configuration,
                                                           float sample_rate, EngineSpec spec);

}  // namespace veltrane::synth
