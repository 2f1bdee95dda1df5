/*
 * Builds utility nodes with utility_new, runs them through utility_step and compares the outputs
 * with numbers worked out by hand or in long double. A UtilityState carries the sub-kind, the math
 * operation and the VCA's held curvature, while inputs, controls and the performance frame are
 * passed as spans at each step. One state can be stepped in binary32 and binary64, as the mixer
 * and VCA tests do. Other tests cover the sanitised step, short output spans, state copies and
 * stepping inside a real-time scope.
 */
#include "core/synth/nodes/utility/utility.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

NodeKind math_kind(MathOperation operation) { return NodeKind{NodeKind::Math{operation}}; }

// Steps one frame and returns the first output. The two slots leave one spare for the
// single-output kinds it is used with. The vector parameters allocate, so the real-time test calls
// utility_step directly.
float step1(UtilityState& state, std::vector<float> inputs, std::vector<float> controls) {
  std::array<float, 2> out{};
  utility_step(state, inputs, controls, PerformanceSignals<float>{}, out);
  return out[0];
}

TEST(UtilityTest, SubKindsByNodeKind) {
  struct Case {
    NodeKind kind;
    UtilitySubKind expected;
  };
  const Case cases[] = {
      {NodeKind{NodeKind::Performance{}}, UtilitySubKind::Performance},
      {NodeKind{NodeKind::Mixer{}}, UtilitySubKind::Mixer},
      {NodeKind{NodeKind::Vca{}}, UtilitySubKind::Vca},
      {math_kind(MathOperation::Clamp), UtilitySubKind::Math},
      {NodeKind{NodeKind::Constant{}}, UtilitySubKind::Constant},
      {NodeKind{NodeKind::Output{}}, UtilitySubKind::Output},
  };
  const std::array<float, 4> controls{1, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.expected));
    EXPECT_EQ(utility_new(c.kind, controls).kind, c.expected);
  }
  EXPECT_EQ(utility_new(math_kind(MathOperation::Clamp), controls).operation, MathOperation::Clamp);
  for (const NodeKind& other : {NodeKind{NodeKind::Noise{}}, NodeKind{NodeKind::Slew{}},
                                NodeKind{NodeKind::SampleHold{}}}) {
    EXPECT_THAT([&] { utility_new(other, controls); },
                ThrowsInternalError("internal error: entered unreachable code: construction "
                                    "bound an ordinary utility node"));
  }
}

// The eight values are all different and exact in binary32, so a swapped field or a wrong slot
// fails the comparison.
TEST(UtilityTest, PerformanceCopiesTheFrameInOrder) {
  UtilityState state = utility_new(NodeKind{NodeKind::Performance{}}, {});
  const PerformanceSignals<float> frame{440, 69, 1, 0.5f, 0.25f, 0.125f, -2, 0.75f};
  std::array<float, 8> out{};
  utility_step(state, {}, {}, frame, out);
  EXPECT_EQ(out, (std::array<float, 8>{440, 69, 1, 0.5f, 0.25f, 0.125f, -2, 0.75f}));
}

// The mixer adds input times gain from port 0 upwards. Traced in binary32, the sum goes 1e8, 1e8,
// 0, 1, whereas (1e8 - 1e8) + (1 + 1) would give 2.
TEST(UtilityTest, MixerSumsInPortOrder) {
  UtilityState state = utility_new(NodeKind{NodeKind::Mixer{}}, {});
  // (1e8 + 1) rounds back to 1e8 in binary32, so only the stated order gives 1.
  EXPECT_EQ(step1(state, {1e8f, 1, -1e8f, 1}, {1, 1, 1, 1}), 1.0f);
  EXPECT_EQ(step1(state, {1, 2, 3, 4}, {0.5f, -1, 2, 0.25f}), 0.5f - 2 + 6 + 1);
  // The binary64 step keeps what binary32 loses.
  std::array<double, 1> wide{};
  const std::array<double, 4> in{1e8, 1, -1e8, 1};
  const std::array<double, 4> gains{1, 1, 1, 1};
  // Binary64 holds 100000001, so the same order leaves 1 and then 2. The state from the binary32
  // steps is reused, as it is not tied to a precision.
  utility_step(state, in, gains, PerformanceSignals<double>{}, wide);
  EXPECT_EQ(wide[0], 2.0);
}

