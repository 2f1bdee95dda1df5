/*
 * Builds the row of each node kind at compile time from the string keys in the kind's descriptor.
 * Key lists turn a key into a processor number, a byte reader, an alternative or a need;
 * rows_of_descriptors looks the keys up and fills kRows. Static assertions hold the keys,
 * precision classes and processor order to the kind list, so a bad descriptor stops the build
 * instead of failing at run time. A new byte, alternative or need key must go in at the same
 * position as its value in the paired array.
 */
#include "core/synth/nodes/runtime/records/processor_rows.hpp"

#include <string_view>
#include <variant>

#include "core/synth/kinds/node_kind_list.hpp"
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
  // A node whose payload is another alternative would make std::get throw, which ends the program
  // here because the function is noexcept; a row may therefore name only fields of its own kind's
  // payload.
  return static_cast<std::uint8_t>(std::get<Payload>(node.kind.payload).*Field);
}

// A law or flag the node carries from planning.
template <auto Trait>
std::uint8_t trait(const NodeTraits& node) noexcept {
  return static_cast<std::uint8_t>(node.*Trait);
}

// Ignores the node, but keeps the parameter so that the function fits the DescriptorByte pointer
// type.
template <std::uint8_t kByte>
std::uint8_t fixed(const NodeTraits&) noexcept {
  return kByte;
}

// The utility processor serves several kinds, told apart by its sub-kind.
template <UtilitySubKind kSubKind>
std::uint8_t utility(const NodeTraits&) noexcept {
  return static_cast<std::uint8_t>(kSubKind);
}

using K = NodeKind;
using N = NodeTraits;
using U = UtilitySubKind;
using enum ProcessorKind;

// No numerics member is named, so only the program's wide graph signals choose this one; the four
// below name the node's numerics field that decides instead.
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

// The descriptor bytes by the descriptors' keys.
constexpr std::array<std::string_view, 16> kByteKeys{
    "clock_mode",          "cubic_sync",    "phase_law",       "lfo_law",       "envelope_law",
    "quadrature",          "physical",      "unison_waveform", "function_mode", "interpolation",
    "utility_performance", "utility_mixer", "utility_vca",     "utility_math",  "utility_constant",
    "utility_output"};
// Entry i belongs to key i of kByteKeys: "phase_law" is the third key, so the third entry reads
// phase_source_law. The array sizes are fixed at 16, but nothing ties a key to its reader except
// position, and a swap would read another byte.
constexpr std::array<DescriptorByte, 16> kBytes{trait<&N::oscillator_clock_mode>,
                                                trait<&N::cubic_sync_filter>,
                                                trait<&N::phase_source_law>,
                                                trait<&N::lfo_phase_law>,
                                                trait<&N::envelope_law>,
                                                trait<&N::quadrature_clock_outputs_used>,
                                                fixed<1>,
                                                field<&K::Unison::waveform>,
                                                field<&K::FunctionGenerator::mode>,
                                                field<&K::SpectralMorph::interpolation>,
                                                utility<U::Performance>,
                                                utility<U::Mixer>,
                                                utility<U::Vca>,
                                                utility<U::Math>,
                                                utility<U::Constant>,
                                                utility<U::Output>};

constexpr std::array<std::string_view, 5> kAlternativeKeys{
    "wide", "native_fm", "precise_state_variable", "precise_ladder", "native_function"};
constexpr std::array<AlternativeProcessor, 5> kAlternatives{kWide, kNativeFm, kPreciseSvf,
                                                            kPreciseLadder, kNativeFunction};

constexpr std::array<std::string_view, 4> kNeedsKeys{"asset", "comb", "no_moment",
                                                     "asset_no_reconstructed"};
constexpr std::array<ProcessorNeeds, 4> kNeeds{kAsset, kComb, kNoMoment, kAssetNoReconstructed};

// The position of a name is cast to ProcessorKind below, so the list must run in the enum's order.
constexpr std::array<std::string_view, kProcessorKindCount> kProcessorNames{
#define VT_PROCESSOR_KIND_NAME(name) #name,
    VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_NAME)
#undef VT_PROCESSOR_KIND_NAME
};

