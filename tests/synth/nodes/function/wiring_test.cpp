// Both function generator kinds through the node runtime's tables:
// construction with the segment list its storage row counts, the binary32
// dispatch (and the binary64 kind's refusal there), reset, note start and
// checkpoint copy.
#include <gtest/gtest.h>

#include <array>

#include "core/synth/nodes/runtime/bindings/native_function_generator_binding.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::cable;
using test::TestProgram;

// Both constants index the voice's node records and the program's nodes alike.
constexpr std::size_t kFree = 1;     // gate and trigger without cables
constexpr std::size_t kClocked = 2;  // trigger cabled from the first

NodeSpec function_node(NodeId id, bool binary64) {
  NodeSpec node;
  node.id = id;
  node.kind = NodeKind{NodeKind::FunctionGenerator{3, FunctionGeneratorMode::Gated}};
  // This replaces the whole parameter set, so it has to come before the first value is written.
  if (binary64) node.parameters = ParameterValues(ParameterDomain::Binary64);
  auto set = [&](ParameterId key, double value) {
    // The binary32 node stores 0.1 rounded to float, the binary64 node the double itself. The
    // level checks tell the two apart by this.
    parameter_values_set(node.parameters, key,
                         binary64 ? ParameterValue::binary64(value)
                                  : ParameterValue::binary32(static_cast<float>(value)));
  };
  set(ParameterId::fixed(ParameterKind::InitialValue), 0.1);
  for (std::uint8_t i = 0; i < 3; ++i) {
    set(ParameterId::member(ParameterKind::SegmentTime, i), 10.0);
    set(ParameterId::member(ParameterKind::SegmentValue, i), 0.25 * (i + 1));
  }
  if (binary64) node.function_numerics = NodeNumerics::Binary64;
  return node;
}

// Adds two generators, with ids 1 and 2, to the minimal patch. They are pushed in that order
// because the tests reach them by position, through kFree and kClocked.
Patch function_patch(bool binary64) {
  Patch patch = test::minimal_patch(binary64 ? 43 : 27);
  if (binary64) {
    test::make_fully_binary64(patch);
    patch.target_precision = NumericPrecision::Binary64;
    // Only the nodes already in the minimal patch are converted here. The generators pushed
    // afterwards are built with binary64 values from the start.
    for (NodeSpec& node : patch.nodes) {
      parameter_values_convert_domain(node.parameters, ParameterDomain::Binary64);
    }
  }
  patch.nodes.push_back(function_node(1, binary64));
  patch.nodes.push_back(function_node(2, binary64));
  // The middle cable runs from output 5 of the first generator to the trigger, input 1, of the
  // second. It is the only difference between the two that note start reacts to; the other cables
  // lead to node 0.
  patch.cables = {cable(1, 0, 0, 0), cable(1, 5, 2, 1), cable(2, 0, 0, 1)};
  return patch;
}

// The context points into the record and the node and copies neither, so both must outlive it. A
// control changed in the record is seen through the same context.
NodeEventContext context_of(NodeRuntimeRecord& record, const ExecutableNode& node) {
  NodeEventContext c;
  c.controls = &record.controls;
  c.values = record.controls.values.span();
  c.node = &node;
  return c;
}

class FunctionWiring : public ::testing::Test {
 protected:
  // Declared before the voice, which is made from it: members are initialised in declaration
  // order.
  TestProgram program{function_patch(false)};
  test::TestVoice voice = program.voice();

  NodeRuntimeRecord& record(std::size_t index) { return *voice.nodes[index]; }
  NodeEventContext context(std::size_t index) {
    return context_of(record(index), program.program->nodes()[index]);
  }
  FunctionEngine& engine(std::size_t index) {
    return ProcessorStateAccess::get<ProcessorKind::FunctionGenerator>(record(index).state);
  }
  // Runs one sample at 48000 Hz with only the gate driven and the other inputs at zero, and
  // returns the outputs by value so two nodes can be compared whole.
  std::array<float, kFunctionOutputs> step(NodeRuntimeRecord& node, float gate) {
    const std::array<float, kFunctionInputs> inputs{gate, 0, 0, 0, 0};
    std::array<float, kFunctionOutputs> outputs{};
    dispatch_node_processor_f32(node, inputs, false, VoiceFrameInputs{}, 0, 48000.0f, outputs);
    return outputs;
  }
};

