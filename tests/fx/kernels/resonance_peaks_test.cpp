#include "core/fx/kernels/resonance_peaks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

constexpr double kBinHz = 10.0;
constexpr double kBackground = 1e-6;  // -60 dB

// A flat -60 dB spectrum with peaks set in decibels, and its running sums.
struct Spectrum {
  std::vector<double> power;
  std::vector<double> cumulative;

  explicit Spectrum(std::size_t bins) : power(bins, kBackground) {}
  Spectrum& set_db(std::size_t bin, double db) {
    power[bin] = std::pow(10.0, db / 10.0);
    return *this;
  }
  std::array<ResonancePeak, 4> search(const ResonanceSearchSettings& settings) {
    cumulative.assign(power.size() + 1, 0.0);
    for (std::size_t k = 0; k < power.size(); ++k) cumulative[k + 1] = cumulative[k] + power[k];
    return find_resonance_peaks(power, cumulative, kBinHz, settings);
  }
};

ResonanceSearchSettings wide_open() {
  ResonanceSearchSettings settings;
  settings.detection_low_hz = 0;
  settings.detection_high_hz = 1e9;
  settings.prominence_db = 6;
  settings.floor_db = -80;
  settings.maximum_cut_db = 100;
  settings.notch_q = 4;
  return settings;
}

// Found peaks by frequency, empty slots dropped.
std::vector<ResonancePeak> found(const std::array<ResonancePeak, 4>& slots) {
  std::vector<ResonancePeak> peaks;
  for (const ResonancePeak& slot : slots) {
    if (slot.cut_db != 0) peaks.push_back(slot);
  }
  std::sort(peaks.begin(), peaks.end(), [](const ResonancePeak& a, const ResonancePeak& b) {
    return a.frequency_hz < b.frequency_hz;
  });
  return peaks;
}

std::vector<double> frequencies(const std::array<ResonancePeak, 4>& slots) {
  std::vector<double> result;
  for (const ResonancePeak& peak : found(slots)) result.push_back(peak.frequency_hz);
  return result;
}

// The cut of a peak `level` dB high standing on the -60 dB background,
// before the floor weighting and the cap.
double raw_cut(double level, double prominence = 6) { return 0.65 * (level + 60 - prominence); }

TEST(ResonancePeaks, SharpPeakOnABin) {
  Spectrum spectrum(64);
  spectrum.set_db(20, -30);
  const auto peaks = found(spectrum.search(wide_open()));
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].frequency_hz, 200.0);
  EXPECT_NEAR(peaks[0].cut_db, raw_cut(-30), 1e-9);
}

TEST(ResonancePeaks, SearchIsRealTimeSafe) {
  Spectrum spectrum(2048);
  for (std::size_t k = 30; k < 2048; k += 97) spectrum.set_db(k, -30 - static_cast<double>(k % 7));
  spectrum.search(wide_open());
  std::array<ResonancePeak, 4> slots{};
  {
    test::RealTimeScope real_time;
    slots = find_resonance_peaks(spectrum.power, spectrum.cumulative, kBinHz, wide_open());
  }
  EXPECT_EQ(found(slots).size(), 4u);
}

TEST(ResonancePeaks, ParabolicRefinement) {
  // Neighbours at -40 and -50 dB around -30: offset 0.5 x 10 / -30 = -1/6
  // bin, level -30 + 2.5 / 6.
  Spectrum spectrum(64);
  spectrum.set_db(19, -40).set_db(20, -30).set_db(21, -50);
  const auto peaks = found(spectrum.search(wide_open()));
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].frequency_hz, (20 - 1.0 / 6) * kBinHz, 1e-9);
  // The background's near ranges stop short of the neighbours.
  EXPECT_NEAR(peaks[0].cut_db, raw_cut(-30 + 2.5 / 6), 1e-9);
}

TEST(ResonancePeaks, FlatSpectraAndPlateausHaveNoPeak) {
  Spectrum flat(64);
  EXPECT_TRUE(found(flat.search(wide_open())).empty());
  Spectrum plateau(64);
  plateau.set_db(20, -30).set_db(21, -30);  // neither strictly above both
  EXPECT_TRUE(found(plateau.search(wide_open())).empty());
}