// The VCA forms c from control plus bias, held to 0..1, and multiplies audio by gain and by
// expm1(k * c) / expm1(k) for curvature k, or by c itself when k is 0. With audio -2, control and
// bias 0.125, gain 0.5 and k = 2, c is 0.25 and the output is -expm1(0.5) / expm1(2), about
// -0.102.
TEST(UtilityTest, VcaResponse) {
  struct Case {
    const char* name;
    float audio;
    float control;
    float gain;
    float bias;
    float curvature;
    long double expected;
  };
  const Case cases[] = {
      {"bias -0.5 with control 0.25 closes", 1, 0.25f, 1, -0.5f, 0, 0},
      {"linear", 2, 0.25f, 3, 0, 0, 1.5L},
      {"response 8 at c = 0.5", 1, 0.5f, 1, 0, 8, std::expm1(4.0L) / std::expm1(8.0L)},
      {"response 2 at c = 0.25 with gain", -2, 0.125f, 0.5f, 0.125f, 2,
       -2.0L * std::expm1(0.5L) / std::expm1(2.0L) * 0.5L},
      {"c of 1 or more is 1", 3, 0.75f, 2, 0.5f, 8, 6},
      {"non-finite control is 0", 3, kNaN, 2, 0, 0, 0},
      {"infinite control is 0", 3, kInf, 2, 0, 0, 0},
      {"curvature above 8 reads 8", 1, 0.5f, 1, 0, 20, std::expm1(4.0L) / std::expm1(8.0L)},
      {"non-finite curvature reads linear", 1, 0.5f, 1, 0, kNaN, 0.5L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UtilityState state = utility_new(NodeKind{NodeKind::Vca{}}, std::array<float, 3>{1, 0, 0});
    const float out = step1(state, {c.audio, c.control}, {c.gain, c.bias, c.curvature});
    // The tolerance is relative, so the cases that expect 0 must match exactly.
    EXPECT_NEAR(out, static_cast<double>(c.expected),
                1e-6 * std::fabs(static_cast<double>(c.expected)));
    std::array<double, 1> wide{};
    const std::array<double, 2> in{c.audio, c.control};
    const std::array<double, 3> controls{c.gain, c.bias, c.curvature};
    utility_step(state, in, controls, PerformanceSignals<double>{}, wide);
    // 4e-16 is under two binary64 epsilons, so an intermediate rounded to binary32, typically off
    // by around 1e-8, would fail the curved cases.
    EXPECT_NEAR(wide[0], static_cast<double>(c.expected),
                4e-16 * std::fabs(static_cast<double>(c.expected)));
  }
}

// The state holds the curvature with its expm1, the divisor of the response, and the two must
// change together. Curvature 3 with the divisor of 8 would give expm1(3) / expm1(8), about 0.006,
// at c = 1, where 1 is due.
TEST(UtilityTest, VcaKeepsItsCurvatureUntilItChanges) {
  UtilityState state = utility_new(NodeKind{NodeKind::Vca{}}, std::array<float, 3>{1, 0, 8});
  EXPECT_EQ(state.curvature, 8.0f);
  EXPECT_EQ(state.curvature_expm1, std::expm1(8.0));
  step1(state, {1, 0.5f}, {1, 0, 3});
  EXPECT_EQ(state.curvature, 3.0f);
  EXPECT_EQ(state.curvature_expm1, std::expm1(3.0));
}

// With NaN in a, minimum and maximum return b. Absolute ignores b, and clamp limits a to
// -|b|..|b|, so b = -2 still means -2..2 and b = 0 gives 0.
TEST(UtilityTest, MathOperations) {
  struct Case {
    MathOperation operation;
    float a;
    float b;
    float expected;
  };
  const Case cases[] = {
      {MathOperation::Add, 2, 3, 5},          {MathOperation::Subtract, 2, 3, -1},
      {MathOperation::Multiply, 2, -3, -6},   {MathOperation::Minimum, 2, -3, -3},
      {MathOperation::Minimum, kNaN, -3, -3}, {MathOperation::Maximum, 2, -3, 2},
      {MathOperation::Maximum, kNaN, -3, -3}, {MathOperation::Absolute, -2.5f, 9, 2.5f},
      {MathOperation::Clamp, 5, -2, 2},       {MathOperation::Clamp, -5, -2, -2},
      {MathOperation::Clamp, 1.5f, -2, 1.5f}, {MathOperation::Clamp, 1.5f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.operation) << " " << c.a << " " << c.b);
    UtilityState state = utility_new(math_kind(c.operation), {});
    EXPECT_EQ(step1(state, {c.a, c.b}, {1, 0}), c.expected);
    // Scale and offset apply after the operation.
    EXPECT_EQ(step1(state, {c.a, c.b}, {-2, 0.5f}), c.expected * -2 + 0.5f);
  }
}

