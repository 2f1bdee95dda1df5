// The "reconstructed20" source plan: its control window, the read's tone and
// alias suppression, and the plan's lifecycle.
#include "core/synth/phase/phase_source_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/phase_test_levels.hpp"

namespace veltrane::synth {
namespace {

using phase_test::kNan;
// These are binary32 because the frequency, level and position of a control sample are floats,
// while its phase offset is a double and takes kNan instead.
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// The reservation is unbudgeted and sized for one shared table record. The rate and start phase go
// in unchecked, so tests can pass NaN or out-of-range values and see what the plan makes of them.
ReconstructedPhaseSourcePlan make_plan(float rate, double start = 0.0) {
  return prepare_phase_reconstruction_plan(
      rate, start, kStandaloneTables,
      share_phase_reconstruction_tables(storage::SynthesisReservation::unbudgeted(
          storage::shared_backing_record_size<PhaseReconstructionTables>())));
}

// Frequency 4800 at rate 48000 advances 0.1 cycle per sample. The first push has no history, so
// the 19 older records must be extrapolated backwards from the newest one.
TEST(PhaseControlWindow, FirstPushBackFillsAConstantFrequencyPath) {
  PhaseControlWindow window;
  window.phase = 0.05;
  const double increment = push_phase_control_sample(window, 48000.0f, {0.0, 4800.0f, 1.0f, 0.0f});
  EXPECT_EQ(increment, 4800.0 / 48000.0);
  ASSERT_TRUE(window.primed);
  // Record 19 is the newest and takes the window's start phase as it stands, before any increment
  // is added.
  EXPECT_EQ(window.records[19].phase, 0.05);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(window.records[k].increment, increment);
    // Record 18 sits at 0.05 - 0.1 = -0.05 cycle. std::fmod keeps the sign of its first argument,
    // so the added 1 brings it to 0.95, inside [0, 1).
    double expected = std::fmod(0.05 - (19 - k) * increment, 1.0);
    if (expected < 0.0) expected += 1.0;
    EXPECT_EQ(window.records[k].phase, expected) << k;
  }
  // Unwrapped, the path is a straight line through record 9.
  const auto path = unwrap_window_phases(window);
  // The stored phases are wrapped, so a raw difference can be -0.9 where the path crosses a whole
  // cycle. Only the unwrapped path has equal steps.
  for (int k = 1; k < 20; ++k) EXPECT_NEAR(path[k] - path[k - 1], increment, 1e-15) << k;
  // A later push shifts by one record.
  push_phase_control_sample(window, 48000.0f, {0.0, 2400.0f, 1.0f, 0.0f});
  EXPECT_EQ(window.records[18].phase, 0.05);
  // The new increment is 2400 / 48000 = 0.05, but the phase moved by the previous record's 0.1,
  // from 0.05 to 0.15. A new frequency therefore acts from the next sample on.
  EXPECT_EQ(window.records[19].increment, 0.05);
  EXPECT_NEAR(window.records[19].phase, 0.15, 1e-15);
}

TEST(PhaseControlWindow, NonFiniteControlsTakeTheirDefaultsAndValuesAreClamped) {
  // The sample's fields run phase offset, frequency, level, position, whereas the expected values
  // start with the frequency.
  struct Case {
    const char* name;
    PhaseControlSample sample;
    double frequency, phase_offset, level, position;
  };
  // A non-finite frequency falls back to 440 instead of clamping to the band edge, so infinity and
  // 30000 give different results. The edge is formed in float and then widened, because 0.45 *
  // 48000 in double would not match bit for bit. The finite limits exercised are 0 and 4 for
  // level, 1 for position and -64000000 for the offset.
  const Case cases[] = {
      {"NaN frequency", {0.0, kNanF, 1.0f, 0.0f}, 440.0, 0.0, 1.0, 0.0},
      {"infinite frequency", {0.0, kInfF, 1.0f, 0.0f}, 440.0, 0.0, 1.0, 0.0},
      {"above the band", {0.0, 30000.0f, 1.0f, 0.0f}, double(0.45f * 48000.0f), 0.0, 1.0, 0.0},
      {"negative stays negative", {0.0, -1000.0f, 1.0f, 0.0f}, -1000.0, 0.0, 1.0, 0.0},
      {"below the band", {0.0, -1e9f, 1.0f, 0.0f}, -double(0.45f * 48000.0f), 0.0, 1.0, 0.0},
      {"NaN level", {0.0, 100.0f, kNanF, 0.0f}, 100.0, 0.0, 1.0, 0.0},
      {"level above 4", {0.0, 100.0f, 9.0f, 0.0f}, 100.0, 0.0, 4.0, 0.0},
      {"negative level", {0.0, 100.0f, -1.0f, 0.0f}, 100.0, 0.0, 0.0, 0.0},
      {"NaN offset", {kNan, 100.0f, 1.0f, 0.0f}, 100.0, 0.0, 1.0, 0.0},
      {"huge offset", {-1e12, 100.0f, 1.0f, 0.0f}, 100.0, -64000000.0, 1.0, 0.0},
      {"NaN position", {0.0, 100.0f, 1.0f, kNanF}, 100.0, 0.0, 1.0, 0.0},
      {"position above 1", {0.0, 100.0f, 1.0f, 3.0f}, 100.0, 0.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    // A new window for each case makes every push a first push, so no earlier record can affect
    // the result.
    PhaseControlWindow window;
    push_phase_control_sample(window, 48000.0f, c.sample);
    const PhaseControlRecord& r = window.records[19];
    EXPECT_EQ(r.frequency, c.frequency) << c.name;
    // The increment must follow from the frequency after clamping, not from the raw control value.
    EXPECT_EQ(r.increment, c.frequency / 48000.0) << c.name;
    EXPECT_EQ(r.phase_offset, c.phase_offset) << c.name;
    EXPECT_EQ(r.level, c.level) << c.name;
    EXPECT_EQ(r.position, c.position) << c.name;
  }
}

TEST(ReconstructedPhasePlan, ClampsItsRateAndWrapsItsStartPhase) {
  struct Case {
    float rate;
    float expected;
  };
  // Non-finite rates become 48000, while finite ones clamp to the range 8000 to 1536000.
  for (const Case& c : {Case{kNanF, 48000.0f}, Case{kInfF, 48000.0f}, Case{1000.0f, 8000.0f},
                        Case{2e6f, 1536000.0f}, Case{44100.0f, 44100.0f}}) {
    EXPECT_EQ(make_plan(c.rate).sample_rate, c.expected) << c.rate;
  }
  EXPECT_EQ(make_plan(48000.0f, 1.25).window.phase, 0.25);
  EXPECT_EQ(make_plan(48000.0f, -0.25).window.phase, 0.75);
  EXPECT_EQ(make_plan(48000.0f, kNan).window.phase, 0.0);
  // Adding 1 to -1e-20 rounds to exactly 1.0, which lies outside [0, 1), so the wrap has to give 0
  // here.
  EXPECT_EQ(make_plan(48000.0f, -1e-20).window.phase, 0.0);
  const ReconstructedPhaseSourcePlan plan = make_plan(48000.0f);
  // The two owners are the plan and its decimator, which must hold the same record and not two
  // equal ones.
  EXPECT_EQ(plan.tables.strong_count(), 2u);
  EXPECT_TRUE(plan.tables.same_record(plan.decimator.tables));
}

TEST(ReconstructedPhaseRead, ALowToneIsTheSineDelayedBy56Samples) {
  for (const bool wide : {false, true}) {
    ReconstructedPhaseSourcePlan plan = make_plan(48000.0f, 0.125);
    // 187.5 / 48000 is 1/256, a power of two, so the phase accumulates without rounding and any
    // error comes from the read itself.
    const double f = 187.5;  // an exact increment
    for (int n = 0; n < 400; ++n) {
      // The wide sample puts frequency first and phase offset second, the reverse of the binary32
      // sample.
      const double y = wide ? read_reconstructed_phase_sample_wide(plan, {f, 0.0, 0.5, 0.0})
                            : read_reconstructed_phase_sample(plan, {0.0, float(f), 0.5f, 0.0f});
      // Start-up output is skipped; at sample 120 the delayed sine is already 64 samples into its
      // run.
      if (n < 120) continue;
      const double expected = 0.5 * std::sin(2.0 * M_PI * (0.125 + f * (n - 56) / 48000.0));
      ASSERT_NEAR(y, expected, 1e-6) << "wide " << wide << " sample " << n;
    }
  }
}

// Energy at the bins that are not the modulated carrier's own sidebands.
double off_sideband_energy(const std::vector<double>& y, int carrier_bin, int modulator_bin) {
  const int n = static_cast<int>(y.size());
  std::vector<bool> sideband(n / 2 + 1, false);
  // Sidebands past Nyquist are deliberately left unmarked. With carrier 819 and modulator 43 in
  // 2048 samples, k = 5 gives 1034, which folds to 1014; that is no sideband bin, so its energy
  // counts as aliasing.
  for (int k = -60; k <= 60; ++k) {
    const int bin = carrier_bin + k * modulator_bin;
    if (bin >= 0 && bin <= n / 2) sideband[bin] = true;
    // A real signal mirrors negative frequencies, so k = -20 at 819 - 860 = -41 legitimately
    // appears in bin 41.
    if (-bin >= 0 && -bin <= n / 2) sideband[-bin] = true;
  }
  double off = 0.0;
  double total = 0.0;
  // The zero and Nyquist bins are left out of both sums. The signal needs some energy in the bins
  // between them, or the final ratio is 0 / 0.
  for (int bin = 1; bin < n / 2; ++bin) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i) sum += y[i] * std::polar(1.0, -2.0 * M_PI * bin * i / n);
    const double e = std::norm(sum);
    total += e;
    if (!sideband[bin]) off += e;
  }
  return off / total;
}

