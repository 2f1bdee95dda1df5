/*
 * Checks the smoothing of a node's controls: each control glides towards its target, and activity
 * bits record which ones still need work. The tests build a recurrence from descriptors, authored
 * values and a storage row, set targets, then refresh or apply to advance every active control by
 * one step and write its slot. Three smoother precisions share these calls, and most tests run
 * over more than one of them. Overlays add modulation on top of the smoothed base, snapping skips
 * the glide, and a checkpoint copy moves the running state between recurrences of the same shape.
 */
#include "core/synth/nodes/controls/control_recurrence.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/synth/nodes/modulation/effective_overlay.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The limits describe the parameter but do not bound its target: a later test sets one far above
// the maximum of 1e6 and expects it to be kept.
std::vector<ParameterDescriptor> catalogue_of(std::size_t count, float smoothing_ms,
                                              float maximum = 1.0e6f) {
  std::vector<ParameterDescriptor> catalogue(count);
  for (ParameterDescriptor& descriptor : catalogue) {
    descriptor.minimum = -1.0e6f;
    descriptor.maximum = maximum;
    descriptor.smoothing_ms = smoothing_ms;
  }
  return catalogue;
}

// Sizes the storage for count controls. The counts must agree with the catalogue and authored
// values handed to the build, which throws on a mismatch.
ControlStorageRow row_of(std::size_t count, SmootherPrecision precision, bool wide = false) {
  ControlStorageRow row;
  row.precision = precision;
  row.smoother_count = count;
  row.value_count = count;
  row.wide_slots = wide;
  row.wide_slot_count = wide ? count : 0;
  // The first 64 controls need no extra word, so 64 gives 0 words and 65 gives 1.
  row.extra_active_words = control_activity_words(count);
  return row;
}

// Keeps the catalogue and authored values together with the recurrence built from them. Members
// are initialised in declaration order, so recurrence must stay last; moved up, it would read
// vectors that do not exist yet.
struct Node {
  std::vector<ParameterDescriptor> catalogue;
  std::vector<double> authored;
  ControlRecurrence recurrence;

  Node(std::size_t count, float smoothing_ms, SmootherPrecision precision, double initial = 0.0,
       float sample_rate = 48000.0f, bool wide = false)
      : catalogue(catalogue_of(count, smoothing_ms)),
        authored(count, initial),
        recurrence(build_control_recurrence(catalogue, sample_rate,
                                            std::span<const double>(authored),
                                            row_of(count, precision, wide))) {}
};

// The smoothers sit in a variant with one vector type per precision, and std::get needs its index
// at compile time, hence the switch. A float coefficient widens to double exactly.
double coefficient_of(const ControlRecurrence& recurrence, std::size_t i) {
  switch (recurrence.smoothers.index()) {
    case 0:
      return std::get<0>(recurrence.smoothers)[i].coefficient;
    case 1:
      return std::get<1>(recurrence.smoothers)[i].coefficient;
    default:
      return std::get<2>(recurrence.smoothers)[i].coefficient;
  }
}

const char* precision_name(SmootherPrecision precision) {
  switch (precision) {
    case SmootherPrecision::Binary32:
      return "Binary32";
    case SmootherPrecision::Binary64:
      return "Binary64";
    case SmootherPrecision::Compensated:
      return "Compensated";
  }
  // Reached just for a value outside the enumeration; it keeps the function from running off its
  // end.
  return "?";
}

constexpr SmootherPrecision kAllPrecisions[] = {
    SmootherPrecision::Binary32, SmootherPrecision::Binary64, SmootherPrecision::Compensated};

// --- Coefficients and settling ------------------------------------------------

