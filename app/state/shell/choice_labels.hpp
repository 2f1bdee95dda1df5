// The display texts of the program's small choice enumerations. Each text is
// the variant's name: views use it as the catalogue key of an option's label
// and as the last component of the option row's widget name, and they list
// options (and store choices) by declaration order, starting at 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veltrane::app {

enum class ChoiceEnumeration : std::uint8_t {
  FilterMode,
  TwoWayWaveShape,
  SaturationClipMode,
  PointCurve,
  EqualizerBandKind,
  LfoWaveShape,
  StereoChannelPick,
  TwoWayFilterMode,
  CombResonatorMode,
  CurveLaw,
  SourceFilter,
  BoundaryMode,
  NumericLaw,
  TriggerMode,
  PhaseSourceLaw,
  MathOperation,
  PortSignalUnit,
  ParameterUnit,
  SpectralPartialRepresentation,
  EffectParameterKey,
};
inline constexpr std::size_t kChoiceEnumerationCount = 20;

// Every variant name of `enumeration`, in declaration order.
std::span<const std::string_view> choice_variant_names(ChoiceEnumeration enumeration) noexcept;
// None for a number past the last variant.
std::optional<std::string_view> choice_label(ChoiceEnumeration enumeration,
                                             std::uint32_t value) noexcept;

}  // namespace veltrane::app
