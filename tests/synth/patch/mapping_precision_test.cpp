#include "core/synth/patch/mapping_precision.hpp"

#include <gtest/gtest.h>

namespace veltrane::synth {
namespace {

// One of every mapping number a patch holds, each a value that binary32
// cannot hold exactly (so rounding shows) or can (so widening shows).
Patch patch_with_mapping_values(bool wide) {
  const auto value = [wide](double number) {
    return wide ? MappingValue::binary64(number)
                : MappingValue::binary32(static_cast<float>(number));
  };
  Patch patch;
  patch.mapping_precision = wide ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
  patch.cables = {Cable{{1, 0}, {2, 0}, value(0.1), value(-0.3)}};
  patch.modulations = {
      ParameterModulation{{1, 0},
                          ParameterKey{2, ParameterId::fixed(ParameterKind::Cutoff)},
                          value(1.0 / 3.0),
                          value(2.5)}};
  patch.macros = {MacroSpec{
      0,
      "m",
      value(0.7),
      {MacroRoute{ParameterKey{2, ParameterId::fixed(ParameterKind::Level)}, value(1e-8)}}}};
  return patch;
}

TEST(MappingPrecisionTest, ConvertsEveryMappingValue) {
  Patch narrowed = patch_with_mapping_values(true);
  set_mapping_precision(narrowed, false);
  EXPECT_EQ(narrowed, patch_with_mapping_values(false));
  EXPECT_EQ(narrowed.cables[0].scale, MappingValue::binary32(0.1f));

  Patch widened = patch_with_mapping_values(false);
  set_mapping_precision(widened, true);
  EXPECT_EQ(widened.mapping_precision, NumericPrecision::Binary64);
  // Widening is exact: the binary32 value itself, not the decimal it came from.
  EXPECT_EQ(widened.cables[0].scale, MappingValue::binary64(static_cast<double>(0.1f)));
  EXPECT_EQ(widened.macros[0].routes[0].depth, MappingValue::binary64(static_cast<double>(1e-8f)));
  EXPECT_EQ(widened.modulations[0].offset, MappingValue::binary64(2.5));

  // Setting the precision it already has changes nothing.
  Patch same = patch_with_mapping_values(true);
  set_mapping_precision(same, true);
  EXPECT_EQ(same, patch_with_mapping_values(true));
}

}  // namespace
}  // namespace veltrane::synth