struct CoefficientCase {
  SmootherPrecision precision;
  float smoothing_ms;
  float sample_rate;
  // Independent reference: 1 - e^(-1/samples) in long double, or 1.
  long double expected;
  // Zero demands the exact coefficient, as in the cases where the control must follow its target
  // at once.
  double tolerance;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of CoefficientCase.
void PrintTo(const CoefficientCase& c, std::ostream* out) {
  *out << precision_name(c.precision) << "_" << c.smoothing_ms << "ms_" << c.sample_rate << "Hz";
}

class CoefficientTable : public ::testing::TestWithParam<CoefficientCase> {};

// From a start of 0, one step covers the coefficient's share of the way, so the slot should read
// 0.75 x coefficient, or exactly 0.75 when the coefficient is 1.
TEST_P(CoefficientTable, CoefficientAndFirstStep) {
  const CoefficientCase& c = GetParam();
  Node node(1, c.smoothing_ms, c.precision, 0.0, c.sample_rate);
  EXPECT_NEAR(coefficient_of(node.recurrence, 0), static_cast<double>(c.expected), c.tolerance);
  // The value's width has to suit the smoother: a Binary32 recurrence throws on a binary64 target.
  control_recurrence_set_target(node.recurrence, 0,
                                c.precision == SmootherPrecision::Binary32
                                    ? ParameterValue::binary32(0.75f)
                                    : ParameterValue::binary64(0.75));
  control_recurrence_refresh(node.recurrence);
  if (c.expected == 1.0L) {
    EXPECT_EQ(node.recurrence.values[0], 0.75f);
  } else {
    EXPECT_NEAR(node.recurrence.values[0], 0.75 * static_cast<double>(c.expected), 1e-7);
  }
}

// 2^-23 and 2^-52 samples: max(fs, 1) x ms / 1000 at the boundary.
constexpr float kBinary32BoundaryMs = 1.1920929e-7f * 1000.0f;  // at fs = 1
// The cases that use this run at rates of 0.25 and 0, both of which count as 1, so the smoothing
// time is 2^-52 samples and the coefficient is still 1.
constexpr float kWideBoundaryMs = 2.220446049250313e-16f * 1000.0f;

// 5 ms at 48 kHz is 240 samples, which gives the 1 - e^(-1/240) cases. Zero, negative, NaN or
// infinite smoothing lengths all give 1: a coefficient of 0 or NaN would leave the control stuck
// or spoil its value.
INSTANTIATE_TEST_SUITE_P(
    Smoothers, CoefficientTable,
    ::testing::Values(
        CoefficientCase{SmootherPrecision::Binary32, 0.0f, 48000.0f, 1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Binary64, 0.0f, 48000.0f, 1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Compensated, 0.0f, 48000.0f, 1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Binary32, kBinary32BoundaryMs, 0.5f, 1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Binary64, kWideBoundaryMs, 0.25f, 1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Compensated, kWideBoundaryMs, 0.0f, 1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Binary32, -3.0f, 48000.0f, 1.0L, 0.0},
        // An infinite rate times 0 ms is NaN samples: the control still
        // follows its target rather than turning NaN.
        CoefficientCase{SmootherPrecision::Binary32, 0.0f, std::numeric_limits<float>::infinity(),
                        1.0L, 0.0},
        // 1 - exp in f32 cancels: a few ulps of 1.
        CoefficientCase{SmootherPrecision::Binary32, 5.0f, 48000.0f,
                        1.0L - std::exp(-1.0L / 240.0L), 2e-7},
        CoefficientCase{SmootherPrecision::Binary64, 5.0f, 48000.0f,
                        1.0L - std::exp(-1.0L / 240.0L), 1e-17},
        CoefficientCase{SmootherPrecision::Compensated, 5.0f, 48000.0f,
                        1.0L - std::exp(-1.0L / 240.0L), 1e-17},
        CoefficientCase{SmootherPrecision::Binary64, 5.0f, std::numeric_limits<float>::quiet_NaN(),
                        1.0L, 0.0},
        CoefficientCase{SmootherPrecision::Binary64, std::numeric_limits<float>::infinity(),
                        48000.0f, 1.0L, 0.0}));

TEST(ControlRecurrence, FiveMillisecondsAt48kHzIsSixtyThreePercentAfter240Steps) {
  for (const SmootherPrecision precision : kAllPrecisions) {
    SCOPED_TRACE(precision_name(precision));
    Node node(1, 5.0f, precision);
    EXPECT_NEAR(coefficient_of(node.recurrence, 0), 0.004158, 5e-7);
    control_recurrence_set_target(node.recurrence, 0,
                                  precision == SmootherPrecision::Binary32
                                      ? ParameterValue::binary32(1.0f)
                                      : ParameterValue::binary64(1.0));
    // Each step leaves e^(-1/240) of the distance, so 240 steps leave e^-1 and the control has
    // covered about 0.632.
    for (int step = 0; step < 240; ++step) control_recurrence_refresh(node.recurrence);
    EXPECT_NEAR(node.recurrence.values[0], 1.0 - std::exp(-1.0), 1e-5);
  }
}

TEST(ControlRecurrence, Binary32StepIsSeparateMultiplyAndAdd) {
  // With coefficient 1 the slot is (target - current) x 1 + current in f32,
  // which is not always the target.
  std::vector<ParameterDescriptor> catalogue = catalogue_of(1, 0.0f);
  const std::vector<float> authored{1.0e8f};
  ControlRecurrence recurrence =
      build_control_recurrence(catalogue, 48000.0f, std::span<const float>(authored),
                               row_of(1, SmootherPrecision::Binary32));
  control_recurrence_set_target(recurrence, 0, ParameterValue::binary32(3.0f));
  control_recurrence_refresh(recurrence);
  // Floats near 1e8 are 8 apart, so 3 - 1e8 rounds to -1e8 and the sum comes to 0 instead of 3.
  // The volatile variables force a rounding to float after each operation, which a fused
  // multiply-add would skip.
  const volatile float difference = 3.0f - 1.0e8f;
  const volatile float expected = difference * 1.0f + 1.0e8f;
  EXPECT_EQ(recurrence.values[0], expected);
}

// --- Activity bits --------------------------------------------------------------

TEST(ControlRecurrence, SixtyFourControlsNeedNoExtraWord) {
  Node node(64, 5.0f, SmootherPrecision::Binary32, 0.5);
  EXPECT_EQ(node.recurrence.active_words.size(), 0u);
  // A new recurrence starts with every control active, so that the first refresh publishes every
  // slot even where no target was set.
  EXPECT_EQ(node.recurrence.active_low, ~std::uint64_t{0});
  EXPECT_EQ(node.recurrence.active_summary, 0u);
  // Current and target are both 0.5, so one refresh is enough to settle them all.
  control_recurrence_refresh(node.recurrence);
  EXPECT_FALSE(node.recurrence.any_active());
  control_recurrence_set_target(node.recurrence, 63, ParameterValue::binary32(1.0f));
  // Control i below 64 owns bit i of active_low, so 63 is the top bit.
  EXPECT_EQ(node.recurrence.active_low, std::uint64_t{1} << 63);
}

TEST(ControlRecurrence, SixtyFifthControlLivesInWordZero) {
  Node node(65, 5.0f, SmootherPrecision::Binary64, 0.5);
  ASSERT_EQ(node.recurrence.active_words.size(), 1u);
  EXPECT_EQ(node.recurrence.active_low, ~std::uint64_t{0});
  // Control 64 is bit 0 of word 0. The summary has one bit per extra word, set while that word is
  // nonzero, so an idle word can be skipped without reading it.
  EXPECT_EQ(node.recurrence.active_words[0], 1u);
  EXPECT_EQ(node.recurrence.active_summary, 1u);
  // First step writes every slot; nothing moves, so everything settles.
  for (float& value : node.recurrence.values) value = -7.0f;
  control_recurrence_refresh(node.recurrence);
  for (const float value : node.recurrence.values) EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(node.recurrence.active_low, 0u);
  EXPECT_EQ(node.recurrence.active_words[0], 0u);
  EXPECT_EQ(node.recurrence.active_summary, 0u);

  control_recurrence_set_target(node.recurrence, 64, ParameterValue::binary64(2.0));
  EXPECT_EQ(node.recurrence.active_low, 0u);
  // Word and summary bit must be set together; with the summary bit missing, the refresh would
  // pass over control 64.
  EXPECT_EQ(node.recurrence.active_words[0], 1u);
  EXPECT_EQ(node.recurrence.active_summary, 1u);
  control_recurrence_refresh(node.recurrence);
  EXPECT_GT(node.recurrence.values[64], 0.5f);
  EXPECT_LT(node.recurrence.values[64], 2.0f);
  // The settled neighbour on the other side of the word boundary keeps its value.
  EXPECT_EQ(node.recurrence.values[63], 0.5f);
}

TEST(ControlRecurrence, LargestNodeUsesEveryWord) {
  Node node(kMaximumSmoothers, 0.0f, SmootherPrecision::Binary32, 1.0);
  // With 64 extra words and a 64-bit summary the layout is full: 64 + 64 x 64 = 4160 controls.
  ASSERT_EQ(node.recurrence.active_words.size(), 64u);
  EXPECT_EQ(node.recurrence.active_summary, ~std::uint64_t{0});
  control_recurrence_refresh(node.recurrence);
  EXPECT_FALSE(node.recurrence.any_active());
  control_recurrence_set_target(node.recurrence, kMaximumSmoothers - 1,
                                ParameterValue::binary32(3.0f));
  // The last control is 64 + 63 x 64 + 63 = 4159, which is the top bit of the last word.
  EXPECT_EQ(node.recurrence.active_words[63], std::uint64_t{1} << 63);
  EXPECT_EQ(node.recurrence.active_summary, std::uint64_t{1} << 63);
  control_recurrence_refresh(node.recurrence);
  // Smoothing of 0 ms gives a coefficient of 1, so a single refresh arrives exactly.
  EXPECT_EQ(node.recurrence.values[kMaximumSmoothers - 1], 3.0f);
}

TEST(ControlRecurrence, NonFiniteTargetsStillMarkActiveThenSettle) {
  for (const SmootherPrecision precision : kAllPrecisions) {
    SCOPED_TRACE(precision_name(precision));
    Node node(3, 5.0f, precision, 0.25);
    // Clears the start-up bits, so that the bit seen below can come from set_target alone.
    control_recurrence_refresh(node.recurrence);
    ASSERT_FALSE(node.recurrence.any_active());
    const std::vector<ParameterValue> rejected =
        precision == SmootherPrecision::Binary32
            ? std::vector<ParameterValue>{ParameterValue::binary32(kNaN32),
                                          ParameterValue::binary32(INFINITY)}
            : std::vector<ParameterValue>{ParameterValue::binary64(kNaN),
                                          ParameterValue::binary64(-kInf)};
    for (const ParameterValue& value : rejected) {
      control_recurrence_set_target(node.recurrence, 1, value);
      // Control 1 is bit 1, hence the value 2. It is set although the value was refused; the old
      // target 0.25 stays, and the next refresh finds nothing to move and clears the bit.
      EXPECT_EQ(node.recurrence.active_low, 2u);
      EXPECT_EQ(control_recurrence_target_value(node.recurrence, 1).widened(), 0.25);
      control_recurrence_refresh(node.recurrence);
      EXPECT_EQ(node.recurrence.values[1], 0.25f);
      EXPECT_FALSE(node.recurrence.any_active());
    }
  }
}

TEST(ControlRecurrence, CompensatedKeepsTargetsBeyondTheLargestFloat) {
  Node node(1, 5.0f, SmootherPrecision::Compensated, 2.0);
  // 3.5e38 lies above the largest finite float, so it is refused and the earlier target 2.0 stays.
  control_recurrence_set_target(node.recurrence, 0, ParameterValue::binary64(3.5e38));
  EXPECT_EQ(control_recurrence_target_value(node.recurrence, 0), ParameterValue::binary64(2.0));
  // The largest finite float itself is still accepted, so each target that is kept can also be
  // written to a float slot.
  control_recurrence_set_target(node.recurrence, 0,
                                ParameterValue::binary64(3.4028234663852886e38));
  EXPECT_EQ(control_recurrence_target_value(node.recurrence, 0),
            ParameterValue::binary64(3.4028234663852886e38));
  // A binary32 value is widened exactly.
  control_recurrence_set_target(node.recurrence, 0, ParameterValue::binary32(0.1f));
  EXPECT_EQ(control_recurrence_target_value(node.recurrence, 0),
            ParameterValue::binary64(static_cast<double>(0.1f)));
  EXPECT_EQ(control_target_f32(node.recurrence, 0), 0.1f);
}

TEST(ControlRecurrence, NonFiniteInitialValues) {
  // Binary32 keeps them; the wide precisions start at 0.
  std::vector<ParameterDescriptor> catalogue = catalogue_of(1, 5.0f);
  const std::vector<double> authored{kNaN};
  for (const SmootherPrecision precision : kAllPrecisions) {
    SCOPED_TRACE(precision_name(precision));
    ControlRecurrence recurrence = build_control_recurrence(
        catalogue, 48000.0f, std::span<const double>(authored), row_of(1, precision));
    control_recurrence_refresh(recurrence);
    if (precision == SmootherPrecision::Binary32) {
      EXPECT_TRUE(std::isnan(recurrence.values[0]));
    } else {
      EXPECT_EQ(recurrence.values[0], 0.0f);
    }
    // NaN never equals itself, so a settling check by equality alone would keep this control
    // active for good; it has to settle after one refresh too.
    EXPECT_FALSE(recurrence.any_active());
  }
}

// --- Snapping, wide slots, overlay order ----------------------------------------------

TEST(ControlRecurrence, SnapJumpsToTargetsAndReactivatesAll) {
  for (const SmootherPrecision precision : kAllPrecisions) {
    SCOPED_TRACE(precision_name(precision));
    Node node(70, 50.0f, precision, 0.0);
    // Settles the start-up activity first; the full set of bits checked after the snap is then the
    // snap's own work.
    control_recurrence_refresh(node.recurrence);
    control_recurrence_set_target(node.recurrence, 2,
                                  precision == SmootherPrecision::Binary32
                                      ? ParameterValue::binary32(0.5f)
                                      : ParameterValue::binary64(0.5));
    control_recurrence_snap_to_targets(node.recurrence);
    // The slot is written by the snap itself, without a refresh, although 50 ms of smoothing would
    // have covered a tiny part of the way.
    EXPECT_EQ(node.recurrence.values[2], 0.5f);
    EXPECT_EQ(node.recurrence.active_low, ~std::uint64_t{0});
    // 70 controls leave 70 - 64 = 6 in word 0, so its six lowest bits are set and the rest stay 0.
    EXPECT_EQ(node.recurrence.active_words[0], (std::uint64_t{1} << 6) - 1);
    EXPECT_EQ(node.recurrence.active_summary, 1u);
    control_recurrence_refresh(node.recurrence);
    EXPECT_EQ(node.recurrence.values[2], 0.5f);
    EXPECT_FALSE(node.recurrence.any_active());
  }
}

TEST(ControlRecurrence, WideSlotsReceiveBinary64ValuesAndCopyDown) {
  Node node(2, 5.0f, SmootherPrecision::Binary64, 0.1, 48000.0f, true);
  ASSERT_TRUE(node.recurrence.wide_values.has_value());
  // Both slot arrays already hold the authored values after construction, the wide one at full
  // precision and the float one rounded from it.
  EXPECT_EQ((*node.recurrence.wide_values)[0], 0.1);
  EXPECT_EQ(node.recurrence.values[0], 0.1f);
  control_recurrence_set_target(node.recurrence, 1, ParameterValue::binary64(1.0 / 3.0));
  control_recurrence_snap_to_targets(node.recurrence);
  EXPECT_EQ((*node.recurrence.wide_values)[1], 1.0 / 3.0);
  EXPECT_EQ(node.recurrence.values[1], static_cast<float>(1.0 / 3.0));
  // A null overlay with no signals runs the plain smoothing step on the wide slots.
  control_recurrence_apply_wide(node.recurrence, nullptr, {});
  EXPECT_EQ((*node.recurrence.wide_values)[1], 1.0 / 3.0);
  EXPECT_FALSE(node.recurrence.any_active());
}

TEST(ControlRecurrence, OverlayModulatesSmoothedBaseAndComesOff) {
  Node node(2, 5.0f, SmootherPrecision::Binary32, 0.0);
  ModulationPlanSpec spec;
  spec.expressions.push_back(
      {{ModulationTerm{ModulationWeight::binary32(1.0f), ModulationWeight::binary32(0.0f), 0}},
       false});
  // Ties control 1 to expression 0, which adds the signal at weight 1.
  spec.pairs.push_back({1, 0});
  const ModulationPlan plan = build_modulation_plan(spec);
  std::optional<EffectiveOverlay> overlay =
      build_effective_overlay(plan, modulation_storage_row(plan, false), node.catalogue, 48000.0f);
  ASSERT_TRUE(overlay.has_value());
  control_recurrence_set_target(node.recurrence, 1, ParameterValue::binary32(1.0f));
  const std::vector<float> signals{0.5f};
  float smoothed = 0.0f;
  for (int sample = 0; sample < 3; ++sample) {
    // Repeated on purpose: the modulation must be added to the smoothed base afresh each time.
    // Added to the slot's last content, the 0.5 would pile up from sample to sample.
    control_recurrence_apply_f32(node.recurrence, *overlay, signals);
    // The smoother's own state is the unmodulated base.
    smoothed = std::get<0>(node.recurrence.smoothers)[1].current;
    EXPECT_GT(smoothed, 0.0f);
    // The sum is formed in double and rounded to float once, so the reference has to do the same
    // to match exactly.
    EXPECT_EQ(node.recurrence.values[1], static_cast<float>(static_cast<double>(smoothed) + 0.5));
  }
  // Taking the overlay off puts the smoothed base back in the slot at once, without another step.
  control_recurrence_remove_overlay(node.recurrence, *overlay);
  EXPECT_EQ(node.recurrence.values[1], smoothed);
  EXPECT_FALSE(overlay->applied);
}

TEST(ControlRecurrence, RealTimeOperationsAllocateNothing) {
  Node node(70, 5.0f, SmootherPrecision::Compensated, 0.0, 48000.0f, true);
  Node twin(70, 5.0f, SmootherPrecision::Compensated, 0.0, 48000.0f, true);
  ModulationPlanSpec spec;
  spec.expressions.push_back(
      {{ModulationTerm{ModulationWeight::binary64(1.0), ModulationWeight::binary64(0.0), 0}},
       false});
  spec.lanes.push_back({0, {0, 0, 0, 0, 0, 0, 0, 0}});
  const ModulationPlan plan = build_modulation_plan(spec);
  std::optional<EffectiveOverlay> overlay =
      build_effective_overlay(plan, modulation_storage_row(plan, true), node.catalogue, 48000.0f);
  const std::vector<double> signals{0.25};
  {
    // Nodes, plan, overlay and signals are made before this scope opens, since building them
    // allocates. The scope closes before the final check.
    veltrane::test::RealTimeScope real_time;
    // Control 69 lies in the extra activity word, so the calls below also work through the summary
    // and word 0.
    control_recurrence_set_target(node.recurrence, 69, ParameterValue::binary64(1.0));
    control_recurrence_apply_wide(node.recurrence, &*overlay, signals);
    control_recurrence_remove_overlay(node.recurrence, *overlay);
    control_recurrence_snap_to_targets(node.recurrence);
    control_recurrence_refresh(node.recurrence);
    twin.recurrence.active_low = 0;
    control_recurrence_copy_from(twin.recurrence, node.recurrence);
  }
  EXPECT_EQ(twin.recurrence.active_low, node.recurrence.active_low);
}

// --- Copy and faults -------------------------------------------------------------------

TEST(ControlRecurrence, CheckpointCopyContinuesIdentically) {
  Node source(3, 5.0f, SmootherPrecision::Compensated, 0.0, 48000.0f, true);
  Node copy(3, 5.0f, SmootherPrecision::Compensated, 0.0, 48000.0f, true);
  control_recurrence_set_target(source.recurrence, 0, ParameterValue::binary64(0.9));
  // Stops in the middle of the glide, after 10 of the 240 samples in the time constant, where a
  // copy of the target or slots alone would not be enough to go on.
  for (int i = 0; i < 10; ++i) control_recurrence_apply_wide(source.recurrence, nullptr, {});
  // The destination comes first and the source second.
  control_recurrence_copy_from(copy.recurrence, source.recurrence);
  for (int i = 0; i < 100; ++i) {
    control_recurrence_apply_wide(source.recurrence, nullptr, {});
    control_recurrence_apply_wide(copy.recurrence, nullptr, {});
    // Compares bits, not values, so even a lost low part of the compensated state would show once
    // it alters a rounded result.
    ASSERT_EQ(std::bit_cast<std::uint64_t>((*copy.recurrence.wide_values)[0]),
              std::bit_cast<std::uint64_t>((*source.recurrence.wide_values)[0]));
  }
}

// The text depends on what differs. Binary32 on either side against a wider precision gives the
// construction text, two different wide precisions give the target text, and equal precisions with
// and without wide slots give the parameter-domain text.
TEST(ControlRecurrence, CheckpointCopyRefusesOtherShapes) {
  Node narrow(3, 5.0f, SmootherPrecision::Binary32);
  Node wide(3, 5.0f, SmootherPrecision::Binary64);
  Node compensated(3, 5.0f, SmootherPrecision::Compensated);
  Node compensated_wide(3, 5.0f, SmootherPrecision::Compensated, 0.0, 48000.0f, true);
  Node longer(4, 5.0f, SmootherPrecision::Binary32);
  EXPECT_THAT([&] { control_recurrence_copy_from(narrow.recurrence, wide.recurrence); },
              ThrowsInternalError(std::string(kCheckpointConstructionPrecision)));
  EXPECT_THAT([&] { control_recurrence_copy_from(compensated.recurrence, narrow.recurrence); },
              ThrowsInternalError(std::string(kCheckpointConstructionPrecision)));
  EXPECT_THAT([&] { control_recurrence_copy_from(wide.recurrence, compensated.recurrence); },
              ThrowsInternalError(std::string(kCheckpointTargetPrecision)));
  EXPECT_THAT(
      [&] { control_recurrence_copy_from(compensated.recurrence, compensated_wide.recurrence); },
      ThrowsInternalError(std::string(kCheckpointParameterDomain)));
  // Equal precision is not enough; three controls cannot take over the state of four.
  EXPECT_THROW(control_recurrence_copy_from(narrow.recurrence, longer.recurrence),
               base::InternalError);
}

TEST(ControlRecurrence, BrokenInvariantsStopWithTheirTexts) {
  std::vector<ParameterDescriptor> catalogue = catalogue_of(3, 5.0f);
  const std::vector<double> three(3, 0.0);
  const std::vector<double> two(2, 0.0);
  // The row asks for three controls. Two authored values break the control count, and two
  // descriptors break the smoother count, each with its own text.
  ControlStorageRow row = row_of(3, SmootherPrecision::Binary32);
  EXPECT_THAT(
      [&] { build_control_recurrence(catalogue, 48000.0f, std::span<const double>(two), row); },
      ThrowsInternalError(std::string(kCompleteControlCatalog)));
  EXPECT_THAT(
      [&] {
        build_control_recurrence(std::span(catalogue).first(2), 48000.0f,
                                 std::span<const double>(three), row);
      },
      ThrowsInternalError(std::string(kCompleteSmootherCatalog)));
  // The wide slot count governs a node with wide slots.
  row.wide_slots = true;
  // Authored values and value_count are still three, so this 2 is the sole mismatch.
  row.wide_slot_count = 2;
  EXPECT_THAT(
      [&] { build_control_recurrence(catalogue, 48000.0f, std::span<const double>(three), row); },
      ThrowsInternalError(std::string(kCompleteControlCatalog)));

  // Has no wide slots, so a wide apply has nowhere to write and must stop.
  Node narrow(3, 5.0f, SmootherPrecision::Binary32);
  EXPECT_THAT([&] { control_recurrence_apply_wide(narrow.recurrence, nullptr, {}); },
              ThrowsInternalError(std::string(kCompiledWideParameters)));
  EXPECT_THAT(
      [&] { control_recurrence_set_target(narrow.recurrence, 0, ParameterValue::binary64(1.0)); },
      ThrowsInternalError(std::string(kBinary32TargetValue)));
  // Index 3 is one past the last of three controls; setting and reading a target both check it.
  EXPECT_THROW(control_recurrence_set_target(narrow.recurrence, 3, ParameterValue::binary32(1.0f)),
               base::InternalError);
  EXPECT_THROW(control_recurrence_target_value(narrow.recurrence, 3), base::InternalError);
}

TEST(ControlRecurrence, StorageMatchesWhatConstructionAllocates) {
  // 70 controls with wide slots need each kind of block, including one extra activity word for the
  // six controls past 64.
  const ControlStorageRow row = row_of(70, SmootherPrecision::Compensated, true);
  Node node(70, 5.0f, SmootherPrecision::Compensated, 0.0, 48000.0f, true);
  const storage::StorageSize size = control_recurrence_storage(row);
  // Four blocks: the smoothers, the float slots, the extra activity word and the wide slots.
  // active_low and active_summary are members of the recurrence and add nothing here.
  EXPECT_EQ(size.allocations, 4u);
  EXPECT_EQ(size.bytes, 70 * sizeof(CompensatedSmoother) + 70 * sizeof(float) +
                            sizeof(std::uint64_t) + 70 * sizeof(double));
}

}  // namespace
}  // namespace veltrane::synth
