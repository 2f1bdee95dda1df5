#include "core/synth/nodes/runtime/records/processor_descriptor.hpp"

#include <variant>

namespace veltrane::synth {

namespace {

using storage::StorageLayoutError;

constexpr std::uint8_t byte_of(auto option) noexcept { return static_cast<std::uint8_t>(option); }

bool in_range(std::uint8_t count, std::uint8_t high) noexcept {
  return count >= 1 && count <= high;
}

}  // namespace

NodeLaws node_laws(const NodeTraits& node) noexcept {
  return NodeLaws{node.phase_source_law, node.fm_numerics, node.signal_precision,
                  node.parameter_precision};
}

ProcessorKind select_processor_kind(const NodeTraits& node, bool wide_signals) noexcept {
  using Tag = NodeKindTag;
  const bool binary64 = [&] {
    switch (node.kind.tag()) {
      case Tag::FmOperator:
        return node.fm_numerics == NodeNumerics::Binary64;
      case Tag::StateVariableFilter:
      case Tag::LadderFilter:
        return node.filter_numerics == NodeNumerics::Binary64;
      case Tag::FunctionGenerator:
        return node.function_numerics == NodeNumerics::Binary64;
      default:
        return false;
    }
  }();
  switch (node.kind.tag()) {
    case Tag::Oscillator:
      return ProcessorKind::Oscillator;
    case Tag::SyncOscillator:
      return ProcessorKind::SyncOscillator;
    case Tag::MultiWaveOscillator:
      return ProcessorKind::MultiWaveOscillator;
    case Tag::Wavefolder:
      return ProcessorKind::Wavefolder;
    case Tag::CombResonator:
      return ProcessorKind::CombResonator;
    case Tag::Unison:
      return ProcessorKind::Unison;
    case Tag::FmOperator:
      return binary64 ? ProcessorKind::NativeFmOperator : ProcessorKind::FmOperator;
    case Tag::Additive:
      return ProcessorKind::AdditivePartials;
    case Tag::Wavetable:
      return ProcessorKind::Wavetable;
    case Tag::Lfo:
      return ProcessorKind::Lfo;
    case Tag::Envelope:
      return ProcessorKind::AdsrEnvelope;
    case Tag::Filter:
      return ProcessorKind::Filter;
    case Tag::StateVariableFilter:
      return binary64 ? ProcessorKind::PreciseStateVariableFilter
                      : ProcessorKind::StateVariableFilter;
    case Tag::LadderFilter:
      return binary64 ? ProcessorKind::PreciseLadderFilter : ProcessorKind::LadderFilter;
    case Tag::FilterBank:
      return ProcessorKind::FilterBank;
    case Tag::Noise:
      return ProcessorKind::WhiteNoise;
    case Tag::ColoredNoise:
    case Tag::PhysicalNoise:
      return ProcessorKind::ColoredNoise;
    case Tag::SampleHold:
      return wide_signals ? ProcessorKind::WideValue : ProcessorKind::SampleHold;
    case Tag::SampleHoldBank:
      return wide_signals ? ProcessorKind::WideValue : ProcessorKind::SampleHoldBank;
    case Tag::TriggerDelay:
      return ProcessorKind::TriggerDelay;
    case Tag::Slew:
      return ProcessorKind::Slew;
    case Tag::StepSequencer:
      return ProcessorKind::StepSequencer;
    case Tag::MusicalClock:
      return ProcessorKind::MusicalClock;
    case Tag::SequentialSwitch:
      return wide_signals ? ProcessorKind::WideValue : ProcessorKind::SequentialSwitch;
    case Tag::ControlSequencer:
      return ProcessorKind::ControlSequencer;
    case Tag::UnitDelay:
      return wide_signals ? ProcessorKind::WideValue : ProcessorKind::UnitDelay;
    case Tag::ContourEnvelope:
      return ProcessorKind::ContourEnvelope;
    case Tag::FunctionGenerator:
      return binary64 ? ProcessorKind::NativeFunctionGenerator : ProcessorKind::FunctionGenerator;
    case Tag::SpectralMorph:
      return ProcessorKind::SpectralMorph;
    case Tag::SamplePlayer:
      return ProcessorKind::SamplePlayer;
    case Tag::Granular:
      return ProcessorKind::Granular;
    case Tag::Performance:
    case Tag::Mixer:
    case Tag::Vca:
    case Tag::Math:
    case Tag::Constant:
    case Tag::Output:
      return ProcessorKind::Utility;
  }
  return ProcessorKind::Utility;
}

tl::expected<ProcessorDescriptor, StorageLayoutError> select_processor_descriptor(
    const NodeTraits& node, bool wide_signals, double internal_rate) noexcept {
  const auto shape_error = tl::unexpected(StorageLayoutError::InvalidShape);
  ProcessorDescriptor descriptor;
  descriptor.kind = select_processor_kind(node, wide_signals);
  const auto& payload = node.kind.payload;
  using K = NodeKind;
  switch (node.kind.tag()) {
    case NodeKindTag::Oscillator:
      descriptor.mode = byte_of(std::get<K::Oscillator>(payload).waveform);
      descriptor.law = byte_of(node.oscillator_clock_mode);
      break;
    case NodeKindTag::SyncOscillator:
      descriptor.mode = byte_of(std::get<K::SyncOscillator>(payload).waveform);
      descriptor.law = node.cubic_sync_filter ? 1 : 0;
      break;
    case NodeKindTag::CombResonator: {
      const auto& comb = std::get<K::CombResonator>(payload);
      descriptor.mode = byte_of(comb.mode);
      auto layout = comb_resonator_delay_capacity(internal_rate, comb.minimum_frequency_hz);
      if (!layout) return shape_error;
      descriptor.comb = *layout;
      break;
    }
    case NodeKindTag::Unison: {
      const auto& unison = std::get<K::Unison>(payload);
      if (!in_range(unison.oscillators, kMaxUnisonOscillators)) return shape_error;
      descriptor.count = unison.oscillators;
      descriptor.mode = byte_of(unison.waveform);
      break;
    }
    case NodeKindTag::FmOperator:
      if (node.phase_source_law == PhaseSourceLaw::Moment20) return shape_error;
      descriptor.law = byte_of(node.phase_source_law);
      break;
    case NodeKindTag::Additive: {
      const auto partials = std::get<K::Additive>(payload).partials;
      if (!in_range(partials, kMaxPartials)) return shape_error;
      descriptor.count = partials;
      break;
    }
    case NodeKindTag::Wavetable:
      if (!node.uses_asset_bank) return shape_error;
      if (node.phase_source_law == PhaseSourceLaw::Reconstructed20) return shape_error;
      descriptor.law = byte_of(node.phase_source_law);
      descriptor.resource = node.bank_index;
      break;
    case NodeKindTag::Lfo:
      descriptor.mode = byte_of(std::get<K::Lfo>(payload).shape);
      descriptor.law = byte_of(node.lfo_phase_law);
      break;
    case NodeKindTag::Envelope:
      descriptor.law = byte_of(node.envelope_law);
      break;
    case NodeKindTag::Filter:
      descriptor.mode = byte_of(std::get<K::Filter>(payload).mode);
      break;
    case NodeKindTag::LadderFilter:
      descriptor.mode = byte_of(std::get<K::LadderFilter>(payload).mode);
      break;
    case NodeKindTag::ColoredNoise:
      descriptor.count = std::get<K::ColoredNoise>(payload).sections;
      break;
    case NodeKindTag::PhysicalNoise:
      descriptor.count = std::get<K::PhysicalNoise>(payload).sections;
      descriptor.law = 1;
      break;
    case NodeKindTag::SampleHoldBank:
      descriptor.count = std::get<K::SampleHoldBank>(payload).channels;
      break;
    case NodeKindTag::TriggerDelay:
      descriptor.count = std::get<K::TriggerDelay>(payload).channels;
      break;
    case NodeKindTag::Slew:
      descriptor.mode = byte_of(std::get<K::Slew>(payload).mode);
      break;
    case NodeKindTag::MusicalClock:
      descriptor.law = node.quadrature_clock_outputs_used ? 1 : 0;
      break;
    case NodeKindTag::SequentialSwitch:
      descriptor.count = std::get<K::SequentialSwitch>(payload).channels;
      break;
    case NodeKindTag::ControlSequencer:
      descriptor.count = std::get<K::ControlSequencer>(payload).steps;
      break;
    case NodeKindTag::FunctionGenerator: {
      const auto& function = std::get<K::FunctionGenerator>(payload);
      if (!in_range(function.segments, kMaxFunctionGeneratorSegments)) return shape_error;
      descriptor.count = function.segments;
      descriptor.mode = byte_of(function.mode);
      break;
    }
    case NodeKindTag::SpectralMorph: {
      const auto& morph = std::get<K::SpectralMorph>(payload);
      if (!in_range(morph.partials, kMaxPartials) || !node.uses_asset_bank) return shape_error;
      descriptor.count = morph.partials;
      descriptor.mode = byte_of(morph.interpolation);
      descriptor.resource = node.bank_index;
      break;
    }
    case NodeKindTag::SamplePlayer:
      if (!node.uses_asset_bank) return shape_error;
      descriptor.resource = node.bank_index;
      break;
    case NodeKindTag::Granular: {
      const auto grains = std::get<K::Granular>(payload).grains;
      if (!in_range(grains, kMaxGranularGrains) || !node.uses_asset_bank) return shape_error;
      descriptor.count = grains;
      descriptor.resource = node.bank_index;
      break;
    }
    case NodeKindTag::Performance:
    case NodeKindTag::Mixer:
    case NodeKindTag::Vca:
    case NodeKindTag::Constant:
    case NodeKindTag::Output:
      descriptor.mode = node.kind.tag() == NodeKindTag::Performance ? 0
                        : node.kind.tag() == NodeKindTag::Mixer     ? 1
                        : node.kind.tag() == NodeKindTag::Vca       ? 2
                        : node.kind.tag() == NodeKindTag::Constant  ? 4
                                                                    : 5;
      break;
    case NodeKindTag::Math:
      descriptor.mode = 3;
      descriptor.law = byte_of(std::get<K::Math>(payload).operation);
      break;
    default:
      break;
  }
  if (descriptor.kind == ProcessorKind::WideValue) {
    // The wide form keeps the node kind and its channel count.
    descriptor.mode = node.kind.number();
  }
  return descriptor;
}

}  // namespace veltrane::synth
