// Node kind names, the structural count check and equality of kinds.
#include "core/synth/kinds/node_kind.hpp"

#include <type_traits>
#include <utility>

#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::synth {
namespace {

struct KindNames {
  std::string_view tag;
  std::string_view variant;
};

constexpr std::array<KindNames, kNodeKindCount> kKindNames{{
    {"performance", "Performance"},
    {"oscillator", "Oscillator"},
    {"sync_oscillator", "SyncOscillator"},
    {"multi_wave_oscillator", "MultiWaveOscillator"},
    {"wavefolder", "Wavefolder"},
    {"comb_resonator", "CombResonator"},
    {"unison", "Unison"},
    {"fm_operator", "FmOperator"},
    {"additive", "Additive"},
    {"wavetable", "Wavetable"},
    {"lfo", "Lfo"},
    {"envelope", "Envelope"},
    {"filter", "Filter"},
    {"state_variable_filter", "StateVariableFilter"},
    {"ladder_filter", "LadderFilter"},
    {"filter_bank", "FilterBank"},
    {"mixer", "Mixer"},
    {"vca", "Vca"},
    {"math", "Math"},
    {"noise", "Noise"},
    {"colored_noise", "ColoredNoise"},
    {"physical_noise", "PhysicalNoise"},
    {"sample_hold", "SampleHold"},
    {"sample_hold_bank", "SampleHoldBank"},
    {"trigger_delay", "TriggerDelay"},
    {"slew", "Slew"},
    {"step_sequencer", "StepSequencer"},
    {"musical_clock", "MusicalClock"},
    {"sequential_switch", "SequentialSwitch"},
    {"control_sequencer", "ControlSequencer"},
    {"unit_delay", "UnitDelay"},
    {"constant", "Constant"},
    {"output", "Output"},
    {"contour_envelope", "ContourEnvelope"},
    {"function_generator", "FunctionGenerator"},
    {"spectral_morph", "SpectralMorph"},
    {"sample_player", "SamplePlayer"},
    {"granular", "Granular"},
}};

template <std::size_t... Index>
constexpr std::array<NodeKind, kNodeKindCount> make_default_kinds(
    std::index_sequence<Index...>) noexcept {
  return {NodeKind{NodeKind::Payload(std::in_place_index<Index>)}...};
}

constexpr std::array<NodeKind, kNodeKindCount> kDefaultKinds =
    make_default_kinds(std::make_index_sequence<kNodeKindCount>());

constexpr std::string_view kCombRangeMessage =
    "comb construction: comb construction minimum must be in 20..=1000 Hz";
constexpr std::string_view kCatalogueMessage =
    "node catalog has an unaddressable port or forward input fallback";

struct CountRule {
  std::uint8_t maximum;
  std::string_view message;
};

// The count limit of a kind with a count field, if it has one.
std::optional<std::pair<std::uint8_t, CountRule>> count_rule(const NodeKind& kind) noexcept {
  using Rule = std::pair<std::uint8_t, CountRule>;
  constexpr std::string_view kPartials = "additive source requires 1..=64 partials";
  constexpr std::string_view kSections = "colored noise requires 1..=32 spectrum sections";
  return std::visit(
      [&](const auto& payload) -> std::optional<Rule> {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, NodeKind::Unison>) {
          return Rule{payload.oscillators,
                      {kMaxUnisonOscillators, "unison source requires 1..=16 oscillators"}};
        } else if constexpr (std::is_same_v<P, NodeKind::Additive> ||
                             std::is_same_v<P, NodeKind::SpectralMorph>) {
          return Rule{payload.partials, {kMaxPartials, kPartials}};
        } else if constexpr (std::is_same_v<P, NodeKind::ColoredNoise> ||
                             std::is_same_v<P, NodeKind::PhysicalNoise>) {
          return Rule{payload.sections, {kMaxNoiseSections, kSections}};
        } else if constexpr (std::is_same_v<P, NodeKind::SampleHoldBank>) {
          return Rule{payload.channels,
                      {kMaxSampleHoldBankChannels, "sample/hold bank requires 1..=32 channels"}};
        } else if constexpr (std::is_same_v<P, NodeKind::TriggerDelay>) {
          return Rule{payload.channels,
                      {kMaxTriggerDelayChannels, "trigger delay requires 1..=32 channels"}};
        } else if constexpr (std::is_same_v<P, NodeKind::SequentialSwitch>) {
          return Rule{payload.channels,
                      {kMaxSequentialSwitchChannels, "sequential switch requires 1..=16 channels"}};
        } else if constexpr (std::is_same_v<P, NodeKind::ControlSequencer>) {
          return Rule{payload.steps,
                      {kMaxControlSequencerSteps, "control sequencer requires 1..=32 steps"}};
        } else if constexpr (std::is_same_v<P, NodeKind::FunctionGenerator>) {
          return Rule{
              payload.segments,
              {kMaxFunctionGeneratorSegments, "function generator requires 1..=64 segments"}};
        } else if constexpr (std::is_same_v<P, NodeKind::Granular>) {
          return Rule{payload.grains,
                      {kMaxGranularGrains, "granular source requires 1..=64 grains"}};
        } else {
          return std::nullopt;
        }
      },
      kind.payload);
}

