/*
 * Checks the filter bank against references worked out in long double and against copies of
 * itself. Some tests compare the frequencies and stage fields derived by construction and
 * filter_bank_update with the values expected_frequency gives. Another steps the bank beside
 * bank_reference, which builds direct-form filters from analog prototypes and takes its
 * frequencies from the same function, so an error there shows in both places. Others copy a bank,
 * states included, and compare the two runs. A bank comes from filter_bank_new, is redesigned by
 * filter_bank_update and then takes one sample per call to filter_bank_process.
 */
#include "core/filter/filter_bank.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/filter/reference_iir.hpp"

namespace veltrane::filter {
namespace {

using test::Poly;
constexpr float kBankNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kBankInff = std::numeric_limits<float>::infinity();
constexpr long double kBankPiL = 3.141592653589793238462643383279502884L;

// Maps a section index to the setting behind it. A section between the two ends reads the band one
// place lower, so section 5 takes band_frequencies[4]. The value comes back as stored, with no
// clamp.
float nominal(const FilterBankSettings& settings, std::size_t section) {
  if (section == 0) return settings.low_band_cutoff;
  if (section == kFilterBankSections - 1) return settings.high_band_cutoff;
  return settings.band_frequencies[section - 1];
}

// Spacing scales a frequency's distance from 1000 Hz in octaves, and tuning then shifts the result
// in semitones. With spacing 2 and no tuning, 2000 Hz becomes 4000 Hz and 500 Hz becomes 250 Hz,
// while 1000 Hz stays put. Tuning and spacing are used as given, so a caller testing values beyond
// the bank's limits has to clamp them first.
long double expected_frequency(long double nominal, long double tuning, long double spacing,
                               long double sample_rate) {
  const long double shifted =
      1000.0L * std::pow(nominal / 1000.0L, spacing) * std::pow(2.0L, tuning / 12.0L);
  // At 48000 Hz the ceiling is 21600 Hz. A tuning of 192 multiplies by 2^16, which puts every
  // default section on that ceiling.
  return std::clamp(shifted, 20.0L, 0.45L * sample_rate);
}

TEST(FilterBankConstruction, RateSectionsAndDefaults) {
  struct Case {
    float argument;
    float sample_rate;
  };
  // NaN and infinity fall back to 48000 Hz, a finite rate beyond the limits goes to the nearer of
  // 8000 and 1536000 Hz, and 44100 Hz shows that a rate between them is kept.
  const Case cases[] = {{48000, 48000},  {kBankNaNf, 48000}, {kBankInff, 48000},
                        {1e7f, 1536000}, {100, 8000},        {44100, 44100}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.argument);
    const FilterBank bank = filter_bank_new(test.argument);
    EXPECT_EQ(bank.sample_rate, test.sample_rate);
    EXPECT_EQ(bank.settings.tuning, 0.0f);
    EXPECT_EQ(bank.settings.band_q, 7.0f);
    EXPECT_EQ(bank.settings.spacing, 1.0f);
    EXPECT_EQ(bank.sections.front().kind, SvfMode::Lowpass);
    EXPECT_EQ(bank.sections.back().kind, SvfMode::Highpass);
    for (std::size_t i = 0; i < kFilterBankSections; ++i) {
      if (i != 0 && i != kFilterBankSections - 1) {
        EXPECT_EQ(bank.sections[i].kind, SvfMode::Bandpass);
      }
      // The defaults clamp at low rates; with no tuning and no spacing the
      // effective frequencies are the nominal ones.
      const float expected = std::min(nominal(kFilterBankDefaults, i), 0.45f * test.sample_rate);
      // The stored settings are expected to hold the clamped value too, not just the effective
      // frequencies: at 8000 Hz a nominal above 3600 Hz is stored as 3600 Hz.
      EXPECT_EQ(nominal(bank.settings, i), expected) << "section " << i;
      EXPECT_EQ(bank.effective_frequencies[i], expected) << "section " << i;
      for (const TptStateVariableFilter& stage : bank.sections[i].stages) {
        EXPECT_EQ(stage.sample_rate, test.sample_rate);
        EXPECT_EQ(stage.cutoff, bank.effective_frequencies[i]);
      }
    }
  }
}

TEST(FilterBankUpdate, EffectiveFrequenciesFollowTuningAndSpacing) {
  struct Case {
    float tuning;
    float spacing;
    float sample_rate;
  };
  const Case cases[] = {{12, 1, 48000},       {-24, 1, 48000}, {0, 2, 48000}, {3, 0.5f, 44100},
                        {-7.5f, 1.7f, 96000}, {192, 1, 48000}, {0, 4, 48000}, {500, 0.1f, 48000}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.tuning << " " << test.spacing);
    FilterBank bank = filter_bank_new(test.sample_rate);
    FilterBankSettings settings = kFilterBankDefaults;
    settings.tuning = test.tuning;
    settings.spacing = test.spacing;
    filter_bank_update(bank, settings);
    // The clamp runs in float before widening, so casting back below is exact. In the last case it
    // turns a tuning of 500 into 192 and a spacing of 0.1 into 0.25.
    const long double tuning = std::clamp(test.tuning, -192.0f, 192.0f);
    const long double spacing = std::clamp(test.spacing, 0.25f, 4.0f);
    EXPECT_EQ(bank.settings.tuning, static_cast<float>(tuning));
    EXPECT_EQ(bank.settings.spacing, static_cast<float>(spacing));
    for (std::size_t i = 0; i < kFilterBankSections; ++i) {
      const long double expected =
          expected_frequency(nominal(settings, i), tuning, spacing, test.sample_rate);
      // The tolerance is about one float epsilon relative to the frequency, which leaves room for
      // rounding to float and little else.
      EXPECT_NEAR(bank.effective_frequencies[i], expected, 1.2e-7L * expected) << "section " << i;
    }
  }
}

