/*
 * Exercises the effective overlay, which adds modulation to control values and later gives the old
 * values back. Most tests describe a plan in a spec, build plan and overlay through one helper,
 * apply a set of signals and compare the controls. The later tests cover restoring, copying
 * between overlays, storage counts and the faults raised for input that does not match. An apply
 * saves the bases and marks the overlay as applied, and restore relies on both, so the two calls
 * are meant to alternate. Narrow overlays work on f32 controls and wide ones on f64.
 */
#include "core/synth/nodes/modulation/effective_overlay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

ModulationTerm term32(float scale, float offset, std::uint64_t source) {
  return {ModulationWeight::binary32(scale), ModulationWeight::binary32(offset), source};
}
ModulationTerm term64(double scale, double offset, std::uint64_t source) {
  return {ModulationWeight::binary64(scale), ModulationWeight::binary64(offset), source};
}
// The false leaves the expression unsummed, which suits a single term; the tests with several
// terms set the flag to true.
ModulationExpressionSpec single(ModulationTerm term) { return {{term}, false}; }

// state_variable_filter: cutoff (Hz, 20..20000), Q, key tracking, three mix
// gains, input and output gain (dB, -96..24).
ParameterCatalogue filter_catalogue() {
  return parameter_catalogue_for(NodeKindTag::StateVariableFilter, 0);
}
constexpr std::uint64_t kCutoff = 0;
constexpr std::uint64_t kQuality = 1;
constexpr std::uint64_t kInputGain = 6;

// The plan must be declared before the overlay: members are initialised in declaration order, and
// the overlay is built from the finished plan. The result of the build is dereferenced without a
// test, so the spec must hold at least one target; an empty plan yields no overlay.
struct Modulated {
  ModulationPlan plan;
  EffectiveOverlay overlay;

  Modulated(const ModulationPlanSpec& spec, ParameterCatalogue catalogue, float rate = 48000.0f,
            bool wide = false)
      : plan(build_modulation_plan(spec)),
        overlay(
            *build_effective_overlay(plan, modulation_storage_row(plan, wide), catalogue, rate)) {}
};

std::vector<float> filter_values() {
  std::vector<float> values;
  for (const ParameterDescriptor& descriptor : filter_catalogue()) {
    values.push_back(descriptor.default_value);
  }
  return values;
}

// The modulation is 3 x 0 + 0 = 0, and the control stays at 50000 although the clamp would give
// 20000. The overlay still counts as applied, so a restore remains due.
TEST(EffectiveOverlay, ZeroModulationLeavesEvenOutOfRangeValues) {
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term32(3.0f, 0.0f, 0)));
  spec.pairs.push_back({kCutoff, 0});
  Modulated node(spec, filter_catalogue());
  std::vector<float> values = filter_values();
  values[kCutoff] = 50000.0f;
  const std::vector<float> signals{0.0f};
  effective_overlay_apply_f32(node.overlay, values, signals);
  EXPECT_EQ(values[kCutoff], 50000.0f);
  EXPECT_TRUE(node.overlay.applied);
}

// The term reads signal 1, so the result is 3 + (2 x 0.25 + 0.5) = 4. Reading signal 0 by mistake
// would add 18.5 before the clamp.
TEST(EffectiveOverlay, ScaleAndOffsetAddToTheBase) {
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term32(2.0f, 0.5f, 1)));
  spec.pairs.push_back({kQuality, 0});
  Modulated node(spec, filter_catalogue());
  std::vector<float> values = filter_values();
  values[kQuality] = 3.0f;
  const std::vector<float> signals{9.0f, 0.25f};
  effective_overlay_apply_f32(node.overlay, values, signals);
  EXPECT_EQ(values[kQuality], 4.0f);
}

