// The sample-and-hold bank, slew, sequential switch, utility and wide value
// kinds as the node runtime builds, steps, resets, restarts and copies them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

// The node kind a utility descriptor stands for (its mode is the sub-kind,
// its law the math operation); any other mode names no utility node.
NodeKind utility_node_kind(const ProcessorDescriptor& d) {
  // The default yields a kind outside the utility set, so a descriptor with an unknown mode, such
  // as 6, still reaches the construction table, which must then refuse it.
  switch (d.mode) {
    case 0:
      return NodeKind{NodeKind::Performance{}};
    case 1:
      return NodeKind{NodeKind::Mixer{}};
    case 2:
      return NodeKind{NodeKind::Vca{}};
    case 3:
      return NodeKind{NodeKind::Math{static_cast<MathOperation>(d.law)}};
    case 4:
      return NodeKind{NodeKind::Constant{}};
    case 5:
      return NodeKind{NodeKind::Output{}};
    default:
      return NodeKind{NodeKind::Noise{}};
  }
}

// A node state built by the runtime's construction table, with the port and
// control vectors its dispatch reads.
struct Node {
  ProcessorDescriptor descriptor;
  std::vector<float> controls;
  std::vector<float> inputs;
  std::vector<float> outputs;
  std::array<bool, 128> connected{};
  ExecutableNode node;
  ProcessorState state;
  VoiceFrameInputs frame;

  // Stores the descriptor and vectors as members first, then points the build context at those
  // members, so the state is built from the same controls that step() and event() later read. The
  // ports in cabled must be below 128, the size of the flag array.
  Node(ProcessorDescriptor d, std::vector<float> c, std::size_t input_count,
       std::size_t output_count, std::vector<std::size_t> cabled = {})
      : descriptor(d), controls(std::move(c)), inputs(input_count), outputs(output_count) {
    for (std::size_t port : cabled) connected[port] = true;
    if (d.kind == ProcessorKind::Utility) node.kind = utility_node_kind(d);
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.rate = 48000.0;
    context.controls = controls;
    context.connected = std::span<const bool>(connected.data(), input_count);
    state = build_processor_state(context);
  }

  void step() {
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    args.frame = &frame;
    dispatch_processor_f32(state, args);
  }
  // Carries the present control values, so a control changed just before reset() or start_note()
  // already counts in that event, with no step in between.
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
  void reset() { reset_processor_state(state, event()); }
  void start_note() { start_note_processor_state(state, event()); }
};

ProcessorDescriptor descriptor(ProcessorKind kind, std::uint8_t count = 0, std::uint8_t mode = 0,
                               std::uint8_t law = 0) {
  ProcessorDescriptor d;
  d.kind = kind;
  d.count = count;
  d.mode = mode;
  d.law = law;
  return d;
}

TEST(ControlDispatchTest, KindsArePartOfTheBuild) {
  for (ProcessorKind kind :
       {ProcessorKind::SampleHoldBank, ProcessorKind::Slew, ProcessorKind::SequentialSwitch,
        ProcessorKind::WideValue, ProcessorKind::Utility}) {
    EXPECT_TRUE(processor_kind_exists(kind)) << static_cast<int>(kind);
  }
}

// Two lanes need 1 + 6 * 2 = 13 controls, 3 + 3 * 2 = 9 inputs and 2 + 4 * 2 = 10 outputs. Lane 0
// takes 2 on the common clock and gives 2 * 16 = 32; lane 1 takes 4 on its own clock, and adding
// 5e6 passes the 1e6 limit.
TEST(ControlDispatchTest, SampleHoldBankStepsResetsAndRestarts) {
  // Two lanes; lane 1 has its own clock cable (port 7). Lane 0 gain 20 and
  // offset 5e6; lane 1 tracks high.
  Node bank(descriptor(ProcessorKind::SampleHoldBank, 2),
            {0, 0, 0.5f, 0, 20, 0, -3, 3, 0.5f, 0, 1, 5e6f, 0}, 9, 10, {0, 7});
  bank.inputs = {1, 0, 1, 2, 0, 0, 4, 1, 0};
  bank.step();
  EXPECT_EQ(bank.outputs[2], 2);     // raw
  EXPECT_EQ(bank.outputs[3], 32);    // gain read as 16
  EXPECT_EQ(bank.outputs[6], 4);     // tracking its own clock
  EXPECT_EQ(bank.outputs[7], 1e6f);  // offset saturates
  EXPECT_EQ(bank.outputs[9], 1);

  // Note start with "Reset hold bank on note" at 0 keeps the values; at 1
  // the next sample loads the reset values.
  bank.inputs[7] = 0;
  // The common clock stays high through this event and step, so there is no new rise and 2 remains
  // held.
  bank.start_note();
  bank.step();
  EXPECT_EQ(bank.outputs[2], 2);
  bank.controls[0] = 1;
  bank.start_note();
  // The clock goes low first, so that no edge can capture the signal 2 over the freshly loaded
  // reset value.
  bank.inputs[0] = 0;
  bank.step();
  EXPECT_EQ(bank.outputs[2], -3);
  bank.inputs[0] = 1;
  bank.step();
  bank.reset();
  bank.inputs[0] = 0;
  bank.step();
  EXPECT_EQ(bank.outputs[2], -3);

  // Too few outputs for its lanes: a bounds failure.
  bank.outputs.resize(9);
  EXPECT_THAT([&] { bank.step(); },
              ThrowsInternalError("index out of bounds: the len is 9 but the index is 9"));
}

