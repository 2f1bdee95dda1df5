/*
 * Checks the parameter descriptors of the effect kinds, from the static tables to the values a
 * node finally uses. A table row is first shaped by the kind's payload, then its range is adapted
 * to the sample rate, and then a value is clamped to it and, for whole-number parameters, rounded.
 * The tests follow that order, and several feed two bad inputs at once or call one stage alone to
 * fix which stage does what.
 */
#include "core/fx/graph/effect_parameter_descriptor.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EffectParameterDescriptors, CountsPerKindSumTo423) {
  // Counts stand in id order. If the number of kinds grows, the missing entries become 0, so a new
  // kind with parameters fails until its count is added.
  const std::size_t expected[kEffectKindCount] = {0,  2,  1,  3,  10, 9,  8,  9,  16, 2,  7,  4,
                                                  15, 13, 13, 8,  7,  7,  8,  8,  15, 8,  13, 32,
                                                  16, 18, 16, 18, 38, 21, 11, 15, 17, 17, 18};
  std::size_t total = 0;
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const auto kind = static_cast<EffectKindId>(i);
    const auto table = effect_kind_descriptor_table(kind);
    EXPECT_EQ(table.size(), expected[i]) << effect_kind_name(kind);
    total += table.size();
    // The set is made anew for each kind, because different kinds may share a key but one kind may
    // not repeat it.
    std::set<P> keys;
    for (const auto& row : table) {
      EXPECT_TRUE(keys.insert(row.key).second)
          << effect_kind_name(kind) << " repeats " << effect_parameter_name(row.key);
      EXPECT_LE(row.minimum, row.default_value) << effect_parameter_name(row.key);
      EXPECT_LE(row.default_value, row.maximum) << effect_parameter_name(row.key);
      EXPECT_GE(row.smoothing_ms, 0);
      EXPECT_FALSE(row.label.empty());
    }
  }
  EXPECT_EQ(total, 423u);
}

// The tables as text, compared with a dump made from the tables' source,
// not from this code.
TEST(EffectParameterDescriptors, TablesMatchTheCheckedInDump) {
  std::string dump =
      "# Effect parameter descriptors of every kind, in slot order:\n"
      "# kind | key | label | unit | minimum | maximum | default | smoothing ms | whole\n";
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const auto kind = static_cast<EffectKindId>(i);
    for (const auto& row : effect_kind_descriptor_table(kind)) {
      // Seventeen significant digits are enough to tell any two doubles apart, so even a last-bit
      // change in a table shows up in the text.
      dump += fmt::format("{} | {} | {} | {} | {:.17g} | {:.17g} | {:.17g} | {:.17g} | {}\n",
                          effect_kind_name(kind), effect_parameter_name(row.key), row.label,
                          row.unit, row.minimum, row.maximum, row.default_value, row.smoothing_ms,
                          row.integer ? "yes" : "no");
    }
  }
  // The macro has to expand to a string literal, since it is joined to the file name at compile
  // time.
  std::ifstream file(VT_FX_FIXTURES "/descriptor_tables.txt");
  ASSERT_TRUE(file.good());
  std::stringstream expected;
  expected << file.rdbuf();
  // The whole text is compared at once, so row order, the header and the final newline matter too.
  EXPECT_EQ(dump, expected.str());
}

TEST(EffectParameterDescriptors, PayloadShapesTheList) {
  EXPECT_TRUE(effect_kind_parameter_descriptors(effect_kind(EffectKindId::Input)).empty());
  const auto lowpass =
      effect_kind_parameter_descriptors(EffectKind{EqualizerKind{EqualizerMode::Lowpass}});
  // A lowpass has no use for gain, so the list holds two rows where a shelf has three. The lookup
  // by key below follows the payload in the same way.
  ASSERT_EQ(lowpass.size(), 2u);
  EXPECT_EQ(lowpass[0].key, P::Frequency);
  EXPECT_EQ(lowpass[1].key, P::Q);
  EXPECT_EQ(
      effect_kind_parameter_descriptors(EffectKind{EqualizerKind{EqualizerMode::HighShelf}}).size(),
      3u);
  EXPECT_FALSE(effect_kind_parameter_descriptor(EffectKind{EqualizerKind{EqualizerMode::Highpass}},
                                                P::GainDb));

  const auto short_echo = effect_kind_parameter_descriptors(EffectKind{EchoKind{200}});
  EXPECT_EQ(short_echo[0].key, P::DelayMs);
  EXPECT_EQ(short_echo[0].maximum, 200);
  // The usual default of 350 ms would lie above a 200 ms capacity, so the default comes down with
  // the maximum.
  EXPECT_EQ(short_echo[0].default_value, 200);
  const auto long_echo = effect_kind_parameter_descriptors(EffectKind{EchoKind{5000}});
  EXPECT_EQ(long_echo[0].maximum, 5000);
  EXPECT_EQ(long_echo[0].default_value, 350);
  // Capacities that are not whole milliseconds keep their binary32 value.
  EXPECT_EQ(effect_kind_parameter_descriptor(EffectKind{EchoKind{0.1f}}, P::DelayMs)->maximum,
            static_cast<double>(0.1f));
}