TEST(EffectiveOverlay, ClampsToCatalogueRangeWithHertzCappedByRate) {
  struct Case {
    std::uint64_t control;
    float rate;
    float push;
    float expected;
  };
  // The hertz cap is 0.45 of the rate: 8000 gives 3600, while 48000 gives 21600, which lies above
  // the catalogue's 20000 and so has no effect. The gain rows show that a control in dB keeps its
  // own limits at a low rate.
  const Case cases[] = {
      {kCutoff, 8000.0f, 30000.0f, 3600.0f},
      {kCutoff, 48000.0f, 30000.0f, 20000.0f},
      {kCutoff, 4000.0f, 30000.0f, 3600.0f},  // rates below 8000 count as 8000
      // A non-finite rate caps at 21600 Hz, above this maximum.
      {kCutoff, std::numeric_limits<float>::quiet_NaN(), 30000.0f, 20000.0f},
      {kCutoff, 48000.0f, -30000.0f, 20.0f},
      {kInputGain, 8000.0f, 1000.0f, 24.0f},
      {kInputGain, 48000.0f, -1000.0f, -96.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control << " at " << c.rate);
    ModulationPlanSpec spec;
    spec.expressions.push_back(single(term32(1.0f, 0.0f, 0)));
    spec.pairs.push_back({c.control, 0});
    Modulated node(spec, filter_catalogue(), c.rate);
    std::vector<float> values = filter_values();
    const float base = values[c.control];
    // Subtracting the base makes base plus modulation land on the pushed value, so the clamp is
    // tested on the total and not on the modulation alone.
    const std::vector<float> signals{c.push - base};
    effective_overlay_apply_f32(node.overlay, values, signals);
    EXPECT_EQ(values[c.control], c.expected);
  }
}

TEST(EffectiveOverlay, TwoSourcesOnOneTargetAdd) {
  ModulationPlanSpec spec;
  spec.expressions.push_back({{term32(1.0f, 0.0f, 0), term32(0.5f, 0.25f, 1)}, true});
  spec.pairs.push_back({kQuality, 0});
  Modulated node(spec, filter_catalogue());
  std::vector<float> values = filter_values();
  values[kQuality] = 1.0f;
  const std::vector<float> signals{2.0f, 4.0f};
  effective_overlay_apply_f32(node.overlay, values, signals);
  // The second term is 0.5 x 4 + 0.25 = 2.25, so the total is 5.25. These numbers are exact in
  // f32, which is why plain equality will do.
  EXPECT_EQ(values[kQuality], 1.0f + 2.0f + 2.25f);
}

TEST(EffectiveOverlay, NaNModulationStaysNaN) {
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term32(1.0f, 0.0f, 0)));
  spec.pairs.push_back({kQuality, 0});
  Modulated node(spec, filter_catalogue());
  std::vector<float> values = filter_values();
  const std::vector<float> signals{std::numeric_limits<float>::quiet_NaN()};
  effective_overlay_apply_f32(node.overlay, values, signals);
  // The clamp must let NaN through instead of turning it into one of the limits. The base was
  // saved before the change, so the restore below still brings back the default.
  EXPECT_TRUE(std::isnan(values[kQuality]));
  effective_overlay_restore_f32(node.overlay, values);
  EXPECT_EQ(values[kQuality], filter_values()[kQuality]);
}

// --- Sums against an exact reference -----------------------------------------------

std::vector<ParameterDescriptor> wide_catalogue(std::size_t count) {
  // The limits lie just inside the f32 range, far beyond the values used in these tests, so the
  // clamp does not disturb the sums being measured.
  std::vector<ParameterDescriptor> catalogue(count);
  for (ParameterDescriptor& descriptor : catalogue) {
    descriptor.minimum = -3.0e38f;
    descriptor.maximum = 3.0e38f;
  }
  return catalogue;
}

TEST(EffectiveOverlay, CompensatedSumKeepsASmallTermThroughCancellation) {
  // Plain binary64 addition gives 1e16 + 1 = 1e16, then 0.
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(1);
  ModulationPlanSpec spec;
  // The first and third terms read the same signal with opposite signs and cancel, leaving only
  // the 1 between them. Neighbouring doubles at 1e16 are 2 apart, which is why a plain sum loses
  // it.
  spec.expressions.push_back(
      {{term32(1.0f, 0.0f, 0), term32(1.0f, 0.0f, 1), term32(-1.0f, 0.0f, 0)}, true});
  spec.pairs.push_back({0, 0});
  Modulated node(spec, catalogue, 48000.0f, true);
  std::vector<double> values{0.5};
  const std::vector<double> signals{1.0e16, 1.0};
  effective_overlay_apply_wide(node.overlay, values, signals);
  // The base 0.5 plus the surviving 1 gives 1.5; with the small term lost, the control would have
  // stayed at 0.5.
  EXPECT_EQ(values[0], 1.5);
  effective_overlay_restore_wide(node.overlay, values);
  EXPECT_EQ(values[0], 0.5);
}

