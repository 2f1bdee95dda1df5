// How the build turns a track's instrument spec into its source, and what
// validation may ask of a spec before anything is constructed.
#pragma once

#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

// Only a modelled instrument (the modular kind, or a source built beforehand
// that has a work model) exposes an immutable graph-work model.
bool instrument_spec_is_modelled(const TrackInstrument& instrument);

// The latency the constructed source will report, in samples: for the
// modular kind, read from its compiled program.
float predicted_instrument_latency(const TrackInstrument& instrument);

// The factory's construction, with the budget when one is given; a source
// built beforehand is taken out of the track. Under a budget an unmodelled
// source has no admitted storage layout and is refused. The error is the
// storage text of the build error.
tl::expected<std::unique_ptr<InstrumentSource>, std::string> construct_track_instrument(
    TrackInstrument& instrument, float sample_rate,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::synth