TEST(EffectParameterDescriptors, RateAdaptation) {
  const auto equalizer = effect_kind_parameter_descriptors(EffectKind{EqualizerKind{}});
  const auto resonance = effect_kind_parameter_descriptor(
      effect_kind(EffectKindId::ResonanceSuppressor), P::ResonanceHighHz);
  const auto delay = effect_kind_parameter_descriptor(EffectKind{EchoKind{5000}}, P::DelayMs);
  ASSERT_TRUE(resonance && delay);

  const auto at_8000 = adapt_descriptor_to_rate(equalizer[0], 8000.0f);
  ASSERT_TRUE(at_8000.has_value());
  // The equalizer's frequency stops at 0.45 of the rate: 0.45 x 8000 = 3600.
  EXPECT_EQ(at_8000->maximum, 3600);
  const auto high_8000 = adapt_descriptor_to_rate(*resonance, 8000.0f);
  EXPECT_EQ(high_8000->maximum, 3360);
  // This row's factor is 0.42, giving 3360. Its default lies higher, so it has to be lowered as
  // well to stay in range.
  EXPECT_EQ(high_8000->default_value, 3360);
  // The shortest delay is one sample period: 1000 / 8000 = 0.125 ms.
  EXPECT_EQ(adapt_descriptor_to_rate(*delay, 8000.0f)->minimum, 0.125);
  // The bound also grows with the rate, 0.45 x 384000, and does not stop at 20 kHz.
  EXPECT_EQ(adapt_descriptor_to_rate(equalizer[0], 384000.0f)->maximum, 172800);
  // Gain and Q have no rate rule.
  EXPECT_EQ(*adapt_descriptor_to_rate(equalizer[1], 8000.0f), equalizer[1]);

  for (const float rate : {7999.0f, 384001.0f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()}) {
    const auto adapted = adapt_descriptor_to_rate(equalizer[0], rate);
    ASSERT_FALSE(adapted.has_value()) << rate;
    EXPECT_EQ(adapted.error().kind(), EffectGraphError::Kind::InvalidSampleRate);
    // The input node has no parameters to adapt, yet the rate is still checked and refused.
    const auto defaults =
        effect_parameter_defaults_for_rate(effect_kind(EffectKindId::Input), rate);
    ASSERT_FALSE(defaults.has_value()) << rate;
    EXPECT_EQ(fmt_effect_graph_error(defaults.error()),
              "effect graph sample rate must be finite8..=384kHz");
  }

  // No row fails at any supported rate (an echo needs a capacity).
  for (const float rate : {8000.0f, 44100.0f, 384000.0f}) {
    for (std::size_t i = 0; i < kEffectKindCount; ++i) {
      EffectKind kind = effect_kind(static_cast<EffectKindId>(i));
      if (kind.id() == EffectKindId::Echo) kind = EffectKind{EchoKind{1}};
      EXPECT_TRUE(effect_parameter_defaults_for_rate(kind, rate)) << i << " at " << rate;
    }
  }
  // A capacity below one sample period leaves the delay no range.
  EXPECT_EQ(effect_parameter_defaults_for_rate(EffectKind{EchoKind{0}}, 48000.0f).error().message(),
            "invalid physical parameter range");

  // This row has no rate rule, so the refusal shows that the range is checked even when the rate
  // changes nothing.
  EffectParameterDescriptor broken = equalizer[1];
  broken.minimum = 30;
  const auto refused = adapt_descriptor_to_rate(broken, 48000.0f);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_effect_graph_error(refused.error()),
            "invalid effect graph: invalid physical parameter range");
}

TEST(EffectParameterDescriptors, BindClampAndTarget) {
  const EffectParameterDescriptor linear{"Level", "linear", 0, 4, 1, 10, P::Level, false};
  const EffectParameterDescriptor whole{"Steps", "index", 0, 3, 0, 0, P::Voices, true};
  const EffectParameterDescriptor signed_whole{"Steps", "index", -3, 3, 0, 0, P::Voices, true};

  const auto bound = bind_effect_parameter(linear, 9, P::Level, 7.0, 48000.0f);
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->effective, 4);
  // The requested value is kept beside the clamped one, so a caller can still see that 7 was asked
  // for and 4 applied.
  EXPECT_EQ(bound->requested, 7);
  EXPECT_EQ(bound->node, 9u);
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(bind_effect_parameter(whole, 0, P::Voices, 2.5, 48000.0f)->effective, 3);
  EXPECT_EQ(bind_effect_parameter(signed_whole, 0, P::Voices, -2.5, 48000.0f)->effective, -3);
  // Clamping alone leaves the fraction in place; rounding belongs to binding.
  EXPECT_EQ(*clamp_physical_effect_value(whole, 2.5, 48000.0f), 2.5);
  EXPECT_EQ(*clamp_physical_effect_value(signed_whole, -2.5, 48000.0f), -2.5);

  // Binding adapts first, clamping checks the value first.
  const auto nan_bound = bind_effect_parameter(linear, 0, P::Level, kNaN, 48000.0f);
  EXPECT_EQ(fmt_effect_graph_error(nan_bound.error()),
            "invalid effect graph: non-finite physical effect parameter");
  // Value and rate are both bad here, so the error returned tells which check ran first.
  EXPECT_EQ(bind_effect_parameter(linear, 0, P::Level, kNaN, 1000.0f).error().kind(),
            EffectGraphError::Kind::InvalidSampleRate);
  EXPECT_EQ(fmt_effect_graph_error(clamp_physical_effect_value(linear, kNaN, 1000.0f).error()),
            "invalid effect graph: non-finite physical effect parameter");

  // Needs no sample rate, and answers a non-finite value with an empty result instead of an error.
  // Finite values are clamped, then rounded for whole rows: 1.5 gives 2.
  EXPECT_FALSE(effect_parameter_target(linear, std::numeric_limits<double>::infinity()));
  const EffectParameterDescriptor unit{"Mix", "linear", 0, 1, 0, 0, P::Mix, false};
  EXPECT_EQ(effect_parameter_target(unit, -1), 0);
  EXPECT_EQ(effect_parameter_target(whole, 1.5), 2);
}

