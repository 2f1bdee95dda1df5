// The engine's MPE inputs: the checks every build applies to them, the host
// that the build installs (one receiver per configured input number, its
// storage planned and reserved with the engine's), and the per-input state
// the telemetry publishes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

// The inputs in order, the first violation winning: an input above 15, an
// input given twice, a zone's track for which `qualifies` is false (the
// lower track first), a track used by two zones. The text is the build
// error's message.
tl::expected<void, std::string> validate_mpe_inputs(
    const std::vector<MpeInputConfig>& inputs, const std::function<bool(std::uint8_t)>& qualifies);

// What the host reserves for `inputs`; overflow is a layout error.
tl::expected<storage::StorageSize, storage::StorageLayoutError> mpe_input_host_storage(
    const std::vector<MpeInputConfig>& inputs) noexcept;

// Installs the host into a freshly built engine whose telemetry is not
// shared yet: a track qualifies when the telemetry shows both of its MPE
// capabilities. Replaces any host installed before.
tl::expected<void, EngineBuildError> engine_midi_input_host_new(
    SynthEngine& engine, const std::vector<MpeInputConfig>& inputs);

MpeInputSpec mpe_input_spec_from_config(const MpeInputConfig& config) noexcept;

// Applying-thread side: rewrites the record's snapshot. Never blocks.
void publish_mpe_input_state(MpeInputStateRecord& record,
                             const MpeInputTelemetry& snapshot) noexcept;

struct MpeInputState {
  MpeInputConfig config;
  MpeInputTelemetry snapshot;
};

enum class MpeInputStateError : std::uint8_t {
  // No such input is configured.
  Absent,
  // The record changed during each of 8 attempts.
  Busy,
};

// Any thread: a consistent copy of one input's state.
tl::expected<MpeInputState, MpeInputStateError> read_mpe_input_state(
    const EngineTelemetry& telemetry, std::uint8_t input) noexcept;

}  // namespace veltrane::synth
