#include "core/synth/instruments/settings/settings_records.hpp"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/base/overloaded.hpp"
#include "core/binary/codec_try.hpp"

// GCC 12 at -O2 reports the unused storage of empty optionals and inactive
// variant alternatives, copied whole into results, as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace veltrane::synth {

using namespace binary;
namespace {

CodecStatus put_f32s(DocumentBuffer& out, std::initializer_list<float> values) {
  for (float value : values) VT_CODEC_TRY(binary_put_f32(out, value));
  return {};
}

CodecStatus put_f32_pair(DocumentBuffer& out, float first, float second) {
  VT_CODEC_TRY(binary_put_f32(out, first));
  return binary_put_f32(out, second);
}

template <typename Enum>
CodecResult<Enum> take_enum(DocumentCursor& in, Enum last) noexcept {
  VT_CODEC_TAKE(const std::uint8_t byte, binary_take_enum(in, static_cast<std::uint8_t>(last)));
  return static_cast<Enum>(byte);
}

template <typename Enum>
CodecStatus put_enum(DocumentBuffer& out, Enum value) {
  return binary_put_u8(out, static_cast<std::uint8_t>(value));
}

CodecStatus write_parameter_key(const ParameterKey& key, DocumentBuffer& out) {
  std::vector<std::uint8_t> bytes;
  if (!write_parameter_key_binary(key, bytes)) return tl::make_unexpected(CodecError::TooLarge);
  return binary_put_bytes(out, bytes);
}

CodecResult<ParameterKey> read_parameter_key(DocumentCursor& in) noexcept {
  std::span<const std::uint8_t> rest(in.position(), in.remaining());
  const std::size_t before = rest.size();
  const std::optional<ParameterKey> key = read_parameter_key_binary(rest);
  if (!key) return tl::make_unexpected(CodecError::Invalid);
  VT_CODEC_TRY(in.take(before - rest.size()));
  return *key;
}

CodecStatus write_osc_config(const OscConfig& osc, DocumentBuffer& out) {
  VT_CODEC_TRY(put_enum(out, osc.waveform));
  VT_CODEC_TRY(binary_put_u8(out, static_cast<std::uint8_t>(osc.octave)));
  return put_f32s(out, {osc.detune_cents, osc.level, osc.pulse_width});
}

CodecResult<OscConfig> read_osc_config(DocumentCursor& in) noexcept {
  OscConfig osc;
  VT_CODEC_TAKE(osc.waveform, take_enum(in, Waveform::Triangle));
  VT_CODEC_TAKE(const std::uint8_t octave, binary_take_u8(in));
  osc.octave = static_cast<std::int8_t>(octave);
  VT_CODEC_TAKE(osc.detune_cents, binary_take_f32(in));
  VT_CODEC_TAKE(osc.level, binary_take_f32(in));
  VT_CODEC_TAKE(osc.pulse_width, binary_take_f32(in));
  return osc;
}

CodecStatus write_glide(const Glide& glide, DocumentBuffer& out) {
  VT_CODEC_TRY(binary_put_u8(out, static_cast<std::uint8_t>(glide.law.index())));
  return std::visit(base::Overloaded{
                        [](const Glide::Off&) -> CodecStatus { return {}; },
                        [&](const Glide::Linear& law) {
                          return put_f32_pair(out, law.rise_semitones_per_second,
                                              law.fall_semitones_per_second);
                        },
                        [&](const Glide::Exponential& law) {
                          return put_f32_pair(out, law.rise_ms, law.fall_ms);
                        },
                    },
                    glide.law);
}

CodecResult<Glide> read_glide(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::uint8_t tag, binary_take_enum(in, 2));
  if (tag == 0) return Glide{Glide::Off{}};
  VT_CODEC_TAKE(const float rise, binary_take_f32(in));
  VT_CODEC_TAKE(const float fall, binary_take_f32(in));
  if (tag == 1) return Glide{Glide::Linear{rise, fall}};
  return Glide{Glide::Exponential{rise, fall}};
}

