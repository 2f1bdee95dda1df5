/*
 * Tests the conversions between a target's value and its position from 0 to 1, together with
 * clamping, unit names and the upper bound at a sample rate. Each function takes one descriptor
 * that is a parameter, a macro or a global output, and the small builders below make one of each
 * kind. The kinds follow different rules for range, precision and NaN, so the same call is tried
 * on more than one of them. The last test leaves single values behind and opens a whole project
 * with a lane.
 */
#include "core/synth/automation/automation_target_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace automation_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ParameterDescriptor frequency_up_to(float maximum) {
  ParameterDescriptor descriptor;
  descriptor.minimum = 20.0f;
  descriptor.maximum = maximum;
  descriptor.default_value = 1000.0f;
  descriptor.unit = ParameterUnit::Hertz;
  descriptor.scale = ParameterScale::Logarithmic;
  return descriptor;
}

// The target keeps a pointer, so the descriptor has to live as long as the target is used. A
// temporary descriptor works only within a single expression.
AutomationTargetDescriptor parameter_target(const ParameterDescriptor& descriptor) {
  return {AutomationTargetDescriptor::Parameter{&descriptor}};
}

// The stored value is what a NaN falls back to. It does not limit the range, which stays 0 to 1.
AutomationTargetDescriptor macro_target(MappingValue stored) {
  return {AutomationTargetDescriptor::Macro{stored}};
}

AutomationTargetDescriptor global_target(const ControlDescriptor& descriptor) {
  return {AutomationTargetDescriptor::Global{&descriptor}};
}

// The default is the geometric middle of the range, the square root of 20 times 20000, so on the
// logarithmic scale it lies at position 0.5.
ControlDescriptor log_output(bool binary64) {
  ControlDescriptor output;
  output.label = "Brightness";
  output.unit = "Hz";
  output.minimum = 20.0;
  output.maximum = 20000.0;
  output.default_value = 632.4555320336759;
  output.scale = ControlScale::Logarithmic;
  output.binary64 = binary64;
  return output;
}

TEST(AutomationTargetValues, HertzBoundFollowsTheSampleRate) {
  const ParameterDescriptor wide = frequency_up_to(22000.0f);
  const auto target = parameter_target(wide);
  // The bound is the smaller of the parameter's maximum and 0.45 times the rate. At 96000 Hz the
  // rate would allow 43200, so the maximum of 22000 decides. A NaN rate counts as 48000 and gives
  // 21600, and 1000 Hz is raised to 8000, which gives 3600.
  const std::pair<float, double> cases[] = {
      {44100.0f, 19845.0}, {48000.0f, 21600.0},
      {96000.0f, 22000.0}, {std::numeric_limits<float>::quiet_NaN(), 21600.0},
      {1000.0f, 3600.0},  // the rate is taken at 8000 Hz at least
  };
  for (const auto& [rate, bound] : cases) {
    EXPECT_NEAR(control_maximum_at_sample_rate(target, rate), bound, 1e-2) << rate;
  }
  // A maximum that is not a number gives the rate's bound.
  EXPECT_NEAR(
      control_maximum_at_sample_rate(
          parameter_target(frequency_up_to(std::numeric_limits<float>::quiet_NaN())), 96000.0f),
      43200.0, 1e-2);
  // Other units keep their maximum; a macro tops out at 1, an output at its own.
  ParameterDescriptor time = frequency_up_to(5000.0f);
  // At 8000 Hz a frequency would be held to 3600, so a time that keeps its 5000 shows that the
  // rate limits hertz only.
  time.unit = ParameterUnit::Milliseconds;
  EXPECT_EQ(control_maximum_at_sample_rate(parameter_target(time), 8000.0f), 5000.0);
  EXPECT_EQ(control_maximum_at_sample_rate(macro_target(MappingValue::binary32(0.3f)), 48000.0f),
            1.0);
  const ControlDescriptor output = log_output(true);
  EXPECT_EQ(control_maximum_at_sample_rate(global_target(output), 48000.0f), 20000.0);
  // Clamping a parameter uses the same bound.
  const AutomationValue clamped =
      clamp_automation_target_value(target, AutomationValue::binary32(30000.0f), 44100.0f);
  EXPECT_FALSE(clamped.is_binary64());
  EXPECT_NEAR(clamped.widened(), 19845.0, 1e-2);
}