TEST(EffectParameterDescriptors, Resolution) {
  EffectNodeSpec chorus{1, effect_kind(EffectKindId::Chorus), {{P::Voices, 2}}, {}};
  const auto voices = effect_kind_parameter_descriptor(chorus.kind, P::Voices);
  ASSERT_TRUE(voices);
  EXPECT_EQ(resolve_effect_parameter(chorus, *voices, 48000.0f)->value, 2);
  chorus.parameters.clear();
  // With no stored value the descriptor's default, 3, takes over.
  EXPECT_EQ(resolve_effect_parameter(chorus, *voices, 48000.0f)->value, 3);

  const EffectNodeSpec echo{2, EffectKind{EchoKind{350}}, {}, {}};
  for (const auto& descriptor : effect_kind_parameter_descriptors(echo.kind)) {
    const auto resolved = resolve_effect_parameter(echo, descriptor, 48000.0f);
    ASSERT_TRUE(resolved.has_value());
    // Resolution drops the smoothing time of these two echo parameters to 0, whatever their rows
    // say, and leaves the others as listed.
    const bool unsmoothed = descriptor.key == P::Feedback || descriptor.key == P::Mix;
    EXPECT_EQ(resolved->smoothing_ms, unsmoothed ? 0 : descriptor.smoothing_ms)
        << effect_parameter_name(descriptor.key);
  }
  // The loop above compares with the descriptor itself, so this line pins one actual number.
  EXPECT_EQ(resolve_effect_parameter(
                echo, *effect_kind_parameter_descriptor(echo.kind, P::DampingHz), 48000.0f)
                ->smoothing_ms,
            5);

  // The rate cap is the only clamp a valid value meets: 0.45 x 44100.
  const EffectNodeSpec equalizer{3, EffectKind{EqualizerKind{}}, {{P::Frequency, 20000}}, {}};
  const auto frequency = resolve_effect_parameter(
      equalizer, *effect_kind_parameter_descriptor(equalizer.kind, P::Frequency), 44100.0f);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_EQ(frequency->value, 19845);
  // The returned descriptor is the one adapted to the rate, not the table row.
  EXPECT_EQ(frequency->descriptor.maximum, 19845);

  // A stored NaN is an error and does not fall back to the default, unlike the NaN edges of the
  // detection band below.
  const EffectNodeSpec broken{4, effect_kind(EffectKindId::Gain), {{P::Level, kNaN}}, {}};
  EXPECT_EQ(fmt_effect_graph_error(
                resolve_effect_parameter(
                    broken, effect_kind_descriptor_table(EffectKindId::Gain)[0], 48000.0f)
                    .error()),
            "invalid effect graph: non-finite physical effect parameter");
}

TEST(EffectParameterDescriptors, ResonanceDetectionBand) {
  // The edges are closer than a half step, so the upper one stays and the lower one moves down to
  // 9100 / 1.0595.
  const auto narrow = resolve_resonance_detection_band(48000.0f, 9000, 9100);
  EXPECT_EQ(narrow.high, 9100);
  EXPECT_NEAR(narrow.low, 8589.26, 0.01);
  EXPECT_EQ(narrow.low, 9100 / 1.059463094359);
  const auto defaults = resolve_resonance_detection_band(48000.0f, kNaN, kNaN);
  EXPECT_EQ(defaults.low, 1400);
  EXPECT_EQ(defaults.high, 5800);
  // At 8 kHz the top is 0.42 x 8000.
  EXPECT_EQ(resolve_resonance_detection_band(8000.0f, 100, 20000).high, 3360);
  // A NaN rate gives no usable share of the rate, so the fixed top of 12500 applies.
  EXPECT_EQ(
      resolve_resonance_detection_band(std::numeric_limits<float>::quiet_NaN(), 100, 20000).high,
      12500);
  // The lower edge has a floor of 90 Hz, which leaves it well below the half-step limit of about
  // 188.8 here.
  EXPECT_EQ(resolve_resonance_detection_band(48000.0f, 10, 200).low, 90);
}

}  // namespace
}  // namespace veltrane::fx