TEST_F(FunctionWiring, BuildsTheEngineAndCountsItsSegments) {
  ASSERT_EQ(record(kFree).state.kind(), ProcessorKind::FunctionGenerator);
  EXPECT_EQ(engine(kFree).segments.size(), 3u);
  EXPECT_EQ(engine(kFree).mode, FunctionMode::Gated);
  // The level is held as a double but comes from a binary32 control, so it equals 0.1f widened and
  // not 0.1.
  EXPECT_EQ(engine(kFree).level, static_cast<double>(0.1f));
  EXPECT_EQ(engine(kFree).segments[2].target, 0.75f);
  const NodeStorageRow row = node_storage_row(program.rows, kFree);
  EXPECT_TRUE(row.kind_present);
  // The engine's own size and allocation count only when the state is boxed. The three segments
  // add one more allocation in either case.
  const storage::StorageSize record_bytes = record(kFree).state.boxed()
                                                ? storage::StorageSize{sizeof(FunctionEngine), 1}
                                                : storage::StorageSize{};
  EXPECT_EQ(row.state.bytes, record_bytes.bytes + 3 * sizeof(FunctionSegment));
  EXPECT_EQ(row.state.allocations, record_bytes.allocations + 1);
}

TEST_F(FunctionWiring, NoteStartLaunchesOnlyWithoutGateAndTriggerCables) {
  NodeEventContext free = context(kFree);
  NodeEventContext clocked = context(kClocked);
  start_note_node_record(record(kFree), free);
  start_note_node_record(record(kClocked), clocked);
  EXPECT_EQ(engine(kFree).state, FunctionState::Running);
  EXPECT_EQ(engine(kClocked).state, FunctionState::Idle);
  const auto outputs = step(record(kFree), 1.0f);
  EXPECT_EQ(outputs[3], 1.0f);  // segment
  EXPECT_EQ(outputs[4], 1.0f);  // active
  // One sample into the first segment the level has moved by 0.15 / 480, from 0.1 to about 0.1003.
  EXPECT_NEAR(outputs[1], 0.1f + (0.25f - 0.1f) / 480.0f, 1e-7f);
  reset_node_record(record(kFree), free);
  EXPECT_EQ(engine(kFree).state, FunctionState::Idle);
  EXPECT_EQ(engine(kFree).level, static_cast<double>(0.1f));
  // The step above ran with the gate high, so this shows that reset also clears the remembered
  // gate.
  EXPECT_FALSE(engine(kFree).gate_high);
}

TEST_F(FunctionWiring, CheckpointCopyContinuesIdentically) {
  test::TestVoice other = program.voice();
  // 700 samples are more than one 480-sample segment, so the copy is taken in the middle of a run
  // and not at a segment boundary.
  for (int i = 0; i < 700; ++i) step(record(kFree), 1.0f);
  copy_checkpoint_node_state(*other.nodes[kFree], record(kFree));
  for (int i = 0; i < 1500; ++i) {
    // The gate falls 1300 samples after the run began, before the 1440 that the three segments
    // take together, so the copied state is also compared across a gate change.
    const float gate = i < 600 ? 1.0f : 0.0f;
    ASSERT_EQ(step(*other.nodes[kFree], gate), step(record(kFree), gate)) << "sample " << i;
  }
}

