// Starting the device output for a running engine: the output worker builds
// the engine's prepared output for the negotiated stream rate, hands the
// engine side's readers back to the starter, and the starter waits for that
// hand-off before it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/output/output_builds.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "engine/output/output_worker.hpp"

namespace veltrane::engine::output {

inline constexpr std::chrono::seconds kHandoffWait{5};

// What the engine session assembles for an output.
struct EngineOutputConfiguration {
  synth::OutputConfiguration output;
  OutputStreamRequest stream;
  bool open_scope = false;
};

// Everything the output worker needs to build the prepared output once the
// stream's rate is known. Used once.
struct PreparedOutputRequest {
  synth::OutputConfiguration output;
  synth::EngineSpec spec;
  std::shared_ptr<storage::SynthesisBudget> pool;
};

// The engine side of a running output: its command ends, telemetry,
// diagnostics and scope readers. It lives as long as the output.
struct OutputTelemetryHandoff {
  synth::OutputControl control;
  std::uint32_t sample_rate = 0;
};

struct EngineOutput {
  OutputHandle handle;
  OutputTelemetryHandoff handoff;
};

struct EngineOutputOptions {
  OutputStartOptions start;
  std::chrono::steady_clock::duration handoff_wait = kHandoffWait;
};

class HandoffChannel;

// Checks the configuration against the engine's tracks and the memory pool before
// anything starts; command recording follows the record flag.
tl::expected<PreparedOutputRequest, AudioOutputError> prepare_output_request(
    const EngineOutputConfiguration& configuration, synth::EngineSpec spec,
    std::shared_ptr<storage::SynthesisBudget> pool, bool record);

tl::expected<EngineOutput, AudioOutputError> start_engine_output(
    std::shared_ptr<audio::AudioHost> host, const EngineOutputConfiguration& configuration,
    synth::EngineSpec spec, std::shared_ptr<storage::SynthesisBudget> pool, bool record,
    EngineOutputOptions options = {});

// On the output worker: builds the engine and its prepared output for the
// stream's rate and sends the hand-off; nobody waiting is no error.
tl::expected<PreparedOutput, AudioOutputError> prepare_stream_output(
    PreparedOutputRequest& request, const OutputStreamInfo& info, bool open_scope,
    const std::shared_ptr<HandoffChannel>& handoff);

// The stream status text when there is one, else the engine side's.
std::optional<std::string> engine_output_failure_text(const EngineOutput& output);

}  // namespace veltrane::engine::output