CodecResult<std::optional<std::pair<float, float>>> take_option_f32_pair(
    DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::optional<U32Pair> bits, binary_take_option_i32_pair(in));
  if (!bits) return std::optional<std::pair<float, float>>{};
  return std::optional<std::pair<float, float>>{
      std::pair{std::bit_cast<float>(bits->first), std::bit_cast<float>(bits->second)}};
}

U32Pair f32_pair_bits(float first, float second) {
  return {std::bit_cast<std::uint32_t>(first), std::bit_cast<std::uint32_t>(second)};
}

std::optional<std::uint64_t> f64_option_bits(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return std::bit_cast<std::uint64_t>(*value);
}

CodecResult<std::optional<double>> take_option_f64(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::optional<std::uint64_t> bits, binary_take_option_i64(in));
  if (!bits) return std::optional<double>{};
  return std::optional<double>{std::bit_cast<double>(*bits)};
}

// Macro ids up to this value have the one-byte record.
constexpr std::uint32_t kShortMacroIdLast = 255;

enum class ChangeTag : std::uint8_t {
  Parameter,
  Macro,
  Voice,
  Expression,
  Tuning,
  Mono,
  WideMacro,
  GlobalControl,
  GlobalControls,
  Parameter64,
  Macro64,
};

enum class KindTag : std::uint8_t {
  Modular,
  Subtractive,
  Additive,
  Fm,
  Pluck,
  Sampler,
  Piano,
  Guitar,
  GuitarString,
};

template <typename T>
CodecResult<ModularParamChange> as_change(CodecResult<T> value) {
  if (!value) return tl::make_unexpected(value.error());
  return ModularParamChange{std::move(*value)};
}

template <typename T>
CodecResult<InstrumentParams> as_params(CodecResult<T> value) {
  if (!value) return tl::make_unexpected(value.error());
  return InstrumentParams{std::move(*value)};
}

}  // namespace

CodecStatus binary_encode_adsr_config(const AdsrConfig& config, DocumentBuffer& out) {
  return put_f32s(out, {config.attack_ms, config.decay_ms, config.sustain, config.release_ms});
}

CodecResult<AdsrConfig> binary_decode_adsr_config(DocumentCursor& in) noexcept {
  AdsrConfig config;
  VT_CODEC_TAKE(config.attack_ms, binary_take_f32(in));
  VT_CODEC_TAKE(config.decay_ms, binary_take_f32(in));
  VT_CODEC_TAKE(config.sustain, binary_take_f32(in));
  VT_CODEC_TAKE(config.release_ms, binary_take_f32(in));
  return config;
}

CodecStatus write_expression(const Expression& expression, DocumentBuffer& out) {
  return binary_encode_adsr_config(AdsrConfig{expression.pitch_bend_semitones, expression.pressure,
                                              expression.mod_wheel, expression.timbre},
                                   out);
}

CodecResult<Expression> read_expression(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const AdsrConfig four, binary_decode_adsr_config(in));
  return Expression{four.attack_ms, four.decay_ms, four.sustain, four.release_ms};
}

CodecStatus write_voice_config(const VoiceConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(binary_encode_adsr_config(config.envelope, out));
  return put_f32_pair(out, config.velocity_amount, config.gain);
}

CodecResult<VoiceConfig> read_voice_config(DocumentCursor& in) noexcept {
  VoiceConfig config;
  VT_CODEC_TAKE(config.envelope, binary_decode_adsr_config(in));
  VT_CODEC_TAKE(config.velocity_amount, binary_take_f32(in));
  VT_CODEC_TAKE(config.gain, binary_take_f32(in));
  return config;
}

CodecStatus write_tuning_controls(const TuningControls& controls, DocumentBuffer& out) {
  VT_CODEC_TRY(put_f32_pair(out, controls.transpose_semitones, controls.fine_cents));
  return binary_put_option_i64(out, f64_option_bits(controls.reference_hz));
}

CodecResult<TuningControls> read_tuning_controls(DocumentCursor& in) noexcept {
  TuningControls controls;
  VT_CODEC_TAKE(controls.transpose_semitones, binary_take_f32(in));
  VT_CODEC_TAKE(controls.fine_cents, binary_take_f32(in));
  VT_CODEC_TAKE(controls.reference_hz, take_option_f64(in));
  return controls;
}

