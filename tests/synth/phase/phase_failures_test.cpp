/*
 * Pins the exact wording of the phase failure messages and the counting rules of the render
 * statistics. The text tests build error records by hand and compare whole strings, so a renamed
 * field, a changed separator or a different number format shows up here. Two styles are covered: a
 * display sentence for people and a debug form that spells out records and their fields. The
 * counter tests then feed small reports into a running total and check which slot each number
 * reaches and what happens at the top of the 64-bit range.
 */
#include "core/synth/phase/phase_failures.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/synth/phase/render_work.hpp"

namespace veltrane::synth {
namespace {

using E = MomentSourceError;

// Sets one counter and leaves the others at their defaults, so the 17 in the expected messages can
// come from no other field.
PhaseMixtureWork work_with(std::uint32_t candidates) {
  PhaseMixtureWork work;
  work.candidate_panels = candidates;
  return work;
}

TEST(PhaseFailureTexts, DisplayFormsAreTheFixedMessages) {
  PhaseMixtureIntegrationError depth;
  depth.failure = PhaseMixtureFailure::DepthLimit;
  depth.interval_index = 3;
  depth.begin = 0.25;
  depth.end = 0.5;
  depth.work = work_with(17);
  // The copy keeps the work of 17 candidates, so both messages end alike while the failure name,
  // index and bounds differ.
  PhaseMixtureIntegrationError budget = depth;
  budget.failure = PhaseMixtureFailure::AccuracyNotMet;
  budget.interval_index = 31;
  budget.begin = 0.1;
  // A whole number is chosen on purpose for the display form: 1.0 has to print as "1", without a
  // fraction.
  budget.end = 1.0;

  struct Case {
    MomentSourceError error;
    std::string text;
  };
  const Case cases[] = {
      {{E::Integration{depth}},
       "moving wavetable integration DepthLimit at interval 3, [0.25, 0.5] after 17 candidates"},
      {{E::Integration{budget}},
       "moving wavetable integration AccuracyNotMet at interval 31, [0.1, 1] after 17 "
       "candidates"},
      {{E::UnsupportedArithmetic{}},
       "moment source requires supported IEEE rounding and underflow controls"},
      {{E::LookupRateMismatch{48000.0, 44100.0}},
       "moment source requires lookup rate 48000 Hz, received 44100 Hz"},
      {{E::LookupRateMismatch{1536000.0, 0.1}},
       "moment source requires lookup rate 1536000 Hz, received 0.1 Hz"},
      {{E::Prefilter{7, work_with(2)}}, "nonfinite moment prefilter output at dense interval 7"},
      {{E::Return{{PhaseReturnStage::FinalReturn, 0}, {}}},
       "nonfinite phase return at FinalReturn, lane 0"},
      {{E::Return{{PhaseReturnStage::Halfband3, 12}, {}}},
       "nonfinite phase return at Halfband3, lane 12"},
      {{E::Bounds{{MomentFailureStage::Prefilter{3}}, {}}},
       "nonfinite moment source bound at Prefilter { interval_index: 3 }"},
      {{E::Bounds{{MomentFailureStage::Output{}}, {}}}, "nonfinite moment source bound at Output"},
      {{E::Bounds{{MomentFailureStage::Return{{PhaseReturnStage::Input, 2}}}, {}}},
       "nonfinite moment source bound at Return(PhaseReturnFailure { stage: Input, lane: 2 })"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_text(c.error), c.text);
}

TEST(PhaseFailureTexts, DebugFormsNameEachRecordAndItsFieldsInOrder) {
  EXPECT_EQ(debug_text(PhaseReturnFailure{PhaseReturnStage::Halfband2, 1}),
            "PhaseReturnFailure { stage: Halfband2, lane: 1 }");
  EXPECT_EQ(debug_text(E{E::UnsupportedArithmetic{}}), "UnsupportedArithmetic");
  // Unlike the display form, the debug form keeps the ".0" of a whole double: 48000.0 here, 48000
  // in the message above.
  EXPECT_EQ(debug_text(E{E::LookupRateMismatch{48000.0, 44100.5}}),
            "LookupRateMismatch { expected: 48000.0, actual: 44100.5 }");
  // The text of an empty record is kept because the nested Return case below must contain it
  // unchanged.
  const std::string work = debug_text(PhaseMixtureWork{});
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this prefix.
  EXPECT_EQ(work.rfind("PhaseMixtureWork { candidate_panels: 0, stable_panels: 0, ", 0), 0u);
  EXPECT_NE(work.find("boundary_admitted_panels: 0, zero_components: 0, affine_attempts: 0"),
            std::string::npos);
  // 28 is the length of the expected tail: 23 characters of field name and 5 for ": 0 }". It
  // proves that this counter is printed last.
  EXPECT_EQ(work.substr(work.size() - 28), "reader_moment_fallbacks: 0 }");
  EXPECT_EQ(debug_text(E{E::Return{{PhaseReturnStage::Input, 4}, {}}}),
            "Return { failure: PhaseReturnFailure { stage: Input, lane: 4 }, work: " + work + " }");
}

TEST(PhaseFailureTexts, NumbersArePlainShortestDecimals) {
  struct Case {
    double value;
    const char* text;
  };
  // No exponent is used at either end of the scale, negative zero keeps its sign, and 2/3 stops at
  // the sixteen digits that are enough to read the same double back.
  const Case cases[] = {{0.25, "0.25"},
                        {48000.0, "48000"},
                        {0.1, "0.1"},
                        {1e-7, "0.0000001"},
                        {1e20, "100000000000000000000"},
                        {-0.0, "-0"},
                        {2.0 / 3.0, "0.6666666666666666"}};
  for (const Case& c : cases) EXPECT_EQ(plain_decimal(c.value), c.text) << c.text;
}

TEST(PhaseFailureTexts, PreparationCodesHaveTheirVariantNames) {
  const char* names[] = {"InvalidRate",       "UnsupportedArithmetic", "HarmonicPreparation",
                         "TaylorPreparation", "ReaderPreparation",     "NonfiniteBounds"};
  // The codes are cast straight to the enumeration, so the list above must stay in the order of
  // the enumerators' values.
  for (std::uint8_t code = 0; code < 6; ++code) {
    EXPECT_EQ(wavetable_preparation_failure_name(static_cast<WavetablePreparationFailure>(code)),
              names[code]);
  }
}

TEST(RenderWork, MergingSaturatesAndRemembersOverflow) {
  RenderWork into;
  // Two below 2^64. The first merge adds 1 and lands exactly on the largest value, which is not an
  // overflow; the second has no room left, so it clamps and sets the flag.
  into.values[0] = ~std::uint64_t{0} - 1;
  into.values[32] = 5;
  RenderWork from;
  from.values[0] = 1;
  from.values[32] = 7;
  merge_render_statistics(into, from);
  EXPECT_EQ(into.values[0], ~std::uint64_t{0});
  EXPECT_EQ(into.values[32], 12u);
  EXPECT_FALSE(into.overflowed);
  merge_render_statistics(into, from);
  EXPECT_EQ(into.values[0], ~std::uint64_t{0});
  EXPECT_TRUE(into.overflowed);
}

// Counter 0 counts the render; 1 to 32 take the report's counters in their
// declared order, the 64-bit one eleventh.
TEST(RenderWork, AReportAddsOneRenderAndItsCountersInOrder) {
  PhaseMixtureWork report;
  report.candidate_panels = 3;
  report.boundary_admitted_panels = 10;
  // 2^40 does not fit in 32 bits, so narrowing this counter anywhere on the way would lose it.
  report.zero_components = std::uint64_t{1} << 40;
  report.affine_attempts = 12;
  report.reader_moment_fallbacks = 32;
  RenderWork work;
  add_render_report(work, report);
  // An empty report still counts as a render, which is why slot 0 is expected to hold 2.
  add_render_report(work, PhaseMixtureWork{});
  RenderWork expected;
  expected.values[0] = 2;
  expected.values[1] = 3;
  expected.values[10] = 10;
  expected.values[11] = std::uint64_t{1} << 40;
  expected.values[12] = 12;
  expected.values[32] = 32;
  // Comparing whole records instead of chosen slots also catches a counter that lands in the wrong
  // place.
  EXPECT_EQ(work, expected);
  // Starting slot 11 at its maximum makes the next 2^40 saturate, while the render count in slot 0
  // still moves from 2 to 3.
  work.values[11] = ~std::uint64_t{0};
  add_render_report(work, report);
  EXPECT_EQ(work.values[11], ~std::uint64_t{0});
  EXPECT_EQ(work.values[0], 3u);
  EXPECT_TRUE(work.overflowed);
}

}  // namespace
}  // namespace veltrane::synth