TEST(ReconstructedPhaseRead, DeepModulationNearTheBandEdgeAliasesFarLessThanPointReading) {
  // Carrier near 0.4 and modulator near 0.021 of the rate, both on bins of a
  // 2048-sample period; index 8 puts the outer sidebands past Nyquist.
  constexpr int kN = 2048;
  constexpr int kCarrier = 819;
  constexpr int kModulator = 43;
  const double rate = 48000.0;
  ReconstructedPhaseSourcePlan plan = make_plan(float(rate));
  std::vector<double> reconstructed;
  std::vector<double> point;
  double phase = 0.0;
  // After 200 settling samples exactly one 2048-sample period is kept, so every component falls on
  // a bin and nothing leaks into its neighbours.
  for (int n = 0; n < 200 + kN; ++n) {
    const double pm = 8.0 * std::sin(2.0 * M_PI * kModulator * n / kN);
    const double f = rate * kCarrier / kN;
    const double r = read_reconstructed_phase_sample_wide(plan, {f, pm, 1.0, 0.0});
    // The point reading takes the same phase and offset, in radians, without any filtering. Its
    // phase advances only after the read, as the plan's does.
    const double p = std::sin(2.0 * M_PI * phase + pm);
    phase = std::fmod(phase + double(kCarrier) / kN, 1.0);
    if (n >= 200) {
      reconstructed.push_back(r);
      point.push_back(p);
    }
  }
  const double point_off = off_sideband_energy(point, kCarrier, kModulator);
  const double reconstructed_off = off_sideband_energy(reconstructed, kCarrier, kModulator);
  // This guards the comparison: if point reading hardly aliased, the hundredfold ratio below would
  // prove little.
  EXPECT_GT(point_off, 1e-3);
  EXPECT_LT(reconstructed_off, point_off * 1e-2);
}