// One step from 0 towards 1 with a 120 ms rise covers 1 - exp(-1000 / (120 * 48000)), about
// 0.000174, of the distance. Output 1 is that follower value; output 0 applies gain 2 and offset
// 0.5 to it, about 0.50035.
TEST(ControlDispatchTest, SlewExponentialThroughTheDispatch) {
  Node slew(descriptor(ProcessorKind::Slew, 0, static_cast<std::uint8_t>(SlewMode::Exponential)),
            {120, 250, 0, 1, 2, 0.5f}, 6, 5);
  slew.inputs[0] = 1;
  slew.step();
  const long double factor = 1.0L - std::exp(-1000.0L / (120.0L * 48000.0L));
  EXPECT_FLOAT_EQ(slew.outputs[1], static_cast<float>(factor));
  EXPECT_FLOAT_EQ(slew.outputs[0], static_cast<float>(factor * 2 + 0.5L));
  EXPECT_EQ(slew.outputs[2], 1);
  // "Reset on note" 1: the note restarts at the reset value.
  slew.controls[2] = -0.25f;
  slew.start_note();
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Slew>(slew.state).follower.value, -0.25);
  // With the note switch off and bypass on, the follower jumps to the input 1 and the note start
  // leaves it there; the plain reset below loads -0.25 although the switch is still off.
  slew.controls[3] = 0;
  slew.inputs[2] = 1;  // bypass
  slew.step();
  slew.start_note();
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Slew>(slew.state).follower.value, 1.0);
  slew.reset();
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Slew>(slew.state).follower.value, -0.25);
}

TEST(ControlDispatchTest, SlewNoteStartReadsTheControlTarget) {
  const std::vector<float> authored{24, 36, 0.5f, 0, 1, 0};
  ControlStorageRow row;
  row.precision = SmootherPrecision::Binary32;
  row.smoother_count = authored.size();
  row.value_count = authored.size();
  ControlRecurrence controls = build_control_recurrence(
      NodeKind{NodeKind::Slew{SlewMode::Linear}}, 48000.0f, std::span<const float>(authored), row);
  Node slew(descriptor(ProcessorKind::Slew), authored, 6, 5);
  // Input 2 turns bypass on, so one step brings the follower to 1 without waiting for the 24 ms
  // rise.
  slew.inputs = {1, 0, 1, 0, 0, 0};
  slew.step();
  NodeEventContext context;
  context.controls = &controls;
  start_note_processor_state(slew.state, context);
  EXPECT_EQ(slew.outputs[1], 1);
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Slew>(slew.state).follower.value, 1.0);
  // The recurrence is not advanced after this call, so the restart at 0.5 shows that the note
  // start reads the target of control 3 and does not wait for smoothing.
  control_recurrence_set_target(controls, 3, ParameterValue::binary32(1));
  start_note_processor_state(slew.state, context);
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Slew>(slew.state).follower.value, 0.5);
}