TEST(FilterBankUpdate, RecomputesOnlyWhatChanged) {
  FilterBank bank = filter_bank_new(48000);
  // Tamper with derived values to see which ones an update recomputes.
  bank.sections[0].gain = 5;
  // Marker values that a design would not produce here: the gain at the default Q of 7 is about
  // 0.222, and 1 Hz lies below the 20 Hz floor. A marker that survives shows that its field was
  // not recomputed.
  bank.sections[3].gain = 5;
  bank.effective_frequencies[5] = 1;
  bank.effective_frequencies[7] = 1;

  // The same values, or values that sanitise to them, change nothing.
  filter_bank_update(bank, kFilterBankDefaults);
  FilterBankSettings same = kFilterBankDefaults;
  // The bank still holds the defaults at this point, so these lines do not tell a fallback to the
  // default from one to the stored setting.
  same.tuning = kBankNaNf;
  same.band_frequencies[0] = -kBankInff;
  same.band_q = kBankNaNf;
  filter_bank_update(bank, same);
  EXPECT_EQ(bank.sections[3].gain, 5);
  EXPECT_EQ(bank.effective_frequencies[5], 1);
  EXPECT_TRUE(bank.settings == kFilterBankDefaults);

  // A new band Q updates the band sections only, at their stored frequencies.
  FilterBankSettings settings = kFilterBankDefaults;
  settings.band_q = 3;
  filter_bank_update(bank, settings);
  EXPECT_EQ(bank.sections[0].gain, 5);
  EXPECT_FLOAT_EQ(bank.sections[3].gain, 1.0f / (0.64359426f * 3));
  EXPECT_FLOAT_EQ(bank.sections[3].stages[1].k, 1.0f / (0.64359426f * 3));
  EXPECT_EQ(bank.effective_frequencies[5], 1);
  // The stage was redesigned from the stored effective frequency; had the update derived that
  // frequency again, the cutoff would be the band's own.
  EXPECT_EQ(bank.sections[5].stages[0].cutoff, 20);  // the tampered 1 Hz, clamped

  // A new band frequency recomputes that section alone.
  settings.band_frequencies[4] = 600;  // section 5
  filter_bank_update(bank, settings);
  EXPECT_EQ(bank.effective_frequencies[5], 600);
  EXPECT_EQ(bank.sections[5].stages[1].cutoff, 600);
  EXPECT_EQ(bank.effective_frequencies[7], 1);

  // A new tuning recomputes every section.
  settings.tuning = 1;
  filter_bank_update(bank, settings);
  // Section 7 has a default of 1000 Hz, the pivot of the spacing, so one semitone up gives about
  // 1059.46 Hz and the marker of 1 Hz is gone.
  EXPECT_NEAR(bank.effective_frequencies[7], 1000 * std::pow(2.0, 1 / 12.0), 1e-3);
  EXPECT_NE(bank.sections[0].stages[0].k, bank.sections[0].stages[1].k);
}

