#include "engine/text_form/settings_text.hpp"

#include <array>
#include <string_view>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "engine/text_form/command_text.hpp"

namespace veltrane::engine {

namespace settings_text_detail {

constexpr std::array<std::string_view, synth::kGlobalControlCount> kGlobalControlNames{
    "Attack",
    "Decay",
    "Sustain",
    "Release",
    "Gain",
    "VelocityAmount",
    "PlayMode",
    "Priority",
    "Legato",
    "LegatoVelocity",
    "GlideApplication",
    "GlideMode",
    "LinearGlideRise",
    "LinearGlideFall",
    "ExponentialGlideRise",
    "ExponentialGlideFall",
    "Transpose",
    "Fine",
    "ReferenceEnabled",
    "ReferenceHz",
};

// A bare name from a table indexed by the enumerator's value.
template <class E, std::size_t N>
void write_enum_name(TextWriter& out, E value, const std::array<std::string_view, N>& names) {
  const auto index = static_cast<std::size_t>(value);
  if (index >= N) base::internal_error("enumerator has a text name");
  out.name(names[index]);
}

constexpr std::array<std::string_view, 3> kPriorityNames{"Last", "HighestKey", "LowestKey"};
constexpr std::array<std::string_view, 2> kMonoVelocityNames{"KeepInitial", "FollowNote"};
constexpr std::array<std::string_view, 2> kGlideApplicationNames{"Always", "OverlapOnly"};
constexpr std::array<std::string_view, 4> kWaveformNames{"Sine", "Saw", "Pulse", "Triangle"};
constexpr std::array<std::string_view, 6> kFmAlgorithmNames{
    "Stack4", "DualMod", "TwoPairs", "TripleMod", "PairPlusTwo", "FourVoices"};
constexpr std::array<std::string_view, 2> kLoopModeNames{"Off", "Forward"};

void write_wrapped_id(TextWriter& out, std::string_view name, std::uint32_t value) {
  out.open_wrapper(name);
  out.unsigned_integer(value);
  out.close_wrapper();
}

template <class T>
void write_one_value(TextWriter& out, std::string_view name, const T& value) {
  out.open_wrapper(name);
  write_text(out, value);
  out.close_wrapper();
}

}  // namespace settings_text_detail

using settings_text_detail::write_enum_name;
using settings_text_detail::write_one_value;

void write_text(TextWriter& out, synth::GlobalControlId id) {
  write_enum_name(out, id, settings_text_detail::kGlobalControlNames);
}

void write_text(TextWriter& out, const synth::AdsrConfig& envelope) {
  RecordText(out, "AdsrConfig")
      .f32("attack_ms", envelope.attack_ms)
      .f32("decay_ms", envelope.decay_ms)
      .f32("sustain", envelope.sustain)
      .f32("release_ms", envelope.release_ms)
      .close();
}

void write_text(TextWriter& out, const synth::VoiceConfig& voice) {
  RecordText(out, "VoiceConfig")
      .value("envelope", voice.envelope)
      .f32("velocity_amount", voice.velocity_amount)
      .f32("gain", voice.gain)
      .close();
}

void write_text(TextWriter& out, const synth::TuningControls& tuning) {
  RecordText(out, "TuningControls")
      .f32("transpose_semitones", tuning.transpose_semitones)
      .f32("fine_cents", tuning.fine_cents)
      .with("reference_hz",
            [&] {
              if (!tuning.reference_hz) return out.none();
              out.open_some();
              out.f64(*tuning.reference_hz);
              out.close_some();
            })
      .close();
}

void write_text(TextWriter& out, const synth::Glide& glide) {
  using G = synth::Glide;
  std::visit(base::Overloaded{
                 [&](const G::Off&) { out.name("Off"); },
                 [&](const G::Linear& g) {
                   RecordText(out, "Linear")
                       .f32("rise_semitones_per_second", g.rise_semitones_per_second)
                       .f32("fall_semitones_per_second", g.fall_semitones_per_second)
                       .close();
                 },
                 [&](const G::Exponential& g) {
                   RecordText(out, "Exponential")
                       .f32("rise_ms", g.rise_ms)
                       .f32("fall_ms", g.fall_ms)
                       .close();
                 },
             },
             glide.law);
}

void write_text(TextWriter& out, const synth::MonoConfig& mono) {
  RecordText(out, "MonoConfig")
      .with("priority",
            [&] { write_enum_name(out, mono.priority, settings_text_detail::kPriorityNames); })
      .boolean("legato", mono.legato)
      .with("velocity",
            [&] { write_enum_name(out, mono.velocity, settings_text_detail::kMonoVelocityNames); })
      .with("glide_application",
            [&] {
              write_enum_name(out, mono.glide_application,
                              settings_text_detail::kGlideApplicationNames);
            })
      .value("glide", mono.glide)
      .close();
}

void write_text(TextWriter& out, const synth::PlayMode& mode) {
  using P = synth::PlayMode;
  std::visit(base::Overloaded{
                 [&](const P::Polyphonic&) { out.name("Polyphonic"); },
                 [&](const P::Monophonic& m) {
                   RecordText(out, "Monophonic").value("config", m.config).close();
                 },
             },
             mode.mode);
}

void write_text(TextWriter& out, const synth::GlobalControlState& state) {
  const synth::GlobalControlState::Memory& memory = state.memory;
  RecordText(out, "GlobalControlState")
      .value("voice", state.voice)
      .value("play_mode", state.play_mode)
      .value("tuning", state.tuning)
      .with("memory",
            [&] {
              RecordText(out, "Memory")
                  .value("mono", memory.mono)
                  .with("linear",
                        [&] {
                          RecordText(out, "LinearGlideControls")
                              .f32("rise_semitones_per_second",
                                   memory.linear.rise_semitones_per_second)
                              .f32("fall_semitones_per_second",
                                   memory.linear.fall_semitones_per_second)
                              .close();
                        })
                  .with("exponential",
                        [&] {
                          RecordText(out, "ExponentialGlideControls")
                              .f32("rise_ms", memory.exponential.rise_ms)
                              .f32("fall_ms", memory.exponential.fall_ms)
                              .close();
                        })
                  .f64("reference", memory.reference)
                  .integer("flags", memory.flags)
                  .close();
            })
      .f64("inherited_reference", state.inherited_reference)
      .close();
}

void write_text(TextWriter& out, const synth::ModularParamChange& change) {
  std::visit(
      base::Overloaded{
          [&](const synth::ParameterChange& c) {
            RecordText(out, "Parameter").value("key", c.key).f32("value", c.value).close();
          },
          [&](const synth::ParameterChange64& c) {
            RecordText(out, "Parameter64").value("key", c.key).f64("value", c.value).close();
          },
          [&](const synth::MacroChange& c) {
            RecordText(out, "Macro")
                .with("id", [&] { settings_text_detail::write_wrapped_id(out, "MacroId", c.id); })
                .f32("value", c.value)
                .close();
          },
          [&](const synth::MacroChange64& c) {
            RecordText(out, "Macro64")
                .with("id", [&] { settings_text_detail::write_wrapped_id(out, "MacroId", c.id); })
                .f64("value", c.value)
                .close();
          },
          [&](const synth::VoiceConfig& c) { write_one_value(out, "Voice", c); },
          [&](const synth::Expression& c) { write_one_value(out, "Expression", c); },
          [&](const synth::TuningControls& c) { write_one_value(out, "Tuning", c); },
          [&](const synth::MonoConfig& c) { write_one_value(out, "Mono", c); },
          [&](const synth::GlobalControlChange& c) {
            RecordText(out, "GlobalControl").value("id", c.id).f64("value", c.value).close();
          },
          [&](const synth::GlobalControlState& c) { write_one_value(out, "GlobalControls", c); },
      },
      change);
}

void write_text(TextWriter& out, const synth::OscConfig& osc) {
  RecordText(out, "OscConfig")
      .with("waveform",
            [&] { write_enum_name(out, osc.waveform, settings_text_detail::kWaveformNames); })
      .integer("octave", osc.octave)
      .f32("detune_cents", osc.detune_cents)
      .f32("level", osc.level)
      .f32("pulse_width", osc.pulse_width)
      .close();
}

void write_text(TextWriter& out, const synth::SubtractiveConfig& config) {
  RecordText(out, "SubtractiveConfig")
      .value("osc1", config.osc1)
      .value("osc2", config.osc2)
      .f32("noise_level", config.noise_level)
      .with("filter",
            [&] {
              RecordText(out, "FilterConfig")
                  .f32("cutoff_hz", config.filter.cutoff_hz)
                  .f32("resonance", config.filter.resonance)
                  .f32("env_amount_oct", config.filter.env_amount_oct)
                  .f32("key_tracking", config.filter.key_tracking)
                  .f32("velocity_to_cutoff", config.filter.velocity_to_cutoff)
                  .close();
            })
      .value("filter_env", config.filter_env)
      .value("amp_env", config.amp_env)
      .with("vibrato",
            [&] {
              RecordText(out, "VibratoConfig")
                  .f32("rate_hz", config.vibrato.rate_hz)
                  .f32("depth_cents", config.vibrato.depth_cents)
                  .close();
            })
      .f32("gain", config.gain)
      .close();
}

void write_text(TextWriter& out, const synth::AdditiveConfig& config) {
  RecordText(out, "AdditiveConfig")
      .integer("partial_count", config.partial_count)
      .f32("rolloff_db_per_oct", config.rolloff_db_per_oct)
      .f32("odd_even_bias", config.odd_even_bias)
      .f32("inharmonicity", config.inharmonicity)
      .f32("brightness_decay", config.brightness_decay)
      .value("amp_env", config.amp_env)
      .f32("gain", config.gain)
      .close();
}

void write_text(TextWriter& out, const synth::FmOpConfig& op) {
  RecordText(out, "FmOpConfig")
      .f32("ratio", op.ratio)
      .f32("detune_cents", op.detune_cents)
      .f32("level", op.level)
      .f32("velocity_sensitivity", op.velocity_sensitivity)
      .value("env", op.env)
      .close();
}

void write_text(TextWriter& out, const synth::FmConfig& config) {
  RecordText(out, "FmConfig")
      .with(
          "algorithm",
          [&] { write_enum_name(out, config.algorithm, settings_text_detail::kFmAlgorithmNames); })
      .with("ops",
            [&] {
              out.open_list();
              for (const synth::FmOpConfig& op : config.ops) {
                out.element();
                write_text(out, op);
              }
              out.close_list();
            })
      .f32("feedback", config.feedback)
      .f32("gain", config.gain)
      .close();
}

void write_text(TextWriter& out, const synth::PluckConfig& config) {
  RecordText(out, "PluckConfig")
      .f32("decay_s", config.decay_s)
      .f32("damping", config.damping)
      .f32("brightness", config.brightness)
      .f32("pick_position", config.pick_position)
      .f32("gain", config.gain)
      .close();
}

void write_text(TextWriter& out, const synth::GuitarConfig& config) {
  RecordText(out, "GuitarConfig")
      .f32("decay_s", config.decay_s)
      .f32("damping", config.damping)
      .f32("brightness", config.brightness)
      .f32("pick_position", config.pick_position)
      .f32("attack_ms", config.attack_ms)
      .f32("release_ms", config.release_ms)
      .f32("body", config.body)
      .f32("body_size", config.body_size)
      .f32("pan", config.pan)
      .f32("gain", config.gain)
      .integer("seed", config.seed)
      .close();
}

void write_text(TextWriter& out, const synth::SamplerConfig& config) {
  RecordText(out, "SamplerConfig")
      .integer("root_pitch", config.root_pitch)
      .f32("tune_cents", config.tune_cents)
      .with("loop_mode",
            [&] { write_enum_name(out, config.loop_mode, settings_text_detail::kLoopModeNames); })
      .integer("loop_start_frame", config.loop_start_frame)
      .integer("loop_end_frame", config.loop_end_frame)
      .value("amp_env", config.amp_env)
      .f32("gain", config.gain)
      .close();
}

void write_text(TextWriter& out, const synth::PianoConfig& config) {
  RecordText(out, "PianoConfig")
      .f32("brightness", config.brightness)
      .f32("hammer_hardness", config.hammer_hardness)
      .f32("resonance", config.resonance)
      .f32("stereo_width", config.stereo_width)
      .f32("damper_release_ms", config.damper_release_ms)
      .f32("tune_cents", config.tune_cents)
      .f32("gain", config.gain)
      .close();
}

void write_text(TextWriter& out, const synth::GuitarStringConfig& config) {
  RecordText(out, "GuitarStringConfig")
      .value("tone", config.tone)
      .integer("base_open_midi", config.base_open_midi)
      .integer("capo", config.capo)
      .integer("string_index", config.string_index)
      .close();
}

void write_text(TextWriter& out, const synth::InstrumentParams& params) {
  std::visit(
      base::Overloaded{
          [&](const synth::ModularParamChange& p) { write_one_value(out, "Modular", p); },
          [&](const synth::SubtractiveConfig& p) { write_one_value(out, "Subtractive", p); },
          [&](const synth::AdditiveConfig& p) { write_one_value(out, "Additive", p); },
          [&](const synth::FmConfig& p) { write_one_value(out, "Fm", p); },
          [&](const synth::PluckConfig& p) { write_one_value(out, "Pluck", p); },
          [&](const synth::GuitarConfig& p) { write_one_value(out, "Guitar", p); },
          [&](const synth::SamplerConfig& p) { write_one_value(out, "Sampler", p); },
          [&](const synth::PianoConfig& p) { write_one_value(out, "Piano", p); },
          [&](const synth::GuitarStringConfig& p) { write_one_value(out, "GuitarString", p); },
      },
      params);
}

}  // namespace veltrane::engine