TEST(AutomationTargetValues, UnitNames) {
  ParameterDescriptor descriptor = frequency_up_to(1.0f);
  const std::pair<ParameterUnit, std::string_view> units[] = {
      {ParameterUnit::Hertz, "Hz"},
      {ParameterUnit::Cents, "cent"},
      {ParameterUnit::DecibelsPerOctave, "dB/oct"},
      {ParameterUnit::SignalPerSecond, "units/s"},
  };
  for (const auto& [unit, name] : units) {
    // The target points at this one descriptor, so each pass changes the unit and then wraps it
    // again.
    descriptor.unit = unit;
    EXPECT_EQ(automation_target_unit_name(parameter_target(descriptor)), name);
  }
  EXPECT_EQ(automation_target_unit_name(macro_target(MappingValue::binary32(0.0f))), "linear");
  const ControlDescriptor output = log_output(false);
  EXPECT_EQ(automation_target_unit_name(global_target(output)), "Hz");
  const ControlDescriptor& attack = control_descriptor(GlobalControlId::Attack);
  EXPECT_EQ(automation_target_unit_name(global_target(attack)), attack.unit);
}

TEST(AutomationTargetValues, MacroIsANormalisedControl) {
  // 0.25 is exact in binary32, so the fallback can be compared exactly in either precision.
  const auto narrow = macro_target(MappingValue::binary32(0.25f));
  // A NaN takes the macro's stored value, in the value's precision.
  const AutomationValue nan32 =
      clamp_automation_target_value(narrow, AutomationValue::binary32(NAN), 48000.0f);
  EXPECT_FALSE(nan32.is_binary64());
  EXPECT_EQ(nan32.widened(), 0.25);
  const AutomationValue nan64 =
      clamp_automation_target_value(narrow, AutomationValue::binary64(kNaN), 48000.0f);
  EXPECT_TRUE(nan64.is_binary64());
  EXPECT_EQ(nan64.widened(), 0.25);
  EXPECT_EQ(
      clamp_automation_target_value(narrow, AutomationValue::binary64(1.5), 48000.0f).widened(),
      1.0);
  EXPECT_EQ(
      clamp_automation_target_value(narrow, AutomationValue::binary32(-2.0f), 48000.0f).widened(),
      0.0);
  // The position of a value is the value; the value at a position is the position.
  EXPECT_EQ(
      automation_target_to_position(narrow, AutomationValue::binary64(0.7), 48000.0f).widened(),
      0.7);
  EXPECT_EQ(
      automation_target_from_position(narrow, AutomationValue::binary64(2.0), 48000.0f).widened(),
      1.0);
}

