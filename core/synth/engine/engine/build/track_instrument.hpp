// How the build turns a track's instrument spec into its source, and what
// validation may ask of a spec before anything is constructed.
#pragma once

#include <memory>
#include <tl/expected.hpp>

#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

// Only a modelled instrument exposes an immutable graph-work model.
bool instrument_spec_is_modelled(const InstrumentSpec& spec);

// The latency the constructed source will report, in samples.
float predicted_instrument_latency(const InstrumentSpec& spec);

// Takes the source out of the spec. Under a budget an unmodelled source has
// no admitted storage layout and is refused.
tl::expected<std::unique_ptr<InstrumentSource>, storage::SynthesisStorageError>
construct_track_instrument(InstrumentSpec& spec, float sample_rate,
                           const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::synth
