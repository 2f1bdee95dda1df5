// The text form of the instrument settings a `Params` command carries: one
// change to a modular patch's controls, or a whole settings record of a
// built-in instrument model, with every nested record in its field order.
#pragma once

#include "core/synth/instruments/settings/instrument_params.hpp"
#include "engine/text_form/text_writer.hpp"

namespace veltrane::engine {

void write_text(TextWriter& out, const synth::InstrumentParams& params);
void write_text(TextWriter& out, const synth::ModularParamChange& change);
void write_text(TextWriter& out, synth::GlobalControlId id);
void write_text(TextWriter& out, const synth::AdsrConfig& envelope);
void write_text(TextWriter& out, const synth::VoiceConfig& voice);
void write_text(TextWriter& out, const synth::TuningControls& tuning);
void write_text(TextWriter& out, const synth::Glide& glide);
void write_text(TextWriter& out, const synth::MonoConfig& mono);
void write_text(TextWriter& out, const synth::PlayMode& mode);
void write_text(TextWriter& out, const synth::GlobalControlState& state);
void write_text(TextWriter& out, const synth::OscConfig& osc);
void write_text(TextWriter& out, const synth::SubtractiveConfig& config);
void write_text(TextWriter& out, const synth::AdditiveConfig& config);
void write_text(TextWriter& out, const synth::FmOpConfig& op);
void write_text(TextWriter& out, const synth::FmConfig& config);
void write_text(TextWriter& out, const synth::PluckConfig& config);
void write_text(TextWriter& out, const synth::GuitarConfig& config);
void write_text(TextWriter& out, const synth::SamplerConfig& config);
void write_text(TextWriter& out, const synth::PianoConfig& config);
void write_text(TextWriter& out, const synth::GuitarStringConfig& config);

}  // namespace veltrane::engine
