// The new values of sound controls that the views queue (kind 27): plain
// records, light enough for every panel that sets a control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::app {

// The kinds of sound control a `ControlValue` sets.
inline constexpr std::uint8_t kControlMacro32 = 2;
inline constexpr std::uint8_t kControlMacro64 = 3;
inline constexpr std::uint8_t kControlEffectParameter = 4;

// One new value of a sound control. Kind 2 (kControlMacro32): macro `index`
// in single precision (the value is that f32, widened exactly); 3
// (kControlMacro64): the same in double precision; 4
// (kControlEffectParameter): parameter `parameter` of the output effect
// `effect_node`.
struct ControlValue {
  std::uint8_t kind = 0;
  std::uint32_t index = 0;
  double value = 0.0;
  std::uint32_t effect_node = 0;
  std::uint8_t parameter = 0;
  // By bits, so -0 and 0 are two values and a NaN equals itself.
  friend bool operator==(const ControlValue& a, const ControlValue& b) noexcept;
};

// Kind 27: consecutive commits with the same merge key fold into one
// history step; the stamp ties the steps of one pointer gesture together
// (an action with a stamp and no values only carries the stamp).
struct ControlValuesPayload {
  std::string label;
  std::vector<ControlValue> values;
  std::optional<std::uint64_t> merge_key;
  std::optional<std::uint64_t> gesture_stamp;
  friend bool operator==(const ControlValuesPayload&, const ControlValuesPayload&) = default;
};

}  // namespace veltrane::app