TEST(UtilityTest, ConstantAndOutput) {
  UtilityState constant = utility_new(NodeKind{NodeKind::Constant{}}, {});
  EXPECT_EQ(step1(constant, {}, {-7.25f}), -7.25f);

  UtilityState output = utility_new(NodeKind{NodeKind::Output{}}, {});
  std::array<float, 2> out{};
  const std::array<float, 2> in{0.5f, -0.25f};
  // Control 0 scales both channels and control 1, p, pans them: left by sqrt(1 - p), right by
  // sqrt(1 + p). Here the left is 2 * 0.5 * 0.7071 = 0.7071 and the right is 2 * -0.25 * 1.2247 =
  // -0.6124.
  const std::array<float, 2> controls{2, 0.5f};
  utility_step(output, in, controls, PerformanceSignals<float>{}, out);
  EXPECT_FLOAT_EQ(out[0], static_cast<float>(2 * 0.5 * std::sqrt(0.5L)));
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(2 * -0.25 * std::sqrt(1.5L)));
  // Hard left: the right side is silent.
  const std::array<float, 2> left{1, -1};
  utility_step(output, in, left, PerformanceSignals<float>{}, out);
  EXPECT_EQ(out[0], 0.5f * std::sqrt(2.0f));
  EXPECT_EQ(out[1], 0.0f);
}

// The admitted step's outputs are the plain step's, each sanitised as the
// dispatch sanitises node outputs, bit for bit, for every sub-kind and for
// values the sanitising changes (not finite, beyond 1e6) or must keep (-0,
// subnormals, the limits themselves).
TEST(UtilityTest, SanitizedStepIsThePlainStepSanitized) {
  const std::array<float, 12> values{kNaN,   -kNaN,   kInf,  -kInf,  2.0e6f, -3.5e6f,
                                     1.0e6f, -1.0e6f, -0.0f, 1e-40f, 0.3f,   999999.9f};
  struct Case {
    NodeKind kind;
    std::size_t outputs;
  };
  const Case cases[] = {
      {NodeKind{NodeKind::Performance{}}, 8},  {NodeKind{NodeKind::Mixer{}}, 1},
      {NodeKind{NodeKind::Vca{}}, 1},          {math_kind(MathOperation::Add), 1},
      {math_kind(MathOperation::Multiply), 1}, {math_kind(MathOperation::Clamp), 1},
      {NodeKind{NodeKind::Constant{}}, 1},     {NodeKind{NodeKind::Output{}}, 2},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const float a = values[i];
      // 5 and 12 share no factor, so (5i + 3) mod 12 uses each value once as b, and it never
      // equals i, so a is paired with a different entry. For i = 0 to 3 it gives 3, 8, 1 and 6.
      const float b = values[(i * 5 + 3) % values.size()];
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(utility_new(c.kind, std::array<float, 3>{1, 0, 2}).kind)
                   << " " << a << " " << b);
      const std::array<float, 4> in{a, b, -a, 0.5f};
      // Control 0 alternates so that a gain can push a value past the 1e6 limit, as 1.0e6 * 3
      // does, or bring it back under, as -1.0e6 * -0.5 does.
      const std::array<float, 4> controls{i % 2 == 0 ? 3.0f : -0.5f, 0.25f, 2.0f, 1.0f};
      const PerformanceSignals<float> frame{a, b, 1.0f, a, b, -a, 0.0f, b};
      UtilityState plain = utility_new(c.kind, std::array<float, 3>{1, 0, 2});
      // Copied before either step, so both runs start from the same state.
      UtilityState sanitized = plain;
      std::array<float, 8> expected{};
      std::array<float, 8> got{};
      utility_step(plain, in, controls, frame, std::span<float>(expected.data(), c.outputs));
      utility_step_sanitized(sanitized, in, controls, frame,
                             std::span<float>(got.data(), c.outputs));
      for (std::size_t k = 0; k < c.outputs; ++k) {
        // Bits are compared because float equality would reject equal NaNs and treat -0 and 0 as
        // the same.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k]),
                  std::bit_cast<std::uint32_t>(sanitize_node_output(expected[k])))
            << "output " << k;
      }
    }
  }
}

