// The calling thread's floating-point control state (rounding, exception
// masks, subnormal flushing), read for code whose results are only defined in
// the default environment, and a scoped setter for tests that need another.
#pragma once

#include <cstdint>

namespace veltrane::cpu {

enum class FloatRounding : std::uint8_t { kNearest, kDown, kUp, kTowardZero };

// Status flags (exceptions already raised) are not part of the state.
struct FloatControlState {
  // Nearest only when both the SSE and the x87 unit round to nearest.
  FloatRounding rounding = FloatRounding::kNearest;
  // Every floating-point exception masked (no trap).
  bool exceptions_masked = true;
  // Subnormal results flushed to zero.
  bool flush_to_zero = false;
  // Subnormal inputs read as zero.
  bool denormals_are_zero = false;

  friend bool operator==(const FloatControlState&, const FloatControlState&) = default;
};

// The calling thread's state. Audio-thread safe.
FloatControlState read_float_control_state() noexcept;

// Round to nearest, everything masked, no flushing: the environment a thread
// starts with.
inline bool is_default_float_control(const FloatControlState& state) noexcept {
  return state == FloatControlState{};
}

// Puts the calling thread into `state` for its lifetime and restores the
// previous control state after. Unmasking unmasks only division by zero, the
// one exception that ordinary test code never raises. Tests use it to stand
// in for a host's thread; the plug-in, to run its methods in the default
// state whatever the host's thread has.
class ScopedFloatControl {
 public:
  explicit ScopedFloatControl(const FloatControlState& state) noexcept;
  ~ScopedFloatControl();
  ScopedFloatControl(const ScopedFloatControl&) = delete;
  ScopedFloatControl& operator=(const ScopedFloatControl&) = delete;

 private:
  [[maybe_unused]] std::uint32_t saved_sse_ = 0;
  [[maybe_unused]] std::uint16_t saved_x87_ = 0;
  [[maybe_unused]] int saved_rounding_ = 0;
};

}  // namespace veltrane::cpu