CodecStatus write_mono_config_record(const MonoConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(put_enum(out, config.priority));
  VT_CODEC_TRY(binary_put_bool(out, config.legato));
  VT_CODEC_TRY(put_enum(out, config.velocity));
  VT_CODEC_TRY(put_enum(out, config.glide_application));
  return write_glide(config.glide, out);
}

CodecResult<MonoConfig> read_mono_config_record(DocumentCursor& in) noexcept {
  MonoConfig config;
  VT_CODEC_TAKE(config.priority, take_enum(in, NotePriority::LowestKey));
  VT_CODEC_TAKE(config.legato, binary_take_bool(in));
  VT_CODEC_TAKE(config.velocity, take_enum(in, LegatoVelocity::FollowNote));
  VT_CODEC_TAKE(config.glide_application, take_enum(in, GlideApplication::OverlapOnly));
  VT_CODEC_TAKE(config.glide, read_glide(in));
  return config;
}

CodecStatus write_global_controls_record(const GlobalControlState& state, DocumentBuffer& out) {
  VT_CODEC_TRY(write_voice_config(state.voice, out));
  if (const auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode)) {
    VT_CODEC_TRY(binary_put_u8(out, 1));
    VT_CODEC_TRY(write_mono_config_record(mono->config, out));
  } else {
    VT_CODEC_TRY(binary_put_u8(out, 0));
  }
  VT_CODEC_TRY(write_tuning_controls(state.tuning, out));
  const GlobalControlState::Memory& memory = state.memory;
  const auto has = [&](std::uint8_t bit) { return (memory.flags & bit) != 0; };
  VT_CODEC_TRY(binary_put_bool(out, has(kMemoryExists)));
  if (has(kMemoryExists)) {
    VT_CODEC_TRY(binary_put_bool(out, has(kMemoryMono)));
    if (has(kMemoryMono)) VT_CODEC_TRY(write_mono_config_record(memory.mono, out));
    VT_CODEC_TRY(binary_put_option_i32_pair(
        out, has(kMemoryLinear)
                 ? std::optional{f32_pair_bits(memory.linear.rise_semitones_per_second,
                                               memory.linear.fall_semitones_per_second)}
                 : std::nullopt));
    VT_CODEC_TRY(binary_put_option_i32_pair(
        out, has(kMemoryExponential) ? std::optional{f32_pair_bits(memory.exponential.rise_ms,
                                                                   memory.exponential.fall_ms)}
                                     : std::nullopt));
    VT_CODEC_TRY(binary_put_option_i64(
        out, has(kMemoryReference) ? std::optional{std::bit_cast<std::uint64_t>(memory.reference)}
                                   : std::nullopt));
  }
  return binary_put_f64(out, state.inherited_reference);
}

CodecResult<GlobalControlState> read_global_controls_record(DocumentCursor& in) noexcept {
  GlobalControlState state;
  VT_CODEC_TAKE(state.voice, read_voice_config(in));
  VT_CODEC_TAKE(const std::uint8_t play_mode, binary_take_enum(in, 1));
  if (play_mode == 1) {
    VT_CODEC_TAKE(const MonoConfig config, read_mono_config_record(in));
    state.play_mode.mode = PlayMode::Monophonic{config};
  } else {
    state.play_mode.mode = PlayMode::Polyphonic{};
  }
  VT_CODEC_TAKE(state.tuning, read_tuning_controls(in));
  VT_CODEC_TAKE(const bool has_memory, binary_take_bool(in));
  if (has_memory) {
    GlobalControlState::Memory& memory = state.memory;
    memory.flags = kMemoryExists;
    VT_CODEC_TAKE(const bool has_mono, binary_take_bool(in));
    if (has_mono) {
      VT_CODEC_TAKE(memory.mono, read_mono_config_record(in));
      memory.flags |= kMemoryMono;
    }
    VT_CODEC_TAKE(const auto linear, take_option_f32_pair(in));
    if (linear) {
      memory.linear = LinearGlideControls{linear->first, linear->second};
      memory.flags |= kMemoryLinear;
    }
    VT_CODEC_TAKE(const auto exponential, take_option_f32_pair(in));
    if (exponential) {
      memory.exponential = ExponentialGlideControls{exponential->first, exponential->second};
      memory.flags |= kMemoryExponential;
    }
    VT_CODEC_TAKE(const std::optional<double> reference, take_option_f64(in));
    if (reference) {
      memory.reference = *reference;
      memory.flags |= kMemoryReference;
    }
  }
  VT_CODEC_TAKE(state.inherited_reference, binary_take_f64(in));
  return state;
}

