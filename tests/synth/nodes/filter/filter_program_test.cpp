// Filter nodes of compiled programs: their storage rows, node records built
// the way a voice builds them, a voice that renders through them, and
// checkpoint copies between voices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::TestProgram;
using test::TestVoice;

// One sub-sample of the nodes this build holds, in run order: gather the
// inputs over the cables, refresh the controls, dispatch. `scratch` holds
// the inputs so that a warm run allocates nothing.
void step_voice(const Program& program, TestVoice& voice, std::vector<float>& signals,
                std::vector<float>& scratch, float note) {
  // Only the note is set; every other field keeps its default. The frame is built afresh on each
  // call, so nothing carries over between sub-samples except the records and `signals`.
  VoiceFrameInputs frame;
  frame.note = note;
  // The order matters because the nodes share `signals`: a node run earlier in this pass is read
  // at its new value, while one that has yet to run still shows what the previous call left there.
  for (std::uint64_t index : program.execution_order()) {
    // A node without a record is skipped, and its output slots keep what they held.
    auto& record = voice.nodes[index];
    if (!record) continue;
    const ExecutableNode& node = program.nodes()[index];
    // Resets every port to zero without giving up capacity, so an unconnected port reads 0 and the
    // sums below start clean. It stays free of allocation while the caller's reserved capacity
    // covers the node's input count.
    scratch.assign(node.inputs.size(), 0.0f);
    for (std::size_t port = 0; port < node.inputs.size(); ++port) {
      for (const TargetTerm& term : node.inputs[port].sources) {
        // Several sources on one port add up. A term with offset 0.5 and scale 2 on a signal of
        // 0.25 contributes 0.5 + 2 * 0.25 = 1, narrowed to float before it is added.
        scratch[port] += static_cast<float>(term.offset.widened() +
                                            term.scale.widened() * signals[term.source_slot]);
      }
    }
    // Tells the dispatch whether the controls were recomputed for this sub-sample. Modulated
    // records recompute on every call from the current signals, the others only while some control
    // is active.
    bool refreshed = false;
    if (record->modulation) {
      control_recurrence_apply_f32(record->controls, *record->modulation, signals);
      refreshed = true;
    } else if (record->controls.any_active()) {
      control_recurrence_refresh(record->controls);
      refreshed = true;
    }
    // The subspan restricts the processor to the node's own slots. Writing straight into `signals`
    // is what lets later nodes of the same pass hear this one.
    dispatch_node_processor_f32(
        *record, scratch, refreshed, frame, 0, 48000.0f,
        std::span<float>(signals).subspan(node.first_output_signal, node.output_count));
  }
}

// Takes a whole NodeKind rather than a tag, so that the caller can choose a mode. Everything but
// the id and kind stays at its default.
NodeSpec filter_node(NodeId id, NodeKind kind) {
  NodeSpec node;
  node.id = id;
  node.kind = kind;
  return node;
}

// Noise 1 -> filter 2 (highpass) -> ladder 3 (highpass) -> state-variable
// filter 4 -> filter bank 5 -> output 0.
Patch filter_chain_patch() {
  // The nodes are pushed in id order after the minimal patch's own, because the tests use the ids
  // 1 to 5 directly as indices into the program's nodes, the storage rows and the voice records.
  Patch patch = test::minimal_patch();
  patch.name = "Filter chain";
  patch.nodes.push_back(
      test::with_value(test::node_of(1, NodeKindTag::Noise), ParameterKind::Level, 0.75f));
  patch.nodes.push_back(filter_node(2, NodeKind{NodeKind::Filter{FilterMode::Highpass}}));
  patch.nodes.push_back(filter_node(3, NodeKind{NodeKind::LadderFilter{LadderMode::Highpass}}));
  patch.nodes.push_back(test::node_of(4, NodeKindTag::StateVariableFilter));
  patch.nodes.push_back(test::node_of(5, NodeKindTag::FilterBank));
  // Assigns the whole list, so any cables that came with the minimal patch are replaced rather
  // than kept beside the chain.
  patch.cables = {test::cable(1, 0, 2, 0), test::cable(2, 0, 3, 0), test::cable(3, 0, 4, 0),
                  test::cable(4, 0, 5, 0), test::cable(5, 0, 0, 0)};
  return patch;
}

