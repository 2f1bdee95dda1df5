/*
 * Drives single node records through dispatch_wide_node_processors, which takes and returns
 * binary64 values. Native kinds compute on them directly, while adapted kinds have their inputs
 * rounded into binary32 adapter spans, run the binary32 kernel and widen the result. The tests
 * tell the two apart with values such as 0.1 + 1e-12 that binary32 cannot hold. They also cover
 * output sanitising, adapter span sizes, the checked binary32 dispatch and stepping inside a
 * real-time scope.
 */
#include "core/synth/nodes/wide/dispatch/wide_dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A node record of `kind` built as a voice builds it, with binary64 control
// slots when `wide` is set, and the carrier's spans to run it.
struct WideNode {
  ProcessorDescriptor descriptor;
  ExecutableNode node;
  std::array<bool, 32> connected{};
  NodeRuntimeRecord record;
  std::vector<double> inputs;
  std::vector<double> outputs;
  // Sixteen slots each, fewer than the sample-and-hold bank needs, which the span test relies on.
  std::array<float, 16> adapter_inputs{};
  std::array<float, 16> adapter_outputs{};
  WideFrameInputs frame;

  WideNode(const NodeKind& kind, ProcessorDescriptor d, const std::vector<double>& controls,
           bool wide, std::size_t input_count, std::size_t output_count)
      : descriptor(d), inputs(input_count), outputs(output_count) {
    // Tells the control builder how the slots are stored. Wide slots are counted just for a
    // binary64 node, while each control gets a smoother and a value either way.
    ControlStorageRow row;
    row.wide_slots = wide;
    row.wide_slot_count = wide ? controls.size() : 0;
    row.precision = wide ? SmootherPrecision::Binary64 : SmootherPrecision::Binary32;
    row.smoother_count = controls.size();
    row.value_count = controls.size();
    std::vector<float> narrow(controls.begin(), controls.end());
    // Must match the row: handing over the floats for a wide node would lose the extra digits
    // before the first step.
    const AuthoredControls authored = wide ? AuthoredControls{std::span<const double>(controls)}
                                           : AuthoredControls{std::span<const float>(narrow)};
    record.controls = build_control_recurrence(kind, 48000.0f, authored, row);
    node.kind = kind;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    // The state is built from the rounded copy even for a wide node. The copy is local to the
    // constructor, so this span must not be used after the build call.
    context.controls = narrow;
    context.connected = std::span<const bool>(connected.data(), input_count);
    record.state = build_processor_state(context);
  }

  NodeFault step(bool checked = false) {
    WideNodeStep step;
    step.inputs = inputs;
    step.frame = &frame;
    step.outputs = outputs;
    step.adapter_inputs = adapter_inputs;
    step.adapter_outputs = adapter_outputs;
    step.checked = checked;
    return dispatch_wide_node_processors(record, step);
  }
};

ProcessorDescriptor descriptor(ProcessorKind kind, std::uint8_t mode = 0, std::uint8_t law = 0) {
  ProcessorDescriptor d;
  d.kind = kind;
  d.mode = mode;
  d.law = law;
  return d;
}

// Utility mode 1 with four unit gains, so the output is the plain sum of the inputs.
WideNode mixer(bool wide) {
  return WideNode(NodeKind{NodeKind::Mixer{}}, descriptor(ProcessorKind::Utility, 1), {1, 1, 1, 1},
                  wide, 4, 1);
}

TEST(WideDispatchTest, EveryWideOutputIsSanitised) {
  struct Case {
    double input;
    double expected;
  };
  const Case cases[] = {{kNaN, 0},      {kInf, 0},      {-kInf, 0},  {1e300, 1e6},
                        {-1e300, -1e6}, {1e6 + 1, 1e6}, {0.25, 0.25}};
  for (const bool wide : {false, true}) {
    WideNode node = mixer(wide);
    // One node runs the cases in turn, so the NaN and infinities must leave nothing behind that
    // changes the finite cases. Non-finite sums become 0, and finite ones are limited to 1e6 in
    // size.
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.input << (wide ? " wide controls" : ""));
      node.inputs = {c.input, 0, 0, 0};
      EXPECT_TRUE(node.step().succeeded());
      EXPECT_EQ(node.outputs[0], c.expected);
    }
  }
}

TEST(WideDispatchTest, NativeKernelsKeepBinary64) {
  WideNode node = mixer(false);
  // Binary32 values near 0.1 are about 7e-9 apart, so the 1e-12 would vanish if the input were
  // rounded to float.
  node.inputs = {0.1 + 1e-12, 0, 0, 0.5};
  node.step();
  EXPECT_EQ(node.outputs[0], 0.1 + 1e-12 + 0.5);

  WideNode performance(NodeKind{NodeKind::Performance{}}, descriptor(ProcessorKind::Utility, 0), {},
                       false, 0, 8);
  performance.frame = {nullptr, 440.0 + 1e-9, 69.5, 1, 0.75, 0.1, 0.2, -1.0 / 3.0, 0.3};
  performance.step();
  EXPECT_EQ(performance.outputs,
            (std::vector<double>{440.0 + 1e-9, 69.5, 1, 0.75, 0.1, 0.2, -1.0 / 3.0, 0.3}));
}

TEST(WideDispatchTest, SlewReadsItsBinary64ControlsWhenItHasThem) {
  // Output gain 1 + 2^-40 survives in binary64 controls only.
  const double gain = 1.0 + std::ldexp(1.0, -40);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    WideNode slew(NodeKind{NodeKind::Slew{SlewMode::Linear}}, descriptor(ProcessorKind::Slew),
                  {24, 36, 0, 0, gain, 0}, wide, 6, 5);
    slew.inputs = {1, 0, 1, 0, 0, 0};  // bypass to the target
    slew.step();
    // Output 1 is the value before the output gain and output 0 the value after it, so the gain's
    // rounding shows in output 0 alone. 2^-40 lies far below the binary32 step of 2^-23 at 1, so
    // the narrow node sees a gain of exactly 1.
    EXPECT_EQ(slew.outputs[1], 1.0);
    EXPECT_EQ(slew.outputs[0], wide ? gain : 1.0);
  }
}