TEST(EffectiveOverlay, CompensatedAndNativeSumsAgainstExactReference) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(1);
  for (int round = 0; round < 400; ++round) {
    // Native mapping alternates by round while the term count cycles through 1 to 5. Since 2 and 5
    // share no factor, both forms meet each count.
    const bool native = round % 2 == 1;
    const int terms = 1 + round % 5;
    std::vector<double> signals;
    ModulationExpressionSpec expression{{}, true};
    for (int t = 0; t < terms; ++t) {
      signals.push_back(std::ldexp(mantissa(random), exponent(random)));
      const double scale = std::ldexp(mantissa(random), exponent(random));
      // Even terms have no offset and odd ones do, so sums with and without offsets are both
      // covered.
      const double offset = t % 2 ? std::ldexp(mantissa(random), exponent(random)) : 0.0;
      expression.terms.push_back(
          native ? term64(scale, offset, t)
                 : term32(static_cast<float>(scale), static_cast<float>(offset), t));
    }
    // The exact sum in binary128: each product of two doubles is exact there,
    // and the few sums stay within its precision for these exponents.
    __float128 exact = 0.25;
    for (const ModulationTerm& term : expression.terms) {
      const double source = signals[term.source];
      if (native) {
        // The product is formed in binary128 without rounding, because a native overlay is
        // expected to carry the rounding error of its products along.
        exact += static_cast<__float128>(term.scale.value) * source + term.offset.value;
      } else {
        // Binary64 parameters without native mapping round each term in f64.
        exact += static_cast<__float128>(static_cast<double>(term.offset.narrowed()) +
                                         static_cast<double>(term.scale.narrowed()) * source);
      }
    }
    ModulationPlanSpec spec;
    spec.native_mapping = native;
    spec.expressions.push_back(expression);
    spec.pairs.push_back({0, 0});
    Modulated node(spec, catalogue, 48000.0f, true);
    std::vector<double> values{0.25};
    effective_overlay_apply_wide(node.overlay, values, signals);
    const double reference = static_cast<double>(exact);
    SCOPED_TRACE(testing::Message() << "round " << round << std::hexfloat << " got " << values[0]
                                    << " exact " << reference);
    // The allowed error is the gap between the reference and the next larger double, one unit in
    // the last place. For a reference of 1.0 that is 2^-52.
    EXPECT_LE(std::fabs(values[0] - reference),
              std::nextafter(std::fabs(reference), INFINITY) - std::fabs(reference));
  }
}

TEST(EffectiveOverlay, NativeMappingKeepsTheProductError) {
  // (1 + 2^-52)^2 - (1 + 2^-51) = 2^-104, which only the split product keeps.
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(1);
  const double a = 1.0 + 0x1p-52;
  ModulationPlanSpec spec;
  // Without this flag each term would be rounded to f64 first. The square would become 1 + 2^-51,
  // and the second term would cancel it to exactly 0.
  spec.native_mapping = true;
  spec.expressions.push_back({{term64(a, 0.0, 0), term64(-1.0, 0.0, 1)}, true});
  spec.pairs.push_back({0, 0});
  Modulated node(spec, catalogue, 48000.0f, true);
  // The base has to be 0 here: added to a base such as 1, a result of 2^-104 would vanish in
  // rounding.
  std::vector<double> values{0.0};
  const std::vector<double> signals{a, 1.0 + 0x1p-51};
  effective_overlay_apply_wide(node.overlay, values, signals);
  EXPECT_EQ(values[0], 0x1p-104);
}

// --- Restore ---------------------------------------------------------------------------

