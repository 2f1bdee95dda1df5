// The master bus's dynamics: an optional linked compressor in front of a
// sample-ceiling guard that never lets a sample past the ceiling and
// releases its gain back to 1.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/fx/units/dynamics/compressor_detector.hpp"

namespace veltrane::fx {

struct PeakGuard {
  // Linear, 0.01..1.
  double ceiling = 0.95;
  double release_coefficient = 1.0;
  double gain = 1.0;
};

// Defaults (0.95, 60 ms) at `rate`.
PeakGuard peak_guard_new(double rate) noexcept;
// Non-finite values take the defaults; the ceiling is clamped to 0.01..1 and
// the release to 1..5000 ms.
void peak_guard_set(PeakGuard& guard, double ceiling, double release_ms, double rate) noexcept;
std::array<float, 2> peak_guard_step(PeakGuard& guard, double left, double right) noexcept;

// The `linked_bus_dynamics` kind's values, in descriptor order.
inline constexpr std::size_t kLinkedBusValueCount = 9;

struct LinkedBusDynamics {
  bool enabled = false;
  // Kept while disabled, but not run.
  CompressorDetector detector;
  PeakGuard guard;
  float rate = 48000.0f;
  // The values last applied, for change detection.
  std::array<float, kLinkedBusValueCount> values{};
};

// Stops the program when given fewer than 9 values.
LinkedBusDynamics build_linked_bus_dynamics(double rate, std::span<const double> values);
// Does nothing for the values last applied (compared as binary32).
void update_linked_bus_dynamics(LinkedBusDynamics& unit, std::span<const double> values) noexcept;
// The change itself: settings kept, a fresh detector, or disabled; the
// guard always takes the new ceiling and release.
void linked_bus_dynamics_update(LinkedBusDynamics& unit, std::span<const float> values) noexcept;
std::array<float, 2> linked_bus_dynamics_process(LinkedBusDynamics& unit, float left,
                                                 float right) noexcept;
// linked_bus_dynamics_process over `frames` interleaved stereo frames, in
// place.
void linked_bus_dynamics_process_block(LinkedBusDynamics& unit, float* interleaved,
                                       std::size_t frames) noexcept;
void linked_bus_dynamics_reset(LinkedBusDynamics& unit) noexcept;

}  // namespace veltrane::fx
