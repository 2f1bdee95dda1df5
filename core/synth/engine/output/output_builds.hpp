// Engines built for an audio output. The whole output configuration is
// checked before anything is started, and every failure is a one-line text
// that the output path shows unchanged.
#pragma once

#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/output/output_configuration.hpp"

namespace veltrane::synth {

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