TEST(ResonancePeaks, CutGrowsOverTheTwelveDecibelsAboveTheFloor) {
  const struct {
    double floor_db, maximum_cut, cut;
  } cases[] = {
      {-35, 100, raw_cut(-30) * 5 / 12},  // 5 dB above the floor
      {-42, 100, raw_cut(-30)},           // 12 dB above: all of it
      {-80, 10, 10},                      // capped
      {-35, 4, 4 * 5.0 / 12},             // capped, then weighted
      {-29, 100, 0},                      // under the floor: not a peak
  };
  for (const auto& c : cases) {
    Spectrum spectrum(64);
    spectrum.set_db(20, -30);
    ResonanceSearchSettings settings = wide_open();
    settings.floor_db = c.floor_db;
    settings.maximum_cut_db = c.maximum_cut;
    const auto peaks = found(spectrum.search(settings));
    if (c.cut == 0) {
      EXPECT_TRUE(peaks.empty()) << c.floor_db;
      continue;
    }
    ASSERT_EQ(peaks.size(), 1u) << c.floor_db;
    EXPECT_NEAR(peaks[0].cut_db, c.cut, 1e-9) << c.floor_db << " " << c.maximum_cut;
  }
}

TEST(ResonancePeaks, ProminenceOverTheBackground) {
  // A peak 10 dB over a -60 dB background with prominence 12 is no peak; one
  // over a raised wide background (0.45 of it counts) loses cut.
  Spectrum faint(64);
  faint.set_db(20, -50);
  ResonanceSearchSettings settings = wide_open();
  settings.prominence_db = 12;
  EXPECT_TRUE(found(faint.search(settings)).empty());

  Spectrum raised(128);
  raised.set_db(60, -20);
  // Wide left range of bin 60: bins 43..58 (the near one is 47..58); raise
  // the part only the wide range sees.
  for (std::size_t k = 43; k < 47; ++k) raised.power[k] = 1e-3;
  const double wide_mean = (4 * 1e-3 + 11 * kBackground) / 15;
  const auto peaks = found(raised.search(wide_open()));
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].cut_db, 0.65 * (-20 - 10 * std::log10(0.45 * wide_mean) - 6), 1e-9);
}

TEST(ResonancePeaks, DetectionLimits) {
  Spectrum spectrum(64);
  spectrum.set_db(1, -30).set_db(62, -30);
  // Below one bin the search starts at bin 1; past Nyquist it stops at n - 2.
  EXPECT_EQ(frequencies(spectrum.search(wide_open())), (std::vector<double>{10, 620}));
  Spectrum edges(64);
  edges.set_db(0, -20).set_db(63, -20);
  EXPECT_TRUE(found(edges.search(wide_open())).empty());
  ResonanceSearchSettings settings = wide_open();
  settings.detection_low_hz = 15;  // bin 1 is searched, but 10 Hz is outside
  settings.detection_high_hz = 615;
  EXPECT_TRUE(found(spectrum.search(settings)).empty());
  settings.detection_low_hz = 400;
  settings.detection_high_hz = 300;
  EXPECT_TRUE(found(spectrum.search(settings)).empty());
}

TEST(ResonancePeaks, CloserThanTheSpacingTheStrongerSurvives) {
  // At 200 Hz with Q 4 the spacing is 31.25 Hz: bins 20 and 22 collide.
  const struct {
    double first_db, second_db, survivor_hz;
  } cases[] = {{-30, -40, 200}, {-40, -30, 220}, {-30, -30, 200}};
  for (const auto& c : cases) {
    Spectrum spectrum(64);
    spectrum.set_db(20, c.first_db).set_db(22, c.second_db);
    EXPECT_EQ(frequencies(spectrum.search(wide_open())), (std::vector<double>{c.survivor_hz}))
        << c.first_db << ", " << c.second_db;
  }
  // 100 Hz apart: within the 156 Hz of Q 4 at 1 kHz, not within the 34 Hz
  // of Q 20 (each sees the other in its background, which lowers the cuts).
  Spectrum pair(256);
  pair.set_db(100, -30).set_db(110, -30);
  EXPECT_EQ(found(pair.search(wide_open())).size(), 1u);
  ResonanceSearchSettings narrow = wide_open();
  narrow.notch_q = 20;
  EXPECT_EQ(frequencies(pair.search(narrow)), (std::vector<double>{1000, 1100}));
}