TEST(ControlDispatchTest, SequentialSwitchThroughTheDispatch) {
  // Control 0 is the stage count 4, control 1 the reset stage 1 and control 5 the note switch; the
  // four values appended below are per-stage factors of 2. Signals start at input 4, so stage 1
  // reads 20 and gives 20 * 2 = 40.
  std::vector<float> controls{4, 1, 0, 0.5f, 0, 1, 1, 0};
  controls.resize(8 + 4, 2.0f);
  Node sw(descriptor(ProcessorKind::SequentialSwitch, 4), controls, 8, 8, {0});
  sw.inputs = {0, 0, 1, 0, 10, 20, 30, 40};
  sw.step();
  EXPECT_EQ(sw.outputs[1], 1);  // starts at its reset stage
  EXPECT_EQ(sw.outputs[0], 40);
  const float expected[] = {2, 3, 0, 1};
  // Each high sample is one rising edge that moves on a stage, wrapping from 3 to 0; the low
  // sample after it lets the next high one count as an edge. Outputs from 4 on flag the active
  // stage.
  for (float stage : expected) {
    sw.inputs[0] = 1;
    sw.step();
    EXPECT_EQ(sw.outputs[1], stage);
    EXPECT_EQ(sw.outputs[4 + static_cast<std::size_t>(stage)], 1);
    sw.inputs[0] = 0;
    sw.step();
  }
  sw.inputs[0] = 1;
  sw.step();
  ASSERT_EQ(sw.outputs[1], 2);
  // 0.4 is below the 0.5 limit, so the note keeps stage 2; at 0.5 it returns to stage 1, with the
  // clock lowered so that the step cannot advance it.
  sw.controls[5] = 0.4f;
  sw.start_note();
  sw.step();
  EXPECT_EQ(sw.outputs[1], 2);
  sw.controls[5] = 0.5f;
  sw.start_note();
  sw.inputs[0] = 0;
  sw.step();
  EXPECT_EQ(sw.outputs[1], 1);
}

TEST(ControlDispatchTest, UtilityThroughTheDispatch) {
  Node performance(descriptor(ProcessorKind::Utility, 0, 0), {}, 0, 8);
  performance.frame = {nullptr, 3e6f, 69, 1, 0.5f, 0.25f, 0.125f, -2, 0.75f};
  performance.step();
  // Pressure, mod wheel, pitch bend, timbre are signals 1, 2, 0 and 3; the
  // frequency is sanitised like every output.
  EXPECT_EQ(performance.outputs, (std::vector<float>{1e6f, 69, 1, 0.5f, 0.25f, 0.125f, -2, 0.75f}));

  Node clamp(
      descriptor(ProcessorKind::Utility, 0, 3, static_cast<std::uint8_t>(MathOperation::Clamp)),
      {1, 0}, 2, 1);
  clamp.inputs = {-5, -2};
  clamp.step();
  EXPECT_EQ(clamp.outputs[0], -2);

  // The control value 8 bends the response exponentially: an input of 0.5 gives expm1(4) /
  // expm1(8), about 0.018.
  Node vca(descriptor(ProcessorKind::Utility, 0, 2), {1, 0, 8}, 2, 1);
  vca.inputs = {1, 0.5f};
  vca.step();
  EXPECT_FLOAT_EQ(vca.outputs[0], static_cast<float>(std::expm1(4.0L) / std::expm1(8.0L)));

  // Both states are of the Utility kind, so the copy must compare the sub-kind too, here a VCA
  // against a math node.
  EXPECT_THAT(
      [&] { copy_processor_state(vca.state, clamp.state); },
      ThrowsInternalError("internal error: entered unreachable code: checkpoint utility kind"));
  EXPECT_THAT([] { Node(descriptor(ProcessorKind::Utility, 0, 6), {}, 0, 1); },
              ThrowsInternalError("internal error: entered unreachable code: construction bound "
                                  "an ordinary utility node"));
}

