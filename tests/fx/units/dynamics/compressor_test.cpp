// The compressor measured as a person would: settled levels of steady sines
// against the static curve, the gain computer's corners, attack and release
// times, link and listen transitions, and the parallel mix.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/fx/units/dynamics/compressor_core.hpp"

namespace veltrane::fx {
namespace {

constexpr double kRate = 48000.0;

// threshold, ratio, attack, release, knee, makeup, mix, low cut, high cut,
// detector, blend, range, hold, program, link, listen.
using CompressorValues = std::array<double, kCompressorValueCount>;

CompressorValues compressor_defaults() {
  return {-20, 4, 10, 120, 6, 0, 1, 0, 0, 12, 0, 0, 0, 0, 1, 0};
}

double db(double x) { return 20.0 * std::log10(x); }

// Output RMS in dBFS of a steady 1 kHz sine of `peak_dbfs`, after two
// seconds of settling, over the last half second.
double settled_output_db(const CompressorValues& values, double peak_dbfs) {
  CompressorUnit unit = compressor_unit_new(kRate, values);
  const double amplitude = std::pow(10.0, peak_dbfs / 20.0);
  double sum = 0;
  int counted = 0;
  for (int n = 0; n < 96000; ++n) {
    const auto x =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000 * n / kRate));
    const std::array<float, 2> y = compressor_unit_process(unit, x, x);
    if (n >= 72000) {
      sum += double{y[0]} * y[0];
      ++counted;
    }
  }
  return 10.0 * std::log10(sum / counted);
}

TEST(CompressorStaticCurve, SettledSinesFollowTheCurve) {
  struct Case {
    const char* name;
    double ratio;
    double knee;
    double makeup;
    double range;
  };
  const Case cases[] = {{"ratio 4, hard knee", 4, 0, 0, 0},
                        {"ratio 4, 12 dB knee", 4, 12, 0, 0},
                        {"ratio 1 leaves the makeup", 1, 0, 6, 0},
                        {"ratio 100 capped at 6 dB", 100, 0, 0, 6}};
  for (const Case& c : cases) {
    CompressorValues values = compressor_defaults();
    values[1] = c.ratio;
    values[4] = c.knee;
    values[5] = c.makeup;
    values[9] = 80;  // detector
    values[10] = 1;  // pure RMS
    values[11] = c.range;
    const double threshold = values[0];
    const double slope = 1.0 / c.ratio - 1.0;
    for (double peak = -60; peak <= 0; peak += 3) {
      const double in = peak - 10.0 * std::log10(2.0);  // the sine's RMS
      const double over = in - threshold;
      double reduction = 0;
      if (c.knee > 0 && std::fabs(over) < c.knee / 2) {
        reduction = slope * (over + c.knee / 2) * (over + c.knee / 2) / (2 * c.knee);
      } else if (over > 0) {
        reduction = slope * over;
      }
      if (c.range > 0) reduction = std::max(reduction, -c.range);
      EXPECT_NEAR(settled_output_db(values, peak), in + reduction + c.makeup, 0.2)
          << c.name << " at " << peak << " dBFS";
    }
  }
}

// One detector step from rest with attack coefficient a gives a·t, so the
// target shows as the first reduction divided by a.
double first_target(const CompressorSettings& settings, double level_db, float range = 0) {
  CompressorDetector d = prepare_compressor_detector(kRate, settings);
  d.range_db = range;
  const double a = d.attack_coefficient;
  return compressor_gain_step(d, level_db) / a;
}

TEST(CompressorGainComputer, KneeCornersRangeAndNaN) {
  const CompressorSettings s{-20, 4, 10, 120, 6, 0};
  struct Case {
    const char* name;
    double level_db;
    float range;
    double target;
  };
  const double slope = 0.25 - 1.0;
  const Case cases[] = {
      {"knee/2 above: straight slope", -17, 0, slope * 3},
      {"just inside the knee", -17.001, 0, slope * 5.999 * 5.999 / 12},
      {"at the threshold", -20, 0, slope * 9.0 / 12},
      {"knee/2 below: nothing", -23, 0, 0},
      {"far above", 0, 0, slope * 20},
      {"range caps", 0, 6, -6},
      {"range 0 never limits", 20, 0, slope * 40},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(first_target(s, c.level_db, c.range), c.target, 1e-9) << c.name;
  }
  CompressorDetector d = prepare_compressor_detector(kRate, s);
  EXPECT_EQ(compressor_detector_step(d, std::nan("")), 0.0);
  EXPECT_EQ(compressor_level_db(std::nan("")), -120.0);
  EXPECT_EQ(compressor_level_db(INFINITY), -120.0);
}