TEST_F(FunctionWiring, DispatchResetNoteStartAndCopyAllocateNothing) {
  test::TestVoice other = program.voice();
  NodeEventContext free = context(kFree);
  // Opened after the second voice and the context exist, so that building them stays outside the
  // scope being watched.
  veltrane::test::RealTimeScope real_time;
  start_note_node_record(record(kFree), free);
  for (int i = 0; i < 2000; ++i) step(record(kFree), i < 1000 ? 1.0f : 0.0f);
  copy_checkpoint_node_state(*other.nodes[kFree], record(kFree));
  reset_node_record(record(kFree), free);
}

// Has no step helper like the binary32 fixture, because the binary32 dispatch refuses this kind;
// the tests call the engine directly instead.
class NativeFunctionWiring : public ::testing::Test {
 protected:
  TestProgram program{function_patch(true)};
  test::TestVoice voice = program.voice();

  NodeRuntimeRecord& record(std::size_t index) { return *voice.nodes[index]; }
  NativeFunctionEngine& engine(std::size_t index) {
    return ProcessorStateAccess::get<ProcessorKind::NativeFunctionGenerator>(record(index).state);
  }
};

TEST_F(NativeFunctionWiring, BuildsFromTheBinary64ValuesAndIsRefusedByTheBinary32Dispatch) {
  ASSERT_EQ(record(kFree).state.kind(), ProcessorKind::NativeFunctionGenerator);
  // Exact equality with the double 0.1 fails if the value passes through binary32 on its way to
  // the engine.
  EXPECT_EQ(engine(kFree).level, 0.1);
  EXPECT_EQ(engine(kFree).segments[0].target, 0.25);
  std::array<float, kFunctionInputs> inputs{};
  std::array<float, kFunctionOutputs> outputs{};
  EXPECT_THAT(
      [&] {
        dispatch_node_processor_f32(record(kFree), inputs, false, VoiceFrameInputs{}, 0, 48000.0f,
                                    outputs);
      },
      veltrane::test::ThrowsInternalError(std::string(kNativeFunctionRefusedText)));
}

TEST_F(NativeFunctionWiring, ResetAndNoteStartReadTheBinary64Controls) {
  NodeEventContext free = context_of(record(kFree), program.program->nodes()[kFree]);
  // The context's plain value span comes from the ordinary controls; the binary64 values sit
  // beside them and are reached through the controls pointer.
  ASSERT_TRUE(record(kFree).controls.wide_values.has_value());
  start_note_node_record(record(kFree), free);
  EXPECT_EQ(engine(kFree).state, FunctionState::Running);
  EXPECT_EQ(engine(kFree).level, 0.1);
  reset_node_record(record(kFree), free);
  EXPECT_EQ(engine(kFree).state, FunctionState::Idle);
  EXPECT_EQ(engine(kFree).level, 0.1);
  // Without binary64 controls there is nothing to restart from.
  NodeEventContext bare = free;
  // The value span and the node stay set, so the error shows that reset doesn't fall back on them.
  bare.controls = nullptr;
  EXPECT_THAT([&] { reset_processor_state(record(kFree).state, bare); },
              veltrane::test::ThrowsInternalError("compiled native function values"));
}

TEST_F(NativeFunctionWiring, CheckpointCopyKeepsTheStepper) {
  test::TestVoice other = program.voice();
  // A reference into the record, so the steps run on it are what the checkpoint copy below picks
  // up.
  auto& source = engine(kFree);
  for (int i = 0; i < 700; ++i) function_engine_process(source, true, false, false, false);
  copy_checkpoint_node_state(*other.nodes[kFree], record(kFree));
  auto& copy =
      ProcessorStateAccess::get<ProcessorKind::NativeFunctionGenerator>(other.nodes[kFree]->state);
  for (int i = 0; i < 1000; ++i) {
    // Each comparison advances both engines by one sample with the same gate, so a single
    // difference in copied state would show up in a later level.
    ASSERT_EQ(function_engine_process(copy, i < 300, false, false, false).level,
              function_engine_process(source, i < 300, false, false, false).level);
  }
}

}  // namespace
}  // namespace veltrane::synth