TEST(ResonancePeaks, FourSlotsKeepTheStrongest) {
  // Far enough apart that no background range reaches another peak.
  const std::size_t bins[] = {20, 40, 80, 160, 320};
  const struct {
    std::array<double, 5> levels;
    std::vector<double> kept;
  } cases[] = {
      {{-40, -45, -35, -30, -38}, {200, 800, 1600, 3200}},  // the fifth replaces 400 Hz
      {{-40, -45, -35, -30, -50}, {200, 400, 800, 1600}},   // the fifth is dropped
      {{-50, -45, -35, -30, -38}, {400, 800, 1600, 3200}},
  };
  for (const auto& c : cases) {
    Spectrum spectrum(512);
    for (std::size_t i = 0; i < 5; ++i) spectrum.set_db(bins[i], c.levels[i]);
    const auto slots = spectrum.search(wide_open());
    EXPECT_EQ(frequencies(slots), c.kept) << c.levels[0] << " ... " << c.levels[4];
    for (const ResonancePeak& peak : found(slots)) {
      const std::size_t i = std::find(std::begin(bins), std::end(bins),
                                      static_cast<std::size_t>(peak.frequency_hz / kBinHz)) -
                            std::begin(bins);
      EXPECT_NEAR(peak.cut_db, raw_cut(c.levels[i]), 1e-9) << peak.frequency_hz;
    }
  }
}

TEST(ResonancePeaks, DegenerateInputsGiveEmptyOrFiniteSlots) {
  for (std::size_t bins = 0; bins < 3; ++bins) {
    std::vector<double> power(bins, 1.0);
    std::vector<double> cumulative(bins + 1, 0.0);
    EXPECT_EQ(found(find_resonance_peaks(power, cumulative, kBinHz, wide_open())).size(), 0u)
        << bins;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {nan, inf, 0.0, -1.0}) {
    Spectrum spectrum(64);
    spectrum.set_db(20, -30);
    spectrum.power[30] = bad;  // reaches the running sums past it
    for (const ResonancePeak& peak : spectrum.search(wide_open())) {
      EXPECT_FALSE(std::isnan(peak.frequency_hz)) << bad;
      EXPECT_FALSE(std::isnan(peak.cut_db)) << bad;
    }
    const std::vector<double> power = spectrum.power;
    for (const double bin_hz : {nan, 0.0, -10.0}) {
      for (const ResonancePeak& peak :
           find_resonance_peaks(power, spectrum.cumulative, bin_hz, wide_open())) {
        EXPECT_FALSE(std::isnan(peak.cut_db)) << bad << " " << bin_hz;
      }
    }
  }
}

TEST(ResonancePeaks, RunningSumsMustCoverTheSearch) {
  Spectrum spectrum(64);
  spectrum.set_db(20, -30);
  std::vector<double> cumulative(64, 0.0);  // one short
  EXPECT_THAT(
      [&] { find_resonance_peaks(spectrum.power, cumulative, kBinHz, wide_open()); },
      test::ThrowsInternalError("resonance search needs running sums over every bin it reads"));
  // A search whose ranges end early needs only as many.
  ResonanceSearchSettings low = wide_open();
  low.detection_high_hz = 200;
  cumulative.assign(21 + 1 + 2 + 10 + 1, 0.0);
  EXPECT_NO_THROW(find_resonance_peaks(spectrum.power, cumulative, kBinHz, low));
}

TEST(ResonanceAnalysisWindow, PeriodicHann) {
  EXPECT_EQ(resonance_analysis_window(4), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
  EXPECT_TRUE(resonance_analysis_window(0).empty());
  EXPECT_EQ(resonance_analysis_window(1), (std::vector<float>{0.0f}));
  const std::vector<float> window = resonance_analysis_window(2048);
  const long double pi = 3.14159265358979323846264338327950288L;
  for (std::size_t i = 0; i < window.size(); ++i) {
    const long double exact = 0.5L - 0.5L * std::cos(2 * pi * i / 2048);
    EXPECT_EQ(window[i], static_cast<float>(exact)) << i;
  }
}

}  // namespace
}  // namespace veltrane::fx
