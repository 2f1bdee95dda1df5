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

// Four f32 in field order.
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

// The record of each instrument model's settings, as the nested control entry
// stores it after its tag and the scene document stores it on its own. Every
// field is written in declaration order with no padding.
//
// Subtractive settings: two oscillators, noise, filter, two envelopes, vibrato
// and gain (96 bytes).
CodecStatus document_codec_write_record_d(const SubtractiveConfig& config, DocumentBuffer& out);
CodecResult<SubtractiveConfig> document_codec_read_record_d(DocumentCursor& in) noexcept;
// Additive settings: the partial count byte, then f32 fields (37 bytes).
CodecStatus document_codec_write_record_c(const AdditiveConfig& config, DocumentBuffer& out);
CodecResult<AdditiveConfig> document_codec_read_record_c(DocumentCursor& in) noexcept;
// FM settings: the algorithm byte (0..=5), then the four operator blocks,
// feedback and gain (137 bytes). The band block pair is the same record under
// the name the nested control entry reads it by.
CodecStatus binary_put_fm_config(const FmConfig& config, DocumentBuffer& out);
CodecResult<FmConfig> binary_take_fm_config(DocumentCursor& in) noexcept;
CodecStatus binary_put_band_block(const FmConfig& config, DocumentBuffer& out);
CodecResult<FmConfig> binary_take_band_block(DocumentCursor& in) noexcept;
// Pluck settings: five f32 fields (20 bytes).
CodecStatus write_pluck_settings(const PluckConfig& config, DocumentBuffer& out);
CodecResult<PluckConfig> read_pluck_settings(DocumentCursor& in) noexcept;
// Guitar settings: ten f32 fields and the u32 seed (44 bytes).
CodecStatus document_codec_write_f32_record11(const GuitarConfig& config, DocumentBuffer& out);
CodecResult<GuitarConfig> document_codec_read_f32_record11(DocumentCursor& in) noexcept;
// Sampler settings: root pitch byte, tuning, loop mode byte, two u32 loop
// frames, envelope and gain (34 bytes).
CodecStatus document_codec_write_record_b(const SamplerConfig& config, DocumentBuffer& out);
CodecResult<SamplerConfig> document_codec_read_record_b(DocumentCursor& in) noexcept;
// Piano settings: seven f32 fields (28 bytes).
CodecStatus binary_encode_seven_field_record(const PianoConfig& config, DocumentBuffer& out);
CodecResult<PianoConfig> binary_decode_seven_field_record(DocumentCursor& in) noexcept;
// Guitar string settings: the guitar settings record, then the open pitch,
// capo and string index as three raw bytes, read without a range check
// (47 bytes).
CodecStatus binary_put_state_record_flags(const GuitarStringConfig& config, DocumentBuffer& out);
CodecResult<GuitarStringConfig> binary_take_state_record_flags(DocumentCursor& in) noexcept;

// The modular change as engine commands, projects and recordings store it:
// one tag byte for one of eleven variants, then the variant's record. A macro
// id up to 255 is written in one byte, a larger one in four, so every change
// has a single record.
CodecStatus binary_encode_engine_command(const ModularParamChange& change, DocumentBuffer& out);
CodecResult<ModularParamChange> binary_decode_engine_command(DocumentCursor& in);

// The nested control entry: one tag byte (modular change 0, subtractive 1,
// additive 2, FM 3, pluck 4, sampler 5, piano 6, guitar 7, guitar string 8),
// then that variant's record through its codec above. Reading with no byte
// left or with a tag above 8 is Invalid, and a record's own failure is passed
// back unchanged; writing passes back the failure of the tag or the record.
CodecStatus write_nested_control_entry(const InstrumentParams& params, DocumentBuffer& out);
CodecResult<InstrumentParams> read_nested_control_entry(DocumentCursor& in);

}  // namespace veltrane::synth
