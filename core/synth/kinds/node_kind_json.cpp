// The JSON declaration of the node kinds: tags, variant names and payload
// fields in declaration order.
#include "core/synth/kinds/node_kind_json.hpp"

#include "core/base/internal_error.hpp"
#include "core/json/binding.hpp"

namespace veltrane::json {

// Declared on the payload variant itself, so that the only way in from other
// records is `Codec<NodeKind>`.
template <>
struct Tagged<synth::NodeKind::Payload> {
  using K = synth::NodeKind;
  static constexpr std::string_view kName = "NodeKind";
  static constexpr auto kVariants = variants(
      unit_variant<K::Performance>("performance", "Performance"),
      struct_variant<K::Oscillator>("oscillator", "Oscillator",
                                    field("waveform", &K::Oscillator::waveform)),
      struct_variant<K::SyncOscillator>("sync_oscillator", "SyncOscillator",
                                        field("waveform", &K::SyncOscillator::waveform)),
      struct_variant<K::MultiWaveOscillator>("multi_wave_oscillator", "MultiWaveOscillator"),
      struct_variant<K::Wavefolder>("wavefolder", "Wavefolder"),
      struct_variant<K::CombResonator>(
          "comb_resonator", "CombResonator",
          field("minimum_frequency_hz", &K::CombResonator::minimum_frequency_hz),
          field("mode", &K::CombResonator::mode)),
      struct_variant<K::Unison>("unison", "Unison", field("waveform", &K::Unison::waveform),
                                field("oscillators", &K::Unison::oscillators)),
      unit_variant<K::FmOperator>("fm_operator", "FmOperator"),
      struct_variant<K::Additive>("additive", "Additive",
                                  field("partials", &K::Additive::partials)),
      struct_variant<K::Wavetable>("wavetable", "Wavetable", field("bank", &K::Wavetable::bank)),
      struct_variant<K::Lfo>("lfo", "Lfo", field("shape", &K::Lfo::shape)),
      unit_variant<K::Envelope>("envelope", "Envelope"),
      struct_variant<K::Filter>("filter", "Filter", field("mode", &K::Filter::mode)),
      unit_variant<K::StateVariableFilter>("state_variable_filter", "StateVariableFilter"),
      struct_variant<K::LadderFilter>("ladder_filter", "LadderFilter",
                                      field("mode", &K::LadderFilter::mode)),
      unit_variant<K::FilterBank>("filter_bank", "FilterBank"),
      unit_variant<K::Mixer>("mixer", "Mixer"), unit_variant<K::Vca>("vca", "Vca"),
      struct_variant<K::Math>("math", "Math", field("operation", &K::Math::operation)),
      unit_variant<K::Noise>("noise", "Noise"),
      struct_variant<K::ColoredNoise>("colored_noise", "ColoredNoise",
                                      field("sections", &K::ColoredNoise::sections)),
      struct_variant<K::PhysicalNoise>("physical_noise", "PhysicalNoise",
                                       field("sections", &K::PhysicalNoise::sections)),
      unit_variant<K::SampleHold>("sample_hold", "SampleHold"),
      struct_variant<K::SampleHoldBank>("sample_hold_bank", "SampleHoldBank",
                                        field("channels", &K::SampleHoldBank::channels)),
      struct_variant<K::TriggerDelay>("trigger_delay", "TriggerDelay",
                                      field("channels", &K::TriggerDelay::channels)),
      struct_variant<K::Slew>("slew", "Slew", field("mode", &K::Slew::mode)),
      unit_variant<K::StepSequencer>("step_sequencer", "StepSequencer"),
      unit_variant<K::MusicalClock>("musical_clock", "MusicalClock"),
      struct_variant<K::SequentialSwitch>("sequential_switch", "SequentialSwitch",
                                          field("channels", &K::SequentialSwitch::channels)),
      struct_variant<K::ControlSequencer>("control_sequencer", "ControlSequencer",
                                          field("steps", &K::ControlSequencer::steps)),
      unit_variant<K::UnitDelay>("unit_delay", "UnitDelay"),
      unit_variant<K::Constant>("constant", "Constant"),
      unit_variant<K::Output>("output", "Output"),
      unit_variant<K::ContourEnvelope>("contour_envelope", "ContourEnvelope"),
      struct_variant<K::FunctionGenerator>("function_generator", "FunctionGenerator",
                                           field("segments", &K::FunctionGenerator::segments),
                                           field("mode", &K::FunctionGenerator::mode)),
      struct_variant<K::SpectralMorph>("spectral_morph", "SpectralMorph",
                                       field("partials", &K::SpectralMorph::partials),
                                       field("bank", &K::SpectralMorph::bank),
                                       field("interpolation", &K::SpectralMorph::interpolation)),
      struct_variant<K::SamplePlayer>("sample_player", "SamplePlayer",
                                      field("sample", &K::SamplePlayer::sample)),
      struct_variant<K::Granular>("granular", "Granular", field("sample", &K::Granular::sample),
                                  field("grains", &K::Granular::grains)));
};

namespace {

Result<synth::NodeKind> wrap(Result<synth::NodeKind::Payload> payload) {
  if (!payload) return tl::unexpected(std::move(payload.error()));
  return synth::NodeKind{std::move(*payload)};
}

}  // namespace

Result<synth::NodeKind> Codec<synth::NodeKind>::read(Reader& reader) {
  return wrap(json::read<synth::NodeKind::Payload>(reader));
}

Result<synth::NodeKind> Codec<synth::NodeKind>::read_value(const Value& value) {
  return wrap(json::read_value<synth::NodeKind::Payload>(value));
}

Status Codec<synth::NodeKind>::write(Writer& writer, const synth::NodeKind& kind) {
  return json::write(writer, kind.payload);
}

}  // namespace veltrane::json

namespace veltrane::synth {

json::Result<NodeKind> read_node_kind_json(std::string_view text) {
  return json::read_document<NodeKind>(text);
}

std::string write_node_kind_json(const NodeKind& kind) {
  auto text = json::write_document(kind);
  base::ensure(text.has_value(), "node kind writer failed");
  return std::move(*text);
}

}  // namespace veltrane::synth
