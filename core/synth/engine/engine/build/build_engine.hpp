// Builds an engine from its spec and config, off the audio thread: either a
// complete engine or an `EngineBuildError`, with nothing half-built left
// behind and the caller's budget as it was.
#pragma once

#include <memory>
#include <tl/expected.hpp>

#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

tl::expected<void, EngineBuildError> validate_engine_spec(const EngineBuildConfig& config,
                                                          const EngineSpec& spec);

tl::expected<SynthEngine, EngineBuildError> build_engine(
    EngineSpec spec, const EngineBuildConfig& config, float sample_rate,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);

// The core build without a budget, which cannot be refused.
SynthEngine engine_control_build(float sample_rate, EngineSpec spec);

// False for a missing track; otherwise whether its source sounds the key.
bool engine_track_is_sounding(const SynthEngine& engine, std::uint64_t track, std::uint64_t key);

}  // namespace veltrane::synth