// Every key of the descriptors names a processor, byte, alternative or need here.
constexpr bool descriptor_keys_are_known() {
  for (const NodeKindDescriptor& kind : kNodeKindDescriptors) {
    const KindProcessing& p = kind.processing;
    // key_index gives the length of the list for a name it cannot find; without this check that
    // length would be cast to a ProcessorKind that no processor has.
    if (key_index(kProcessorNames, p.processor) == kProcessorNames.size()) return false;
    if (!key_known(kByteKeys, p.law) || !key_known(kByteKeys, p.mode)) return false;
    if (!key_known(kAlternativeKeys, p.alternative) || !key_known(kNeedsKeys, p.needs))
      return false;
  }
  return true;
}
static_assert(descriptor_keys_are_known());

constexpr std::array<NodeProcessorRow, kNodeKindCount> rows_of_descriptors() {
  std::array<NodeProcessorRow, kNodeKindCount> rows{};
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const KindProcessing& p = kNodeKindDescriptors[i].processing;
    // The loop index becomes the tag, and node_processor_row indexes by tag, so the descriptors
    // must stand in NodeKindTag order.
    rows[i] = {.tag = static_cast<NodeKindTag>(i),
               .processor = static_cast<ProcessorKind>(key_index(kProcessorNames, p.processor)),
               .alternative = keyed_value(kAlternativeKeys, kAlternatives, p.alternative, {}),
               .precision_class = p.precision_class,
               .primary = p.primary,
               .law = keyed_value<DescriptorByte>(kByteKeys, kBytes, p.law, nullptr),
               .mode = keyed_value<DescriptorByte>(kByteKeys, kBytes, p.mode, nullptr),
               .needs = keyed_value(kNeedsKeys, kNeeds, p.needs, {})};
  }
  return rows;
}

constexpr std::array<NodeProcessorRow, kNodeKindCount> kRows = rows_of_descriptors();

constexpr bool rows_are_consistent() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].precision_class >= kPrecisionClassCount) return false;
  }
  return true;
}
static_assert(rows_are_consistent());

// The kind that brings each processor in the kind list.
constexpr std::array<std::size_t, kProcessorKindCount> kBroughtBy = [] {
  std::array<std::size_t, kProcessorKindCount> kinds{};
  std::size_t kind = 0;
  std::size_t processor = 0;
// The list expands to a run of statements: a kind sets the current number, and each processor
// after it stores that number in the next slot. A kind followed by two processors fills two slots,
// and one followed by none fills no slot.
#define VT_BRINGING_KIND(name) kind = static_cast<std::size_t>(NodeKindTag::name);
#define VT_BROUGHT_PROCESSOR(name) kinds[processor++] = kind;
  VT_NODE_KINDS_AND_PROCESSORS(VT_BRINGING_KIND, VT_BROUGHT_PROCESSOR)
#undef VT_BROUGHT_PROCESSOR
#undef VT_BRINGING_KIND
  return kinds;
}();

constexpr bool runs(const NodeProcessorRow& row, std::size_t processor) {
  // A default alternative has neither trigger, yet its processor field still says Utility; without
  // this test, kinds with no alternative would count as running Utility.
  const bool alternative = row.alternative.wide_signals || row.alternative.numerics != nullptr;
  return processor_kind_index(row.processor) == processor ||
         (alternative && processor_kind_index(row.alternative.processor) == processor);
}

// One numbering: each processor is brought by the first kind that runs it,
// so the processors stand in the order the kinds first run them.
constexpr bool processors_follow_the_kinds() {
  for (std::size_t processor = 0; processor < kProcessorKindCount; ++processor) {
    // If slot 5 holds kind 3, row 3 must run processor 5, and rows 0, 1 and 2 must not, either as
    // their own processor or as their alternative.
    const std::size_t bringer = kBroughtBy[processor];
    if (!runs(kRows[bringer], processor)) return false;
    for (std::size_t kind = 0; kind < bringer; ++kind) {
      if (runs(kRows[kind], processor)) return false;
    }
  }
  return true;
}
static_assert(processors_follow_the_kinds());

}  // namespace

// Copied from a constant expression, so the rows are initialised before any dynamic initialisation
// runs and can be read from there.
const std::array<NodeProcessorRow, kNodeKindCount> kNodeProcessorRows = kRows;

}  // namespace veltrane::synth
