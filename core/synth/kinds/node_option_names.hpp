// The JSON strings of the node payloads' option enumerations, read by the
// patch JSON, the catalogue tables and the text form.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/base/enum_names.hpp"
#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

// The JSON strings of each option enumeration, in option order.
template <class Option>
struct OptionNames;
template <>
struct OptionNames<Waveform> {
  static constexpr base::EnumNames<Waveform> kNames =
      base::enum_names<Waveform>("sine", "saw", "pulse", "triangle");
};
template <>
struct OptionNames<CombMode> {
  static constexpr base::EnumNames<CombMode> kNames =
      base::enum_names<CombMode>("feedback", "decay_positive", "decay_negative");
};
template <>
struct OptionNames<FilterMode> {
  static constexpr base::EnumNames<FilterMode> kNames =
      base::enum_names<FilterMode>("lowpass", "bandpass", "highpass");
};
template <>
struct OptionNames<LadderMode> {
  static constexpr base::EnumNames<LadderMode> kNames =
      base::enum_names<LadderMode>("lowpass", "highpass");
};
template <>
struct OptionNames<MathOperation> {
  static constexpr base::EnumNames<MathOperation> kNames = base::enum_names<MathOperation>(
      "add", "subtract", "multiply", "minimum", "maximum", "absolute", "clamp");
};
template <>
struct OptionNames<LfoShape> {
  static constexpr base::EnumNames<LfoShape> kNames =
      base::enum_names<LfoShape>("sine", "triangle");
};
template <>
struct OptionNames<FunctionGeneratorMode> {
  static constexpr base::EnumNames<FunctionGeneratorMode> kNames =
      base::enum_names<FunctionGeneratorMode>("one_shot", "gated");
};
template <>
struct OptionNames<SlewMode> {
  static constexpr base::EnumNames<SlewMode> kNames =
      base::enum_names<SlewMode>("linear", "exponential");
};
template <>
struct OptionNames<SpectralInterpolation> {
  static constexpr base::EnumNames<SpectralInterpolation> kNames =
      base::enum_names<SpectralInterpolation>("polar", "cartesian");
};

// The option's JSON string.
template <class Option>
constexpr std::string_view option_name(Option option) {
  return OptionNames<Option>::kNames[static_cast<std::size_t>(option)];
}

// The option whose JSON string is `name` (exact, case-sensitive match).
template <class Option>
constexpr std::optional<Option> option_from_name(std::string_view name) {
  const auto& names = OptionNames<Option>::kNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<Option>(i);
  }
  return std::nullopt;
}

}  // namespace veltrane::synth
