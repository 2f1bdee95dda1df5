// The binary64 stepper against its definition evaluated in extended
// precision: every level within one ulp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/synth/nodes/function/function_engine.hpp"

namespace veltrane::synth {
namespace {

struct StepperCase {
  std::string name;
  double start;
  double target;
  std::uint64_t steps;
  double curvature;
};

void PrintTo(const StepperCase& c, std::ostream* os) { *os << c.name; }

// Evaluates start + (target - start) * p, where p is expm1(k * t) / expm1(k) and t runs from
// 1/steps to 1. At zero curvature that quotient would be 0/0, so p is t itself and the curve is a
// straight line.
long double reference(const StepperCase& c, std::uint64_t n) {
  const long double t = static_cast<long double>(n) / static_cast<long double>(c.steps);
  const long double k = c.curvature;
  const long double p = k == 0.0L ? t : std::expm1l(k * t) / std::expm1l(k);
  const long double start = c.start;
  // The target is widened before the subtraction, so the difference isn't first rounded to
  // binary64.
  return start + (static_cast<long double>(c.target) - start) * p;
}

// Distance in units in the last place of the reference value.
double ulps(double value, long double expected) {
  const double rounded = static_cast<double>(expected);
  // The magnitude makes the gap point away from zero for negative levels too, as in the falling
  // case that ends at -0.75.
  const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
  // The error is taken against the unrounded reference, so it can be a fraction of an ulp.
  return static_cast<double>(std::fabs(static_cast<long double>(value) - expected) / ulp);
}

class FunctionStepperAccuracy : public ::testing::TestWithParam<StepperCase> {};

TEST_P(FunctionStepperAccuracy, EveryLevelWithinOneUlp) {
  const StepperCase& c = GetParam();
  FunctionStepper stepper = function_stepper_new(c.start, c.target, c.steps, c.curvature);
  double worst = 0.0;
  std::uint64_t worst_step = 0;
  // Counting starts at 1 because the first call already returns the level after one step, never
  // the start value.
  for (std::uint64_t n = 1; n <= c.steps; ++n) {
    const double level = function_stepper_next(stepper);
    const double error = ulps(level, reference(c, n));
    if (error > worst) {
      worst = error;
      worst_step = n;
    }
  }
  EXPECT_LE(worst, 1.0) << "at step " << worst_step;
  // One call past the last step must still give the target, compared exactly rather than within an
  // ulp.
  EXPECT_EQ(function_stepper_next(stepper), c.target);
}

// Names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionStepperAccuracy,
    ::testing::Values(StepperCase{"straight", 0.0, 1.0, 4800, 0.0},
                      StepperCase{"slow_start", 0.0, 1.0, 4800, 3.0},
                      StepperCase{"fast_start", 0.0, 1.0, 4800, -5.0},
                      StepperCase{"steepest_falling", 0.25, -0.75, 1000, 8.0},
                      StepperCase{"steepest_rising", -0.75, 0.25, 1000, -8.0},
                      StepperCase{"long_segment", 0.1, 0.9, 200000, 1.5},
                      StepperCase{"tiny_curvature_polynomial", 0.0, 1.0, 4800, 0x1p-9},
                      StepperCase{"curvature_at_the_polynomial_limit", 0.0, 1.0, 3000, -0x1p-8},
                      StepperCase{"just_above_the_polynomial_limit", 0.0, 1.0, 3000, 0x1.01p-8},
                      StepperCase{"tiny_levels", 1e-300, 3e-300, 100, 1.0},
                      StepperCase{"tiny_levels_polynomial", 0.0, 1e-305, 64, 1e-5},
                      StepperCase{"large_levels", 1e6, -2.5e5, 777, 2.0},
                      StepperCase{"single_step", 0.3, 0.7, 1, 4.0}),
    [](const auto& info) { return info.param.name; });

TEST(FunctionStepper, EqualEndsAndZeroStepsGiveTheTarget) {
  FunctionStepper same = function_stepper_new(0.5, 0.5, 100, 3.0);
  EXPECT_EQ(function_stepper_next(same), 0.5);
  // A count of zero is stored as one, so the first call lands on the target.
  FunctionStepper none = function_stepper_new(0.0, 1.0, 0, 3.0);
  EXPECT_EQ(none.steps, 1u);
  EXPECT_EQ(function_stepper_next(none), 1.0);
}

}  // namespace
}  // namespace veltrane::synth