TEST(CompressorGainComputer, HoldFreezesForItsLengthAndALowerHoldCutsIt) {
  CompressorCore core = compressor_core_new(kRate, {-20, 4, 1, 50, 0, 0});
  SidechainSettings side;
  side.hold_ms = 100;  // 4800 frames
  compressor_core_set_sidechain(core, side);
  for (int n = 0; n < 2000; ++n) compressor_core_frame(core, 1.0f, 1.0f);
  const double held = core.linked.reduction_db;
  ASSERT_LT(held, -14);
  for (int n = 0; n < 4800; ++n) compressor_core_frame(core, 0.0f, 0.0f);
  EXPECT_EQ(core.linked.reduction_db, held);
  compressor_core_frame(core, 0.0f, 0.0f);
  EXPECT_GT(core.linked.reduction_db, held);

  for (int n = 0; n < 2000; ++n) compressor_core_frame(core, 1.0f, 1.0f);
  for (int n = 0; n < 100; ++n) compressor_core_frame(core, 0.0f, 0.0f);
  EXPECT_EQ(core.linked.hold_remaining, 4700u);
  side.hold_ms = 1;  // 48 frames: the running hold is cut to them
  compressor_core_set_sidechain(core, side);
  EXPECT_EQ(core.linked.hold_remaining, 48u);
  const double before = core.linked.reduction_db;
  for (int n = 0; n < 49; ++n) compressor_core_frame(core, 0.0f, 0.0f);
  EXPECT_GT(core.linked.reduction_db, before);
}

TEST(CompressorGainComputer, ProgramReleaseSlowsADeepReductionUpToFourTimes) {
  const CompressorSettings s{-40, 100, 1, 100, 0, 0};
  double first_steps[2];
  for (int program = 0; program < 2; ++program) {
    CompressorDetector d = prepare_compressor_detector(kRate, s);
    d.program_amount = program;
    // Two seconds of 40 dB over: the program state settles near 1.
    for (int n = 0; n < 48000 * 2; ++n) compressor_gain_step(d, 0.0);
    const double deep = d.reduction_db;
    first_steps[program] = compressor_gain_step(d, -80.0) - deep;
  }
  const double ratio = first_steps[1] / first_steps[0];
  const CompressorDetector d = prepare_compressor_detector(kRate, s);
  EXPECT_NEAR(ratio, d.slow_release_coefficient / d.release_coefficient, 1e-3);
  EXPECT_NEAR(ratio, 0.25, 0.01);
}

TEST(CompressorBallistics, AttackAndReleaseTimesOnALevelStep) {
  CompressorValues values = compressor_defaults();
  values[4] = 0;  // hard knee: 30 dB over the -40 start never touches it
  CompressorUnit unit = compressor_unit_new(kRate, values);
  const auto quiet = static_cast<float>(std::pow(10.0, -40.0 / 20));
  const auto loud = static_cast<float>(std::pow(10.0, -10.0 / 20));
  for (int n = 0; n < 4800; ++n) compressor_unit_process(unit, quiet, quiet);
  EXPECT_EQ(unit.core.linked.reduction_db, 0.0);
  const double final_reduction = -0.75 * 10;
  for (int n = 0; n < 480; ++n) compressor_unit_process(unit, loud, loud);  // 10 ms
  EXPECT_NEAR(unit.core.linked.reduction_db / final_reduction, 1 - std::exp(-1.0), 2e-3);
  for (int n = 0; n < 48000; ++n) compressor_unit_process(unit, loud, loud);
  EXPECT_NEAR(unit.core.linked.reduction_db, final_reduction, 1e-6);
  for (int n = 0; n < 5760; ++n) compressor_unit_process(unit, quiet, quiet);  // 120 ms
  EXPECT_NEAR(unit.core.linked.reduction_db / final_reduction, std::exp(-1.0), 2e-3);
}

TEST(CompressorBallistics, RelaxingTheLinkCausesNoGainJump) {
  CompressorValues values = compressor_defaults();
  CompressorUnit unit = compressor_unit_new(kRate, values);
  for (int n = 0; n < 48000; ++n) compressor_unit_process(unit, 0.9f, 0.05f);
  std::array<float, 2> last = compressor_unit_process(unit, 0.9f, 0.05f);
  values[14] = 0.5;
  compressor_unit_update(unit, values);
  double largest_step = 0;
  for (int n = 0; n < 4800; ++n) {
    const std::array<float, 2> y = compressor_unit_process(unit, 0.9f, 0.05f);
    for (int ch = 0; ch < 2; ++ch) {
      largest_step = std::max(largest_step, std::fabs(db(y[ch]) - db(last[ch])));
    }
    last = y;
  }
  EXPECT_LT(largest_step, 0.01);
  // The quiet right channel ends up less reduced than the linked gain.
  EXPECT_GT(unit.core.right.reduction_db, unit.core.linked.reduction_db);
}

