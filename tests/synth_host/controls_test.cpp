/*
 * Tests how a live control maps between plain and normalized values, how it is presented to the
 * host, how a set of bindings becomes a registry, and how saved values of retired controls are
 * checked. The builders at the top make a control of one kind: parameter, output effect, macro or
 * global. The mapping tests use those directly, while the presentation and registry tests resolve
 * targets against a patch and an effect document. Precision runs through all of it, since
 * parameters and macros come in a binary32 and a binary64 form that must not be mixed up.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "binding_fixtures.hpp"
#include "core/synth_host/host_state/live_control.hpp"

namespace veltrane::synth_host {
namespace {

using synth::ParameterDescriptor;
using synth::ParameterKind;
using synth::ParameterScale;
using synth::ParameterUnit;
using testing::effect_target;
using testing::global_target;
using testing::macro_target;
using testing::parameter_target;

// The key is Cutoff whatever the unit and scale, so a test can vary the range and the law on their
// own.
ParameterDescriptor descriptor(float minimum, float maximum, ParameterUnit unit,
                               ParameterScale scale, float default_value = 0.0f) {
  ParameterDescriptor d;
  d.minimum = minimum;
  d.maximum = maximum;
  d.default_value = default_value;
  d.unit = unit;
  d.scale = scale;
  d.key = synth::ParameterId::fixed(ParameterKind::Cutoff);
  return d;
}

LiveControl parameter_control(const ParameterDescriptor& d, bool binary64) {
  LiveControl control;
  // The control keeps only a pointer, so the descriptor must outlive it. Pass a named local, as a
  // temporary would be gone by the end of the full expression.
  control.parameter = &d;
  control.parameter_binary64 = binary64;
  control.target = parameter_target(1, ParameterKind::Cutoff);
  return control;
}

LiveControl effect_control(double minimum, double maximum, bool integer,
                           fx::EffectParameterId key = fx::EffectParameterId::GainDb) {
  LiveControl control;
  // Unlike the parameter and global builders, this one stores the descriptor in the control
  // itself, so nothing else has to stay alive.
  control.effect =
      fx::EffectParameterDescriptor{"Gain", "dB", minimum, maximum, 0, 0, key, integer};
  control.target = effect_target(3, key);
  return control;
}

LiveControl macro_control(bool binary64) {
  LiveControl control;
  // A macro has no descriptor to point to. Its plain value is its normalized value, and this flag
  // decides whether that value is rounded to binary32.
  control.macro_binary64 = binary64;
  control.target = macro_target(0);
  return control;
}

LiveControl global_control(GlobalControlId id) {
  LiveControl control;
  control.global = &synth::control_descriptor(id);
  control.target = global_target(id);
  return control;
}

TEST(LiveControlLaws, EachLawMapsToItsAnalyticPositionAndBack) {
  const ParameterDescriptor linear =
      descriptor(0, 10, ParameterUnit::Linear, ParameterScale::Linear);
  const ParameterDescriptor logarithmic =
      descriptor(20, 20000, ParameterUnit::Hertz, ParameterScale::Logarithmic);
  const ParameterDescriptor integer =
      descriptor(0, 8, ParameterUnit::Count, ParameterScale::Integer);
  struct Case {
    const char* name;
    LiveControl control;
    double plain;
    double normalized;
    double tolerance;
  };
  // On a logarithmic scale the middle is the geometric mean of the ends. The ratio of 20000 to 20
  // is 1000, so position 0.5 lies at 20 * sqrt(1000), about 632.46.
  const double geometric_middle = 20.0 * std::sqrt(1000.0);
  // A tolerance of 0 asks for exact equality, which works where the arithmetic is exact: 2.5 / 10
  // is 0.25, 3 / 8 is 0.375 and (6 + 24) / 48 is 0.625. The binary32 logarithmic row uses 632.0
  // because binary32 holds it exactly. The gain row takes its bounds from the descriptor, so it
  // keeps working if that range changes.
  const Case cases[] = {
      {"linear binary32", parameter_control(linear, false), 2.5, 0.25, 0},
      {"linear binary64", parameter_control(linear, true), 2.5, 0.25, 0},
      {"logarithmic binary64", parameter_control(logarithmic, true), geometric_middle, 0.5, 1e-12},
      {"logarithmic binary32", parameter_control(logarithmic, false), 632.0,
       std::log(632.0 / 20.0) / std::log(1000.0), 1e-12},
      {"integer binary32", parameter_control(integer, false), 3, 0.375, 0},
      {"integer binary64", parameter_control(integer, true), 3, 0.375, 0},
      {"output effect", effect_control(-24, 24, false), 6, 0.625, 0},
      {"whole-number output effect", effect_control(0, 4, true), 3, 0.75, 0},
      {"macro", macro_control(false), 0.25, 0.25, 0},
      {"binary64 macro", macro_control(true), 0.1, 0.1, 0},
      {"global gain", global_control(GlobalControlId::Gain), 0.5,
       (0.5 - synth::control_descriptor(GlobalControlId::Gain).minimum) /
           (synth::control_descriptor(GlobalControlId::Gain).maximum -
            synth::control_descriptor(GlobalControlId::Gain).minimum),
       1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double normalized = live_control_normalized_value(c.control, c.plain);
    EXPECT_NEAR(normalized, c.normalized, c.tolerance);
    // The way back allows a relative error of one millionth, which leaves room for rounding to
    // binary32.
    EXPECT_NEAR(live_control_plain_value(c.control, normalized), c.plain, std::abs(c.plain) * 1e-6);
    // Out of range plain values clamp to the ends, a macro's too (its value
    // is its normalized value).
    EXPECT_EQ(live_control_normalized_value(c.control, -1e9), 0.0);
    EXPECT_EQ(live_control_normalized_value(c.control, 1e9), 1.0);
  }
  // Whole-number laws round; a binary32 macro law rounds to binary32.
  EXPECT_EQ(live_control_plain_value(parameter_control(integer, false), 0.4), 3.0);
  // 0.6 of the range 0 to 4 is 2.4 and comes out as 2, just as 0.4 of 8 above is 3.2 and comes out
  // as 3.
  EXPECT_EQ(live_control_plain_value(effect_control(0, 4, true), 0.6), 2.0);
  EXPECT_EQ(live_control_plain_value(macro_control(false), 0.3), double{0.3f});
  EXPECT_EQ(live_control_plain_value(macro_control(true), 0.3), 0.3);
  EXPECT_EQ(live_control_host_plain_value(macro_control(true), 0.3), 0.3);
}

TEST(LiveControlLaws, HertzMaximumIsCappedAtTheHighestRate) {
  const ParameterDescriptor wide =
      descriptor(20, 200000, ParameterUnit::Hertz, ParameterScale::Linear);
  const ParameterDescriptor narrow =
      descriptor(20, 20000, ParameterUnit::Hertz, ParameterScale::Linear);
  // The authored maximum is 200000, but position 1.0 means 172800, and the midpoint is measured
  // against that lower end too. The narrow range lies below the cap and keeps its own middle, (20
  // + 20000) / 2 = 10010.
  const LiveControl capped = parameter_control(wide, false);
  EXPECT_EQ(live_control_normalized_value(capped, 172800.0), 1.0);
  EXPECT_NEAR(live_control_normalized_value(capped, 20 + 0.5 * (172800.0 - 20)), 0.5, 1e-12);
  EXPECT_EQ(live_control_plain_value(capped, 1.0), 172800.0);
  EXPECT_NEAR(live_control_normalized_value(parameter_control(narrow, true), 10010), 0.5, 1e-12);

  // The law stores its bounds as the bit patterns of doubles. It carries both the capped maximum,
  // which the mapping uses, and the authored one, so the original range is not lost.
  const NormalizationLaw law = live_control_value_shape(parameter_control(wide, false));
  const auto* bits = std::get_if<NormalizationLaw::LinearParameter>(&law.kind);
  // This must be a fatal check, because the pointer is dereferenced right after it. The same goes
  // for the second law below.
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(std::bit_cast<double>(bits->minimum_bits), 20.0);
  EXPECT_EQ(std::bit_cast<double>(bits->maximum_bits), 172800.0);
  EXPECT_EQ(std::bit_cast<double>(bits->authoring_maximum_bits), 200000.0);
  // Binary64 storage picks the wide law; the other units keep their maximum.
  const ParameterDescriptor count =
      descriptor(0, 500000, ParameterUnit::Count, ParameterScale::Integer);
  const NormalizationLaw integer64 = live_control_value_shape(parameter_control(count, true));
  const auto* wide_bits = std::get_if<NormalizationLaw::IntegerParameter64>(&integer64.kind);
  ASSERT_NE(wide_bits, nullptr);
  EXPECT_EQ(std::bit_cast<double>(wide_bits->maximum_bits), 500000.0);
}

TEST(LiveControlLaws, ReferenceFrequencyIsLogarithmic) {
  const LiveControl reference = global_control(GlobalControlId::ReferenceHz);
  const auto& d = *reference.global;
  // With a logarithmic law, 1.0 in the middle means that the two ends multiply to 1, so one is the
  // reciprocal of the other.
  EXPECT_NEAR(live_control_normalized_value(reference, 1.0), 0.5, 1e-12);
  EXPECT_EQ(live_control_normalized_value(reference, d.minimum), 0.0);
  EXPECT_EQ(live_control_normalized_value(reference, d.maximum), 1.0);
  // Half the minimum is still positive but below the range, so it clamps to 0 instead of giving a
  // negative position.
  EXPECT_EQ(live_control_normalized_value(reference, d.minimum / 2), 0.0);
  EXPECT_NEAR(live_control_plain_value(reference, 0.5), 1.0, 1e-9);
  // The law for a global holds just the id. There are no saved bounds in it, unlike the laws for
  // parameters and effects.
  EXPECT_EQ(live_control_value_shape(reference),
            (NormalizationLaw{NormalizationLaw::Global{GlobalControlId::ReferenceHz}}));
}

TEST(LiveControlPresentation, LabelsUnitsAndSteps) {
  // The fixture gives the patch a filter node with id 5 and a macro at index 0 whose value is 0.5.
  const synth::Patch patch =
      testing::with_macro(testing::with_filters(testing::base_patch(), {5}), 0, "Drive", 0.5f);
  const fx::EffectDocument effects = testing::gain_effects();
  // The last node's kind supplies the expected cutoff descriptor, so this relies on the filter
  // node standing at the end of the patch.
  const auto* cutoff = synth::parameter_descriptor_for(
      patch.nodes.back().kind, synth::ParameterId::fixed(ParameterKind::Cutoff));
  ASSERT_NE(cutoff, nullptr);
  const auto gain_rows = fx::effect_kind_parameter_descriptors(effects.nodes[1].kind);
  ASSERT_FALSE(gain_rows.empty());

  auto macro = control_target_validate(patch, effects, 7, macro_target(0));
  ASSERT_TRUE(macro) << host_error_text(macro.error());
  // Macro labels count from one, so index 0 reads as Macro 1. Effect and parameter labels below
  // show the node id unchanged.
  EXPECT_EQ(macro->label, "Macro 1 \u00b7 Drive");
  EXPECT_EQ(macro->slot, 7u);
  // The current value comes from the patch, while the default stays 0.0 whatever the patch holds.
  EXPECT_EQ(macro->current_value, 0.5);
  EXPECT_EQ(live_control_unit_name(*macro), "normalized");
  EXPECT_EQ(live_control_default_normalized(*macro), 0.0);
  EXPECT_EQ(live_control_target_kind(*macro), 1u);

  // The number 3 is the effect node's id, not its position: the expected rows were taken from the
  // entry at index 1.
  auto effect = control_target_validate(patch, effects, 0, effect_target(3, gain_rows[0].key));
  ASSERT_TRUE(effect) << host_error_text(effect.error());
  EXPECT_EQ(effect->label, "FX 3 \u00b7 " + std::string(gain_rows[0].label));
  EXPECT_EQ(live_control_unit_name(*effect), gain_rows[0].unit);
  EXPECT_EQ(effect->current_value, gain_rows[0].default_value);

  auto parameter =
      control_target_validate(patch, effects, 0, parameter_target(5, ParameterKind::Cutoff));
  ASSERT_TRUE(parameter) << host_error_text(parameter.error());
  EXPECT_EQ(parameter->label, "5 \u00b7 cutoff");
  EXPECT_EQ(parameter->current_value, double{cutoff->default_value});
  EXPECT_EQ(live_control_unit_name(*parameter), cutoff->unit == ParameterUnit::Hertz ? "Hz" : "");

  auto attack = control_target_validate(patch, effects, 0, global_target(GlobalControlId::Attack));
  ASSERT_TRUE(attack);
  EXPECT_EQ(attack->label, synth::control_descriptor(GlobalControlId::Attack).label);

  // Units by parameter unit code; steps from the range width of whole-number laws.
  const ParameterDescriptor ms =
      descriptor(0, 100, ParameterUnit::Milliseconds, ParameterScale::Linear);
  const ParameterDescriptor slope =
      descriptor(0, 24, ParameterUnit::DecibelsPerOctave, ParameterScale::Integer);
  const ParameterDescriptor per_second =
      descriptor(0, 1, ParameterUnit::SignalPerSecond, ParameterScale::Linear);
  EXPECT_EQ(live_control_unit_name(parameter_control(ms, false)), "ms");
  EXPECT_EQ(live_control_unit_name(parameter_control(slope, false)), "dB/oct");
  EXPECT_EQ(live_control_unit_name(parameter_control(per_second, false)), "/s");
  // A whole-number range of 0 to 24 has 24 steps between its 25 values, and a step count of 0
  // marks a continuous control.
  EXPECT_EQ(live_control_step_count(parameter_control(slope, false)), 24);
  EXPECT_EQ(live_control_step_count(parameter_control(ms, false)), 0);
  EXPECT_EQ(live_control_step_count(effect_control(0, 4, true)), 4);
  EXPECT_EQ(live_control_step_count(effect_control(0, 4, false)), 0);
  // A width of 1e12 does not fit the 32-bit result, so the count is held at the largest value
  // instead of being converted out of range.
  EXPECT_EQ(live_control_step_count(effect_control(0, 1e12, true)),
            std::numeric_limits<std::int32_t>::max());
  const auto& priority = synth::control_descriptor(GlobalControlId::Priority);
  EXPECT_EQ(live_control_step_count(global_control(GlobalControlId::Priority)),
            static_cast<std::int32_t>(priority.maximum - priority.minimum));
  EXPECT_TRUE(live_control_is_stepped(global_control(GlobalControlId::Priority)));
  EXPECT_FALSE(live_control_is_stepped(global_control(GlobalControlId::Gain)));
}

TEST(LiveControlPresentation, SteppedEffectParameters) {
  // Both loops use the same whole-number range 0 to 2, so only the parameter id can make the
  // difference. Being stepped is therefore not the same as having a step count, which follows from
  // the integer flag. Id 151 is not stepped although 150 and 152 are, so the stepped ids do not
  // form one unbroken run.
  for (const int id : {150, 152, 157, 162, 170}) {
    EXPECT_TRUE(
        live_control_is_stepped(effect_control(0, 2, true, static_cast<fx::EffectParameterId>(id))))
        << id;
  }
  for (const int id : {0, 149, 151, 156, 171}) {
    EXPECT_FALSE(
        live_control_is_stepped(effect_control(0, 2, true, static_cast<fx::EffectParameterId>(id))))
        << id;
  }
}

TEST(ControlRegistry, BuildRefusesInOrder) {
  const synth::Patch patch =
      testing::with_macro(testing::with_filters(testing::base_patch(), {5}), 0, "Drive", 0.5f);
  const fx::EffectDocument effects = testing::gain_effects();
  using Bindings = std::vector<std::optional<Target>>;
  // Starts from a full-size list of empty slots and fills in the named ones, so these cases get
  // past the count check and reach the check they are meant for.
  auto bound = [](std::initializer_list<std::pair<std::size_t, Target>> entries) {
    Bindings bindings(kHostSlotCount);
    for (const auto& [slot, target] : entries) bindings[slot] = target;
    return bindings;
  };
  struct Case {
    const char* name;
    Bindings bindings;
    fx::EffectDocument effects;
    std::string_view message;
  };
  // Apart from the two size cases, each row has one thing wrong, or two where the order matters.
  // Three slots with an empty effect document report the effects, so those are checked before the
  // count. The patch has macro 0 and node 5 but no macro 4 or node 6. Effect node 9 does not
  // exist, while node 0 does and merely lacks the Level parameter.
  const Case cases[] = {
      {"1023 empty slots", Bindings(1023), effects,
       "state must contain exactly 1024 control bindings"},
      {"1025 empty slots", Bindings(1025), effects,
       "state must contain exactly 1024 control bindings"},
      {"invalid effects before the count", Bindings(3), fx::EffectDocument{},
       "invalid output effects"},
      {"same parameter on slots 3 and 700, index bytes differ",
       bound({{3, parameter_target(5, ParameterKind::Cutoff, 0)},
              {700, parameter_target(5, ParameterKind::Cutoff, 9)}}),
       effects, "duplicate control target"},
      {"cold global", bound({{0, global_target(GlobalControlId::PlayMode)}}), effects,
       "cold global controls cannot own automation identities"},
      {"missing macro", bound({{0, macro_target(4)}}), effects,
       "control references a missing macro"},
      {"missing node", bound({{0, parameter_target(6, ParameterKind::Cutoff)}}), effects,
       "control references a missing node"},
      {"unsupported parameter", bound({{0, parameter_target(5, ParameterKind::PartialRatio)}}),
       effects, "control references an unsupported parameter"},
      {"missing effect node", bound({{0, effect_target(9, fx::EffectParameterId::Level)}}), effects,
       "control references a missing effect node"},
      {"unsupported effect parameter", bound({{0, effect_target(0, fx::EffectParameterId::Level)}}),
       effects, "control references an unsupported effect parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto registry = control_registry_build(patch, c.effects, c.bindings);
    ASSERT_FALSE(registry);
    EXPECT_EQ(registry.error().invalid_text(), c.message);
  }
  // The bindings are listed out of slot order and leave gaps. Lookup goes by slot number, and both
  // an empty slot and a number past the end give a null pointer.
  auto fine = control_registry_build(patch, effects,
                                     bound({{0, global_target(GlobalControlId::Priority)},
                                            {9, macro_target(0)},
                                            {4, parameter_target(5, ParameterKind::Cutoff, 3)}}));
  ASSERT_TRUE(fine) << host_error_text(fine.error());
  EXPECT_EQ(registry_control_at(*fine, 9)->slot, 9u);
  EXPECT_EQ(registry_control_at(*fine, 1), nullptr);
  EXPECT_EQ(registry_control_at(*fine, 5000), nullptr);
}

TEST(ControlRegistry, TargetOrderRanksKindThenFields) {
  // Parameters come first, then macros, effects and globals. Within a kind the node id outranks
  // the key: PartialRatio on node 1 sorts before Ratio on node 2, and Pan on effect node 0 before
  // Level on node 1. The index counts for PartialRatio.
  const Target ordered[] = {
      parameter_target(1, ParameterKind::Cutoff),
      parameter_target(1, ParameterKind::PartialRatio, 0),
      parameter_target(1, ParameterKind::PartialRatio, 1),
      parameter_target(2, ParameterKind::Ratio),
      macro_target(0),
      macro_target(9),
      effect_target(0, fx::EffectParameterId::Pan),
      effect_target(1, fx::EffectParameterId::Level),
      global_target(GlobalControlId::Attack),
      global_target(GlobalControlId::ReferenceHz),
  };
  // Each neighbouring pair is compared both ways round, so an order that answers "less" in both
  // directions would fail.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(target_compare(ordered[i], ordered[i + 1]) < 0) << i;
    EXPECT_TRUE(target_compare(ordered[i + 1], ordered[i]) > 0) << i;
  }
  // For Cutoff the index is ignored, so these two are equal. This is why the registry refuses the
  // same cutoff bound twice with different index bytes.
  EXPECT_TRUE(target_compare(parameter_target(1, ParameterKind::Cutoff, 0),
                             parameter_target(1, ParameterKind::Cutoff, 200)) == 0);
}

TEST(RetiredValueCheck, Cases) {
  auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
  // The three numbers are the minimum, the maximum and the authoring maximum, stored as bits. The
  // kind numbers mean something only inside this helper, and 4 reaches the logarithmic law through
  // the default branch.
  auto law = [&](int kind, double m, double big_m, double a) {
    switch (kind) {
      case 0:
        return NormalizationLaw{NormalizationLaw::LinearParameter{bits(m), bits(big_m), bits(a)}};
      case 2:
        return NormalizationLaw{NormalizationLaw::IntegerParameter{bits(m), bits(big_m), bits(a)}};
      case 3:
        return NormalizationLaw{NormalizationLaw::LinearParameter64{bits(m), bits(big_m), bits(a)}};
      default:
        return NormalizationLaw{
            NormalizationLaw::LogarithmicParameter64{bits(m), bits(big_m), bits(a)}};
    }
  };
  const Target parameter = parameter_target(1, ParameterKind::Cutoff);
  const Target macro = macro_target(2);
  const Target effect = effect_target(3, fx::EffectParameterId::Level);
  // Effect laws have no authoring maximum, so their value is held to the plain maximum: 4.5 fails
  // against 4.
  auto effect_law = [&](double minimum, double maximum, bool discrete) {
    return NormalizationLaw{NormalizationLaw::OutputEffect{bits(minimum), bits(maximum), discrete}};
  };
  const NormalizationLaw macro32{NormalizationLaw::Macro{}};
  const NormalizationLaw macro64{NormalizationLaw::Macro64{}};
  struct Case {
    const char* name;
    NormalizationLaw law;
    Target target;
    double value;
    std::string_view message;  // empty: accepted
  };
  // A parameter range may be a single point but an effect range may not, and a logarithmic range
  // cannot start at 0. A parameter's value may exceed the maximum up to the authoring maximum, so
  // with 10 and 20 the value 15 passes and 21 fails. The 64-bit linear law accepts 0.1 as a value
  // but not as a bound. 2.5 is exact in binary32, so the integer law refuses it for not being
  // whole. PlayMode is refused even with its own matching law.
  const Case cases[] = {
      {"linear, minimum equals maximum", law(0, 1, 1, 1), parameter, 1, ""},
      {"effect, minimum equals maximum", effect_law(1, 1, false), effect, 1,
       "invalid retired normalization range"},
      {"logarithmic64 with minimum 0", law(4, 0, 10, 10), parameter, 1,
       "invalid retired normalization range"},
      {"maximum above the authoring maximum", law(0, 0, 10, 5), parameter, 1,
       "invalid retired normalization range"},
      {"linear64 takes 0.1", law(3, 0, 1, 1), parameter, 0.1, ""},
      {"linear refuses 0.1", law(0, 0, 1, 1), parameter, 0.1,
       "retired parameter must retain its shared f32 domain"},
      {"linear64 bounds must be binary32", law(3, 0, 0.1, 0.1), parameter, 0,
       "retired parameter must retain its shared f32 domain"},
      {"integer 2.5", law(2, 0, 10, 10), parameter, 2.5,
       "retired parameter must retain its shared f32 domain"},
      {"above the maximum, within the authoring maximum", law(0, 0, 10, 20), parameter, 15, ""},
      {"above the authoring maximum", law(0, 0, 10, 20), parameter, 21,
       "retired physical value is outside its saved shared domain"},
      {"below the minimum", law(0, 5, 10, 20), parameter, 4,
       "retired physical value is outside its saved shared domain"},
      {"NaN before anything", law(0, 0, 10, 10), parameter,
       std::numeric_limits<double>::quiet_NaN(), "non-finite retired physical value"},
      {"parameter with an effect law", effect_law(0, 1, false), parameter, 0.5,
       "retired target has an incompatible normalization law"},
      {"effect with a macro law", macro32, effect, 0.5,
       "retired target has an incompatible normalization law"},
      {"discrete effect, fraction", effect_law(0, 4, true), effect, 1.5,
       "retired physical value is outside its saved shared domain"},
      {"effect outside", effect_law(0, 4, false), effect, 4.5,
       "retired physical value is outside its saved shared domain"},
      {"macro64 takes 0.1", macro64, macro, 0.1, ""},
      {"macro refuses 0.1", macro32, macro, 0.1, "invalid retired macro physical value"},
      {"macro64 above 1", macro64, macro, 1.5, "invalid retired binary64 Macro value"},
      {"macro with a global law", NormalizationLaw{NormalizationLaw::Global{GlobalControlId::Gain}},
       macro, 0.5, "retired target has an incompatible normalization law"},
      {"play mode whatever the value",
       NormalizationLaw{NormalizationLaw::Global{GlobalControlId::PlayMode}},
       global_target(GlobalControlId::PlayMode), 0,
       "retired global value has an incompatible shared law"},
      {"global of another id", NormalizationLaw{NormalizationLaw::Global{GlobalControlId::Decay}},
       global_target(GlobalControlId::Attack), 5,
       "retired global value has an incompatible shared law"},
      {"global value of its own descriptor",
       NormalizationLaw{NormalizationLaw::Global{GlobalControlId::Gain}},
       global_target(GlobalControlId::Gain),
       synth::control_descriptor(GlobalControlId::Gain).default_value, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = retired_value_check(c.law, c.target, c.value);
    if (c.message.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(checked) << host_error_text(checked.error());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().invalid_text(), c.message);
    }
  }
}

// A value that binary32 cannot hold shows which precision each update keeps.
TEST(LiveControlMapping, UpdatesCarryTheLawsPrecisionAndOnlyTheirKind) {
  // As a float, 0.1 becomes about 0.1000000015, so a value that went through binary32 no longer
  // equals the original double.
  const double value = 0.1;
  const ParameterDescriptor d =
      descriptor(20.0f, 20000.0f, ParameterUnit::Hertz, ParameterScale::Logarithmic);
  const LiveControl macro32 = macro_control(false);
  const LiveControl macro64 = macro_control(true);
  const LiveControl parameter32 = parameter_control(d, false);
  const LiveControl parameter64 = parameter_control(d, true);
  const LiveControl effect = effect_control(-60.0, 12.0, false);
  const LiveControl global = global_control(GlobalControlId::Attack);

  const auto m32 = live_control_macro_update(macro32, value);
  // The check for an empty result comes first and stops the expression, so the variant is not read
  // when there is no update.
  ASSERT_TRUE(m32 && std::holds_alternative<synth::MacroChange>(*m32));
  EXPECT_EQ(std::get<synth::MacroChange>(*m32).value, static_cast<float>(value));
  const auto m64 = live_control_macro_update(macro64, value);
  ASSERT_TRUE(m64 && std::holds_alternative<synth::MacroChange64>(*m64));
  EXPECT_EQ(std::get<synth::MacroChange64>(*m64).value, value);

  // 0.1 lies far below this parameter's minimum of 20 and still comes out unchanged apart from the
  // rounding. The update functions do not clamp, so the caller has to pass a plain value that is
  // already in range.
  const auto p32 = live_control_parameter_update(parameter32, value);
  ASSERT_TRUE(p32 && std::holds_alternative<synth::ParameterChange>(*p32));
  EXPECT_EQ(std::get<synth::ParameterChange>(*p32).value, static_cast<float>(value));
  EXPECT_EQ(std::get<synth::ParameterChange>(*p32).key,
            std::get<Target::Parameter>(parameter32.target.kind).key);
  const auto p64 = live_control_parameter_update(parameter64, value);
  ASSERT_TRUE(p64 && std::holds_alternative<synth::ParameterChange64>(*p64));
  EXPECT_EQ(std::get<synth::ParameterChange64>(*p64).value, value);

  const auto v = live_control_macro_value(macro64, value);
  ASSERT_TRUE(v);
  // The macro value carries both precisions at once, and the flag tells the reader which of them
  // the law calls for.
  EXPECT_EQ(v->value, value);
  EXPECT_EQ(v->value32, static_cast<float>(value));
  EXPECT_TRUE(v->binary64);
  EXPECT_FALSE(live_control_macro_value(macro32, value)->binary64);

  // A control of another kind yields an empty result rather than an error, so a caller can try the
  // macro and parameter functions in turn.
  for (const LiveControl* other : {&parameter32, &effect, &global}) {
    EXPECT_FALSE(live_control_macro_update(*other, value));
    EXPECT_FALSE(live_control_macro_value(*other, value));
  }
  for (const LiveControl* other : {&macro32, &effect, &global}) {
    EXPECT_FALSE(live_control_parameter_update(*other, value));
  }
}

}  // namespace
}  // namespace veltrane::synth_host