TEST(WideDispatchTest, WideValueRunsNatively) {
  WideNode hold(NodeKind{NodeKind::SampleHold{}},
                descriptor(ProcessorKind::WideValue, static_cast<std::uint8_t>(22)), {}, false, 2,
                1);
  hold.inputs = {0.1 + 1e-12, 1};
  hold.step();
  EXPECT_EQ(hold.outputs[0], 0.1 + 1e-12);
  // Input 1 is still 1, so there is no new rising edge and the 7 is not sampled.
  hold.inputs = {7, 1};
  hold.step();
  EXPECT_EQ(hold.outputs[0], 0.1 + 1e-12);
}

TEST(WideDispatchTest, AdaptedKernelsRunInBinary32) {
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked);
    WideNode hold(NodeKind{NodeKind::SampleHold{}}, descriptor(ProcessorKind::SampleHold), {},
                  false, 2, 1);
    hold.inputs = {0.1 + 1e-12, 1};
    EXPECT_TRUE(hold.step(checked).succeeded());
    EXPECT_EQ(hold.outputs[0], static_cast<double>(static_cast<float>(0.1 + 1e-12)));
    EXPECT_EQ(hold.adapter_inputs[0], static_cast<float>(0.1 + 1e-12));
  }
}

TEST(WideDispatchTest, CheckedStepRunsTheBinary32DispatchWithItsRefusals) {
  WideNode hold(NodeKind{NodeKind::SampleHold{}}, descriptor(ProcessorKind::SampleHold), {}, false,
                2, 1);
  const std::array<float, 2> inputs{3, 1};
  // Filled with 9 so that a slot left alone can be told from one cleared to 0.
  std::array<float, 2> outputs{9, 9};
  const NodeFault fault = dispatch_node_processor_checked(
      hold.record, inputs, false, VoiceFrameInputs{}, 0, 48000.0f, outputs, nullptr);
  EXPECT_EQ(fault.kind, kNodeFaultSuccess);
  EXPECT_EQ(outputs[0], 3);
  EXPECT_EQ(outputs[1], 0);  // the node's whole range is cleared first

  WideNode wide(NodeKind{NodeKind::SampleHold{}},
                descriptor(ProcessorKind::WideValue, static_cast<std::uint8_t>(22)), {}, false, 2,
                1);
  // The binary32 dispatch refuses a wide value by throwing instead of running it rounded.
  EXPECT_THAT(
      [&] {
        dispatch_node_processor_checked(wide.record, inputs, false, VoiceFrameInputs{}, 0, 48000.0f,
                                        std::span<float>(outputs).first(1), nullptr);
      },
      ThrowsInternalError(std::string(kWideValueRefusedText)));
}

TEST(WideDispatchTest, AdaptedNodesMustFitTheSpans) {
  // The bank has 27 inputs and 34 outputs against 16 adapter slots. The input check comes first;
  // cut to exactly 16 the inputs fit, and the output check is the one that throws.
  WideNode bank(
      NodeKind{NodeKind::SampleHoldBank{8}},
      [] {
        ProcessorDescriptor d = descriptor(ProcessorKind::SampleHoldBank);
        d.count = 8;
        return d;
      }(),
      std::vector<double>(1 + 6 * 8, 0.0), false, 27, 34);
  EXPECT_THAT([&] { bank.step(); }, ThrowsInternalError("compiled adapter input span"));
  bank.inputs.resize(16);
  EXPECT_THAT([&] { bank.step(); }, ThrowsInternalError("compiled adapter output span"));
}

TEST(WideDispatchTest, NativeKindsAndLaws) {
  struct Case {
    ProcessorKind kind;
    std::uint8_t law;
    bool wide_controls;
    bool native;
  };
  // Binary64 controls alone do not make a kind native, as the sample-and-hold rows show. For the
  // oscillator the law counts too, and laws 0 and 1 stay adapted.
  const Case cases[] = {
      {ProcessorKind::Utility, 0, false, true},
      {ProcessorKind::Utility, 0, true, true},
      {ProcessorKind::Slew, 0, false, true},
      {ProcessorKind::WideValue, 0, false, true},
      {ProcessorKind::SampleHold, 0, true, false},
      {ProcessorKind::SampleHoldBank, 0, true, false},
      {ProcessorKind::SequentialSwitch, 0, true, false},
      // The binary64 FM operator runs natively on its binary64 controls.
      {ProcessorKind::NativeFmOperator, 0, true, true},
      {ProcessorKind::Oscillator, 0, true, false},
      {ProcessorKind::Oscillator, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " law " << int{c.law});
    EXPECT_EQ(runs_native_wide_kernel(c.kind, c.law, c.wide_controls), c.native);
  }
}

TEST(WideDispatchTest, StepsAllocateNothing) {
  WideNode native = mixer(true);
  WideNode adapted(NodeKind{NodeKind::SampleHold{}}, descriptor(ProcessorKind::SampleHold), {},
                   false, 2, 1);
  // Declared after the nodes, so it closes before their vectors are freed.
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 32; ++n) {
    native.inputs[0] = n;
    // Gives the hold a rising edge every second step. Every third step is a checked one, so both
    // forms of the adapted path run inside the scope.
    adapted.inputs[1] = n % 2;
    native.step();
    adapted.step(n % 3 == 0);
  }
}

}  // namespace
}  // namespace veltrane::synth