// Each span is one slot too short: Output writes two channels and Performance eight values. The
// step must throw rather than write past the end or drop a value.
TEST(UtilityTest, TooFewSlotsStop) {
  UtilityState state = utility_new(NodeKind{NodeKind::Output{}}, {});
  std::array<float, 1> one{};
  const std::array<float, 2> two{};
  EXPECT_THROW(utility_step(state, two, two, PerformanceSignals<float>{}, one),
               base::InternalError);
  UtilityState performance = utility_new(NodeKind{NodeKind::Performance{}}, {});
  std::array<float, 7> seven{};
  EXPECT_THROW(utility_step(performance, {}, {}, PerformanceSignals<float>{}, seven),
               base::InternalError);
}

// The first argument is the destination. No step follows the copy, so the 2 and its expm1 must
// both come from the source and replace the 5. A mixer cannot take a VCA's state, so that copy
// throws.
TEST(UtilityTest, CheckpointCopyNeedsTheSameSubKind) {
  UtilityState vca = utility_new(NodeKind{NodeKind::Vca{}}, std::array<float, 3>{1, 0, 2});
  UtilityState other_vca = utility_new(NodeKind{NodeKind::Vca{}}, std::array<float, 3>{1, 0, 5});
  copy_utility_from(other_vca, vca);
  EXPECT_EQ(other_vca.curvature, 2.0f);
  EXPECT_EQ(other_vca.curvature_expm1, std::expm1(2.0));
  UtilityState mixer = utility_new(NodeKind{NodeKind::Mixer{}}, {});
  EXPECT_THAT(
      [&] { copy_utility_from(mixer, vca); },
      ThrowsInternalError("internal error: entered unreachable code: checkpoint utility kind"));
}

TEST(UtilityTest, StepsAllocateNothing) {
  UtilityState vca = utility_new(NodeKind{NodeKind::Vca{}}, std::array<float, 3>{1, 0, 2});
  UtilityState mixer = utility_new(NodeKind{NodeKind::Mixer{}}, {});
  UtilityState output = utility_new(NodeKind{NodeKind::Output{}}, {});
  std::array<float, 4> in{0.1f, 0.2f, 0.3f, 0.4f};
  std::array<float, 4> controls{1, 0.1f, 3, 1};
  std::array<float, 2> out{};
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 64; ++n) {
    // Changes the curvature at each step, through 0 to 8, so the VCA's refresh of its held expm1
    // also runs inside the scope. The mixer reads the same slot as a gain.
    controls[2] = static_cast<float>(n % 9);
    utility_step(vca, in, controls, {}, out);
    utility_step(mixer, in, controls, {}, out);
    utility_step(output, in, controls, {}, out);
  }
}

}  // namespace
}  // namespace veltrane::synth
