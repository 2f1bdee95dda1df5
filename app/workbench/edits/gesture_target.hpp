// What a continuous adjustment acts on: the target that a panel's gesture
// bracket opens and closes. Apart from the edit routing so that panel state
// can hold its active target without the edit and action types.
#pragma once

#include <cstdint>

#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::workbench {

struct GestureTarget {
  enum class Kind : std::uint8_t {
    NodeParameter = 0,
    Macro = 1,
    EffectParameter = 2,
    Named = 3,
    None = 4,
  };
  Kind kind = Kind::None;
  synth::ParameterKey parameter;  // NodeParameter
  std::uint32_t index = 0;        // Macro
  std::uint32_t effect_node = 0;  // EffectParameter
  std::uint8_t effect_parameter = 0;
  std::uint8_t name = 0;  // Named

  static GestureTarget none() { return {}; }
  static GestureTarget node_parameter(synth::ParameterKey key);
  static GestureTarget macro(std::uint32_t index);
  static GestureTarget effect(std::uint32_t effect_node, std::uint8_t parameter);
  static GestureTarget named(std::uint8_t name);

  bool is_none() const noexcept { return kind == Kind::None; }
  // Only the fields of the kind count (a parameter key compares its index
  // byte only for indexed families).
  friend bool operator==(const GestureTarget& a, const GestureTarget& b) noexcept;
};

}  // namespace veltrane::workbench
