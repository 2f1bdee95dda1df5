// The master bus's dynamics: the ceiling guard alone, the compressor
// switch's boundary, and updates that change nothing.
#include "core/fx/units/dynamics/bus_dynamics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace veltrane::fx {
namespace {

constexpr double kBusRate = 48000.0;

// enabled, threshold, ratio, attack, release, knee, makeup, ceiling, release.
using BusValues = std::array<double, kLinkedBusValueCount>;

BusValues bus_defaults() { return {0, -20, 4, 10, 120, 6, 0, 0.95, 60}; }

TEST(LinkedBusDynamics, DisabledGuardClampsFullScaleAndRecovers) {
  LinkedBusDynamics unit = build_linked_bus_dynamics(kBusRate, bus_defaults());
  EXPECT_FALSE(unit.enabled);
  for (int n = 0; n < 100; ++n) {
    const float x = n % 2 == 0 ? 1.0f : -1.0f;
    const std::array<float, 2> y = linked_bus_dynamics_process(unit, x, -x);
    ASSERT_EQ(y[0], 0.95f * x);
    ASSERT_EQ(y[1], -0.95f * x);
  }
  EXPECT_EQ(unit.guard.gain, double{0.95f});
  // Quiet input: the gain returns toward 1 with the 60 ms release.
  for (int n = 0; n < 2880; ++n) linked_bus_dynamics_process(unit, 0.1f, 0.1f);
  EXPECT_NEAR(1.0 - unit.guard.gain, 0.05 * std::exp(-1.0), 1e-6);
  for (int n = 0; n < 48000; ++n) linked_bus_dynamics_process(unit, 0.1f, 0.1f);
  EXPECT_EQ(unit.guard.gain, 1.0);
  // Non-finite samples become 0.
  const std::array<float, 2> y = linked_bus_dynamics_process(unit, NAN, INFINITY);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
}

TEST(LinkedBusDynamics, CompressorSwitchReadsHalfAsOn) {
  struct Case {
    double value;
    bool on;
  };
  const Case cases[] = {{0.5, true},         {0.49, false}, {0.4999999850988388, true},
                        {0.49999998, false}, {1, true},     {NAN, false}};
  for (const Case& c : cases) {
    BusValues values = bus_defaults();
    values[0] = c.value;
    LinkedBusDynamics unit = build_linked_bus_dynamics(kBusRate, values);
    EXPECT_EQ(unit.enabled, c.on) << c.value;
    for (int n = 0; n < 4800; ++n) linked_bus_dynamics_process(unit, 0.5f, 0.5f);
    // 0.5 is 14 dB over the threshold: only a running compressor reduces it.
    EXPECT_EQ(linked_bus_dynamics_process(unit, 0.5f, 0.5f)[0] < 0.4f, c.on) << c.value;
  }
}

TEST(LinkedBusDynamics, UpdatesKeepTheDetectorAndIdenticalOnesChangeNothing) {
  BusValues values = bus_defaults();
  values[0] = 1;
  LinkedBusDynamics unit = build_linked_bus_dynamics(kBusRate, values);
  for (int n = 0; n < 4800; ++n) linked_bus_dynamics_process(unit, 0.99f, 0.99f);
  const double reduction = unit.detector.reduction_db;
  ASSERT_LT(reduction, -5);
  update_linked_bus_dynamics(unit, values);
  EXPECT_EQ(unit.detector.reduction_db, reduction);
  EXPECT_EQ(unit.detector.settings.threshold_db, -20.0f);

  // A detector whose settings were edited behind the cache shows whether an
  // identical update re-applied anything.
  unit.detector.settings.ratio = 2;
  update_linked_bus_dynamics(unit, values);
  EXPECT_EQ(unit.detector.settings.ratio, 2.0f);

  values[1] = -30;
  values[7] = 0.5;
  update_linked_bus_dynamics(unit, values);
  EXPECT_EQ(unit.detector.settings.threshold_db, -30.0f);
  EXPECT_EQ(unit.detector.reduction_db, reduction) << "the state carries on";
  EXPECT_EQ(unit.guard.ceiling, 0.5);

  values[0] = 0;
  update_linked_bus_dynamics(unit, values);
  EXPECT_FALSE(unit.enabled);
  values[0] = 1;
  update_linked_bus_dynamics(unit, values);
  EXPECT_EQ(unit.detector.reduction_db, 0.0) << "switched on afresh";

  linked_bus_dynamics_process(unit, 1.0f, 1.0f);
  linked_bus_dynamics_reset(unit);
  EXPECT_EQ(unit.guard.gain, 1.0);
  EXPECT_EQ(unit.detector.reduction_db, 0.0);
}

TEST(LinkedBusDynamics, SettingsOutOfRangeAreClamped) {
  BusValues values = bus_defaults();
  values[7] = 7;
  values[8] = NAN;
  const LinkedBusDynamics unit = build_linked_bus_dynamics(NAN, values);
  EXPECT_EQ(unit.rate, 48000.0f);
  EXPECT_EQ(unit.guard.ceiling, 1.0);
  EXPECT_NEAR(unit.guard.release_coefficient, 1 - std::exp(-1 / (60 * 48.0)), 1e-15);
}

}  // namespace
}  // namespace veltrane::fx
