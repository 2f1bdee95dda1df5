// The node kind rows, one per kind in kind-number order. Internal: the rest
// of the system reads a row through `node_kind_info`; only the kind module
// itself, and the JSON declaration that needs the names at compile time,
// include this.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "core/base/record_fields.hpp"
#include "core/synth/kinds/catalogue_tables.hpp"
#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/kinds/node_kind_list.hpp"
#include "core/synth/kinds/node_option_names.hpp"
#include "core/synth/kinds/port_tables.hpp"

namespace veltrane::synth::node_kind_table {

// Internal linkage, so that the tables export no symbols; node_kind.cpp
// alone emits them, through `kNodeKindRows`.
namespace {

template <class Pointer>
struct MemberOf;
template <class Class, class Type>
struct MemberOf<Type Class::*> {
  using Payload = Class;
  using Field = Type;
};

template <auto Field>
std::uint8_t read_primary(const NodeKind::Payload& payload) noexcept {
  using Payload = typename MemberOf<decltype(Field)>::Payload;
  return static_cast<std::uint8_t>(std::get_if<Payload>(&payload)->*Field);
}

// An option field: its position is the byte.
template <auto Field>
constexpr PrimaryField option() {
  using Option = typename MemberOf<decltype(Field)>::Field;
  return {.meaning = PrimaryMeaning::Option,
          .limit = static_cast<std::uint8_t>(OptionNames<Option>::kNames.size()),
          .read = &read_primary<Field>};
}

// A count field, valid from 1 to `limit`.
template <auto Field>
constexpr PrimaryField count(std::uint8_t limit, std::string_view message) {
  return {.meaning = PrimaryMeaning::Count,
          .limit = limit,
          .count_message = message,
          .read = &read_primary<Field>};
}

template <class Entry, std::size_t N>
constexpr ListSpec<Entry> one(const std::array<Entry, N>& list) {
  return {.list = list};
}

template <class Entry, std::size_t N, std::size_t M>
constexpr ListSpec<Entry> by_mode(const std::array<Entry, N>& first,
                                  const std::array<Entry, M>& others, ModeRule rule) {
  return {.form = ListForm::ByMode, .list = first, .other_mode = others, .rule = rule};
}

template <class Alternative, class Variant>
struct AlternativeIndex;
template <class Alternative, class... Alternatives>
struct AlternativeIndex<Alternative, std::variant<Alternatives...>> {
  static constexpr std::size_t value = [] {
    constexpr bool kMatches[] = {std::is_same_v<Alternative, Alternatives>...};
    std::size_t index = 0;
    while (!kMatches[index]) ++index;
    return index;
  }();
};
// The kind number of a payload alternative.
template <class Payload>
constexpr std::size_t kAlternativeIndex = AlternativeIndex<Payload, NodeKind::Payload>::value;

// The variant names of reader messages, by kind number: the kinds' own names.
constexpr std::array<std::string_view, kNodeKindCount> kVariantNames = [] {
  std::array<std::string_view, kNodeKindCount> names{};
  for (std::size_t i = 0; i < kNodeKindCount; ++i) names[i] = kNodeKindDescriptors[i].name;
  return names;
}();

using K = NodeKind;
using T = NodeKindTag;
namespace pt = port_tables;
namespace ct = catalogue_tables;

// The fields of the kinds that carry any, in their stored order; the JSON
// form declares each kind's payload from these and its row.
template <class Payload>
constexpr std::tuple<> payload_fields(std::type_identity<Payload>) {
  return {};
}
constexpr auto payload_fields(std::type_identity<K::Oscillator>) {
  return std::tuple{base::Field{"waveform", &K::Oscillator::waveform}};
}
constexpr auto payload_fields(std::type_identity<K::SyncOscillator>) {
  return std::tuple{base::Field{"waveform", &K::SyncOscillator::waveform}};
}
constexpr auto payload_fields(std::type_identity<K::CombResonator>) {
  return std::tuple{base::Field{"minimum_frequency_hz", &K::CombResonator::minimum_frequency_hz},
                    base::Field{"mode", &K::CombResonator::mode}};
}
constexpr auto payload_fields(std::type_identity<K::Unison>) {
  return std::tuple{base::Field{"waveform", &K::Unison::waveform},
                    base::Field{"oscillators", &K::Unison::oscillators}};
}
constexpr auto payload_fields(std::type_identity<K::Additive>) {
  return std::tuple{base::Field{"partials", &K::Additive::partials}};
}
constexpr auto payload_fields(std::type_identity<K::Wavetable>) {
  return std::tuple{base::Field{"bank", &K::Wavetable::bank}};
}
constexpr auto payload_fields(std::type_identity<K::Lfo>) {
  return std::tuple{base::Field{"shape", &K::Lfo::shape}};
}
constexpr auto payload_fields(std::type_identity<K::Filter>) {
  return std::tuple{base::Field{"mode", &K::Filter::mode}};
}
constexpr auto payload_fields(std::type_identity<K::LadderFilter>) {
  return std::tuple{base::Field{"mode", &K::LadderFilter::mode}};
}
constexpr auto payload_fields(std::type_identity<K::Math>) {
  return std::tuple{base::Field{"operation", &K::Math::operation}};
}
constexpr auto payload_fields(std::type_identity<K::ColoredNoise>) {
  return std::tuple{base::Field{"sections", &K::ColoredNoise::sections}};
}
constexpr auto payload_fields(std::type_identity<K::PhysicalNoise>) {
  return std::tuple{base::Field{"sections", &K::PhysicalNoise::sections}};
}
constexpr auto payload_fields(std::type_identity<K::SampleHoldBank>) {
  return std::tuple{base::Field{"channels", &K::SampleHoldBank::channels}};
}
constexpr auto payload_fields(std::type_identity<K::TriggerDelay>) {
  return std::tuple{base::Field{"channels", &K::TriggerDelay::channels}};
}
constexpr auto payload_fields(std::type_identity<K::Slew>) {
  return std::tuple{base::Field{"mode", &K::Slew::mode}};
}
constexpr auto payload_fields(std::type_identity<K::SequentialSwitch>) {
  return std::tuple{base::Field{"channels", &K::SequentialSwitch::channels}};
}
constexpr auto payload_fields(std::type_identity<K::ControlSequencer>) {
  return std::tuple{base::Field{"steps", &K::ControlSequencer::steps}};
}
constexpr auto payload_fields(std::type_identity<K::FunctionGenerator>) {
  return std::tuple{base::Field{"segments", &K::FunctionGenerator::segments},
                    base::Field{"mode", &K::FunctionGenerator::mode}};
}
constexpr auto payload_fields(std::type_identity<K::SpectralMorph>) {
  return std::tuple{base::Field{"partials", &K::SpectralMorph::partials},
                    base::Field{"bank", &K::SpectralMorph::bank},
                    base::Field{"interpolation", &K::SpectralMorph::interpolation}};
}
constexpr auto payload_fields(std::type_identity<K::SamplePlayer>) {
  return std::tuple{base::Field{"sample", &K::SamplePlayer::sample}};
}
constexpr auto payload_fields(std::type_identity<K::Granular>) {
  return std::tuple{base::Field{"sample", &K::Granular::sample},
                    base::Field{"grains", &K::Granular::grains}};
}

constexpr std::string_view kPartialsMessage = "additive source requires 1..=64 partials";
constexpr std::string_view kSectionsMessage = "colored noise requires 1..=32 spectrum sections";

// The port and parameter lists and the primary field of each kind; its names,
// payload shape and schema gate come from its descriptor (`with_descriptors`).
constexpr std::array<NodeKindInfo, kNodeKindCount> kListRows{{
    {.tag = T::Performance, .outputs = one(pt::kPerformanceOutputs)},
    {.tag = T::Oscillator,
     .primary = option<&K::Oscillator::waveform>(),
     .inputs = one(pt::kOscillatorPitchInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::one<ct::kOscillator>()},
    {.tag = T::SyncOscillator,
     .primary = option<&K::SyncOscillator::waveform>(),
     .inputs = one(pt::kSyncOscillatorInputs),
     .outputs = one(pt::kSyncOscillatorOutputs),
     .parameters = ct::one<ct::kSyncOscillator>()},
    {.tag = T::MultiWaveOscillator,
     .inputs = one(pt::kMultiWaveOscillatorInputs),
     .outputs = one(pt::kMultiWaveOscillatorOutputs),
     .parameters = ct::one<ct::kMultiWaveOscillator>()},
    {.tag = T::Wavefolder,
     .inputs = one(pt::kWavefolderInputs),
     .outputs = one(pt::kWavefolderOutputs),
     .parameters = ct::one<ct::kWavefolder>()},
    {.tag = T::CombResonator,
     .primary = option<&K::CombResonator::mode>(),
     .inputs = by_mode(pt::kCombResonatorFeedbackInputs, pt::kCombResonatorDecayInputs,
                       ModeRule::FirstOrOthers),
     .outputs = one(pt::kCombResonatorOutputs),
     .parameters =
         ct::by_mode<ct::kCombResonatorFeedback, ct::kCombResonatorDecay>(ModeRule::FirstOrOthers)},
    {.tag = T::Unison,
     .primary = count<&K::Unison::oscillators>(kMaxUnisonOscillators,
                                               "unison source requires 1..=16 oscillators"),
     .inputs = one(pt::kUnisonInputs),
     .outputs = pt::kUnisonOutputs,
     .parameters = ct::kUnison},
    {.tag = T::FmOperator,
     .inputs = one(pt::kPhaseModulatedPitchInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::one<ct::kFmOperator>()},
    {.tag = T::Additive,
     .primary = count<&K::Additive::partials>(kMaxPartials, kPartialsMessage),
     .inputs = one(pt::kAdditiveInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::kAdditive},
    {.tag = T::Wavetable,
     .inputs = one(pt::kWavetableInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::one<ct::kWavetable>()},
    {.tag = T::Lfo,
     .primary = option<&K::Lfo::shape>(),
     .outputs = one(pt::kLfoOutputs),
     .parameters = ct::one<ct::kLfo>()},
    {.tag = T::Envelope,
     .inputs = one(pt::kNoteGateInput),
     .outputs = one(pt::kEnvelopeOutputs),
     .parameters = ct::one<ct::kEnvelope>()},
    {.tag = T::Filter,
     .primary = option<&K::Filter::mode>(),
     .inputs = one(pt::kFilterInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::one<ct::kFilter>()},
    {.tag = T::StateVariableFilter,
     .inputs = one(pt::kStateVariableFilterInputs),
     .outputs = one(pt::kStateVariableFilterOutputs),
     .parameters = ct::one<ct::kStateVariableFilter>()},
    {.tag = T::LadderFilter,
     .primary = option<&K::LadderFilter::mode>(),
     .inputs = one(pt::kLadderFilterInputs),
     .outputs = one(pt::kLadderFilterOutputs),
     .parameters = ct::one<ct::kLadderFilter>()},
    {.tag = T::FilterBank,
     .inputs = one(pt::kFilterBankInputs),
     .outputs = one(pt::kFilterBankOutputs),
     .parameters = ct::one<ct::kFilterBank>()},
    {.tag = T::Mixer,
     .inputs = one(pt::kMixerInputs),
     .outputs = one(pt::kValueOutputs),
     .parameters = ct::one<ct::kMixer>()},
    {.tag = T::Vca,
     .inputs = one(pt::kVcaInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::one<ct::kVca>()},
    {.tag = T::Math,
     .primary = option<&K::Math::operation>(),
     .inputs = one(pt::kMathInputs),
     .outputs = one(pt::kValueOutputs),
     .parameters = ct::one<ct::kMath>()},
    {.tag = T::Noise, .outputs = one(pt::kAudioOutputs), .parameters = ct::one<ct::kNoise>()},
    {.tag = T::ColoredNoise,
     .primary = count<&K::ColoredNoise::sections>(kMaxNoiseSections, kSectionsMessage),
     .inputs = one(pt::kColoredNoiseInputs),
     .outputs = one(pt::kColoredNoiseOutputs),
     .parameters = ct::one<ct::kColoredNoise>()},
    {.tag = T::PhysicalNoise,
     .primary = count<&K::PhysicalNoise::sections>(kMaxNoiseSections, kSectionsMessage),
     .inputs = one(pt::kColoredNoiseInputs),
     .outputs = one(pt::kColoredNoiseOutputs),
     .parameters = ct::one<ct::kPhysicalNoise>()},
    {.tag = T::SampleHold, .inputs = one(pt::kSampleHoldInputs), .outputs = one(pt::kValueOutputs)},
    {.tag = T::SampleHoldBank,
     .primary = count<&K::SampleHoldBank::channels>(kMaxSampleHoldBankChannels,
                                                    "sample/hold bank requires 1..=32 channels"),
     .inputs = pt::kSampleHoldBankInputs,
     .outputs = pt::kSampleHoldBankOutputs,
     .parameters = ct::kSampleHoldBank},
    {.tag = T::TriggerDelay,
     .primary = count<&K::TriggerDelay::channels>(kMaxTriggerDelayChannels,
                                                  "trigger delay requires 1..=32 channels"),
     .inputs = pt::kTriggerDelayInputs,
     .outputs = pt::kTriggerDelayOutputs,
     .parameters = ct::kTriggerDelay},
    {.tag = T::Slew,
     .primary = option<&K::Slew::mode>(),
     .inputs = by_mode(pt::kSlewRateInputs, pt::kSlewTimeConstantInputs, ModeRule::FirstOrOthers),
     .outputs = one(pt::kSlewOutputs),
     .parameters = ct::by_mode<ct::kSlewRate, ct::kSlewTimeConstant>(ModeRule::LowBit)},
    {.tag = T::StepSequencer,
     .inputs = one(pt::kStepSequencerInputs),
     .outputs = one(pt::kStepSequencerOutputs),
     .parameters = ct::one<ct::kStepSequencer>()},
    {.tag = T::MusicalClock,
     .outputs = one(pt::kMusicalClockOutputs),
     .parameters = ct::one<ct::kMusicalClock>()},
    {.tag = T::SequentialSwitch,
     .primary = count<&K::SequentialSwitch::channels>(kMaxSequentialSwitchChannels,
                                                      "sequential switch requires 1..=16 channels"),
     .inputs = pt::kSequentialSwitchInputs,
     .outputs = pt::kSequentialSwitchOutputs,
     .parameters = ct::kSequentialSwitch},
    {.tag = T::ControlSequencer,
     .primary = count<&K::ControlSequencer::steps>(kMaxControlSequencerSteps,
                                                   "control sequencer requires 1..=32 steps"),
     .inputs = pt::kControlSequencerInputs,
     .outputs = pt::kControlSequencerOutputs,
     .parameters = ct::kControlSequencer},
    {.tag = T::UnitDelay, .inputs = one(pt::kUnitDelayInputs), .outputs = one(pt::kValueOutputs)},
    {.tag = T::Constant, .outputs = one(pt::kValueOutputs), .parameters = ct::one<ct::kConstant>()},
    {.tag = T::Output,
     .inputs = one(pt::kOutputInputs),
     .outputs = one(pt::kOutputOutputs),
     .parameters = ct::one<ct::kOutput>()},
    {.tag = T::ContourEnvelope,
     .inputs = one(pt::kNoteGateInput),
     .outputs = one(pt::kEnvelopeOutputs),
     .parameters = ct::one<ct::kContourEnvelope>()},
    {.tag = T::FunctionGenerator,
     .primary = count<&K::FunctionGenerator::segments>(
         kMaxFunctionGeneratorSegments, "function generator requires 1..=64 segments"),
     .inputs = one(pt::kFunctionGeneratorInputs),
     .outputs = one(pt::kFunctionGeneratorOutputs),
     .parameters = ct::kFunctionGenerator},
    {.tag = T::SpectralMorph,
     .primary = count<&K::SpectralMorph::partials>(kMaxPartials, kPartialsMessage),
     .inputs = one(pt::kSpectralMorphInputs),
     .outputs = one(pt::kAudioOutputs),
     .parameters = ct::kSpectralMorph},
    {.tag = T::SamplePlayer,
     .inputs = one(pt::kSamplePlayerInputs),
     .outputs = one(pt::kSamplePlayerOutputs),
     .parameters = ct::one<ct::kSamplePlayer>()},
    {.tag = T::Granular,
     .primary =
         count<&K::Granular::grains>(kMaxGranularGrains, "granular source requires 1..=64 grains"),
     .inputs = one(pt::kGranularInputs),
     .outputs = one(pt::kGranularOutputs),
     .parameters = ct::one<ct::kGranular>()},
}};

// The rows: the lists above with each kind's descriptor.
constexpr std::array<NodeKindInfo, kNodeKindCount> with_descriptors(
    const std::array<NodeKindInfo, kNodeKindCount>& lists) {
  std::array<NodeKindInfo, kNodeKindCount> rows = lists;
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKindDescriptor& kind = kNodeKindDescriptors[i];
    rows[i].tag_name = kind.tag_name;
    rows[i].payload = kind.payload;
    rows[i].schema = kind.schema;
  }
  return rows;
}

constexpr std::array<NodeKindInfo, kNodeKindCount> kRows = with_descriptors(kListRows);

// The row read for a kind number beyond the last kind.
constexpr NodeKindInfo kUnknownRow{.tag = static_cast<NodeKindTag>(kNodeKindCount),
                                   .schema = {.since = std::numeric_limits<std::uint32_t>::max()}};

template <class Entry>
constexpr bool list_fits(const ListSpec<Entry>& spec, const PrimaryField& primary) {
  switch (spec.form) {
    case ListForm::Fixed:
      return spec.other_mode.empty();
    case ListForm::ByMode:
      return primary.meaning == PrimaryMeaning::Option;
    case ListForm::Prefix:
    case ListForm::PerCount:
      return primary.meaning == PrimaryMeaning::Count && spec.lanes.per_lane > 0 &&
             spec.list.size() == spec.stored_size(primary.limit);
  }
  return false;
}

template <std::size_t... Index>
constexpr bool payload_shapes_fit(std::index_sequence<Index...>) {
  return ((std::is_empty_v<std::variant_alternative_t<Index, NodeKind::Payload>> ==
           (kRows[Index].payload != PayloadShape::Fields)) &&
          ...);
}

// The rows and, after them, `kUnknownRow`.
constexpr std::array<NodeKindInfo, kNodeKindCount + 1> rows_and_unknown() {
  std::array<NodeKindInfo, kNodeKindCount + 1> rows{};
  std::copy(kRows.begin(), kRows.end(), rows.begin());
  rows.back() = kUnknownRow;
  return rows;
}

// Rows stand at their kind number, count-sized lists are stored for exactly
// the kind's count range, and only the kinds with fields have a payload.
// (That a kind has a primary reader exactly when its primary means something
// is checked by the kinds tests: GCC cannot compare function addresses in a
// constant expression under the sanitizers.)
constexpr bool rows_are_consistent() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const NodeKindInfo& row = kRows[i];
    if (static_cast<std::size_t>(row.tag) != i || row.tag_name.empty()) return false;
    if (!list_fits(row.inputs, row.primary) || !list_fits(row.outputs, row.primary) ||
        !list_fits(row.parameters, row.primary)) {
      return false;
    }
  }
  return payload_shapes_fit(std::make_index_sequence<kNodeKindCount>());
}
static_assert(rows_are_consistent());

}  // namespace
}  // namespace veltrane::synth::node_kind_table
