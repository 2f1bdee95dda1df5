/*
 * Checks how tuning specifications become a table of one frequency per key, and how intervals,
 * scales and keyboard mappings are validated on the way. Small builders make valid inputs that
 * single tests then spoil. The reference_* functions compute the same pitches a second time in
 * long double, from interval to degree to key to hertz, and expect_close() compares the two within
 * a relative tolerance. Refusals are compared by their full message, and inputs with two faults
 * pin which check comes first. In a prepared table 0.0 stands for a key that does not sound.
 */
#include "core/synth/tuning/tuning.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.hpp"

namespace veltrane::synth {
namespace {

using Degrees = std::vector<std::optional<std::int32_t>>;

// NaN compares false with both ends of a range, so a check of the form x < low || x > high lets it
// through. The tables below therefore try it on cents, reference frequencies and list entries.
constexpr double kTuningNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kTuningInf = std::numeric_limits<double>::infinity();

Interval tuning_cents(double value) { return Interval{Interval::Cents{value}}; }
Interval tuning_ratio(std::uint64_t numerator, std::uint64_t denominator) {
  return Interval{Interval::Ratio{numerator, denominator}};
}

// 100, 200, ..., 1200 cents.
Scale twelve_tone_cents_scale() {
  Scale scale{"12-tet", {}};
  // Entry k - 1 holds degree k. Degree 0 has no entry because it is the unison, and the last entry
  // is the period, so twelve entries describe the steps 0 to 11 and the octave at 1200.
  for (int k = 1; k <= 12; ++k) scale.intervals.push_back(tuning_cents(100.0 * k));
  return scale;
}

// A five-limit just scale with its octave as a ratio.
Scale just_scale() {
  return Scale{"just",
               {tuning_ratio(16, 15), tuning_ratio(9, 8), tuning_ratio(6, 5), tuning_ratio(5, 4),
                tuning_ratio(4, 3), tuning_ratio(45, 32), tuning_ratio(3, 2), tuning_ratio(8, 5),
                tuning_ratio(5, 3), tuning_ratio(9, 5), tuning_ratio(15, 8), tuning_ratio(2, 1)}};
}

// Leaves degrees empty, which makes the mapping linear: key k plays degree k - 60, so key 69 plays
// degree 9. The other fields are set one by one, so the tests built on this do not hang on their
// defaults.
KeyboardMapping linear_mapping() {
  KeyboardMapping mapping;
  mapping.first_key = 0;
  mapping.last_key = 127;
  mapping.middle_key = 60;
  mapping.reference_key = 69;
  mapping.reference_hz = 440.0;
  mapping.formal_octave = 12;
  return mapping;
}

TuningSpec scale_tuning(Scale scale, KeyboardMapping mapping) {
  return TuningSpec{TuningSpec::Scale{std::move(scale), std::move(mapping)}};
}

TuningSpec key_frequencies(std::vector<std::optional<double>> hz, std::uint8_t reference_key) {
  return TuningSpec{TuningSpec::KeyFrequencies{"absolute", reference_key, std::move(hz)}};
}

std::vector<std::optional<double>> all_keys_at(double hz) {
  return std::vector<std::optional<double>>(128, hz);
}

// Turns acceptance into a text as well, so one comparison covers both outcomes, and a test that
// expects a refusal prints (success) when none came.
std::string error_of(const TuningResult<PreparedTuning>& result) {
  return result ? std::string("(success)") : result.error().message;
}

// --- Independent reference in long double --------------------------------

long double reference_interval_cents(const Interval& interval) {
  // The conversion to long double comes before the division, since 3 / 2 in integers would give 1
  // and so 0 cents instead of about 701.955. Zero terms are not handled, so pass intervals that
  // the code under test accepts.
  if (const auto* r = std::get_if<Interval::Ratio>(&interval.payload)) {
    return 1200.0L * std::log2l(static_cast<long double>(r->numerator) /
                                static_cast<long double>(r->denominator));
  }
  return std::get<Interval::Cents>(interval.payload).value;
}

// Degree d splits into whole periods and a step within the period; the
// reduction walks instead of dividing so that it shares nothing with the
// code under test.
long double reference_degree_cents(const Scale& scale, long long degree) {
  const long long n = static_cast<long long>(scale.intervals.size());
  // An empty scale has no step and no period, so each degree is the unison. The return also keeps
  // n at 1 or more for the loops below, which would not end with n == 0.
  if (n == 0) return 0.0L;
  long long periods = 0;
  while (degree < 0) degree += n, --periods;
  while (degree >= n) degree -= n, ++periods;
  const long double step =
      degree == 0 ? 0.0L : reference_interval_cents(scale.intervals[degree - 1]);
  // For the twelve-step scale and degree -25, the first loop passes -13 and -1 to reach 11 with
  // periods at -3, so the result is -3 * 1200 + 1100 = -2500 cents. The period may be negative or
  // smaller than another step; nothing here assumes otherwise.
  return periods * reference_interval_cents(scale.intervals.back()) + step;
}

// Gives the scale degree that a key plays, or nullopt for an unmapped entry. The list of degrees
// repeats up and down the keyboard from the middle key, and each repeat shifts by formal_octave.
// With middle key 60, twelve entries ending in 6 and formal_octave 7, key 59 has offset -1, which
// becomes entry 11 with repeats at -1, so the degree is -7 + 6 = -1.
std::optional<long long> reference_key_degree(const KeyboardMapping& mapping, int key) {
  long long offset = key - mapping.middle_key;
  const long long m = static_cast<long long>(mapping.degrees.size());
  if (m == 0) return offset;
  long long repeats = 0;
  while (offset < 0) offset += m, --repeats;
  while (offset >= m) offset -= m, ++repeats;
  const auto entry = mapping.degrees[offset];
  if (!entry) return std::nullopt;
  // The product is formed in long long, because a formal_octave near the int32 limits would
  // overflow 32 bits after a few repeats.
  return repeats * mapping.formal_octave + *entry;
}

// 0 marks an unmapped key.
long double reference_key_hz(const Scale& scale, const KeyboardMapping& mapping, int key) {
  if (key < mapping.first_key || key > mapping.last_key) return 0.0L;
  const auto degree = reference_key_degree(mapping, key);
  if (!degree) return 0.0L;
  // Cents are measured from the reference key's degree. In the linear twelve-step case key 60 is
  // degree 0 and key 69 degree 9, which gives -900 cents and 440 * 2^(-0.75), about 261.63 Hz. The
  // reference degree is dereferenced unchecked, so the reference key must be mapped. Within this
  // function the local name hides the tuning_cents() helper.
  const long double tuning_cents =
      reference_degree_cents(scale, *degree) -
      reference_degree_cents(scale, *reference_key_degree(mapping, mapping.reference_key));
  return mapping.reference_hz * std::exp2l(tuning_cents / 1200.0L);
}

void expect_close(long double expected, double actual, long double relative, int key) {
  // A silent key has to be exactly 0.0, since another value, however small, would count as a
  // pitch. The branch also avoids dividing by zero below. A NaN in actual fails either comparison.
  if (expected == 0.0L) {
    EXPECT_EQ(actual, 0.0) << "key " << key;
    return;
  }
  EXPECT_LE(std::fabs((actual - expected) / expected), relative)
      << "key " << key << ": expected " << static_cast<double>(expected) << ", got " << actual;
}

// --- Equal temperament ---------------------------------------------------

TEST(EqualTemperamentTable, FollowsTwelveStepsAroundA440) {
  const auto table = prepare_tuning_table(TuningSpec{});
  ASSERT_TRUE(table) << error_of(table);
  for (int key = 0; key < 128; ++key) {
    const long double expected = 440.0L * std::exp2l((key - 69) / 12.0L);
    // The tolerance 2^-51 equals two to four steps between neighbouring doubles, so there is room
    // for little more than rounding.
    expect_close(expected, table->key_hz[key], 0x1p-51L, key);
  }
  // Whole octaves from the reference are powers of two and must be exact, while keys 0 and 127 are
  // held against plain decimal numbers that do not depend on the formula above.
  EXPECT_EQ(table->key_hz[69], 440.0);
  EXPECT_EQ(table->key_hz[57], 220.0);
  EXPECT_EQ(table->key_hz[81], 880.0);
  EXPECT_NEAR(table->key_hz[0], 8.1758, 0.0001);
  EXPECT_NEAR(table->key_hz[127], 12543.85, 0.01);
  EXPECT_EQ(table->reference_hz, 440.0);
  EXPECT_EQ(table->reference_key, 69);
  EXPECT_TRUE(table->is_equal_temperament);
}

TEST(EqualTemperamentTable, TwelveToneCentsScaleMatchesBitForBit) {
  KeyboardMapping mapping = linear_mapping();
  mapping.formal_octave = 0;  // irrelevant for the linear mapping
  const auto scale = prepare_tuning_table(scale_tuning(twelve_tone_cents_scale(), mapping));
  const auto equal = prepare_tuning_table(TuningSpec{});
  ASSERT_TRUE(scale) << error_of(scale);
  ASSERT_TRUE(equal);
  for (int key = 0; key < 128; ++key) {
    // Bits are compared with no tolerance: 100.0 * k cents through the scale path must give the
    // very doubles of the equal temperament path.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(scale->key_hz[key]),
              std::bit_cast<std::uint64_t>(equal->key_hz[key]))
        << "key " << key;
  }
  // The flag tells which kind of specification was prepared, not how it sounds, so it is false
  // here although the 128 frequencies are identical.
  EXPECT_FALSE(scale->is_equal_temperament);
  EXPECT_EQ(scale->reference_key, 69);
  EXPECT_EQ(scale->reference_hz, 440.0);
}

// --- Intervals -----------------------------------------------------------

TEST(IntervalToCents, AcceptsAndRefusesAtTheLimits) {
  // The extreme ratios stay inside the limit: 2^64 - 1 to 1 is about 64 octaves, or 76800 cents,
  // below 96000. A ratio of nonzero 64-bit terms thus cannot leave the cents range, and the
  // refused ratios are those with a zero term.
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* label;
    Interval interval;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"3/2", tuning_ratio(3, 2), nullptr},
      {"2/1", tuning_ratio(2, 1), nullptr},
      {"1/1", tuning_ratio(1, 1), nullptr},
      {"largest ratio", tuning_ratio(kMax64, 1), nullptr},
      {"smallest ratio", tuning_ratio(1, kMax64), nullptr},
      {"+96000", tuning_cents(96000.0), nullptr},
      {"-96000", tuning_cents(-96000.0), nullptr},
      {"-0", tuning_cents(-0.0), nullptr},
      {"0/1", tuning_ratio(0, 1), "ratio numerator and denominator must be positive"},
      {"1/0", tuning_ratio(1, 0), "ratio numerator and denominator must be positive"},
      {"0/0", tuning_ratio(0, 0), "ratio numerator and denominator must be positive"},
      {"96000.001", tuning_cents(96000.001), "interval must be finite and within +/-96000 cents"},
      {"-96000.001", tuning_cents(-96000.001), "interval must be finite and within +/-96000 cents"},
      {"NaN", tuning_cents(kTuningNan), "interval must be finite and within +/-96000 cents"},
      {"inf", tuning_cents(kTuningInf), "interval must be finite and within +/-96000 cents"},
      {"-inf", tuning_cents(-kTuningInf), "interval must be finite and within +/-96000 cents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = interval_to_cents(c.interval);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << result.error().message;
      expect_close(reference_interval_cents(c.interval), *result, 0x1p-50L, 0);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
  EXPECT_EQ(*interval_to_cents(tuning_ratio(2, 1)), 1200.0);
  EXPECT_NEAR(*interval_to_cents(tuning_ratio(3, 2)), 701.955, 0.001);
  EXPECT_NEAR(*interval_to_cents(tuning_ratio(kMax64, 1)), 76800.0, 1e-6);
}

// --- Scales --------------------------------------------------------------

TEST(ValidateScale, ChecksNameCountAndIntervalsInOrder) {
  // One entry past the limit. It is used alone and also behind a name of 4097 bytes, where the
  // name's message must win, so the name is checked before the count.
  const std::vector<Interval> too_many(4097, tuning_cents(1.0));
  struct Case {
    const char* label;
    Scale scale;
    const char* error;
  } cases[] = {
      {"4096-byte name", Scale{std::string(4096, 'a'), {tuning_cents(1200)}}, nullptr},
      {"4096 intervals", Scale{"", std::vector<Interval>(4096, tuning_cents(1.0))}, nullptr},
      {"no intervals", Scale{"", {}}, nullptr},
      {"4097-byte name", Scale{std::string(4097, 'a'), too_many},
       "description exceeds 4096 UTF-8 bytes"},
      {"4097 intervals", Scale{"", too_many}, "scale exceeds 4096 degrees"},
      {"first bad interval wins",
       Scale{"", {tuning_cents(100), tuning_ratio(0, 1), tuning_cents(kTuningNan)}},
       "ratio numerator and denominator must be positive"},
      {"bad period", Scale{"", {tuning_cents(100), tuning_cents(96001)}},
       "interval must be finite and within +/-96000 cents"},
  };
  // Intervals are checked from the front: 0/1 at index 1 is reported, not the NaN at index 2. The
  // period is held to the same limits as the steps, and a scale without intervals is valid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = validate_scale(c.scale);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

TEST(ScaleDegreeToCents, FoldsDegreesIntoPeriods) {
  const Scale twelve = twelve_tone_cents_scale();
  const Scale just = just_scale();
  const Scale empty{"", {}};
  // A period that is not the largest step, and a negative period.
  const Scale odd{"", {tuning_cents(500), tuning_cents(-50), tuning_cents(300)}};
  // Here rising degrees fall in pitch. From -3 to 5: degree -3 is two periods back plus step 1, so
  // 1400 - 100 = 1300; degree 5 is two periods on plus step 1, so -1400 - 100 = -1500; the result
  // is -2800 cents.
  const Scale falling{"", {tuning_cents(-100), tuning_cents(-700)}};
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const Scale* scale;
    std::int64_t from;
    std::int64_t to;
  } cases[] = {
      {&twelve, 0, -1},  {&twelve, 0, 13},  {&twelve, 13, 0},       {&twelve, -25, 37},
      {&twelve, 5, 5},   {&just, 0, 7},     {&just, -1, 1},         {&just, 9, -30},
      {&empty, 0, 1000}, {&empty, -7, 3},   {&odd, 0, 2},           {&odd, -4, 8},
      {&odd, 1, -1},     {&falling, -3, 5}, {&twelve, kLow, kHigh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const auto result = scale_degree_to_cents(*c.scale, c.from, c.to);
    ASSERT_TRUE(result) << result.error().message;
    if (c.from == kLow) continue;  // reference walk too long; checked below
    const long double expected =
        reference_degree_cents(*c.scale, c.to) - reference_degree_cents(*c.scale, c.from);
    // Equal degrees and the empty scale give a reference of zero, for which a relative error is
    // undefined, so the result must be exactly 0.
    if (expected == 0.0L) {
      EXPECT_EQ(*result, 0.0);
    } else {
      EXPECT_LE(std::fabs((*result - expected) / expected), 0x1p-48L) << *result;
    }
  }
  EXPECT_EQ(*scale_degree_to_cents(twelve, 0, -1), -100.0);
  EXPECT_EQ(*scale_degree_to_cents(twelve, 0, 13), 1300.0);
  EXPECT_EQ(*scale_degree_to_cents(empty, 0, 1000), 0.0);
}

TEST(ScaleDegreeToCents, PeriodCountSpansTheWholeDegreeRange) {
  // One interval: the period counts differ by 2^64 - 1, which no 64-bit
  // integer holds.
  const Scale octave{"", {tuning_cents(1200)}};
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
  const auto up = scale_degree_to_cents(octave, kLow, kHigh);
  const auto down = scale_degree_to_cents(octave, kHigh, kLow);
  ASSERT_TRUE(up);
  ASSERT_TRUE(down);
  const double periods = 18446744073709551616.0;  // 2^64 - 1 rounded to double
  // Exact equality can be asked for, because multiplying 1200 by 2^64 changes just the exponent
  // and rounds nothing.
  EXPECT_EQ(*up, 1200.0 * periods);
  EXPECT_EQ(*down, -1200.0 * periods);
}

TEST(ScaleDegreeToCents, RefusesAnInvalidScale) {
  const auto result = scale_degree_to_cents(Scale{"", {tuning_ratio(1, 0)}}, 0, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "ratio numerator and denominator must be positive");
}

TEST(BuildEqualDivisionScale, DividesThePeriodEvenly) {
  const auto twelve = build_equal_division_scale(12, tuning_ratio(2, 1));
  ASSERT_TRUE(twelve) << twelve.error().message;
  EXPECT_EQ(twelve->name, "12 equal divisions");
  ASSERT_EQ(twelve->intervals.size(), 12u);
  // Degrees 1 to 11 are stored as cents, while the period is kept in the form it was given, here
  // as the ratio 2/1 and not as 1200 cents.
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(twelve->intervals[k - 1], tuning_cents(100.0 * k));
  EXPECT_EQ(twelve->intervals.back(), tuning_ratio(2, 1));

  // Thirteen steps of a tritave: k * P / 13 against a long double reference.
  const auto tritave = build_equal_division_scale(13, tuning_ratio(3, 1));
  ASSERT_TRUE(tritave);
  EXPECT_EQ(tritave->name, "13 equal divisions");
  ASSERT_EQ(tritave->intervals.size(), 13u);
  const long double period = 1200.0L * std::log2l(3.0L);
  // Stops at 12 because entry 13 is the period as a ratio, for which std::get<Interval::Cents>
  // would throw.
  for (int k = 1; k <= 12; ++k) {
    const double value = std::get<Interval::Cents>(tritave->intervals[k - 1].payload).value;
    EXPECT_NEAR(value, static_cast<double>(k * period / 13.0L), 1e-10) << "k " << k;
  }

  const auto single = build_equal_division_scale(1, tuning_cents(1200));
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, (Scale{"1 equal divisions", {tuning_cents(1200)}}));
  // The largest division has as many entries as a scale may hold, so its result must pass
  // validate_scale() too. A falling period is allowed.
  const auto widest = build_equal_division_scale(4096, tuning_cents(-1200));
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->intervals.size(), 4096u);
  EXPECT_TRUE(validate_scale(*widest));
}

