/*
 * Follows one parameter's control law from authored value through macro contributions to the value
 * after macros, which is held to a bound that depends on the sample rate. The tests take a shared
 * voice patch, edit it where needed, compile it and ask for the law by node id and parameter key.
 * Comparisons are exact, with no tolerance.
 */
#include "core/synth/nodes/controls/law/parameter_control_law.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace veltrane::synth {
namespace {

// A gtest ASSERT cannot be used in a function that returns a value, so a compile error is recorded
// with its message and the process aborts, as there is no program to return.
SharedProgram compiled(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << fmt_patch_document_error(program.error());
    std::abort();
  }
  return std::move(*program);
}

const ParameterId kCutoff = ParameterId::fixed(ParameterKind::Cutoff);
const ParameterId kLevel = ParameterId::fixed(ParameterKind::Level);

TEST(ParameterControlLaw, SampleRateAndEffectiveBound) {
  const SharedProgram program = compiled(test::voice_patch());
  struct Case {
    float rate;
    std::uint32_t shown_rate;
    float bound;
  };
  // The bound is the smaller of 20000 and 0.45 times the shown rate: 44100 gives 19845, while
  // 48000 would give 21600 and stays at 20000. Non-finite rates become 48000 and finite ones are
  // held to 8000 to 384000. The rate is rounded before the bound is taken, so 44100.4 still gives
  // exactly 19845.
  const Case cases[] = {
      {44100.0f, 44100, 19845.0f},
      {48000.0f, 48000, 20000.0f},
      {std::numeric_limits<float>::quiet_NaN(), 48000, 20000.0f},
      {std::numeric_limits<float>::infinity(), 48000, 20000.0f},
      {1000.0f, 8000, 3600.0f},
      {-5.0f, 8000, 3600.0f},
      {44100.4f, 44100, 19845.0f},
      {1.0e6f, 384000, 20000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto law = parameter_control_law(*program, 2, kCutoff, c.rate);
    ASSERT_TRUE(law.has_value());
    EXPECT_EQ(law->sample_rate_hz, c.shown_rate);
    EXPECT_EQ(law->effective_maximum, c.bound);
    EXPECT_EQ(law->descriptor.maximum, 20000.0f);
    EXPECT_EQ(law->slot, 0u);
  }
}

TEST(ParameterControlLaw, AuthoredClampedMacrosAndModulations) {
  const SharedProgram program = compiled(test::voice_patch());
  const auto cutoff = parameter_control_law(*program, 2, kCutoff, 48000.0f);
  ASSERT_TRUE(cutoff.has_value());
  EXPECT_EQ(cutoff->authored, ParameterValue::binary32(1200.0f));
  EXPECT_EQ(cutoff->clamped, ParameterValue::binary32(1200.0f));
  ASSERT_EQ(cutoff->macro_contributions.size(), 1u);
  // 0.5 times 0.5 gives the product 0.25, and 1200 + 0.25 is exact in binary32.
  EXPECT_EQ(
      cutoff->macro_contributions[0],
      (MacroContribution{MappingValue::binary32(0.5f), MappingValue::binary32(0.5f), 0.25, 7}));
  EXPECT_EQ(cutoff->after_macros, ParameterValue::binary32(1200.25f));
  ASSERT_EQ(cutoff->modulations.size(), 1u);
  EXPECT_EQ(cutoff->modulations[0].from.node, 5u);

  const auto level = parameter_control_law(*program, 1, kLevel, 48000.0f);
  ASSERT_TRUE(level.has_value());
  EXPECT_EQ(level->authored, ParameterValue::binary32(0.5f));
  EXPECT_EQ(level->after_macros, ParameterValue::binary32(0.375f));
  EXPECT_TRUE(level->modulations.empty());

  // Node 99, and Level asked of node 2, give an empty result, so callers must test it before
  // reading.
  EXPECT_FALSE(parameter_control_law(*program, 99, kCutoff, 48000.0f).has_value());
  EXPECT_FALSE(parameter_control_law(*program, 2, kLevel, 48000.0f).has_value());
}

TEST(ParameterControlLaw, MacroRoutesClampAtTheRate) {
  Patch patch = test::voice_patch();
  patch.macros[0].value = MappingValue::binary32(1.0f);
  patch.macros[0].routes[0].depth = MappingValue::binary32(30000.0f);
  const SharedProgram program = compiled(patch);
  const auto law = parameter_control_law(*program, 2, kCutoff, 8000.0f);
  ASSERT_TRUE(law.has_value());
  // The product is reported unclamped. Only the sum, 1200 + 30000 = 31200, is held to the bound,
  // here 0.45 * 8000 = 3600.
  EXPECT_EQ(law->macro_contributions[0].product, 30000.0);
  EXPECT_EQ(law->after_macros, ParameterValue::binary32(3600.0f));
}

TEST(ParameterControlLaw, PreciseControlsSumMacroRoutesWithoutLoss) {
  // (1200 + 2^-40) + 1e6 - 1e6 is 1200 in plain binary64.
  constexpr double kBase = 1200.0 + 0x1p-40;
  Patch patch = test::voice_patch();
  patch.schema_version = kNewestSchemaVersion;
  test::make_fully_binary64(patch);
  patch.target_precision = NumericPrecision::Binary64;
  patch.mapping_precision = NumericPrecision::Binary64;
  // Widening changes the type and not the number, and a parameter without a value stays unset.
  for (NodeSpec& node : patch.nodes) {
    ParameterValues binary64(ParameterDomain::Binary64);
    for (const auto& descriptor : parameter_catalog_for_node(node.kind)) {
      const auto value = parameter_values_get(node.parameters, descriptor.key);
      if (value)
        parameter_values_set(binary64, descriptor.key, ParameterValue::binary64(value->widened()));
    }
    node.parameters = binary64;
  }
  // The base needs the Binary64 store built above: near 1200, binary32 values lie 2^-13 apart and
  // would drop the 2^-40.
  for (NodeSpec& node : patch.nodes) {
    if (node.id == 2)
      parameter_values_set(node.parameters, kCutoff, ParameterValue::binary64(kBase));
  }
  patch.macros = {
      MacroSpec{1,
                "Up",
                MappingValue::binary64(1.0),
                {MacroRoute{{2, kCutoff}, MappingValue::binary64(1.0e6)}}},
      MacroSpec{2,
                "Down",
                MappingValue::binary64(1.0),
                {MacroRoute{{2, kCutoff}, MappingValue::binary64(-1.0e6)}}},
  };
  for (MappingValue* value : {&patch.modulations[0].scale, &patch.modulations[0].offset}) {
    *value = MappingValue::binary64(value->widened());
  }
  for (Cable& cable : patch.cables) {
    cable.scale = MappingValue::binary64(cable.scale.widened());
    cable.offset = MappingValue::binary64(cable.offset.widened());
  }
  const SharedProgram precise = compiled(patch);
  const auto law = parameter_control_law(*precise, 2, kCutoff, 48000.0f);
  ASSERT_TRUE(law.has_value());
  EXPECT_EQ(law->authored, ParameterValue::binary64(kBase));
  EXPECT_EQ(law->macro_contributions.size(), 2u);
  EXPECT_EQ(law->after_macros, ParameterValue::binary64(kBase));

  // The case does lose the small part in plain arithmetic.
  volatile double plain = kBase + 1.0e6;
  // Near 1e6 binary64 values lie 2^-33 apart, so the first addition rounds 2^-40 away. The
  // volatile store keeps the compiler from carrying extra precision into the subtraction.
  EXPECT_EQ(plain - 1.0e6, 1200.0);
}

}  // namespace
}  // namespace veltrane::synth