// Every list addressable by a one-byte port, and every forwarding input
// reading an input that stands before it.
bool catalogue_is_consistent(const NodeKind& kind) noexcept {
  const auto inputs = node_input_ports(kind);
  const auto outputs = node_output_ports(kind);
  if (inputs.size() > kMaxPortsPerList || outputs.size() > kMaxPortsPerList) return false;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].unwired == PortFallback::Input && inputs[i].fallback_input >= i) return false;
  }
  return true;
}

}  // namespace

std::string_view node_kind_tag_name(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  return index < kNodeKindCount ? kKindNames[index].tag : std::string_view();
}

std::string_view node_kind_variant_name(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  return index < kNodeKindCount ? kKindNames[index].variant : std::string_view();
}

std::optional<NodeKindTag> node_kind_tag_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    if (kKindNames[i].tag == name) return static_cast<NodeKindTag>(i);
  }
  return std::nullopt;
}

NodeKind default_node_kind(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  return index < kNodeKindCount ? kDefaultKinds[index] : NodeKind{};
}

bool is_bare_node_kind(NodeKindTag tag) noexcept {
  switch (tag) {
    case NodeKindTag::Performance:
    case NodeKindTag::FmOperator:
    case NodeKindTag::Envelope:
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::FilterBank:
    case NodeKindTag::Mixer:
    case NodeKindTag::Vca:
    case NodeKindTag::Noise:
    case NodeKindTag::SampleHold:
    case NodeKindTag::StepSequencer:
    case NodeKindTag::MusicalClock:
    case NodeKindTag::UnitDelay:
    case NodeKindTag::Constant:
    case NodeKindTag::Output:
    case NodeKindTag::ContourEnvelope:
      return true;
    default:
      return false;
  }
}

bool is_empty_node_kind(NodeKindTag tag) noexcept {
  return tag == NodeKindTag::MultiWaveOscillator || tag == NodeKindTag::Wavefolder;
}

std::uint8_t node_kind_primary_field(const NodeKind& kind) noexcept {
  const auto option = [](auto value) { return static_cast<std::uint8_t>(value); };
  return std::visit(
      [&](const auto& payload) -> std::uint8_t {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, NodeKind::Oscillator> ||
                      std::is_same_v<P, NodeKind::SyncOscillator>) {
          return option(payload.waveform);
        } else if constexpr (std::is_same_v<P, NodeKind::CombResonator> ||
                             std::is_same_v<P, NodeKind::Filter> ||
                             std::is_same_v<P, NodeKind::LadderFilter> ||
                             std::is_same_v<P, NodeKind::Slew>) {
          return option(payload.mode);
        } else if constexpr (std::is_same_v<P, NodeKind::Unison>) {
          return payload.oscillators;
        } else if constexpr (std::is_same_v<P, NodeKind::Additive> ||
                             std::is_same_v<P, NodeKind::SpectralMorph>) {
          return payload.partials;
        } else if constexpr (std::is_same_v<P, NodeKind::Lfo>) {
          return option(payload.shape);
        } else if constexpr (std::is_same_v<P, NodeKind::Math>) {
          return option(payload.operation);
        } else if constexpr (std::is_same_v<P, NodeKind::ColoredNoise> ||
                             std::is_same_v<P, NodeKind::PhysicalNoise>) {
          return payload.sections;
        } else if constexpr (std::is_same_v<P, NodeKind::SampleHoldBank> ||
                             std::is_same_v<P, NodeKind::TriggerDelay> ||
                             std::is_same_v<P, NodeKind::SequentialSwitch>) {
          return payload.channels;
        } else if constexpr (std::is_same_v<P, NodeKind::ControlSequencer>) {
          return payload.steps;
        } else if constexpr (std::is_same_v<P, NodeKind::FunctionGenerator>) {
          return payload.segments;
        } else if constexpr (std::is_same_v<P, NodeKind::Granular>) {
          return payload.grains;
        } else {
          return 0;
        }
      },
      kind.payload);
}

tl::expected<void, std::string_view> validate_node_counts(const NodeKind& kind) noexcept {
  if (const auto* comb = std::get_if<NodeKind::CombResonator>(&kind.payload)) {
    if (comb->minimum_frequency_hz < kCombMinimumFrequencyLowHz ||
        comb->minimum_frequency_hz > kCombMinimumFrequencyHighHz) {
      return tl::make_unexpected(kCombRangeMessage);
    }
  }
  if (const auto rule = count_rule(kind)) {
    const auto [count, limit] = *rule;
    if (count < 1 || count > limit.maximum) return tl::make_unexpected(limit.message);
  }
  if (!catalogue_is_consistent(kind)) return tl::make_unexpected(kCatalogueMessage);
  return {};
}

bool node_kind_equals(const NodeKind& a, const NodeKind& b) noexcept { return a == b; }

}  // namespace veltrane::synth