// The bank section by section as bilinear-transformed analog cascades, with the
// design constants derived here: band stages at Q sqrt(sqrt(2) - 1) with their
// peak normalised to 1, and fourth-order Butterworth ends.
std::vector<test::DirectForm> bank_reference(const FilterBankSettings& settings,
                                             long double sample_rate) {
  // A band Q of 7 gives each of the two stages a Q of about 4.505. The Butterworth pair below
  // comes to about 0.5412 and 1.3066.
  const long double band_q = std::sqrt(std::sqrt(2.0L) - 1.0L) * settings.band_q;
  const long double butterworth_q1 = 1.0L / (2.0L * std::cos(kBankPiL / 8.0L));
  const long double butterworth_q2 = 1.0L / (2.0L * std::cos(3.0L * kBankPiL / 8.0L));
  std::vector<test::DirectForm> sections;
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    const long double f =
        expected_frequency(nominal(settings, i), settings.tuning, settings.spacing, sample_rate);
    // The tangent warps the analog frequency so that the bilinear transform lands exactly on f. It
    // grows without bound towards half the sample rate; the clamp at 0.45 of the rate keeps g at
    // or below about 6.31.
    const long double g = std::tan(kBankPiL * f / sample_rate);
    // Coefficients run from the constant term upwards: {1, 1/q, 1} is 1 + s/q + s^2, and the
    // highpass numerator {0, 0, 1} is s^2.
    const auto stage_denominator = [&](long double q) {
      return test::bilinear({1.0L, 1.0L / q, 1.0L}, 2, g);
    };
    if (i == 0) {
      sections.emplace_back(
          test::power(test::bilinear({1.0L}, 2, g), 2),
          test::multiply(stage_denominator(butterworth_q1), stage_denominator(butterworth_q2)));
    } else if (i == kFilterBankSections - 1) {
      sections.emplace_back(
          test::power(test::bilinear({0.0L, 0.0L, 1.0L}, 2, g), 2),
          test::multiply(stage_denominator(butterworth_q1), stage_denominator(butterworth_q2)));
    } else {
      const Poly stage = test::bilinear({0.0L, 1.0L / band_q}, 2, g);
      sections.emplace_back(test::power(stage, 2), test::power(stage_denominator(band_q), 2));
    }
  }
  return sections;
}

TEST(FilterBankProcess, SectionsMatchTheirAnalogCascades) {
  FilterBankSettings custom = kFilterBankDefaults;
  // With a spacing of 1.25 and a tuning of -2 the low cutoff of 45 Hz maps to about 18.5 Hz and is
  // clamped to 20 Hz, while the high one lands near 17.8 kHz, under the 19845 Hz ceiling.
  custom.band_frequencies = {60, 90, 150, 300, 420, 800, 1300, 2100, 3300, 5000, 7000, 9000};
  custom.band_q = 2.5f;
  custom.tuning = -2;
  custom.spacing = 1.25f;
  custom.low_band_cutoff = 45;
  custom.high_band_cutoff = 11000;
  struct Case {
    float sample_rate;
    FilterBankSettings settings;
  };
  const Case cases[] = {{48000, kFilterBankDefaults}, {44100, custom}};
  const std::vector<double> input = test::noise(6000, 0.5, 11);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.sample_rate);
    FilterBank bank = filter_bank_new(test.sample_rate);
    filter_bank_update(bank, test.settings);
    std::vector<test::DirectForm> reference = bank_reference(test.settings, test.sample_rate);
    std::array<long double, kFilterBankSections> worst{};
    for (const double x : input) {
      // Both sides get the same rounded sample, so the rounding of the input to float does not
      // count as an error of the bank.
      const float rounded = static_cast<float>(x);
      const std::array<float, kFilterBankSections> out = filter_bank_process(bank, rounded);
      for (std::size_t i = 0; i < kFilterBankSections; ++i) {
        worst[i] = std::max(worst[i], std::fabs(out[i] - reference[i].step(rounded)));
      }
    }
    for (std::size_t i = 0; i < kFilterBankSections; ++i) {
      EXPECT_LT(worst[i], 2e-4L) << "section " << i;
    }
  }
}