CodecStatus write_subtractive_settings(const SubtractiveConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(write_osc_config(config.osc1, out));
  VT_CODEC_TRY(write_osc_config(config.osc2, out));
  VT_CODEC_TRY(binary_put_f32(out, config.noise_level));
  const FilterConfig& f = config.filter;
  VT_CODEC_TRY(put_f32s(
      out, {f.cutoff_hz, f.resonance, f.env_amount_oct, f.key_tracking, f.velocity_to_cutoff}));
  VT_CODEC_TRY(binary_encode_adsr_config(config.filter_env, out));
  VT_CODEC_TRY(binary_encode_adsr_config(config.amp_env, out));
  VT_CODEC_TRY(put_f32_pair(out, config.vibrato.rate_hz, config.vibrato.depth_cents));
  return binary_put_f32(out, config.gain);
}

CodecResult<SubtractiveConfig> read_subtractive_settings(DocumentCursor& in) noexcept {
  SubtractiveConfig config;
  VT_CODEC_TAKE(config.osc1, read_osc_config(in));
  VT_CODEC_TAKE(config.osc2, read_osc_config(in));
  VT_CODEC_TAKE(config.noise_level, binary_take_f32(in));
  VT_CODEC_TAKE(config.filter.cutoff_hz, binary_take_f32(in));
  VT_CODEC_TAKE(config.filter.resonance, binary_take_f32(in));
  VT_CODEC_TAKE(config.filter.env_amount_oct, binary_take_f32(in));
  VT_CODEC_TAKE(config.filter.key_tracking, binary_take_f32(in));
  VT_CODEC_TAKE(config.filter.velocity_to_cutoff, binary_take_f32(in));
  VT_CODEC_TAKE(config.filter_env, binary_decode_adsr_config(in));
  VT_CODEC_TAKE(config.amp_env, binary_decode_adsr_config(in));
  VT_CODEC_TAKE(config.vibrato.rate_hz, binary_take_f32(in));
  VT_CODEC_TAKE(config.vibrato.depth_cents, binary_take_f32(in));
  VT_CODEC_TAKE(config.gain, binary_take_f32(in));
  return config;
}

CodecStatus write_additive_settings(const AdditiveConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(binary_put_u8(out, config.partial_count));
  VT_CODEC_TRY(put_f32s(out, {config.rolloff_db_per_oct, config.odd_even_bias, config.inharmonicity,
                              config.brightness_decay}));
  VT_CODEC_TRY(binary_encode_adsr_config(config.amp_env, out));
  return binary_put_f32(out, config.gain);
}

CodecResult<AdditiveConfig> read_additive_settings(DocumentCursor& in) noexcept {
  AdditiveConfig config;
  VT_CODEC_TAKE(config.partial_count, binary_take_u8(in));
  VT_CODEC_TAKE(config.rolloff_db_per_oct, binary_take_f32(in));
  VT_CODEC_TAKE(config.odd_even_bias, binary_take_f32(in));
  VT_CODEC_TAKE(config.inharmonicity, binary_take_f32(in));
  VT_CODEC_TAKE(config.brightness_decay, binary_take_f32(in));
  VT_CODEC_TAKE(config.amp_env, binary_decode_adsr_config(in));
  VT_CODEC_TAKE(config.gain, binary_take_f32(in));
  return config;
}