TEST(EffectiveOverlay, RestoreGivesBackTheBasesBitForBit) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-200.0f, 200.0f);
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(40);
  ModulationPlanSpec spec;
  for (int e = 0; e < 3; ++e) spec.expressions.push_back(single(term32(1.7f, 0.1f, e)));
  // The two lanes cover controls 2 to 11 and 20 to 24. The controls around them have no
  // modulation, and the comparison of all 40 values shows that they stay untouched.
  spec.lanes.push_back({2, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}});
  spec.lanes.push_back({20, {2, 2, 1, 1, 0}});
  Modulated node(spec, catalogue);
  // Fifteen targets share three expressions, so each expression is evaluated into scratch once and
  // read by several targets. A plan with one expression per target would have no scratch.
  ASSERT_TRUE(node.overlay.scratch.has_value());
  std::vector<float> values(40);
  for (float& v : values) v = value(random);
  const std::vector<float> original = values;
  const std::vector<float> signals{0.3f, -11.0f, 1.0e-3f};
  for (int sample = 0; sample < 3; ++sample) {
    // Restoring before applying is the order for a running voice: it takes off the last sample's
    // modulation, so that the next apply starts from the bases and nothing builds up. In the first
    // turn nothing has been applied yet, and the call must leave the values alone.
    effective_overlay_restore_f32(node.overlay, values);
    EXPECT_EQ(std::memcmp(values.data(), original.data(), 40 * sizeof(float)), 0);
    effective_overlay_apply_f32(node.overlay, values, signals);
    // Control 2 reads expression 0, which gives 1.7 x 0.3 + 0.1, about 0.61. This proves that the
    // apply did something for the restore to undo.
    EXPECT_NE(values[2], original[2]);
  }
  effective_overlay_restore_f32(node.overlay, values);
  EXPECT_EQ(std::memcmp(values.data(), original.data(), 40 * sizeof(float)), 0);
  // A second restore changes nothing.
  values[2] = 99.0f;
  // The previous restore ended the applied state, so this one must not copy the saved bases again.
  // Otherwise a control edited between two samples would lose its new value.
  effective_overlay_restore_f32(node.overlay, values);
  EXPECT_EQ(values[2], 99.0f);
}

TEST(EffectiveOverlay, ApplyAndRestoreAllocateNothing) {
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(16);
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term32(1.0f, 0.0f, 0)));
  spec.expressions.push_back({{term32(1.0f, 0.0f, 0), term32(2.0f, 0.0f, 0)}, true});
  // A lane of 16 targets is long enough for the widest kernel, and its two expressions are shared,
  // so scratch is in use too.
  spec.lanes.push_back({0, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}});
  Modulated narrow(spec, catalogue);
  Modulated wide(spec, catalogue, 48000.0f, true);
  Modulated twin(spec, catalogue);
  std::vector<float> values(16, 1.0f);
  std::vector<double> wide_values(16, 1.0);
  const std::vector<float> signals{0.5f};
  const std::vector<double> wide_signals{0.5};
  // The scope comes after the overlays and vectors, since building them allocates. Being declared
  // last, it also ends first, before the vectors free their memory.
  veltrane::test::RealTimeScope real_time;
  effective_overlay_apply_f32(narrow.overlay, values, signals);
  effective_overlay_restore_f32(narrow.overlay, values);
  // Here the signals are f64 while the controls stay f32. The overlay is left applied on purpose
  // of the copy below, which then transfers an active state.
  effective_overlay_apply_f32_wide_sources(narrow.overlay, values, wide_signals);
  effective_overlay_apply_wide(wide.overlay, wide_values, wide_signals);
  effective_overlay_restore_wide(wide.overlay, wide_values);
  effective_overlay_copy_from(twin.overlay, narrow.overlay);
}

// --- Build, shape and faults -------------------------------------------------------------

