// The envelope kinds through the node runtime's tables: construction from a
// compiled program, the binary32 dispatch, reset, note start and checkpoint
// copy.
#include <gtest/gtest.h>

#include <array>

#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::cable;
using test::node_of;
using test::TestProgram;
using test::with_value;

// Positions in patch.nodes, following the order of the pushes below after the output node at 0.
// The same indices select the voice's records, the compiled nodes and the storage rows.
constexpr std::size_t kEnvelope = 1;
constexpr std::size_t kContour = 2;
constexpr std::size_t kGatedEnvelope = 3;

// Output 0, an envelope 1 and a contour envelope 2 without gate cables, an
// envelope 3 whose gate is the contour's output.
Patch envelope_patch(RecurrenceLaw law) {
  Patch patch = test::minimal_patch(36);  // accurate envelopes need schema 36
  NodeSpec envelope = with_value(node_of(1, NodeKindTag::Envelope), ParameterKind::Level, 0.5f);
  // The law is chosen on the two plain envelopes only; the contour envelope is the same under both
  // parameters.
  envelope.envelope_law = law;
  patch.nodes.push_back(envelope);
  patch.nodes.push_back(
      with_value(node_of(2, NodeKindTag::ContourEnvelope), ParameterKind::Attack, 1.0f));
  NodeSpec gated = node_of(3, NodeKindTag::Envelope);
  gated.envelope_law = law;
  patch.nodes.push_back(gated);
  // Replaces the whole cable list: nodes 1 and 3 feed inputs 0 and 1 of the output node, and node
  // 2 feeds the gate of node 3.
  patch.cables = {cable(1, 0, 0, 0), cable(2, 0, 3, 0), cable(3, 0, 0, 1)};
  return patch;
}

// Pairs a voice's record with the compiled node at the same index. It owns neither, so the voice
// and the program must outlive it.
struct Node {
  NodeRuntimeRecord& record;
  const ExecutableNode& compiled;

  // The context points into the record's controls, so it may be used only while that record stays
  // in place.
  NodeEventContext context() {
    NodeEventContext c;
    c.controls = &record.controls;
    c.values = record.controls.values.span();
    c.node = &compiled;
    return c;
  }
  // Runs one sample with the gate handed straight to the dispatch. No cable is followed, so each
  // node can be tested by itself.
  float step(float gate) {
    const std::array<float, 1> inputs{gate};
    std::array<float, 1> outputs{};
    dispatch_node_processor_f32(record, inputs, false, VoiceFrameInputs{}, 0, 48000.0f, outputs);
    return outputs[0];
  }
};

class EnvelopeWiring : public ::testing::TestWithParam<RecurrenceLaw> {
 protected:
  // Must stay ahead of voice: members are initialised in the order of declaration, and the voice
  // is made from this program.
  TestProgram program{envelope_patch(GetParam())};
  test::TestVoice voice = program.voice();

  Node node(std::size_t index) {
    // Dereferences the optional record, so the index must name a node that has one.
    return Node{*voice.nodes[index], program.program->nodes()[index]};
  }
};

TEST_P(EnvelopeWiring, KindsAreBuiltAndPresent) {
  for (std::size_t index : {kEnvelope, kContour, kGatedEnvelope}) {
    ASSERT_TRUE(voice.nodes[index].has_value()) << "node " << index;
    EXPECT_TRUE(node_storage_row(program.rows, index).kind_present);
  }
  EXPECT_EQ(voice.nodes[kEnvelope]->state.kind(), ProcessorKind::AdsrEnvelope);
  EXPECT_EQ(voice.nodes[kContour]->state.kind(), ProcessorKind::ContourEnvelope);
  const auto& envelope =
      ProcessorStateAccess::get<ProcessorKind::AdsrEnvelope>(voice.nodes[kEnvelope]->state);
  EXPECT_EQ(envelope.adsr.is_binary64(), GetParam() == RecurrenceLaw::Accurate);
  // The patch sets no attack on this node, so 5 ms is the default arriving through the compiled
  // program.
  EXPECT_EQ(envelope.applied[0], 5.0f);
}