// Mode 23 builds a hold bank and mode 28 a sequential switch, both held in one variant. The lane
// count 40 is cut to 32, which fits the 99 inputs and 130 outputs. Stepping throws because the
// binary32 dispatch refuses this kind.
TEST(ControlDispatchTest, WideValueIsBuiltResetCopiedButNeverStepsInBinary32) {
  Node bank(descriptor(ProcessorKind::WideValue, 40, 23), std::vector<float>(1 + 6 * 32), 99, 130);
  const WideValue& value = ProcessorStateAccess::get<ProcessorKind::WideValue>(bank.state);
  EXPECT_EQ(std::get<WideHoldBank>(value).bank.lane_count, 32);
  EXPECT_TRUE(bank.state.boxed());
  EXPECT_THAT([&] { bank.step(); }, ThrowsInternalError(std::string(kWideValueRefusedText)));

  std::vector<float> controls{20.9f, 3, 2, 0.5f, 0, 1, 1, 0};
  controls.resize(8 + 16, 1.0f);
  Node sw(descriptor(ProcessorKind::WideValue, 16, 28), controls, 20, 20, {0});
  WideValue& wide_switch = ProcessorStateAccess::get<ProcessorKind::WideValue>(sw.state);
  EXPECT_EQ(std::get<WideSwitch>(wide_switch).state.settings.stage_count, 16);
  // The stage is written by hand because the wide switch cannot be stepped through this dispatch;
  // 9 differs from the reset stage 3, so keeping and restarting can be told apart.
  std::get<WideSwitch>(wide_switch).state.stage = 9;
  sw.controls[5] = 0.4f;
  sw.start_note();
  EXPECT_EQ(std::get<WideSwitch>(wide_switch).state.stage, 9);
  sw.controls[5] = 0.5f;
  sw.start_note();
  EXPECT_EQ(std::get<WideSwitch>(wide_switch).state.stage, 3);
  std::get<WideSwitch>(wide_switch).state.stage = 9;
  sw.reset();
  EXPECT_EQ(std::get<WideSwitch>(wide_switch).state.stage, 3);

  EXPECT_THAT([&] { copy_processor_state(sw.state, bank.state); },
              ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint wide value family"));
  // Different processor kinds fail with the signal precision text, while two families within
  // WideValue, as above, fail with the family text.
  Node utility(descriptor(ProcessorKind::Utility, 0, 4), {1}, 0, 1);
  EXPECT_THAT([&] { copy_processor_state(utility.state, sw.state); },
              ThrowsInternalError(std::string(kCheckpointSignalPrecisionText)));
  EXPECT_THAT(
      [] { Node(descriptor(ProcessorKind::WideValue, 0, 16), {}, 0, 1); },
      ThrowsInternalError("internal error: entered unreachable code: compiled wide value family"));
}

// The storage estimate must agree with the built state: one allocation when it is boxed, none
// otherwise. The vectors are sized for 32 lanes, the largest case, so smaller kinds get more ports
// than they use.
TEST(ControlDispatchTest, StatesTakeTheirRecordStorage) {
  for (const auto& [kind, count, mode] :
       {std::tuple{ProcessorKind::SampleHoldBank, 32, 0}, std::tuple{ProcessorKind::Slew, 0, 0},
        std::tuple{ProcessorKind::SequentialSwitch, 16, 0},
        std::tuple{ProcessorKind::WideValue, 32, 23}, std::tuple{ProcessorKind::Utility, 0, 2}}) {
    const ProcessorDescriptor d =
        descriptor(kind, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(mode));
    StateShape shape;
    shape.descriptor = &d;
    const auto size = processor_state_storage(shape);
    ASSERT_TRUE(size.has_value());
    Node node(d, std::vector<float>(1 + 6 * 32, 1.0f), 99, 130);
    EXPECT_EQ(size->allocations, node.state.boxed() ? 1u : 0u) << static_cast<int>(kind);
  }
}

// The nodes are built before the scope opens, since their vectors allocate. The wide bank is
// reset, restarted and copied but not stepped, because its step throws. The clock alternates so
// that the bank and the switch see edges as well as steady work.
TEST(ControlDispatchTest, StepsEventsAndCopiesAllocateNothing) {
  Node bank(descriptor(ProcessorKind::SampleHoldBank, 32), std::vector<float>(1 + 6 * 32, 0.5f), 99,
            130);
  Node other_bank(descriptor(ProcessorKind::SampleHoldBank, 32),
                  std::vector<float>(1 + 6 * 32, 0.5f), 99, 130);
  Node slew(descriptor(ProcessorKind::Slew), {24, 36, 0, 1, 1, 0}, 6, 5);
  std::vector<float> switch_controls(8 + 16, 1.0f);
  Node sw(descriptor(ProcessorKind::SequentialSwitch, 16), switch_controls, 20, 20, {0});
  Node mixer(descriptor(ProcessorKind::Utility, 0, 1), {1, 1, 1, 1}, 4, 1);
  Node wide(descriptor(ProcessorKind::WideValue, 32, 23), std::vector<float>(1 + 6 * 32), 99, 130);
  Node other_wide(descriptor(ProcessorKind::WideValue, 32, 23), std::vector<float>(1 + 6 * 32), 99,
                  130);
  // Declared after the nodes, this is destroyed before them, so freeing their memory falls outside
  // the scope.
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 32; ++n) {
    bank.inputs[0] = static_cast<float>(n % 2);
    sw.inputs[0] = static_cast<float>(n % 2);
    bank.step();
    slew.step();
    sw.step();
    mixer.step();
  }
  for (Node* node : {&bank, &slew, &sw, &mixer, &wide}) {
    node->reset();
    node->start_note();
  }
  copy_processor_state(other_bank.state, bank.state);
  copy_processor_state(other_wide.state, wide.state);
}

}  // namespace
}  // namespace veltrane::synth