TEST(EffectiveOverlay, BuildChecksThePlanAgainstItsRow) {
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(8);
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term32(1.0f, 0.0f, 0)));
  spec.pairs.push_back({1, 0});
  const ModulationPlan plan = build_modulation_plan(spec);
  const ModulationPlan empty = build_modulation_plan({});
  const ModulationStorageRow row = modulation_storage_row(plan, false);

  // An empty plan with an empty row is valid and simply yields no overlay. The next two calls pair
  // an empty side with a filled one, and both orders report the same topology fault.
  EXPECT_FALSE(build_effective_overlay(empty, ModulationStorageRow{}, catalogue, 48000.0f));
  EXPECT_THAT([&] { build_effective_overlay(empty, row, catalogue, 48000.0f); },
              ThrowsInternalError(std::string(kModulationStorageTopology)));
  EXPECT_THAT([&] { build_effective_overlay(plan, ModulationStorageRow{}, catalogue, 48000.0f); },
              ThrowsInternalError(std::string(kModulationStorageTopology)));
  // Each wrong row starts from the matching one and changes a single count, so the fault can come
  // from that count alone. The plan has one target and one expression; the row claims two.
  ModulationStorageRow wrong = row;
  wrong.target_count = 2;
  EXPECT_THAT([&] { build_effective_overlay(plan, wrong, catalogue, 48000.0f); },
              ThrowsInternalError(std::string(kModulationTargetCount)));
  wrong = row;
  wrong.expression_count = 2;
  EXPECT_THAT([&] { build_effective_overlay(plan, wrong, catalogue, 48000.0f); },
              ThrowsInternalError(std::string(kModulationExpressionCount)));

  ModulationPlanSpec dangling = spec;
  // The second pair names expression 1, but the spec holds only expression 0. The plan itself can
  // be built, and its own row matches it, so the fault comes from the index and not from the
  // counts.
  dangling.pairs.push_back({2, 1});
  const ModulationPlan dangling_plan = build_modulation_plan(dangling);
  EXPECT_THAT(
      [&] {
        build_effective_overlay(dangling_plan, modulation_storage_row(dangling_plan, false),
                                catalogue, 48000.0f);
      },
      ThrowsInternalError(std::string(kModulationExpressionIndex)));
  ModulationPlanSpec beyond = spec;
  // The catalogue has 8 controls, numbered 0 to 7, so control 8 is the first one past the end.
  beyond.pairs[0].control = 8;
  const ModulationPlan beyond_plan = build_modulation_plan(beyond);
  EXPECT_THROW(build_effective_overlay(beyond_plan, modulation_storage_row(beyond_plan, false),
                                       catalogue, 48000.0f),
               base::InternalError);
}

TEST(EffectiveOverlay, StorageMatchesWhatTheBuildAllocates) {
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(8);
  ModulationPlanSpec spec;
  spec.native_mapping = true;
  spec.expressions.push_back(single(term64(1.0, 0.0, 0)));
  spec.lanes.push_back({0, {0, 0, 0, 0, 0}});
  Modulated node(spec, catalogue, 48000.0f, true);
  const storage::StorageSize size =
      effective_overlay_storage(modulation_storage_row(node.plan, true));
  // Three arrays have one entry for each of the 5 targets. The fourth allocation is the native
  // scratch, with one entry per expression, and all five targets share a single expression.
  EXPECT_EQ(size.allocations, 4u);
  EXPECT_EQ(size.bytes,
            5 * (sizeof(float) + sizeof(double) + sizeof(ModulationBounds)) + sizeof(DoubleDouble));
  ASSERT_TRUE(node.overlay.native_scratch.has_value());
  EXPECT_EQ(node.overlay.native_scratch->size(), 1u);
  EXPECT_EQ(effective_overlay_storage(ModulationStorageRow{}), storage::StorageSize{});
}

