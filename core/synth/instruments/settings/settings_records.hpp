// Binary records of instrument settings, modular changes, the monophonic
// configuration and the whole global-control state, as the project's
// documents embed them. Readers check lengths, tags and enumeration bytes
// only; values come back exactly as written (the models sanitise them).
#pragma once

#include "core/binary/binary_document.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"

namespace veltrane::synth {

// Binary records of the engine use the shared document encodings.
using binary::CodecError;
using binary::CodecResult;
using binary::CodecStatus;
using binary::DocumentBuffer;
using binary::DocumentCursor;

// Four f32 in field order, as an `Expression` is stored too.
CodecStatus binary_encode_adsr_config(const AdsrConfig& config, DocumentBuffer& out);
CodecResult<AdsrConfig> binary_decode_adsr_config(DocumentCursor& in) noexcept;
CodecStatus write_expression(const Expression& expression, DocumentBuffer& out);
CodecResult<Expression> read_expression(DocumentCursor& in) noexcept;

CodecStatus write_voice_config(const VoiceConfig& config, DocumentBuffer& out);
CodecResult<VoiceConfig> read_voice_config(DocumentCursor& in) noexcept;
// 9 bytes without a reference frequency, 17 with one.
CodecStatus write_tuning_controls(const TuningControls& controls, DocumentBuffer& out);
CodecResult<TuningControls> read_tuning_controls(DocumentCursor& in) noexcept;
// 5 bytes, or 13 with a linear or exponential glide.
CodecStatus write_mono_config_record(const MonoConfig& config, DocumentBuffer& out);
CodecResult<MonoConfig> read_mono_config_record(DocumentCursor& in) noexcept;
// 43 to 105 bytes. Only the memory parts flagged present are written; parts
// read as absent keep the state's defaults.
CodecStatus write_global_controls_record(const GlobalControlState& state, DocumentBuffer& out);
CodecResult<GlobalControlState> read_global_controls_record(DocumentCursor& in) noexcept;

CodecStatus write_subtractive_settings(const SubtractiveConfig& config, DocumentBuffer& out);
CodecResult<SubtractiveConfig> read_subtractive_settings(DocumentCursor& in) noexcept;
CodecStatus write_additive_settings(const AdditiveConfig& config, DocumentBuffer& out);
CodecResult<AdditiveConfig> read_additive_settings(DocumentCursor& in) noexcept;
CodecStatus binary_put_fm_config(const FmConfig& config, DocumentBuffer& out);
CodecResult<FmConfig> binary_take_fm_config(DocumentCursor& in) noexcept;
CodecStatus write_pluck_settings(const PluckConfig& config, DocumentBuffer& out);
CodecResult<PluckConfig> read_pluck_settings(DocumentCursor& in) noexcept;
CodecStatus write_guitar_settings(const GuitarConfig& config, DocumentBuffer& out);
CodecResult<GuitarConfig> read_guitar_settings(DocumentCursor& in) noexcept;
CodecStatus write_sampler_settings(const SamplerConfig& config, DocumentBuffer& out);
CodecResult<SamplerConfig> read_sampler_settings(DocumentCursor& in) noexcept;
CodecStatus binary_encode_seven_field_record(const PianoConfig& config, DocumentBuffer& out);
CodecResult<PianoConfig> binary_decode_seven_field_record(DocumentCursor& in) noexcept;
CodecStatus write_guitar_string_settings(const GuitarStringConfig& config, DocumentBuffer& out);
CodecResult<GuitarStringConfig> read_guitar_string_settings(DocumentCursor& in) noexcept;

// One tag byte, then the variant's record. A macro id up to 255 is written in
// one byte, a larger one in four, so every change has a single record.
CodecStatus write_modular_param_change(const ModularParamChange& change, DocumentBuffer& out);
CodecResult<ModularParamChange> read_modular_param_change(DocumentCursor& in);
// One kind byte (Modular 0, Subtractive 1, Additive 2, Fm 3, Pluck 4,
// Sampler 5, Piano 6, Guitar 7, GuitarString 8), then the kind's record.
CodecStatus write_instrument_params(const InstrumentParams& params, DocumentBuffer& out);
CodecResult<InstrumentParams> read_instrument_params(DocumentCursor& in);

}  // namespace veltrane::synth