CodecStatus binary_put_fm_config(const FmConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(put_enum(out, config.algorithm));
  for (const FmOpConfig& op : config.ops) {
    VT_CODEC_TRY(put_f32s(out, {op.ratio, op.detune_cents, op.level, op.velocity_sensitivity}));
    VT_CODEC_TRY(binary_encode_adsr_config(op.env, out));
  }
  return put_f32_pair(out, config.feedback, config.gain);
}

CodecResult<FmConfig> binary_take_fm_config(DocumentCursor& in) noexcept {
  FmConfig config;
  VT_CODEC_TAKE(config.algorithm, take_enum(in, FmAlgorithm::FourVoices));
  for (FmOpConfig& op : config.ops) {
    VT_CODEC_TAKE(op.ratio, binary_take_f32(in));
    VT_CODEC_TAKE(op.detune_cents, binary_take_f32(in));
    VT_CODEC_TAKE(op.level, binary_take_f32(in));
    VT_CODEC_TAKE(op.velocity_sensitivity, binary_take_f32(in));
    VT_CODEC_TAKE(op.env, binary_decode_adsr_config(in));
  }
  VT_CODEC_TAKE(config.feedback, binary_take_f32(in));
  VT_CODEC_TAKE(config.gain, binary_take_f32(in));
  return config;
}

CodecStatus write_pluck_settings(const PluckConfig& config, DocumentBuffer& out) {
  return put_f32s(
      out, {config.decay_s, config.damping, config.brightness, config.pick_position, config.gain});
}

CodecResult<PluckConfig> read_pluck_settings(DocumentCursor& in) noexcept {
  PluckConfig config;
  VT_CODEC_TAKE(config.decay_s, binary_take_f32(in));
  VT_CODEC_TAKE(config.damping, binary_take_f32(in));
  VT_CODEC_TAKE(config.brightness, binary_take_f32(in));
  VT_CODEC_TAKE(config.pick_position, binary_take_f32(in));
  VT_CODEC_TAKE(config.gain, binary_take_f32(in));
  return config;
}

CodecStatus write_guitar_settings(const GuitarConfig& c, DocumentBuffer& out) {
  VT_CODEC_TRY(put_f32s(out, {c.decay_s, c.damping, c.brightness, c.pick_position, c.attack_ms,
                              c.release_ms, c.body, c.body_size, c.pan, c.gain}));
  return binary_put_i32(out, c.seed);
}

CodecResult<GuitarConfig> read_guitar_settings(DocumentCursor& in) noexcept {
  GuitarConfig c;
  for (float* field : {&c.decay_s, &c.damping, &c.brightness, &c.pick_position, &c.attack_ms,
                       &c.release_ms, &c.body, &c.body_size, &c.pan, &c.gain}) {
    VT_CODEC_TAKE(*field, binary_take_f32(in));
  }
  VT_CODEC_TAKE(c.seed, binary_take_i32(in));
  return c;
}

CodecStatus write_sampler_settings(const SamplerConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(binary_put_u8(out, config.root_pitch));
  VT_CODEC_TRY(binary_put_f32(out, config.tune_cents));
  VT_CODEC_TRY(put_enum(out, config.loop_mode));
  VT_CODEC_TRY(binary_put_i32(out, config.loop_start_frame));
  VT_CODEC_TRY(binary_put_i32(out, config.loop_end_frame));
  VT_CODEC_TRY(binary_encode_adsr_config(config.amp_env, out));
  return binary_put_f32(out, config.gain);
}

CodecResult<SamplerConfig> read_sampler_settings(DocumentCursor& in) noexcept {
  SamplerConfig config;
  VT_CODEC_TAKE(config.root_pitch, binary_take_u8(in));
  VT_CODEC_TAKE(config.tune_cents, binary_take_f32(in));
  VT_CODEC_TAKE(config.loop_mode, take_enum(in, LoopMode::Forward));
  VT_CODEC_TAKE(config.loop_start_frame, binary_take_i32(in));
  VT_CODEC_TAKE(config.loop_end_frame, binary_take_i32(in));
  VT_CODEC_TAKE(config.amp_env, binary_decode_adsr_config(in));
  VT_CODEC_TAKE(config.gain, binary_take_f32(in));
  return config;
}