TEST(FilterPrograms, RowsCarryTheKindAndMode) {
  TestProgram t(filter_chain_patch());
  struct Expected {
    std::size_t node;
    ProcessorKind kind;
    std::uint8_t mode;
  };
  // Both mode-carrying nodes are highpass, which is 2 for the filter and 1 for the ladder. Being
  // non-zero, these values tell a mode that was carried from a field left at zero, as the two
  // kinds without a mode have it.
  for (const Expected e :
       {Expected{2, ProcessorKind::Filter, 2}, Expected{3, ProcessorKind::LadderFilter, 1},
        Expected{4, ProcessorKind::StateVariableFilter, 0},
        Expected{5, ProcessorKind::FilterBank, 0}}) {
    const NodeStorageRow row = node_storage_row(t.rows, e.node);
    EXPECT_TRUE(row.kind_present) << e.node;
    EXPECT_EQ(row.processor.kind, e.kind) << e.node;
    EXPECT_EQ(row.processor.mode, e.mode) << e.node;
  }
  const TestVoice voice = t.voice();
  // The row only describes the node; these checks look at the state a voice actually built,
  // through the typed accessor for each kind.
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Filter>(voice.nodes[2]->state).mode,
            FilterMode::Highpass);
  EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::LadderFilter>(voice.nodes[3]->state).mode,
            LadderMode::Highpass);
}

TEST(FilterPrograms, AVoiceRendersThroughTheChainAndACopyFollowsIt) {
  TestProgram t(filter_chain_patch());
  const Program& program = *t.program;
  // The voices are built with different arguments, so that their agreement at the end rests on the
  // copy and not on having started alike.
  TestVoice source = t.voice(11);
  TestVoice copy = t.voice(101);
  std::vector<float> source_signals(program.totals.signal_count, 0.0f);
  std::vector<float> copy_signals(program.totals.signal_count, 0.0f);
  std::vector<float> scratch;
  // Reserved here because `step_voice` is later called inside the real-time scope, where growing
  // this vector would count as an allocation.
  scratch.reserve(64);
  const std::size_t bank_output = program.nodes()[5].first_output_signal;
  // More than 300 of the 400 samples must be non-zero, which leaves room for at most 99 silent
  // ones.
  int sounding = 0;
  for (int i = 0; i < 400; ++i) {
    step_voice(program, source, source_signals, scratch, 64);
    ASSERT_TRUE(std::isfinite(source_signals[bank_output]));
    if (source_signals[bank_output] != 0.0f) ++sounding;
  }
  EXPECT_GT(sounding, 300);
  {
    // Warm steps and the copy allocate nothing.
    veltrane::test::RealTimeScope real_time;
    for (int i = 0; i < 64; ++i) step_voice(program, source, source_signals, scratch, 64);
    // Tests only the source's record before dereferencing both, which relies on the two voices of
    // one program having records for the same nodes.
    for (std::size_t i = 0; i < source.nodes.size(); ++i) {
      if (source.nodes[i]) copy_checkpoint_node_state(*copy.nodes[i], *source.nodes[i]);
    }
  }
  // The signals live outside the node records, so the checkpoint copy does not bring them. The
  // whole vectors are compared below, including slots that no record writes.
  copy_signals = source_signals;
  for (int i = 0; i < 200; ++i) {
    step_voice(program, source, source_signals, scratch, 64);
    step_voice(program, copy, copy_signals, scratch, 64);
    // Exact equality over every signal, the noise node's included, so the noise has to continue
    // from the same point in both voices too.
    ASSERT_EQ(source_signals, copy_signals) << "sample " << i;
  }
}