TEST(CompressorListen, FadesToTheSidechainOverAbout8Ms) {
  CompressorValues values = compressor_defaults();
  CompressorUnit unit = compressor_unit_new(kRate, values);
  compressor_unit_process(unit, 0.5f, 0.5f);
  values[15] = 1;
  compressor_unit_update(unit, values);
  CompressorCoreFrame f;
  for (int n = 0; n < 384; ++n) f = compressor_core_frame(unit.core, 0.5f, 0.5f);
  EXPECT_NEAR(f.listen, 1 - std::exp(-1.0), 0.01);
  for (int n = 0; n < 9600; ++n) compressor_unit_process(unit, 0.5f, -0.25f);
  // Both cuts off: the sidechain is the input itself, unreduced.
  const std::array<float, 2> y = compressor_unit_process(unit, 0.5f, -0.25f);
  EXPECT_NEAR(y[0], 0.5f, 1e-6);
  EXPECT_NEAR(y[1], -0.25f, 1e-6);
  // Listen off again: the fade ends at exactly 0.
  values[15] = 0.4999999;
  compressor_unit_update(unit, values);
  for (int n = 0; n < 9600; ++n) compressor_unit_process(unit, 0.5f, 0.5f);
  EXPECT_EQ(unit.core.listen.current, 0.0);
  EXPECT_TRUE(compressor_unit_is_silent(unit));
}

TEST(CompressorMix, ZeroPassesTheInputBitForBitWhileDetecting) {
  CompressorValues values = compressor_defaults();
  values[6] = 0;
  CompressorUnit unit = compressor_unit_new(kRate, values);
  std::uint32_t seed = 7;
  for (int n = 0; n < 4800; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1;
    const std::array<float, 2> y = compressor_unit_process(unit, x, -x);
    ASSERT_EQ(y[0], x);
    ASSERT_EQ(y[1], -x);
  }
  EXPECT_LT(unit.core.linked.reduction_db, -1);
}

TEST(CompressorCore, ResetClearsStateAndSettingsSkipWhenUnchanged) {
  CompressorCore core = compressor_core_new(kRate, {});
  SidechainSettings side;
  side.low_cut_hz = 100;
  side.stereo_link = 0.3f;
  compressor_core_set_sidechain(core, side);
  // Before the first frame the smoothers start at their targets.
  EXPECT_EQ(core.link.current, double{0.3f});
  // Alternating samples pass the low cut.
  for (int n = 0; n < 1000; ++n) {
    const float x = n % 2 == 0 ? 0.9f : -0.9f;
    compressor_core_frame(core, x, -x);
  }
  compressor_core_set_settings(core, {-20, 4, 10, 120, 6, 0});
  EXPECT_LT(core.left.reduction_db, -1);
  side.stereo_link = 1;
  compressor_core_set_sidechain(core, side);
  EXPECT_EQ(core.link.current, double{0.3f}) << "glides once started";
  compressor_core_reset(core);
  EXPECT_FALSE(core.started);
  EXPECT_EQ(core.link.current, 1.0);
  for (const CompressorDetector* d : {&core.linked, &core.left, &core.right}) {
    EXPECT_EQ(d->reduction_db, 0.0);
    EXPECT_EQ(d->program, 0.0);
    EXPECT_EQ(d->hold_remaining, 0u);
  }
  EXPECT_EQ(core.cut.low_cut.state_left, 0.0);
  EXPECT_EQ(core.mean_square[0], 0.0);
}

TEST(CompressorSettingsSanitized, NonFiniteTakesDefaultsAndRangesClamp) {
  CompressorValues values = compressor_defaults();
  values[0] = NAN;
  values[1] = 1000;
  values[9] = NAN;
  values[11] = 1000;
  values[12] = INFINITY;
  const CompressorUnit unit = compressor_unit_new(kRate, values);
  EXPECT_EQ(unit.core.linked.settings.threshold_db, -20.0f);
  EXPECT_EQ(unit.core.linked.settings.ratio, 100.0f);
  EXPECT_EQ(unit.core.linked.range_db, 72.0f);
  EXPECT_EQ(unit.core.linked.hold_frames, 0u);
  EXPECT_NEAR(unit.core.detector_time.current, 1 - std::exp(-1000 / (12 * kRate)), 1e-15);
}

}  // namespace
}  // namespace veltrane::fx
