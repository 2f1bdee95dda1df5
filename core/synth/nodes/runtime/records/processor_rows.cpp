#include "core/synth/nodes/runtime/records/processor_rows.hpp"

#include <variant>

#include "core/synth/nodes/utility/utility.hpp"

namespace veltrane::synth {
namespace {

template <class Pointer>
struct MemberOf;
template <class Class, class Type>
struct MemberOf<Type Class::*> {
  using Owner = Class;
};

// A payload field of the row's kind.
template <auto Field>
std::uint8_t field(const NodeTraits& node) noexcept {
  using Payload = typename MemberOf<decltype(Field)>::Owner;
  return static_cast<std::uint8_t>(std::get<Payload>(node.kind.payload).*Field);
}

// A law or flag the node carries from planning.
template <auto Trait>
std::uint8_t trait(const NodeTraits& node) noexcept {
  return static_cast<std::uint8_t>(node.*Trait);
}

template <std::uint8_t kByte>
std::uint8_t fixed(const NodeTraits&) noexcept {
  return kByte;
}

// The utility processor serves several kinds, told apart by its sub-kind.
template <UtilitySubKind kSubKind>
std::uint8_t utility(const NodeTraits&) noexcept {
  return static_cast<std::uint8_t>(kSubKind);
}

using T = NodeKindTag;
using K = NodeKind;
using N = NodeTraits;
using U = UtilitySubKind;
using enum ProcessorKind;
using enum PrimaryUse;

constexpr AlternativeProcessor kWide{.wide_signals = true, .processor = WideValue};
constexpr AlternativeProcessor kNativeFm{.numerics = &N::fm_numerics,
                                         .processor = NativeFmOperator};
constexpr AlternativeProcessor kPreciseSvf{.numerics = &N::filter_numerics,
                                           .processor = PreciseStateVariableFilter};
constexpr AlternativeProcessor kPreciseLadder{.numerics = &N::filter_numerics,
                                              .processor = PreciseLadderFilter};
constexpr AlternativeProcessor kNativeFunction{.numerics = &N::function_numerics,
                                               .processor = NativeFunctionGenerator};

constexpr ProcessorNeeds kAsset{.asset_bank = true, .refused_phase_law = std::nullopt};
constexpr ProcessorNeeds kComb{.comb_layout = true, .refused_phase_law = std::nullopt};
constexpr ProcessorNeeds kNoMoment{.refused_phase_law = PhaseSourceLaw::Moment20};
constexpr ProcessorNeeds kAssetNoReconstructed{
    .asset_bank = true, .refused_phase_law = PhaseSourceLaw::Reconstructed20};

constexpr DescriptorByte kClockMode = trait<&N::oscillator_clock_mode>;
constexpr DescriptorByte kCubicSync = trait<&N::cubic_sync_filter>;
constexpr DescriptorByte kPhaseLaw = trait<&N::phase_source_law>;
constexpr DescriptorByte kLfoLaw = trait<&N::lfo_phase_law>;
constexpr DescriptorByte kEnvelopeLaw = trait<&N::envelope_law>;
constexpr DescriptorByte kQuadrature = trait<&N::quadrature_clock_outputs_used>;
constexpr DescriptorByte kPhysical = fixed<1>;
constexpr DescriptorByte kUnisonWaveform = field<&K::Unison::waveform>;
constexpr DescriptorByte kFunctionMode = field<&K::FunctionGenerator::mode>;
constexpr DescriptorByte kInterpolation = field<&K::SpectralMorph::interpolation>;

// clang-format off
constexpr std::array<NodeProcessorRow, kNodeKindCount> kRows{{
//   kind                    processor            alternative      class  primary       law           mode                     needs
    {T::Performance,         Utility,             {},              0,     None,         nullptr,      utility<U::Performance>},
    {T::Oscillator,          Oscillator,          {},              7,     Mode,         kClockMode},
    {T::SyncOscillator,      SyncOscillator,      {},              11,    Mode,         kCubicSync},
    {T::MultiWaveOscillator, MultiWaveOscillator, {},              11,    None,         kCubicSync},
    {T::Wavefolder,          Wavefolder,          {},              11},
    {T::CombResonator,       CombResonator,       {},              11,    Mode,         nullptr,      nullptr,                 kComb},
    {T::Unison,              Unison,              {},              11,    CheckedCount, nullptr,      kUnisonWaveform},
    {T::FmOperator,          FmOperator,          kNativeFm,       8,     None,         kPhaseLaw,    nullptr,                 kNoMoment},
    {T::Additive,            AdditivePartials,    {},              11,    CheckedCount},
    {T::Wavetable,           Wavetable,           {},              11,    None,         kPhaseLaw,    nullptr,                 kAssetNoReconstructed},
    {T::Lfo,                 Lfo,                 {},              11,    Mode,         kLfoLaw},
    {T::Envelope,            AdsrEnvelope,        {},              11,    None,         kEnvelopeLaw},
    {T::Filter,              Filter,              {},              11,    Mode},
    {T::StateVariableFilter, StateVariableFilter, kPreciseSvf,     9},
    {T::LadderFilter,        LadderFilter,        kPreciseLadder,  9,     Mode},
    {T::FilterBank,          FilterBank,          {},              11},
    {T::Mixer,               Utility,             {},              0,     None,         nullptr,      utility<U::Mixer>},
    {T::Vca,                 Utility,             {},              1,     None,         nullptr,      utility<U::Vca>},
    {T::Math,                Utility,             {},              0,     Law,          nullptr,      utility<U::Math>},
    {T::Noise,               WhiteNoise,          {},              11},
    {T::ColoredNoise,        ColoredNoise,        {},              11,    Count},
    {T::PhysicalNoise,       ColoredNoise,        {},              11,    Count,        kPhysical},
    {T::SampleHold,          SampleHold,          kWide,           3},
    {T::SampleHoldBank,      SampleHoldBank,      kWide,           4,     Count},
    {T::TriggerDelay,        TriggerDelay,        {},              11,    Count},
    {T::Slew,                Slew,                {},              2,     Mode},
    {T::StepSequencer,       StepSequencer,       {},              11},
    {T::MusicalClock,        MusicalClock,        {},              11,    None,         kQuadrature},
    {T::SequentialSwitch,    SequentialSwitch,    kWide,           5,     Count},
    {T::ControlSequencer,    ControlSequencer,    {},              11,    Count},
    {T::UnitDelay,           UnitDelay,           kWide,           6},
    {T::Constant,            Utility,             {},              0,     None,         nullptr,      utility<U::Constant>},
    {T::Output,              Utility,             {},              0,     None,         nullptr,      utility<U::Output>},
    {T::ContourEnvelope,     ContourEnvelope,     {},              11},
    {T::FunctionGenerator,   FunctionGenerator,   kNativeFunction, 10,    CheckedCount, nullptr,      kFunctionMode},
    {T::SpectralMorph,       SpectralMorph,       {},              11,    CheckedCount, nullptr,      kInterpolation,          kAsset},
    {T::SamplePlayer,        SamplePlayer,        {},              11,    None,         nullptr,      nullptr,                 kAsset},
    {T::Granular,            Granular,            {},              11,    CheckedCount, nullptr,      nullptr,                 kAsset},
}};
// clang-format on

constexpr bool rows_are_consistent() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].tag) != i) return false;
    if (kRows[i].precision_class >= kPrecisionClassCount) return false;
  }
  return true;
}
static_assert(rows_are_consistent());

}  // namespace

const std::array<NodeProcessorRow, kNodeKindCount> kNodeProcessorRows = kRows;

}  // namespace veltrane::synth