TEST(AutomationTargetValues, OutputPositionsFollowItsScale) {
  const ControlDescriptor wide = log_output(true);
  const ControlDescriptor narrow = log_output(false);
  // The rate of 0 has no effect on an output. Were it applied as for a parameter, the top would be
  // 3600 and the middle about 268 instead of 632.
  const AutomationValue middle =
      automation_target_to_position(global_target(wide), AutomationValue::binary64(632.455), 0.0f);
  EXPECT_TRUE(middle.is_binary64());
  EXPECT_NEAR(middle.widened(), 0.5, 1e-6);
  // Precision is the output's, whatever the value's.
  const AutomationValue narrow_middle = automation_target_to_position(
      global_target(narrow), AutomationValue::binary64(632.455), 0.0f);
  EXPECT_FALSE(narrow_middle.is_binary64());
  // Out of range and non-finite values.
  EXPECT_EQ(automation_target_to_position(global_target(wide), AutomationValue::binary64(1e9), 0.0f)
                .widened(),
            1.0);
  // A value of 1 lies below the minimum of 20 and is held there first, so its position is 0 and
  // never negative.
  EXPECT_EQ(automation_target_to_position(global_target(wide), AutomationValue::binary64(1.0), 0.0f)
                .widened(),
            0.0);
  EXPECT_NEAR(
      automation_target_to_position(global_target(wide), AutomationValue::binary64(kNaN), 0.0f)
          .widened(),
      0.5, 1e-9);
  // From a position and back.
  const AutomationValue at_half =
      automation_target_from_position(global_target(wide), AutomationValue::binary64(0.5), 0.0f);
  // Half way on the logarithmic scale is 20 times the square root of 1000, about 632.4555.
  EXPECT_NEAR(at_half.widened(), 632.4555, 1e-3);
  const AutomationValue from_nan =
      automation_target_from_position(global_target(wide), AutomationValue::binary64(kNaN), 0.0f);
  // A NaN position gives the default value, as a NaN value above gave the default's position.
  EXPECT_NEAR(from_nan.widened(), wide.default_value, 1e-6);
  // A linear output.
  ControlDescriptor linear = wide;
  linear.scale = ControlScale::Linear;
  linear.minimum = 0.0;
  linear.maximum = 10.0;
  EXPECT_DOUBLE_EQ(
      automation_target_to_position(global_target(linear), AutomationValue::binary64(2.5), 0.0f)
          .widened(),
      0.25);
  // Clamping an output only sets its precision.
  const AutomationValue kept =
      clamp_automation_target_value(global_target(narrow), AutomationValue::binary64(1e9), 0.0f);
  // The value of 1e9 stays far above the maximum of 20000: for an output this call does not limit
  // the range, while the position functions do.
  EXPECT_FALSE(kept.is_binary64());
  EXPECT_EQ(kept.widened(), 1e9f);
}

TEST(AutomationTargetValues, OutputWithMinimumAboveMaximumIsAnInternalError) {
  ControlDescriptor broken = log_output(true);
  broken.minimum = 30000.0;
  // Caught by hand and not with EXPECT_THROW so that the text can be checked. The message must
  // begin with the given words, and more may follow them.
  try {
    automation_target_to_position(global_target(broken), AutomationValue::binary64(100.0), 0.0f);
    ADD_FAILURE() << "no internal error";
  } catch (const base::InternalError& error) {
    EXPECT_EQ(error.text().find("min > max, or either was NaN"), 0u) << error.text();
  }
}

TEST(AutomationTargetValues, ParameterPositionsRoundTrip) {
  const ParameterDescriptor wide = frequency_up_to(22000.0f);
  const auto target = parameter_target(wide);
  // Both directions get the same rate and work in binary64. Near 1000 neighbouring binary32 values
  // are about 6e-5 apart, too coarse for the tolerance of 1e-6.
  const AutomationValue position =
      automation_target_to_position(target, AutomationValue::binary64(1000.0), 48000.0f);
  EXPECT_TRUE(position.is_binary64());
  const AutomationValue back = automation_target_from_position(target, position, 48000.0f);
  EXPECT_NEAR(back.widened(), 1000.0, 1e-6);
}

TEST(AutomationTargetValues, ProjectOpensOnAClonedSceneSharingItsTake) {
  const PerformanceProject project = project_of(
      scene_of({warm_source()}), take_of({{0, modular(0, ParameterChange{cutoff_key(), 500.0f})}}));
  std::vector<AutomationLane> lanes{
      lane_of(0, 0, AutomationTarget::parameter(cutoff_key()),
              {p32(0, 200.0f, AutomationCurve::Linear), p32(100, 800.0f)})};
  auto opened = open_project_automation_performance(project, lanes, 10);
  ASSERT_TRUE(opened.has_value()) << automation_error_message(opened.error());
  // The opened project has a scene of its own but the original take and timeline. The baked
  // commands are kept apart in baked, so the project still holds the recording as it was.
  EXPECT_NE(opened->project.cold_scene, project.cold_scene);
  EXPECT_EQ(opened->project.take, project.take);
  EXPECT_EQ(opened->project.timeline, project.timeline);
  // Builds the same performance without opening a project; both ways must bake the same number of
  // commands.
  const auto direct = build_automated_performance(project, lanes, 10);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(opened->baked.take->commands().size(), direct->baked.take->commands().size());
  // A failure comes back unchanged.
  lanes[0].points.clear();
  EXPECT_FALSE(open_project_automation_performance(project, lanes, 10).has_value());
}

}  // namespace
}  // namespace veltrane::synth