TEST(EffectiveOverlay, AppliesRefuseTheWrongForm) {
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(4);
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term64(1.0, 0.0, 0)));
  spec.pairs.push_back({0, 0});
  spec.native_mapping = true;
  Modulated native(spec, catalogue, 48000.0f, true);
  // The same spec is reused with the flag cleared, so the two overlays differ in native mapping
  // and in width. A native overlay refuses the f32 apply, and a narrow one refuses the wide calls.
  spec.native_mapping = false;
  Modulated narrow(spec, catalogue);
  std::vector<float> values(4);
  std::vector<double> wide_values(4);
  const std::vector<float> signals{1.0f};
  const std::vector<double> wide_signals{1.0};
  EXPECT_THAT([&] { effective_overlay_apply_f32(native.overlay, values, signals); },
              ThrowsInternalError(std::string(kCompiledLegacyOffsetOwner)));
  EXPECT_THAT([&] { effective_overlay_apply_wide(narrow.overlay, wide_values, wide_signals); },
              ThrowsInternalError(std::string(kCompiledWideModulationBases)));
  EXPECT_THAT([&] { effective_overlay_restore_wide(narrow.overlay, wide_values); },
              ThrowsInternalError(std::string(kCompiledWideModulationBases)));
  // A native plan with a single target keeps no scratch and evaluates in place.
  effective_overlay_apply_wide(native.overlay, wide_values, wide_signals);
  // The controls start at 0, so 0 + 1 x 1 = 1. The same array was passed to the refused calls
  // above, so they must have left it at 0.
  EXPECT_EQ(wide_values[0], 1.0);
}

TEST(EffectiveOverlay, CheckpointCopyAndPlanFit) {
  const std::vector<ParameterDescriptor> catalogue = wide_catalogue(8);
  ModulationPlanSpec spec;
  spec.expressions.push_back(single(term32(1.0f, 0.0f, 0)));
  spec.lanes.push_back({0, {0, 0, 0, 0}});
  Modulated source(spec, catalogue);
  Modulated copy(spec, catalogue);
  Modulated wide(spec, catalogue, 48000.0f, true);
  ModulationPlanSpec native_spec = spec;
  native_spec.native_mapping = true;
  Modulated native(native_spec, catalogue, 48000.0f, true);
  ModulationPlanSpec longer = spec;
  longer.lanes[0].expressions.push_back(0);
  Modulated other_shape(longer, catalogue);

  std::vector<float> values(8, 1.0f);
  const std::vector<float> signals{0.5f};
  // The copy is taken while modulation is active. It must carry the saved bases and the applied
  // flag, or the restore through the copy would not bring back the ones.
  effective_overlay_apply_f32(source.overlay, values, signals);
  effective_overlay_copy_from(copy.overlay, source.overlay);
  EXPECT_TRUE(copy.overlay.applied);
  std::vector<float> restored = values;
  effective_overlay_restore_f32(copy.overlay, restored);
  EXPECT_EQ(restored, std::vector<float>(8, 1.0f));

  // The three refused copies differ in one respect each: f32 against f64 controls, then native
  // against ordinary mapping with both wide, then four targets against five with both narrow.
  EXPECT_THAT([&] { effective_overlay_copy_from(copy.overlay, wide.overlay); },
              ThrowsInternalError(std::string(kCheckpointModulationParameterDomain)));
  EXPECT_THAT([&] { effective_overlay_copy_from(wide.overlay, native.overlay); },
              ThrowsInternalError(std::string(kCheckpointOffsetLaw)));
  EXPECT_THAT([&] { effective_overlay_copy_from(copy.overlay, other_shape.overlay); },
              ThrowsInternalError(std::string(kCheckpointConstructionShape)));

  EXPECT_TRUE(effective_overlay_fits_plan(copy.overlay, source.plan));
  // The width of the overlay plays no part in the fit, because the plan does not fix it. The
  // number of targets, the native mapping and the need for scratch do.
  EXPECT_TRUE(effective_overlay_fits_plan(wide.overlay, source.plan));
  EXPECT_FALSE(effective_overlay_fits_plan(copy.overlay, other_shape.plan));
  EXPECT_FALSE(effective_overlay_fits_plan(copy.overlay, native.plan));
  // Same target count, but one expression per target needs no scratch.
  ModulationPlanSpec distinct = spec;
  distinct.expressions.assign(4, single(term32(1.0f, 0.0f, 0)));
  distinct.lanes[0].expressions = {0, 1, 2, 3};
  const ModulationPlan distinct_plan = build_modulation_plan(distinct);
  EXPECT_FALSE(effective_overlay_fits_plan(copy.overlay, distinct_plan));
}

}  // namespace
}  // namespace veltrane::synth