TEST(FilterBankProcess, BandEdgesOfTheCascadeAreThreeDecibelsDown) {
  // The constant sqrt(sqrt(2) - 1) is what puts the cascade's -3 dB points
  // a bandwidth of f / Q apart; checked on the analog prototype.
  const long double q = 7;
  const long double k = 1.0L / (0.64359426L * q);
  // The positive root of w - 1/w = 1/q. For q = 7 it is about 1.0740, its reciprocal about 0.9311,
  // and the two lie 1/7 apart.
  const long double upper = (1.0L / q + std::sqrt(1.0L / (q * q) + 4.0L)) / 2.0L;
  for (const long double omega : {upper, 1.0L / upper}) {
    const std::complex<long double> s(0.0L, omega);
    const long double stage = std::abs(k * s / (s * s + k * s + 1.0L));
    // The squared magnitude of one stage is 1/sqrt(2) at these edges, about -1.5 dB, so two stages
    // in series give -3.01 dB.
    EXPECT_NEAR(20.0L * std::log10(stage * stage), -10.0L * std::log10(2.0L), 1e-6L);
  }
}

TEST(FilterBankProcess, InputIsSanitised) {
  // Running noise first leaves the states non-zero, so a bank that cleared itself on a bad sample
  // would differ from one fed the replacement value.
  FilterBank warm = filter_bank_new(48000);
  for (const double x : test::noise(100, 1.0, 3)) filter_bank_process(warm, static_cast<float>(x));
  struct Case {
    float given;
    float same_as;
  };
  const Case cases[] = {
      {kBankNaNf, 0}, {kBankInff, 0}, {-kBankInff, 0}, {1e9f, 1e6f}, {-3e7f, -1e6f}};
  for (const Case& test : cases) {
    FilterBank a = warm;
    FilterBank b = warm;
    EXPECT_EQ(filter_bank_process(a, test.given), filter_bank_process(b, test.same_as));
    for (std::size_t i = 0; i < kFilterBankSections; ++i) {
      EXPECT_EQ(a.sections[i].stages[1].ic1eq, b.sections[i].stages[1].ic1eq);
    }
  }
}

TEST(FilterBankProcess, DecayingStatesFlushToZeroWithoutSubnormals) {
  FilterBank bank = filter_bank_new(48000);
  filter_bank_process(bank, 1.0f);
  bool all_zero = false;
  for (int n = 0; n < 200000 && !all_zero; ++n) {
    filter_bank_process(bank, 0.0f);
    all_zero = true;
    for (const FilterBankSection& section : bank.sections) {
      for (const TptStateVariableFilter& stage : section.stages) {
        for (const float state : {stage.ic1eq, stage.ic2eq}) {
          // The smallest normal float is about 1.2e-38, so a state that is either zero or at least
          // 1e-30 cannot be subnormal.
          ASSERT_TRUE(state == 0.0f || std::fabs(state) >= 1e-30f) << "sample " << n;
          all_zero = all_zero && state == 0.0f;
        }
      }
    }
  }
  EXPECT_TRUE(all_zero);
}

TEST(FilterBankProcess, ResetClearsStateAndKeepsDesign) {
  FilterBank bank = filter_bank_new(48000);
  const FilterBank fresh = bank;
  for (const double x : test::noise(200, 1.0, 5)) filter_bank_process(bank, static_cast<float>(x));
  filter_bank_reset(bank);
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ(bank.sections[i].stages[s].ic1eq, 0.0f);
      EXPECT_EQ(bank.sections[i].stages[s].ic2eq, 0.0f);
      EXPECT_EQ(bank.sections[i].stages[s].a1, fresh.sections[i].stages[s].a1);
    }
  }
  FilterBank again = fresh;
  // Comparing with a bank that has not run yet also catches history left in fields the loop above
  // does not look at.
  EXPECT_EQ(filter_bank_process(bank, 0.25f), filter_bank_process(again, 0.25f));
}

TEST(FilterBankProcess, CopiesRunIndependently) {
  FilterBank original = filter_bank_new(48000);
  filter_bank_process(original, 0.5f);
  FilterBank copy = original;
  EXPECT_EQ(filter_bank_process(copy, -0.25f), filter_bank_process(original, -0.25f));
  const FilterBank before = original;
  filter_bank_process(copy, 1.0f);
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    EXPECT_EQ(original.sections[i].stages[0].ic1eq, before.sections[i].stages[0].ic1eq);
    // The copy must have moved on while the original kept its states; without this check a step
    // that changed nothing would pass.
    EXPECT_NE(copy.sections[i].stages[0].ic1eq, before.sections[i].stages[0].ic1eq);
  }
}

}  // namespace
}  // namespace veltrane::filter