CodecStatus binary_encode_seven_field_record(const PianoConfig& c, DocumentBuffer& out) {
  return put_f32s(out, {c.brightness, c.hammer_hardness, c.resonance, c.stereo_width,
                        c.damper_release_ms, c.tune_cents, c.gain});
}

CodecResult<PianoConfig> binary_decode_seven_field_record(DocumentCursor& in) noexcept {
  PianoConfig c;
  for (float* field : {&c.brightness, &c.hammer_hardness, &c.resonance, &c.stereo_width,
                       &c.damper_release_ms, &c.tune_cents, &c.gain}) {
    VT_CODEC_TAKE(*field, binary_take_f32(in));
  }
  return c;
}

CodecStatus write_guitar_string_settings(const GuitarStringConfig& config, DocumentBuffer& out) {
  VT_CODEC_TRY(write_guitar_settings(config.tone, out));
  VT_CODEC_TRY(binary_put_u8(out, config.base_open_midi));
  VT_CODEC_TRY(binary_put_u8(out, config.capo));
  return binary_put_u8(out, config.string_index);
}

CodecResult<GuitarStringConfig> read_guitar_string_settings(DocumentCursor& in) noexcept {
  GuitarStringConfig config;
  VT_CODEC_TAKE(config.tone, read_guitar_settings(in));
  VT_CODEC_TAKE(config.base_open_midi, binary_take_u8(in));
  VT_CODEC_TAKE(config.capo, binary_take_u8(in));
  VT_CODEC_TAKE(config.string_index, binary_take_u8(in));
  return config;
}

CodecStatus write_modular_param_change(const ModularParamChange& change, DocumentBuffer& out) {
  const auto tag = [&](ChangeTag t) { return put_enum(out, t); };
  return std::visit(base::Overloaded{
                        [&](const ParameterChange& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Parameter));
                          VT_CODEC_TRY(write_parameter_key(c.key, out));
                          return binary_put_f32(out, c.value);
                        },
                        [&](const ParameterChange64& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Parameter64));
                          VT_CODEC_TRY(write_parameter_key(c.key, out));
                          return binary_put_f64(out, c.value);
                        },
                        [&](const MacroChange& c) -> CodecStatus {
                          if (c.id <= kShortMacroIdLast) {
                            VT_CODEC_TRY(tag(ChangeTag::Macro));
                            VT_CODEC_TRY(binary_put_u8(out, static_cast<std::uint8_t>(c.id)));
                          } else {
                            VT_CODEC_TRY(tag(ChangeTag::WideMacro));
                            VT_CODEC_TRY(binary_put_i32(out, c.id));
                          }
                          return binary_put_f32(out, c.value);
                        },
                        [&](const MacroChange64& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Macro64));
                          VT_CODEC_TRY(binary_put_i32(out, c.id));
                          return binary_put_f64(out, c.value);
                        },
                        [&](const VoiceConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Voice));
                          return write_voice_config(c, out);
                        },
                        [&](const Expression& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Expression));
                          return write_expression(c, out);
                        },
                        [&](const TuningControls& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Tuning));
                          return write_tuning_controls(c, out);
                        },
                        [&](const MonoConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Mono));
                          return write_mono_config_record(c, out);
                        },
                        [&](const GlobalControlChange& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::GlobalControl));
                          VT_CODEC_TRY(put_enum(out, c.id));
                          return binary_put_f64(out, c.value);
                        },
                        [&](const GlobalControlState& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::GlobalControls));
                          return write_global_controls_record(c, out);
                        },
                    },
                    change);
}

