// The JSON declaration of the node kinds: the names and payload shapes of
// the kind rows, and the payload fields in declaration order.
#include "core/synth/kinds/node_kind_json.hpp"

#include <type_traits>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/node_kind_table.hpp"

namespace veltrane::json {

namespace {

// The declaration of one kind, its names and payload shape taken from the
// kind's row.
template <class Alternative, class... Fields>
constexpr auto kind(Fields... fields) {
  constexpr std::size_t kIndex = synth::node_kind_table::kAlternativeIndex<Alternative>;
  constexpr const synth::NodeKindInfo& kRow = synth::node_kind_table::kRows[kIndex];
  constexpr std::string_view kVariantName = synth::node_kind_table::kVariantNames[kIndex];
  if constexpr (kRow.payload == synth::PayloadShape::Bare) {
    static_assert(sizeof...(Fields) == 0);
    return unit_variant<Alternative>(kRow.tag_name, kVariantName);
  } else {
    return struct_variant<Alternative>(kRow.tag_name, kVariantName, fields...);
  }
}

}  // namespace

// Declared on the payload variant itself, so that the only way in from other
// records is `Codec<NodeKind>`.
template <>
struct Tagged<synth::NodeKind::Payload> {
  using K = synth::NodeKind;
  static constexpr std::string_view kName = "NodeKind";
  static constexpr auto kVariants = variants(
      kind<K::Performance>(), kind<K::Oscillator>(field("waveform", &K::Oscillator::waveform)),
      kind<K::SyncOscillator>(field("waveform", &K::SyncOscillator::waveform)),
      kind<K::MultiWaveOscillator>(), kind<K::Wavefolder>(),
      kind<K::CombResonator>(field("minimum_frequency_hz", &K::CombResonator::minimum_frequency_hz),
                             field("mode", &K::CombResonator::mode)),
      kind<K::Unison>(field("waveform", &K::Unison::waveform),
                      field("oscillators", &K::Unison::oscillators)),
      kind<K::FmOperator>(), kind<K::Additive>(field("partials", &K::Additive::partials)),
      kind<K::Wavetable>(field("bank", &K::Wavetable::bank)),
      kind<K::Lfo>(field("shape", &K::Lfo::shape)), kind<K::Envelope>(),
      kind<K::Filter>(field("mode", &K::Filter::mode)), kind<K::StateVariableFilter>(),
      kind<K::LadderFilter>(field("mode", &K::LadderFilter::mode)), kind<K::FilterBank>(),
      kind<K::Mixer>(), kind<K::Vca>(), kind<K::Math>(field("operation", &K::Math::operation)),
      kind<K::Noise>(), kind<K::ColoredNoise>(field("sections", &K::ColoredNoise::sections)),
      kind<K::PhysicalNoise>(field("sections", &K::PhysicalNoise::sections)), kind<K::SampleHold>(),
      kind<K::SampleHoldBank>(field("channels", &K::SampleHoldBank::channels)),
      kind<K::TriggerDelay>(field("channels", &K::TriggerDelay::channels)),
      kind<K::Slew>(field("mode", &K::Slew::mode)), kind<K::StepSequencer>(),
      kind<K::MusicalClock>(),
      kind<K::SequentialSwitch>(field("channels", &K::SequentialSwitch::channels)),
      kind<K::ControlSequencer>(field("steps", &K::ControlSequencer::steps)), kind<K::UnitDelay>(),
      kind<K::Constant>(), kind<K::Output>(), kind<K::ContourEnvelope>(),
      kind<K::FunctionGenerator>(field("segments", &K::FunctionGenerator::segments),
                                 field("mode", &K::FunctionGenerator::mode)),
      kind<K::SpectralMorph>(field("partials", &K::SpectralMorph::partials),
                             field("bank", &K::SpectralMorph::bank),
                             field("interpolation", &K::SpectralMorph::interpolation)),
      kind<K::SamplePlayer>(field("sample", &K::SamplePlayer::sample)),
      kind<K::Granular>(field("sample", &K::Granular::sample),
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