// The step count is checked before the period: zero steps with the period 0/1 reports the steps.
// The largest uint64 must be refused as it stands, since narrowing it first could turn it into
// another count.
TEST(BuildEqualDivisionScale, RefusesStepCountsAndPeriods) {
  struct Case {
    std::uint64_t steps;
    Interval period;
    const char* error;
  } cases[] = {
      {0, tuning_ratio(2, 1), "equal division requires 1..4096 steps"},
      {4097, tuning_ratio(2, 1), "equal division requires 1..4096 steps"},
      {std::numeric_limits<std::uint64_t>::max(), tuning_ratio(2, 1),
       "equal division requires 1..4096 steps"},
      {0, tuning_ratio(0, 1), "equal division requires 1..4096 steps"},
      {12, tuning_ratio(0, 1), "ratio numerator and denominator must be positive"},
      {12, tuning_cents(kTuningNan), "interval must be finite and within +/-96000 cents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const auto result = build_equal_division_scale(c.steps, c.period);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
}

// --- Keyboard mappings ---------------------------------------------------

TEST(ValidateKeyboardMapping, ChecksInOrderAtTheBoundaries) {
  const char* const kKeys = "keyboard keys must be within 0..127 and first <= last";
  const char* const kHz = "reference frequency must be within 0.000001..1000000 Hz";
  const char* const kEntries = "keyboard map exceeds 4096 entries";
  const char* const kUnmapped = "reference key cannot be unmapped";
  Degrees reference_unmapped(12, 0);
  reference_unmapped[9] = std::nullopt;  // key 69 with middle key 60
  Degrees below_middle(12, 0);
  below_middle[9] = std::nullopt;  // key 57 is 3 below middle key 60: entry 9
  struct Case {
    const char* label;
    // Eight-bit fields can hold 128 to 255, so keys above 127 reach the check unchanged and have
    // to be refused there.
    std::uint8_t first, last, middle, reference;
    double hz;
    Degrees degrees;
    const char* error;
  } cases[] = {
      {"linear", 0, 127, 60, 69, 440.0, {}, nullptr},
      {"single key", 64, 64, 127, 0, 440.0, {}, nullptr},
      {"lowest reference", 0, 127, 60, 69, 0.000001, {}, nullptr},
      {"highest reference", 0, 127, 60, 69, 1000000.0, {}, nullptr},
      {"4096 entries", 0, 127, 60, 69, 440.0, Degrees(4096, 1), nullptr},
      {"first above last", 80, 79, 60, 69, 440.0, {}, kKeys},
      {"first 128", 128, 128, 60, 69, 440.0, {}, kKeys},
      {"last 128", 0, 128, 60, 69, 440.0, {}, kKeys},
      {"middle 128", 0, 127, 128, 69, 440.0, {}, kKeys},
      {"reference 255", 0, 127, 60, 255, 440.0, {}, kKeys},
      {"keys before hz", 1, 0, 60, 69, kTuningNan, {}, kKeys},
      {"hz 0.0000009", 0, 127, 60, 69, 0.0000009, {}, kHz},
      {"hz 1000001", 0, 127, 60, 69, 1000001.0, {}, kHz},
      {"hz NaN", 0, 127, 60, 69, kTuningNan, {}, kHz},
      {"hz inf", 0, 127, 60, 69, kTuningInf, {}, kHz},
      {"hz before entries", 0, 127, 60, 69, 0.0, Degrees(4097, 0), kHz},
      {"4097 entries", 0, 127, 60, 69, 440.0, Degrees(4097, 0), kEntries},
      {"reference unmapped", 0, 127, 60, 69, 440.0, reference_unmapped, kUnmapped},
      {"reference below middle", 0, 127, 60, 57, 440.0, below_middle, kUnmapped},
      {"other entry unmapped", 0, 127, 60, 68, 440.0, reference_unmapped, nullptr},
      {"reference outside first..last", 0, 10, 60, 69, 440.0, reference_unmapped, kUnmapped},
      {"empty map is linear", 0, 127, 60, 69, 440.0, {}, nullptr},
  };
  // The order shows in cases with two faults: bad keys hide a NaN frequency, and a zero frequency
  // hides 4097 entries. The reference entry is key minus middle key, wrapped to the list length,
  // so key 68 uses entry 8 and is accepted although entry 9 is empty. The reference key may lie
  // outside first..last but must still be mapped: with a range of 0..10, key 69 on the empty entry
  // is refused. The middle key may lie outside too, as the single-key case shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const KeyboardMapping mapping{c.first, c.last, c.middle, c.reference, c.hz, 12, c.degrees};
    const auto result = validate_keyboard_mapping(mapping);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

// --- Scale tables --------------------------------------------------------

struct ScaleTableCase {
  // The label also becomes part of the test's name, with punctuation and spaces turned into
  // underscores, so labels must still differ after that change.
  const char* label;
  Scale scale;
  KeyboardMapping mapping;
};

// Test names show the case, the same in every build.
void PrintTo(const ScaleTableCase& c, std::ostream* out) { *out << c.label; }

class ScaleTable : public testing::TestWithParam<ScaleTableCase> {};

TEST_P(ScaleTable, MatchesTheLongDoubleReference) {
  const ScaleTableCase& c = GetParam();
  const auto table = prepare_tuning_table(scale_tuning(c.scale, c.mapping));
  ASSERT_TRUE(table) << error_of(table);
  for (int key = 0; key < 128; ++key) {
    expect_close(reference_key_hz(c.scale, c.mapping, key), table->key_hz[key], 1e-13L, key);
  }
  EXPECT_EQ(table->reference_hz, c.mapping.reference_hz);
  EXPECT_EQ(table->reference_key, c.mapping.reference_key);
  EXPECT_FALSE(table->is_equal_temperament);
  const int reference = c.mapping.reference_key;
  // A reference key outside the range has 0.0 in the table, although table->reference_hz still
  // carries its frequency. Inside the range it lies 0 cents from itself, so no rounding is
  // allowed.
  if (reference >= c.mapping.first_key && reference <= c.mapping.last_key) {
    EXPECT_EQ(table->key_hz[reference], c.mapping.reference_hz);
  }
}

KeyboardMapping with(KeyboardMapping mapping, auto&& change) {
  change(mapping);
  return mapping;
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, ScaleTable,
    testing::Values(ScaleTableCase{"just, linear", just_scale(), linear_mapping()},
                    ScaleTableCase{"just, 432 at key 60", just_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          m.reference_key = 60;
                                          m.reference_hz = 432.0;
                                        })},
                    ScaleTableCase{"white keys only", just_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          // Offsets 1, 3, 6, 8 and 10 from key 60 are silent, and
                                          // key 69 finds degree 5 at offset 9. With formal_octave
                                          // 7 on a scale of twelve degrees, key 72 plays degree 7,
                                          // which is 3/2 above key 60 and not an octave.
                                          m.degrees = {
                                              0, std::nullopt, 1, std::nullopt, 2, 3, std::nullopt,
                                              4, std::nullopt, 5, std::nullopt, 6};
                                          m.formal_octave = 7;
                                        })},
                    ScaleTableCase{"key range 60..72", twelve_tone_cents_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          m.first_key = 60;
                                          m.last_key = 72;
                                        })},
                    ScaleTableCase{"reference outside the key range", just_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          // Key 69 stays the reference although it is above the
                                          // last key. Keys 0 to 40 are tuned from it, while its
                                          // own slot is 0.0.
                                          m.first_key = 0;
                                          m.last_key = 40;
                                        })},
                    ScaleTableCase{"negative formal octave", just_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          // The repeats run downward in pitch: key 67 is one
                                          // repeat of five entries above key 62 and plays degree
                                          // -3, which is 5/3 one octave lower, or 5/6.
                                          m.degrees = {0, 2, 4, -1, 7};
                                          m.formal_octave = -3;
                                          m.middle_key = 62;
                                          m.reference_key = 62;
                                        })},
                    ScaleTableCase{"degrees beyond the scale", twelve_tone_cents_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          // Entries may lie outside 0..11. Key 69 has offset 9,
                                          // which is entry 1 after two repeats, so the reference
                                          // degree is 2 * 2 + 20 = 24, or 2400 cents.
                                          m.degrees = {0, 20, -13, 5};
                                          m.formal_octave = 2;
                                        })},
                    ScaleTableCase{"empty scale", Scale{"", {}},
                                   with(linear_mapping(), [](auto& m) { m.reference_hz = 261.5; })},
                    ScaleTableCase{"zero formal octave", just_scale(),
                                   with(linear_mapping(),
                                        [](auto& m) {
                                          // With no shift between repeats the same three pitches
                                          // return over the whole keyboard: keys 58, 61 and 64
                                          // sound at 440 Hz alike.
                                          m.degrees = {0, 1, 2};
                                          m.formal_octave = 0;
                                          m.reference_key = 61;
                                        })}),
    [](const testing::TestParamInfo<ScaleTableCase>& info) {
      std::string name;
      for (const char* p = info.param.label; *p != 0; ++p) {
        // Names of parameterized tests may hold letters, digits and underscores, so "just, linear"
        // becomes just__linear. The cast is needed because isalnum() is undefined for negative
        // char values.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(ScaleTableRules, DegreeBeyondTheScalePlaysOnePeriodHigher) {
  // Entry 1 (key 61) holds degree 20; entry 2 (key 62) holds degree 8.
  KeyboardMapping mapping = linear_mapping();
  mapping.first_key = 60;
  mapping.last_key = 62;
  mapping.reference_key = 60;
  // Degree 20 is one period of 12 plus step 8, so 2000 cents against 800. The entry is not folded
  // back into the scale, and the factor between the two keys must be exactly 2.
  mapping.degrees = {0, 20, 8};
  const auto table = prepare_tuning_table(scale_tuning(twelve_tone_cents_scale(), mapping));
  ASSERT_TRUE(table) << error_of(table);
  EXPECT_EQ(table->key_hz[61], 2.0 * table->key_hz[62]);
}

TEST(ScaleTableRules, UnmappedEntriesAndKeysOutsideTheRangeAreZero) {
  KeyboardMapping mapping = linear_mapping();
  mapping.first_key = 60;
  mapping.last_key = 72;
  mapping.degrees = {0, std::nullopt, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const auto table = prepare_tuning_table(scale_tuning(twelve_tone_cents_scale(), mapping));
  ASSERT_TRUE(table) << error_of(table);
  for (int key = 0; key < 128; ++key) {
    const bool sounding = key >= 60 && key <= 72 && key != 61;
    EXPECT_EQ(table->key_hz[key] != 0.0, sounding) << "key " << key;
  }
}

// Keys 60 to 71 use the entries without a shift and stay in range, so key 72, the first of the
// next repeat, is the first to fail when the range starts at 60. With formal_octave 1000 it plays
// degree 1000, more than 83 octaves up. When the range starts at key 0, the message names key 0,
// although key 72 is out of range as well.
TEST(ScaleTableRules, RefusesTheFirstKeyOutsideTheHzRange) {
  struct Case {
    const char* label;
    std::int32_t formal_octave;
    std::uint8_t first_key;
    const char* error;
  } cases[] = {
      // Key 59 repeats downward by 1000 degrees: far below 0.000001 Hz.
      {"low side first", 1000, 0, "mapped key 0 frequency outside supported Hz range"},
      {"high side", 1000, 60, "mapped key 72 frequency outside supported Hz range"},
      // 2^(huge) overflows to infinity.
      {"overflow", std::numeric_limits<std::int32_t>::max(), 60,
       "mapped key 72 frequency outside supported Hz range"},
      // Underflow to exactly 0 Hz must not pass as an unmapped key.
      {"underflow", std::numeric_limits<std::int32_t>::min(), 60,
       "mapped key 72 frequency outside supported Hz range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardMapping mapping = linear_mapping();
    mapping.first_key = c.first_key;
    mapping.degrees = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    mapping.formal_octave = c.formal_octave;
    const auto table = prepare_tuning_table(scale_tuning(twelve_tone_cents_scale(), mapping));
    EXPECT_EQ(error_of(table), c.error);
  }
}

TEST(ScaleTableRules, ScaleIsValidatedBeforeTheMapping) {
  // Both parts are bad in the first call, and the scale's message must win; the second call has a
  // valid scale and brings out the mapping's message. The third leaves entry 9 empty, the one that
  // key 69 uses.
  KeyboardMapping bad_mapping = linear_mapping();
  bad_mapping.reference_hz = 0.0;
  EXPECT_EQ(
      error_of(prepare_tuning_table(scale_tuning(Scale{"", {tuning_ratio(0, 1)}}, bad_mapping))),
      "ratio numerator and denominator must be positive");
  EXPECT_EQ(error_of(prepare_tuning_table(scale_tuning(just_scale(), bad_mapping))),
            "reference frequency must be within 0.000001..1000000 Hz");
  Degrees unmapped(12, 0);
  unmapped[9] = std::nullopt;
  EXPECT_EQ(error_of(prepare_tuning_table(scale_tuning(
                just_scale(), with(linear_mapping(), [&](auto& m) { m.degrees = unmapped; })))),
            "reference key cannot be unmapped");
}

// --- Key frequency tables ------------------------------------------------

TEST(KeyFrequencyTable, CopiesEntriesAndMarksAbsentKeys) {
  std::vector<std::optional<double>> hz(128);
  // Odd keys stay absent. The two assignments that follow put the exact limits of the frequency
  // range on keys 0 and 126, so both ends count as inside.
  for (int key = 0; key < 128; key += 2) hz[key] = 100.0 + key * 0.5;
  hz[0] = 0.000001;
  hz[126] = 1000000.0;
  const auto table = prepare_tuning_table(key_frequencies(hz, 10));
  ASSERT_TRUE(table) << error_of(table);
  for (int key = 0; key < 128; ++key) EXPECT_EQ(table->key_hz[key], hz[key].value_or(0.0));
  EXPECT_EQ(table->reference_key, 10);
  // This form gives no separate reference frequency; it is taken from the reference key's entry,
  // 100 + 10 * 0.5 = 105.
  EXPECT_EQ(table->reference_hz, 105.0);
  EXPECT_FALSE(table->is_equal_temperament);
}

// The name is checked first, then the list length and reference key under one message, then the
// entries. Out-of-range entries are looked for in the whole list before a zero is reported, so -5
// at key 10 wins over the zero at key 3. Zero of either sign has its own message, on the reference
// key too.
TEST(KeyFrequencyTable, RefusesInTheStatedOrder) {
  const char* const kShape = "absolute tuning requires 128 keys and a 0..127 reference";
  const auto with_entry = [](int key, std::optional<double> value) {
    auto hz = all_keys_at(440.0);
    hz[key] = value;
    return hz;
  };
  auto zero_and_negative = with_entry(3, 0.0);
  zero_and_negative[10] = -5.0;
  struct Case {
    const char* label;
    TuningSpec tuning;
    const char* error;
  } cases[] = {
      {"null entry", key_frequencies(with_entry(5, std::nullopt), 69), nullptr},
      {"4096-byte name",
       TuningSpec{TuningSpec::KeyFrequencies{std::string(4096, 'x'), 0, all_keys_at(1.0)}},
       nullptr},
      {"127 entries", key_frequencies(std::vector<std::optional<double>>(127, 440.0), 0), kShape},
      {"129 entries", key_frequencies(std::vector<std::optional<double>>(129, 440.0), 0), kShape},
      {"reference 128", key_frequencies(all_keys_at(440.0), 128), kShape},
      {"long name first", TuningSpec{TuningSpec::KeyFrequencies{std::string(4097, 'x'), 200, {}}},
       "description exceeds 4096 UTF-8 bytes"},
      {"reference null", key_frequencies(with_entry(69, std::nullopt), 69),
       "reference key cannot be unmapped"},
      {"zero", key_frequencies(with_entry(3, 0.0), 69),
       "zero Hz must be an explicit unmapped/null key"},
      {"negative zero", key_frequencies(with_entry(3, -0.0), 69),
       "zero Hz must be an explicit unmapped/null key"},
      {"negative", key_frequencies(with_entry(7, -1.0), 69),
       "key 7 frequency outside 0.000001..1000000 Hz"},
      {"NaN", key_frequencies(with_entry(127, kTuningNan), 69),
       "key 127 frequency outside 0.000001..1000000 Hz"},
      {"inf", key_frequencies(with_entry(0, kTuningInf), 69),
       "key 0 frequency outside 0.000001..1000000 Hz"},
      {"too low", key_frequencies(with_entry(1, 0.0000009), 69),
       "key 1 frequency outside 0.000001..1000000 Hz"},
      {"too high", key_frequencies(with_entry(2, 1000001.0), 69),
       "key 2 frequency outside 0.000001..1000000 Hz"},
      {"range before zero", key_frequencies(zero_and_negative, 69),
       "key 10 frequency outside 0.000001..1000000 Hz"},
      {"reference zero", key_frequencies(with_entry(69, 0.0), 69),
       "zero Hz must be an explicit unmapped/null key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(prepare_tuning_table(c.tuning)), c.error ? c.error : "(success)");
  }
}

// --- Reference queries ---------------------------------------------------

TEST(TuningReference, OffersOnlyUsableReferences) {
  auto hz = all_keys_at(440.0);
  hz[60] = 261.6;
  hz[61] = std::nullopt;
  hz[62] = kTuningNan;
  // The query looks at the reference alone. It answers for a list of two entries and for a mapping
  // with first_key 200, both of which prepare_tuning_table() refuses. A reference key past the end
  // of the list must give nullopt and not a read beyond it.
  struct Case {
    const char* label;
    TuningSpec tuning;
    std::optional<double> expected;
  } cases[] = {
      {"equal temperament", TuningSpec{}, 440.0},
      {"scale",
       scale_tuning(just_scale(), with(linear_mapping(), [](auto& m) { m.reference_hz = 415.0; })),
       415.0},
      {"scale upper limit",
       scale_tuning(just_scale(),
                    with(linear_mapping(), [](auto& m) { m.reference_hz = 1000000.0; })),
       1000000.0},
      {"scale NaN",
       scale_tuning(just_scale(),
                    with(linear_mapping(), [](auto& m) { m.reference_hz = kTuningNan; })),
       std::nullopt},
      {"scale below range",
       scale_tuning(just_scale(),
                    with(linear_mapping(), [](auto& m) { m.reference_hz = 0.0000009; })),
       std::nullopt},
      // The mapping may be invalid otherwise; only the reference counts.
      {"scale with bad keys",
       scale_tuning(just_scale(), with(linear_mapping(), [](auto& m) { m.first_key = 200; })),
       440.0},
      {"keys", key_frequencies(hz, 60), 261.6},
      {"keys null reference", key_frequencies(hz, 61), std::nullopt},
      {"keys NaN reference", key_frequencies(hz, 62), std::nullopt},
      {"keys reference past the list", key_frequencies(hz, 128), std::nullopt},
      {"keys short list", key_frequencies({440.0, 441.0}, 1), 441.0},
      {"keys short list, reference past it", key_frequencies({440.0, 441.0}, 2), std::nullopt},
      {"keys zero", key_frequencies({0.0}, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tuning_reference_hz(c.tuning), c.expected);
    EXPECT_EQ(tuning_reference_is_valid(c.tuning), c.expected.has_value());
  }
}

TEST(PreparedKeyHz, IsAPlainTableReadWithoutAllocation) {
  const auto table = prepare_tuning_table(TuningSpec{});
  ASSERT_TRUE(table);
  double sum = 0.0;
  {
    // The table is prepared before the counter exists, so just the reads are counted.
    veltrane::test::AllocationCounter counter;
    // The index is an int, as an 8-bit one would wrap after 255 and the loop would not end. The
    // range covers each value the key type can take.
    for (int key = 0; key < 256; ++key)
      sum += prepared_key_hz(*table, static_cast<std::uint8_t>(key));
    EXPECT_TRUE(counter.untouched());
  }
  EXPECT_EQ(prepared_key_hz(*table, 69), 440.0);
  // Keys above 127 are accepted and read as silent, so a caller with an 8-bit key needs no range
  // check of its own.
  EXPECT_EQ(prepared_key_hz(*table, 128), 0.0);
  EXPECT_EQ(prepared_key_hz(*table, 255), 0.0);
  EXPECT_GT(sum, 0.0);
}

TEST(TuningTest, DefaultKeyboardMappingPlaysTheScaleLinearlyFromKey60) {
  const KeyboardMapping mapping = default_keyboard_mapping();
  EXPECT_EQ(mapping.first_key, 0);
  EXPECT_EQ(mapping.last_key, 127);
  EXPECT_EQ(mapping.middle_key, 60);
  EXPECT_EQ(mapping.reference_key, 69);
  EXPECT_EQ(mapping.reference_hz, 440.0);
  EXPECT_EQ(mapping.formal_octave, 12);
  EXPECT_TRUE(mapping.degrees.empty());
  // With the twelve-step scale it is equal temperament again.
  auto joined = join_scale_and_keyboard_map(twelve_tone_cents_scale(), mapping);
  ASSERT_TRUE(joined) << joined.error();
  auto table = prepare_tuning_table(*joined);
  ASSERT_TRUE(table);
  for (int key : {0, 57, 69, 81, 127}) {
    EXPECT_NEAR(table->key_hz[key], 440.0 * std::exp2((key - 69) / 12.0), 1e-9) << key;
  }
}

TEST(TuningTest, JoiningAScaleAndAMappingRefusesWhatCannotTuneEveryKey) {
  KeyboardMapping unmapped_reference = default_keyboard_mapping();
  // With the middle key on the reference key, key 69 has offset 0 and meets the empty first entry.
  unmapped_reference.middle_key = 69;
  unmapped_reference.degrees = {std::nullopt, 1};
  KeyboardMapping backwards = default_keyboard_mapping();
  backwards.first_key = 100;
  backwards.last_key = 10;
  // Ten octaves a degree put the lowest keys below the supported frequencies.
  Scale wide{"wide", {tuning_cents(12000.0)}};
  struct Case {
    Scale scale;
    KeyboardMapping mapping;
    std::string text;
  };
  const Case cases[] = {
      {twelve_tone_cents_scale(), unmapped_reference, "reference key cannot be unmapped"},
      {twelve_tone_cents_scale(), backwards,
       "keyboard keys must be within 0..127 and first <= last"},
      {Scale{"bad", {tuning_ratio(0, 1)}}, default_keyboard_mapping(),
       "ratio numerator and denominator must be positive"},
      {wide, default_keyboard_mapping(), "mapped key 0 frequency outside supported Hz range"},
  };
  // The wide scale and the default mapping are each valid alone; it is the combined pitch that
  // fails. Key 0 lies 69 degrees below the reference, so 690 octaves down. Joining therefore has
  // to check the resulting frequencies and not just the two parts.
  for (const Case& c : cases) {
    auto joined = join_scale_and_keyboard_map(c.scale, c.mapping);
    ASSERT_FALSE(joined) << c.text;
    EXPECT_EQ(joined.error(), c.text);
  }
  // A pair that fits comes back as the scale tuning of exactly that pair.
  auto joined = join_scale_and_keyboard_map(just_scale(), default_keyboard_mapping());
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, (TuningSpec{TuningSpec::Scale{just_scale(), default_keyboard_mapping()}}));
}

}  // namespace
}  // namespace veltrane::synth
