/*
 * Moves a patch's mapping numbers and its precision flag to one numeric form in a single pass.
 */
#include "core/synth/patch/mapping_precision.hpp"

namespace veltrane::synth {

MappingValue mapping_value_in_domain(const MappingValue& value, bool binary64) noexcept {
  if (binary64) return MappingValue::binary64(value.widened());
  // A value already in binary32 comes back untouched, with no round trip through double.
  if (!value.is_binary64()) return value;
  return MappingValue::binary32(static_cast<float>(value.widened()));
}

void set_mapping_precision(Patch& patch, bool binary64) {
  patch.mapping_precision = binary64 ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
  // Every mapping field goes through this one lambda, so all follow the precision the flag names.
  const auto convert = [binary64](MappingValue& value) {
    value = mapping_value_in_domain(value, binary64);
  };
  for (MacroSpec& macro : patch.macros) {
    convert(macro.value);
    for (MacroRoute& route : macro.routes) convert(route.depth);
  }
  for (Cable& cable : patch.cables) {
    convert(cable.scale);
    convert(cable.offset);
  }
  for (ParameterModulation& modulation : patch.modulations) {
    convert(modulation.scale);
    convert(modulation.offset);
  }
}

}  // namespace veltrane::synth