CodecResult<ModularParamChange> read_modular_param_change(DocumentCursor& in) {
  VT_CODEC_TAKE(const ChangeTag tag, take_enum(in, ChangeTag::Macro64));
  switch (tag) {
    case ChangeTag::Parameter:
    case ChangeTag::Parameter64: {
      VT_CODEC_TAKE(const ParameterKey key, read_parameter_key(in));
      if (tag == ChangeTag::Parameter) {
        VT_CODEC_TAKE(const float value, binary_take_f32(in));
        return ModularParamChange{ParameterChange{key, value}};
      }
      VT_CODEC_TAKE(const double value, binary_take_f64(in));
      return ModularParamChange{ParameterChange64{key, value}};
    }
    case ChangeTag::Macro: {
      VT_CODEC_TAKE(const std::uint8_t id, binary_take_u8(in));
      VT_CODEC_TAKE(const float value, binary_take_f32(in));
      return ModularParamChange{MacroChange{id, value}};
    }
    case ChangeTag::WideMacro: {
      VT_CODEC_TAKE(const std::uint32_t id, binary_take_i32(in));
      // The short record is the only form of a small id.
      if (id <= kShortMacroIdLast) return tl::make_unexpected(CodecError::Invalid);
      VT_CODEC_TAKE(const float value, binary_take_f32(in));
      return ModularParamChange{MacroChange{id, value}};
    }
    case ChangeTag::Macro64: {
      VT_CODEC_TAKE(const std::uint32_t id, binary_take_i32(in));
      VT_CODEC_TAKE(const double value, binary_take_f64(in));
      return ModularParamChange{MacroChange64{id, value}};
    }
    case ChangeTag::Voice:
      return as_change(read_voice_config(in));
    case ChangeTag::Expression:
      return as_change(read_expression(in));
    case ChangeTag::Tuning:
      return as_change(read_tuning_controls(in));
    case ChangeTag::Mono:
      return as_change(read_mono_config_record(in));
    case ChangeTag::GlobalControl: {
      VT_CODEC_TAKE(const GlobalControlId id, take_enum(in, GlobalControlId::ReferenceHz));
      VT_CODEC_TAKE(const double value, binary_take_f64(in));
      return ModularParamChange{GlobalControlChange{id, value}};
    }
    case ChangeTag::GlobalControls:
      return as_change(read_global_controls_record(in));
  }
  return tl::make_unexpected(CodecError::Invalid);
}

CodecStatus write_instrument_params(const InstrumentParams& params, DocumentBuffer& out) {
  const auto kind = [&](KindTag t) { return put_enum(out, t); };
  return std::visit(base::Overloaded{
                        [&](const ModularParamChange& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Modular));
                          return write_modular_param_change(c, out);
                        },
                        [&](const SubtractiveConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Subtractive));
                          return write_subtractive_settings(c, out);
                        },
                        [&](const AdditiveConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Additive));
                          return write_additive_settings(c, out);
                        },
                        [&](const FmConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Fm));
                          return binary_put_fm_config(c, out);
                        },
                        [&](const PluckConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Pluck));
                          return write_pluck_settings(c, out);
                        },
                        [&](const GuitarConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Guitar));
                          return write_guitar_settings(c, out);
                        },
                        [&](const SamplerConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Sampler));
                          return write_sampler_settings(c, out);
                        },
                        [&](const PianoConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Piano));
                          return binary_encode_seven_field_record(c, out);
                        },
                        [&](const GuitarStringConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::GuitarString));
                          return write_guitar_string_settings(c, out);
                        },
                    },
                    params);
}

CodecResult<InstrumentParams> read_instrument_params(DocumentCursor& in) {
  VT_CODEC_TAKE(const KindTag kind, take_enum(in, KindTag::GuitarString));
  switch (kind) {
    case KindTag::Modular:
      return as_params(read_modular_param_change(in));
    case KindTag::Subtractive:
      return as_params(read_subtractive_settings(in));
    case KindTag::Additive:
      return as_params(read_additive_settings(in));
    case KindTag::Fm:
      return as_params(binary_take_fm_config(in));
    case KindTag::Pluck:
      return as_params(read_pluck_settings(in));
    case KindTag::Sampler:
      return as_params(read_sampler_settings(in));
    case KindTag::Piano:
      return as_params(binary_decode_seven_field_record(in));
    case KindTag::Guitar:
      return as_params(read_guitar_settings(in));
    case KindTag::GuitarString:
      return as_params(read_guitar_string_settings(in));
  }
  return tl::make_unexpected(CodecError::Invalid);
}

}  // namespace veltrane::synth