TEST_P(EnvelopeWiring, NoteStartGatesOnlyTheUncabledEnvelope) {
  Node free = node(kEnvelope);
  Node gated = node(kGatedEnvelope);
  EXPECT_EQ(free.step(0.0f), 0.0f);
  NodeEventContext free_context = free.context();
  NodeEventContext gated_context = gated.context();
  start_note_node_record(free.record, free_context);
  start_note_node_record(gated.record, gated_context);
  // These are references into the records, so the checks further down see the state as it is after
  // later calls.
  const auto& free_state =
      ProcessorStateAccess::get<ProcessorKind::AdsrEnvelope>(free.record.state);
  const auto& gated_state =
      ProcessorStateAccess::get<ProcessorKind::AdsrEnvelope>(gated.record.state);
  EXPECT_EQ(envelope_stage(free_state.adsr), EnvelopeStage::Attack);
  // The gate of this envelope comes from a cable, so the note start must leave it alone and let
  // the cabled signal decide.
  EXPECT_EQ(envelope_stage(gated_state.adsr), EnvelopeStage::Idle);
  // The held note gate reads 1: no new edge, the attack goes on, scaled by
  // the level control.
  const float first = free.step(1.0f);
  EXPECT_GT(first, 0.0f);
  EXPECT_FLOAT_EQ(first, 0.5f * static_cast<float>(envelope_level(free_state.adsr)));
  reset_node_record(free.record, free_context);
  EXPECT_EQ(envelope_stage(free_state.adsr), EnvelopeStage::Idle);
  EXPECT_FALSE(free_state.gate_high);
}

TEST_P(EnvelopeWiring, ContourRearmsOnNoteAndResets) {
  Node contour = node(kContour);
  NodeEventContext context = contour.context();
  start_note_node_record(contour.record, context);
  const auto& state =
      ProcessorStateAccess::get<ProcessorKind::ContourEnvelope>(contour.record.state);
  EXPECT_TRUE(state.gate_high);
  // The note start only arms the contour. The stage is still Delay until the first step is taken.
  EXPECT_EQ(state.engine.stage, ContourStage::Delay);
  // A 1 ms attack at 48 kHz: 48 samples.
  EXPECT_NEAR(contour.step(1.0f), 1.0f / 48.0f, 1e-6f);
  reset_node_record(contour.record, context);
  EXPECT_EQ(state.engine.stage, ContourStage::Idle);
  EXPECT_FALSE(state.gate_high);
}

TEST_P(EnvelopeWiring, CheckpointCopyContinuesIdentically) {
  test::TestVoice other = program.voice();
  Node source = node(kEnvelope);
  Node contour = node(kContour);
  // 300 samples take both envelopes past their attacks (240 and 48 samples), so the copies start
  // from a state unlike that of a fresh voice.
  for (int i = 0; i < 300; ++i) {
    source.step(1.0f);
    contour.step(1.0f);
  }
  copy_checkpoint_node_state(*other.nodes[kEnvelope], source.record);
  copy_checkpoint_node_state(*other.nodes[kContour], contour.record);
  // The copied record belongs to the other voice, but the compiled node is shared, since both
  // voices come from one program.
  Node copy{*other.nodes[kEnvelope], program.program->nodes()[kEnvelope]};
  Node contour_copy{*other.nodes[kContour], program.program->nodes()[kContour]};
  for (int i = 0; i < 2000; ++i) {
    // The fall at sample 1000 checks that the gate state was copied too: with a low stored gate,
    // the first high sample would restart the attack.
    const float gate = i < 1000 ? 1.0f : 0.0f;
    ASSERT_EQ(copy.step(gate), source.step(gate)) << "sample " << i;
    ASSERT_EQ(contour_copy.step(gate), contour.step(gate)) << "sample " << i;
  }
}

TEST_P(EnvelopeWiring, DispatchResetNoteStartAndCopyAllocateNothing) {
  test::TestVoice other = program.voice();
  Node envelope = node(kEnvelope);
  Node contour = node(kContour);
  NodeEventContext envelope_context = envelope.context();
  NodeEventContext contour_context = contour.context();
  // Voices, nodes and contexts are all made before this point, since only the calls made while
  // playing are watched.
  veltrane::test::RealTimeScope real_time;
  start_note_node_record(envelope.record, envelope_context);
  start_note_node_record(contour.record, contour_context);
  for (int i = 0; i < 1000; ++i) {
    // Half the samples have the gate high and half low, so attack and release both run inside the
    // scope.
    envelope.step(i < 500 ? 1.0f : 0.0f);
    contour.step(i < 500 ? 1.0f : 0.0f);
  }
  copy_checkpoint_node_state(*other.nodes[kEnvelope], envelope.record);
  copy_checkpoint_node_state(*other.nodes[kContour], contour.record);
  reset_node_record(envelope.record, envelope_context);
  reset_node_record(contour.record, contour_context);
}

INSTANTIATE_TEST_SUITE_P(Laws, EnvelopeWiring,
                         ::testing::Values(RecurrenceLaw::LegacyF32, RecurrenceLaw::Accurate),
                         [](const auto& info) {
                           // The returned names become part of the test names, which may hold only
                           // letters, digits and underscores.
                           return info.param == RecurrenceLaw::Accurate ? "accurate" : "binary32";
                         });

}  // namespace
}  // namespace veltrane::synth