TEST(ReconstructedPhaseRead, Binary32AndWideAgreeWithinSinglePrecision) {
  ReconstructedPhaseSourcePlan narrow = make_plan(44100.0f);
  ReconstructedPhaseSourcePlan wide = make_plan(44100.0f);
  for (int n = 0; n < 500; ++n) {
    const float f = 300.0f + 50.0f * std::sin(n * 0.01f);
    const double pm = 3.0 * std::sin(n * 0.05);
    const double a = read_reconstructed_phase_sample(narrow, {pm, f, 0.8f, 0.0f});
    // The wide read gets the float values widened, since 0.8 and double(0.8f) differ and would
    // feed the two plans different levels.
    const double b = read_reconstructed_phase_sample_wide(wide, {double(f), pm, double(0.8f), 0.0});
    ASSERT_EQ(static_cast<float>(a), static_cast<float>(b)) << n;
  }
}

TEST(ReconstructedPhasePlan, ResetEqualsFreshAndCopiesContinueAlike) {
  ReconstructedPhaseSourcePlan plan = make_plan(48000.0f, 0.3);
  ReconstructedPhaseSourcePlan fresh = make_plan(48000.0f, 0.3);
  // The different start phase ensures that the later equality can only come from the copy.
  ReconstructedPhaseSourcePlan copy = make_plan(48000.0f, 0.9);
  {
    test::RealTimeScope real_time;
    for (int n = 0; n < 300; ++n) {
      read_reconstructed_phase_sample(plan, {std::sin(n * 0.1), 700.0f + n, 1.0f, 0.0f});
    }
    copy_phase_reconstruction_plan(copy, plan);
    // Both plans get identical input, and the outputs must be equal exactly, not just close, over
    // the whole run.
    for (int n = 0; n < 2048; ++n) {
      const PhaseControlSample s{std::sin(n * 0.2), 500.0f, 0.7f, 0.0f};
      ASSERT_EQ(read_reconstructed_phase_sample(plan, s), read_reconstructed_phase_sample(copy, s))
          << n;
    }
    reset_phase_reconstruction_plan(plan, 0.3);
  }
  EXPECT_EQ(plan.window, fresh.window);
  // The state is compared as raw bytes, so even a zero of the other sign left over from the run
  // would fail.
  EXPECT_EQ(
      std::memcmp(plan.decimator.state.get(), fresh.decimator.state.get(), sizeof(DecimatorState)),
      0);
  // The destination comes first in the call. A plan prepared for 44100 must refuse the state of
  // one running at 48000.
  ReconstructedPhaseSourcePlan other_rate = make_plan(44100.0f);
  EXPECT_THROW(copy_phase_reconstruction_plan(other_rate, plan), base::InternalError);
}

}  // namespace
}  // namespace veltrane::synth