// Binary64 filter numerics select the precise twins: they have rows, build
// with the node's mode, copy between voices and reset through the tables.
TEST(FilterPrograms, PreciseTwinsBuildCopyAndReset) {
  Patch patch = test::minimal_patch();
  patch.schema_version = 42;
  test::make_fully_binary64(patch);
  patch.nodes.push_back(test::node_of(1, NodeKindTag::StateVariableFilter));
  // `back()` is the node just pushed, so this has to come before the next push.
  patch.nodes.back().filter_numerics = NodeNumerics::Binary64;
  patch.nodes.push_back(filter_node(2, NodeKind{NodeKind::LadderFilter{LadderMode::Highpass}}));
  patch.nodes.back().filter_numerics = NodeNumerics::Binary64;
  patch.cables = {test::cable(1, 0, 2, 0), test::cable(2, 0, 0, 0)};
  TestProgram t(patch);
  ASSERT_TRUE(t.program);
  const NodeStorageRow svf_row = node_storage_row(t.rows, 1);
  const NodeStorageRow ladder_row = node_storage_row(t.rows, 2);
  EXPECT_EQ(svf_row.processor.kind, ProcessorKind::PreciseStateVariableFilter);
  EXPECT_EQ(ladder_row.processor.kind, ProcessorKind::PreciseLadderFilter);
  EXPECT_TRUE(svf_row.kind_present);
  EXPECT_TRUE(ladder_row.kind_present);
  // A lower bound only: the row may reserve more than the state needs, but never less.
  EXPECT_GE(ladder_row.state.bytes, sizeof(PreciseLadderFilterState));

  TestVoice source = t.voice(3);
  TestVoice destination = t.voice(5);
  // References into the source voice's records, not copies. The steps below change the voice
  // through them, and the checks after the reset read the cleared state through them.
  auto& ladder =
      ProcessorStateAccess::get<ProcessorKind::PreciseLadderFilter>(source.nodes[2]->state);
  auto& svf =
      ProcessorStateAccess::get<ProcessorKind::PreciseStateVariableFilter>(source.nodes[1]->state);
  EXPECT_EQ(ladder.mode, LadderMode::Highpass);
  // Stand-ins for what the wide dispatch leaves behind.
  const std::array<double, 8> controls{1200, 0.9, 0, 6, 1, 0, 24, 0};
  // Both steps overwrite this array and nothing reads it; only the states they leave behind
  // matter.
  std::array<double, 8> outputs{};
  for (int n = 0; n < 50; ++n) {
    // The input averages 0.125 instead of zero, since (0.5 - 0.25) / 2 = 0.125, so it has a
    // constant part as well as an alternating one.
    const double x = n % 2 == 0 ? 0.5 : -0.25;
    precise_ladder_filter_step(ladder, controls, std::array<double, 4>{x, 0, 0, 0}, 60, outputs);
    precise_state_variable_filter_step(svf, std::array<double, 8>{900, 2, 0, 1, 0, 0, 0, 0},
                                       std::array<double, 4>{x, 0, 0, 0}, 60, outputs);
  }
  {
    veltrane::test::RealTimeScope real_time;
    copy_checkpoint_node_state(*destination.nodes[1], *source.nodes[1]);
    copy_checkpoint_node_state(*destination.nodes[2], *source.nodes[2]);
  }
  const auto& copied_ladder =
      ProcessorStateAccess::get<ProcessorKind::PreciseLadderFilter>(destination.nodes[2]->state);
  const auto& copied_svf = ProcessorStateAccess::get<ProcessorKind::PreciseStateVariableFilter>(
      destination.nodes[1]->state);
  EXPECT_EQ(copied_ladder.core.s, ladder.core.s);
  EXPECT_EQ(copied_svf.svf.ic1eq, svf.svf.ic1eq);
  // Without this, the comparison above and the reset check below could both pass on a state that
  // had never left zero.
  EXPECT_NE(svf.svf.ic1eq, 0.0);

  const NodeEventContext context;
  // Resets the source only, after the copies have been compared.
  reset_processor_state(source.nodes[1]->state, context);
  reset_processor_state(source.nodes[2]->state, context);
  EXPECT_EQ(ladder.core.s, (std::array<double, 4>{}));
  EXPECT_EQ(svf.svf.ic1eq, 0.0);
  EXPECT_EQ(svf.svf.ic2eq, 0.0);
}

}  // namespace
}  // namespace veltrane::synth
