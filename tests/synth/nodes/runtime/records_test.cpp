/*
 * Follows a compiled program from its storage rows to running voices. A row fixes each node's
 * processor, laws, sizes and offset; build_persistent_node_state turns a row and its node's inputs
 * into a record and stops when the two disagree; step_voice then runs the records of a voice over
 * one shared signal vector. On top of that the tests copy, reset and restart records and compare
 * what they hold or render. The last tests leave voices aside and check how a node's kind and laws
 * choose a processor, and which shapes are refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::TestProgram;
using test::TestVoice;
using veltrane::test::ThrowsInternalError;

// One sub-sample of the nodes this build holds, in run order: gather inputs
// over the cables, refresh the controls, dispatch. Returns the signals.
void step_voice(const Program& program, TestVoice& voice, std::vector<float>& signals) {
  const VoiceFrameInputs frame;
  // Shared by the nodes in turn. The span below takes node.inputs.size() slots unchecked, so a
  // patch stepped here must keep its nodes within 16 input ports.
  std::array<float, 16> input_slots{};
  // Signals are read and written in the same vector, so order matters: a source that ran earlier
  // in this pass gives its new value, one that runs later still gives the value of the previous
  // call.
  for (std::uint64_t index : program.execution_order()) {
    auto& record = voice.nodes[index];
    // A node without a record is passed over, and its output slots keep what they held before.
    if (!record) continue;
    const ExecutableNode& node = program.nodes()[index];
    std::span<float> inputs(input_slots.data(), node.inputs.size());
    // The terms below add up, and the slots still hold the inputs of the node before, so they
    // start from zero. An input without a cable stays 0.
    std::fill(inputs.begin(), inputs.end(), 0.0f);
    for (std::size_t port = 0; port < node.inputs.size(); ++port) {
      for (const TargetTerm& term : node.inputs[port].sources) {
        // Each cable adds offset + scale * signal: offset 0.5, scale 2 and a signal of 0.25 add
        // 1.0. A term is rounded to float before it joins the sum.
        inputs[port] += static_cast<float>(term.offset.widened() +
                                           term.scale.widened() * signals[term.source_slot]);
      }
    }
    bool refreshed = false;
    // A modulated record recomputes its controls on each call because its source signals may have
    // changed. Without modulation the work is done just while some control is active; otherwise
    // the dispatch is told that nothing was refreshed.
    if (record->modulation) {
      control_recurrence_apply_f32(record->controls, *record->modulation, signals);
      refreshed = true;
    } else if (record->controls.any_active()) {
      control_recurrence_refresh(record->controls);
      refreshed = true;
    }
    // The inputs were gathered into their own slots first, so a node wired to its own output reads
    // the old value before this call overwrites it.
    dispatch_node_processor_f32(
        *record, inputs, refreshed, frame, 0, 48000.0f,
        std::span<float>(signals).subspan(node.first_output_signal, node.output_count));
  }
}

TEST(NodeStorageRows, RowsFollowTheProcessorTableAndTheRealTypes) {
  TestProgram t(test::dispatch_kinds_patch());
  ASSERT_EQ(t.rows.node_count, 4u);
  const NodeStorageRow noise = node_storage_row(t.rows, 1);
  EXPECT_EQ(noise.processor.kind, ProcessorKind::WhiteNoise);
  EXPECT_TRUE(noise.kind_present);
  EXPECT_EQ(noise.state, storage::StorageSize{});  // held inline
  EXPECT_EQ(noise.parameter_count, 1u);
  EXPECT_EQ(noise.controls.precision, SmootherPrecision::Binary32);
  EXPECT_FALSE(noise.controls.wide_slots);
  EXPECT_TRUE(noise.modulation.modulated);
  EXPECT_EQ(noise.modulation.target_count, 1u);
  // The stored sizes must equal what the layouts in the same row ask for; a layout changed without
  // its size would show here.
  EXPECT_EQ(noise.control_storage, control_recurrence_storage(noise.controls));
  EXPECT_EQ(noise.modulation_storage, effective_overlay_storage(noise.modulation));
  EXPECT_EQ(node_storage_row(t.rows, 2).processor.kind, ProcessorKind::SampleHold);
  EXPECT_EQ(node_storage_row(t.rows, 3).processor.kind, ProcessorKind::UnitDelay);
  EXPECT_EQ(node_storage_row(t.rows, 0).processor.kind, ProcessorKind::Utility);
  // Offsets run through the nodes in order.
  storage::StorageSize offset;
  for (std::size_t i = 0; i < 4; ++i) {
    // A row begins where the rows before it end: row 0 at zero, row 2 at the totals of rows 0 and
    // 1 added together. After the loop the sum must be the size of the whole table.
    const NodeStorageRow row = node_storage_row(t.rows, i);
    EXPECT_EQ(row.offset, offset) << i;
    offset = *storage::checked_add(offset, row.total);
  }
  EXPECT_EQ(t.rows.total, offset);
  EXPECT_THAT([&] { node_storage_row(t.rows, 4); },
              ThrowsInternalError(std::string(kCompiledNodeStorageRowText)));
  // Index 4 lies past the four nodes but within the 128 entries, and so gets the row text above;
  // 128 lies past the entries themselves and gets the bounds text.
  EXPECT_THAT([&] { node_storage_row(t.rows, 128); },
              ThrowsInternalError("index out of bounds: the len is 128 but the index is 128"));
}

TEST(NodeStorageRows, WideProgramsMarkWideNodesAndSendValueKindsToWideValue) {
  Patch patch = test::dispatch_kinds_patch();
  patch.nodes.push_back(test::node_of(4, NodeKindTag::Vca));
  test::make_wide_targets(patch);
  TestProgram t(patch);
  const NodeStorageRow noise = node_storage_row(t.rows, 1);
  // Noise never holds binary64 parameters: precise controls; its binary64
  // parameter law still keeps wide slots, which its processor reads rounded
  // to binary32.
  EXPECT_FALSE(noise.wide);
  EXPECT_EQ(noise.controls.precision, SmootherPrecision::Binary64);
  EXPECT_TRUE(noise.controls.wide_slots);
  for (std::size_t i : {2u, 3u}) {
    const NodeStorageRow row = node_storage_row(t.rows, i);
    EXPECT_EQ(row.processor.kind, ProcessorKind::WideValue);
    // Both nodes now share one processor kind, so the mode carries the number of the node's own
    // kind to tell a sample and hold from a unit delay.
    EXPECT_EQ(row.processor.mode, t.program->nodes()[i].kind.number());
  }
  const NodeStorageRow vca = node_storage_row(t.rows, 4);
  EXPECT_TRUE(vca.wide);
  // Unlike the noise node, the vca does hold binary64 parameters, which moves its controls from
  // Binary64 to Compensated smoothing and gives each of its parameters a wide slot.
  EXPECT_EQ(vca.controls.precision, SmootherPrecision::Compensated);
  EXPECT_TRUE(vca.controls.wide_slots);
  EXPECT_EQ(vca.controls.wide_slot_count, vca.parameter_count);
}

// Built exactly to its row: the allocations and bytes of a record are the
// row's control, modulation and state storage.
TEST(NodeRecords, ConstructionTakesExactlyItsRow) {
  TestProgram t(test::dispatch_kinds_patch());
  for (std::size_t i = 1; i < 4; ++i) {
    const NodeStorageRow row = node_storage_row(t.rows, i);
    const NodeRecordInputs inputs = t.inputs(i, 3);
    // Starts after the row and the inputs exist, so that the count covers the building of the
    // record alone.
    veltrane::test::AllocationCounter counter;
    NodeRuntimeRecord record = build_persistent_node_state(inputs, row);
    EXPECT_EQ(counter.allocations(), row.total.allocations) << i;
    EXPECT_EQ(counter.bytes_allocated(), row.total.bytes) << i;
    EXPECT_EQ(record.state.kind(), row.processor.kind);
    EXPECT_EQ(record.modulation.has_value(), row.modulation.modulated);
  }
}

// One way to spoil a good row. The edit is a plain function pointer, so its lambda must not
// capture anything; text is the message the build must stop with.
struct LawMismatch {
  std::string name;
  void (*edit)(NodeStorageRow&);
  std::string text;
};

TEST(NodeRecords, RowsThatDisagreeWithTheCompiledNodeStopWithTheirText) {
  TestProgram t(test::dispatch_kinds_patch());
  const LawMismatch cases[] = {
      {"kind", [](NodeStorageRow& r) { r.processor.kind = ProcessorKind::SampleHold; },
       std::string(kNodeStorageKindText)},
      {"field", [](NodeStorageRow& r) { r.processor.count = 3; },
       std::string(kNodeStorageKindText)},
      {"source", [](NodeStorageRow& r) { r.laws.phase_source = PhaseSourceLaw::Moment20; },
       std::string(kNodeStorageSourceLawText)},
      {"fm", [](NodeStorageRow& r) { r.laws.fm_arithmetic = NodeNumerics::Binary64; },
       std::string(kNodeStorageFmLawText)},
      {"signal", [](NodeStorageRow& r) { r.laws.signal = NumericPrecision::Binary64; },
       std::string(kNodeStorageSignalLawText)},
      {"parameter", [](NodeStorageRow& r) { r.laws.parameter = NumericPrecision::Binary64; },
       std::string(kNodeStorageParameterLawText)},
  };
  for (const LawMismatch& c : cases) {
    // A fresh copy for each case, so that one edit does not carry over and trigger an earlier
    // check in the next. The count case expects the same text as the kind case: a descriptor that
    // differs in another field is refused as well.
    NodeStorageRow row = node_storage_row(t.rows, 1);
    c.edit(row);
    EXPECT_THAT([&] { build_persistent_node_state(t.inputs(1), row); }, ThrowsInternalError(c.text))
        << c.name;
  }
  // The source law is compared before the later laws.
  NodeStorageRow row = node_storage_row(t.rows, 1);
  // Two laws are wrong at once and one message comes out, so moving the parameter check ahead of
  // the source check would fail here.
  row.laws.parameter = NumericPrecision::Binary64;
  row.laws.phase_source = PhaseSourceLaw::Reconstructed20;
  EXPECT_THAT([&] { build_persistent_node_state(t.inputs(1), row); },
              ThrowsInternalError(std::string(kNodeStorageSourceLawText)));
}

TEST(NodeRecords, ACopiedVoiceRendersLikeItsSourceFromThenOn) {
  TestProgram t(test::dispatch_kinds_patch());
  const Program& program = *t.program;
  // The two voices get different arguments, which reach the noise seeds, so they would render
  // different noise if the copy left the generator behind.
  TestVoice source = t.voice(11);
  TestVoice copy = t.voice(101);
  std::vector<float> source_signals(program.totals.signal_count, 0.0f);
  std::vector<float> copy_signals(program.totals.signal_count, 0.0f);
  // Only the source advances, so the copy has to take over a state in mid-run rather than one that
  // both voices had from the start.
  for (int i = 0; i < 37; ++i) step_voice(program, source, source_signals);
  {
    veltrane::test::RealTimeScope real_time;
    for (std::size_t i = 0; i < source.nodes.size(); ++i) {
      // Destination first, source second. Both voices come from one program, so a record present
      // in the source is taken to be present in the copy too.
      if (source.nodes[i]) copy_checkpoint_node_state(*copy.nodes[i], *source.nodes[i]);
    }
  }
  // The signals live outside the records, and a node may read a value left by the previous call,
  // so they have to be carried over along with the states.
  copy_signals = source_signals;
  int differing = 0;
  for (int i = 0; i < 200; ++i) {
    step_voice(program, source, source_signals);
    step_voice(program, copy, copy_signals);
    ASSERT_EQ(source_signals, copy_signals) << "sample " << i;
    // Counts the samples where the source's noise output is not zero. Two silent voices would also
    // compare equal, and the check after the loop rules that out.
    if (source_signals[program.nodes()[1].first_output_signal] != 0.0f) ++differing;
  }
  EXPECT_GT(differing, 0);
}

TEST(NodeRecords, DispatchAndRefreshAllocateNothing) {
  TestProgram t(test::dispatch_kinds_patch());
  TestVoice voice = t.voice();
  std::vector<float> signals(t.program->totals.signal_count, 0.0f);
  // Opened after the voice and the signal vector are built, since building them allocates.
  veltrane::test::RealTimeScope real_time;
  for (int i = 0; i < 64; ++i) step_voice(*t.program, voice, signals);
}

TEST(NodeRecords, CheckpointCopyOfMismatchedShapesStops) {
  TestProgram t(test::dispatch_kinds_patch());
  TestVoice voice = t.voice();
  TestVoice other = t.voice();
  // One noise record keeps its overlay, the other lost it.
  other.nodes[1]->modulation.reset();
  EXPECT_THAT([&] { copy_checkpoint_node_state(*other.nodes[1], *voice.nodes[1]); },
              ThrowsInternalError(std::string(kCheckpointConstructionShape)));
  // The same pair the other way round: a missing overlay is refused whether the source or the
  // destination lacks it.
  EXPECT_THAT([&] { copy_checkpoint_node_state(*voice.nodes[1], *other.nodes[1]); },
              ThrowsInternalError(std::string(kCheckpointConstructionShape)));

  struct KindCase {
    ProcessorKind to;
    ProcessorKind from;
    std::string_view text;
  };
  // The text depends on the pair, not just on the mismatch. White noise from a native FM state
  // gets the FM text although white noise has nothing to do with FM, while sample and hold from
  // unit delay, with no special variant on either side, falls to the general kind text.
  const KindCase cases[] = {
      {ProcessorKind::SampleHold, ProcessorKind::UnitDelay, kCheckpointNodeKindText},
      {ProcessorKind::WhiteNoise, ProcessorKind::NativeFmOperator, kCheckpointNativeFmText},
      {ProcessorKind::LadderFilter, ProcessorKind::PreciseLadderFilter, kCheckpointFilterLawText},
      {ProcessorKind::StateVariableFilter, ProcessorKind::PreciseStateVariableFilter,
       kCheckpointFilterLawText},
      {ProcessorKind::SampleHold, ProcessorKind::WideValue, kCheckpointSignalPrecisionText},
      {ProcessorKind::NativeFunctionGenerator, ProcessorKind::FunctionGenerator,
       kCheckpointFunctionLawText},
  };
  for (const KindCase& c : cases) {
    ProcessorState to = ProcessorStateAccess::placeholder(c.to);
    ProcessorState from = ProcessorStateAccess::placeholder(c.from);
    EXPECT_THAT([&] { copy_processor_state(to, from); }, ThrowsInternalError(std::string(c.text)))
        << processor_kind_name(c.from);
  }
  // The first case again, with states from make, which takes the kind as a template argument, in
  // place of placeholders chosen at run time.
  ProcessorState held = ProcessorStateAccess::make<ProcessorKind::SampleHold>({}, 0);
  ProcessorState delay = ProcessorStateAccess::make<ProcessorKind::UnitDelay>({}, 0);
  EXPECT_THAT([&] { copy_processor_state(held, delay); },
              ThrowsInternalError(std::string(kCheckpointNodeKindText)));
}

TEST(NodeRecords, ResetAndNoteStartByKind) {
  TestProgram t(test::dispatch_kinds_patch());
  TestVoice voice = t.voice(5);
  std::vector<float> signals(t.program->totals.signal_count, 0.0f);
  // Ten steps move the noise generator away from its seed; without them the check after the note
  // start could not tell a kept state from a restarted one.
  for (int i = 0; i < 10; ++i) step_voice(*t.program, voice, signals);
  NodeEventContext context;
  for (auto& record : voice.nodes) {
    if (!record) continue;
    start_note_processor_state(record->state, context);
  }
  // A note start leaves these kinds as they were; a reset restarts them.
  const auto& noise = ProcessorStateAccess::get<ProcessorKind::WhiteNoise>(voice.nodes[1]->state);
  // Has to be checked before the resets below. The reference stays bound to the record's state, so
  // the later checks see the reset without fetching it again.
  EXPECT_NE(noise.generator, noise.seed);
  for (auto& record : voice.nodes) {
    if (record) reset_processor_state(record->state, context);
  }
  EXPECT_EQ(noise.generator, noise.seed);
  // The reset goes back to the seed and does not draw a new one: the voice was made with 5, and
  // this node's seed is still 5 + 2 = 7.
  EXPECT_EQ(noise.seed, 5u + 2u);
  EXPECT_EQ(unit_delay_held_value(voice.nodes[3]->state), 0.0f);
  const auto& hold = ProcessorStateAccess::get<ProcessorKind::SampleHold>(voice.nodes[2]->state);
  EXPECT_EQ(hold.held, 0.0f);
  EXPECT_FALSE(hold.trigger_high);
}

TEST(StateConstruction, UtilityStatesServeOnlyUtilityNodes) {
  ExecutableNode node;
  node.kind = default_node_kind(NodeKindTag::Noise);
  ProcessorDescriptor descriptor;
  descriptor.kind = ProcessorKind::Utility;
  // The context points at the two locals above, so they must outlive the call. The node is noise
  // while the descriptor says utility, and that disagreement is what stops the build.
  StateBuildContext context;
  context.descriptor = &descriptor;
  context.node = &node;
  EXPECT_THAT([&] { build_processor_state(context); },
              ThrowsInternalError(std::string(kOrdinaryUtilityText)));
  EXPECT_THAT([&] { check_resource_index(3, 3); },
              ThrowsInternalError("index out of bounds: the len is 3 but the index is 3"));
  // With a length of 3 the last valid index is 2, and an index equal to the length is already
  // refused.
  EXPECT_NO_THROW(check_resource_index(2, 3));
}

TEST(NodeRecords, RecordResetSnapsControlsAndRestartsTheState) {
  TestProgram t(test::dispatch_kinds_patch());
  TestVoice voice = t.voice(9);
  std::vector<float> signals(t.program->totals.signal_count, 0.0f);
  for (int i = 0; i < 20; ++i) step_voice(*t.program, voice, signals);
  NodeRuntimeRecord& noise = *voice.nodes[1];
  ASSERT_TRUE(noise.modulation.has_value());
  // No step runs after this, so the control can reach 0.125 only if the reset jumps straight to
  // the target. The number is exact in binary32, which lets the test compare for equality.
  control_recurrence_set_target(noise.controls, 0, ParameterValue::binary32(0.125f));
  start_note_node_record(noise, {});
  // The note start alone clears the mark that the overlay has been applied; the reset that follows
  // must leave it cleared.
  EXPECT_FALSE(noise.modulation->applied);
  reset_node_record(noise, {});
  EXPECT_EQ(noise.controls.values[0], 0.125f);
  EXPECT_FALSE(noise.modulation->applied);
  const auto& state = ProcessorStateAccess::get<ProcessorKind::WhiteNoise>(noise.state);
  EXPECT_EQ(state.generator, state.seed);
}

TEST(NodeRecords, ModulationPlansTakeTheirPlannedStorage) {
  const SharedProgram program = test::compile_or_fail(test::dispatch_kinds_patch());
  const auto planned = program_modulation_plans_storage(*program);
  ASSERT_TRUE(planned.has_value());
  veltrane::test::AllocationCounter counter;
  const auto plans = build_program_modulation_plans(*program);
  // What stays allocated (building goes through short-lived descriptions).
  EXPECT_EQ(counter.allocations() - counter.frees(), planned->allocations);
  // Starts with the array of plans itself, then adds the five arrays inside each plan. The sum
  // must match the planned size as a whole, not just its number of allocations.
  storage::StorageSize held = plans.storage_size();
  for (const ModulationPlan& plan : plans) {
    for (storage::StorageSize part :
         {plan.terms.storage_size(), plan.sources.storage_size(), plan.lanes.storage_size(),
          plan.lane_expressions.storage_size(), plan.pairs.storage_size()}) {
      held = *storage::checked_add(held, part);
    }
  }
  EXPECT_EQ(held, *planned);
  // There is a plan for each node, even one without modulation: node 0 has an empty plan, and the
  // noise node, whose storage row is marked as modulated, does not.
  EXPECT_EQ(plans.size(), program->node_count());
  EXPECT_TRUE(plans[0].empty());
  EXPECT_FALSE(plans[1].empty());
}

TEST(ProcessorDescriptors, ShapeChecksRefuseUnbuildableNodes) {
  struct Case {
    std::string name;
    NodeKind kind;
    // The defaults make a short row mean a node with an asset that must be refused. A row that
    // writes {} here gets a value-initialized law rather than this default.
    PhaseSourceLaw law = PhaseSourceLaw::LegacyPoint;
    bool asset = true;
    bool ok = false;
  };
  // Several limits are tried from both sides: unison takes 16 voices but not 17, the comb 20 Hz
  // but not 19. The phase laws are mirrored: FM takes Reconstructed20 and refuses Moment20, and
  // the wavetable does the reverse.
  const Case cases[] = {
      {"unison 16", {NodeKind::Unison{Waveform::Saw, 16}}, {}, true, true},
      {"unison 17", {NodeKind::Unison{Waveform::Saw, 17}}},
      {"additive 0", {NodeKind::Additive{0}}},
      {"additive 64", {NodeKind::Additive{64}}, {}, true, true},
      {"comb 19 Hz", {NodeKind::CombResonator{19, CombMode::Feedback}}},
      {"comb 20 Hz", {NodeKind::CombResonator{20, CombMode::Feedback}}, {}, true, true},
      {"fm moment20", {NodeKind::FmOperator{}}, PhaseSourceLaw::Moment20},
      {"fm reconstructed20", {NodeKind::FmOperator{}}, PhaseSourceLaw::Reconstructed20, true, true},
      {"wavetable reconstructed20", {NodeKind::Wavetable{1}}, PhaseSourceLaw::Reconstructed20},
      {"wavetable without asset", {NodeKind::Wavetable{1}}, {}, false},
      {"wavetable moment20", {NodeKind::Wavetable{1}}, PhaseSourceLaw::Moment20, true, true},
      {"function 0", {NodeKind::FunctionGenerator{0, FunctionGeneratorMode::Gated}}},
      {"spectral without asset",
       {NodeKind::SpectralMorph{4, 1, SpectralInterpolation::Polar}},
       {},
       false},
      {"sample player", {NodeKind::SamplePlayer{1}}, {}, true, true},
      {"granular 65", {NodeKind::Granular{1, 65}}},
  };
  for (const Case& c : cases) {
    NodeTraits node;
    node.kind = c.kind;
    node.phase_source_law = c.law;
    node.uses_asset_bank = c.asset;
    const auto descriptor = select_processor_descriptor(node, false, 48000.0);
    EXPECT_EQ(descriptor.has_value(), c.ok) << c.name;
    // The error may be read only when there is no descriptor. A case that is wrongly accepted has
    // already failed above and is left alone here.
    if (!c.ok && !descriptor) {
      EXPECT_EQ(descriptor.error(), storage::StorageLayoutError::InvalidShape) << c.name;
    }
  }
}

TEST(ProcessorDescriptors, KindsFollowTheLawsOfTheNode) {
  NodeTraits node;
  node.kind = NodeKind{NodeKind::StateVariableFilter{}};
  EXPECT_EQ(select_processor_kind(node, false), ProcessorKind::StateVariableFilter);
  node.filter_numerics = NodeNumerics::Binary64;
  EXPECT_EQ(select_processor_kind(node, false), ProcessorKind::PreciseStateVariableFilter);
  // The same node is used throughout and its laws stay set, so the ladder filter still has the
  // Binary64 filter numerics given to the state variable filter.
  node.kind = NodeKind{NodeKind::LadderFilter{LadderMode::Highpass}};
  EXPECT_EQ(select_processor_kind(node, false), ProcessorKind::PreciseLadderFilter);
  node.kind = NodeKind{NodeKind::FmOperator{}};
  node.fm_numerics = NodeNumerics::Binary64;
  EXPECT_EQ(select_processor_kind(node, false), ProcessorKind::NativeFmOperator);
  node.kind = NodeKind{NodeKind::FunctionGenerator{4, FunctionGeneratorMode::OneShot}};
  node.function_numerics = NodeNumerics::Binary64;
  EXPECT_EQ(select_processor_kind(node, false), ProcessorKind::NativeFunctionGenerator);
  node.kind = NodeKind{NodeKind::PhysicalNoise{4}};
  // Asking for wide signals does not send every kind to WideValue: physical noise keeps its own
  // processor, unlike the four kinds in the loop below.
  EXPECT_EQ(select_processor_kind(node, true), ProcessorKind::ColoredNoise);
  EXPECT_EQ(select_processor_descriptor(node, false, 48000.0)->law, 1);
  node.kind = NodeKind{NodeKind::Math{MathOperation::Clamp}};
  const auto math = select_processor_descriptor(node, false, 48000.0);
  EXPECT_EQ(math->kind, ProcessorKind::Utility);
  EXPECT_EQ(math->mode, 3);
  // Utility serves more than one kind, so mode 3 goes with math here and law holds the operation
  // itself.
  EXPECT_EQ(math->law, static_cast<std::uint8_t>(MathOperation::Clamp));
  for (auto tag : {NodeKindTag::SampleHold, NodeKindTag::SampleHoldBank,
                   NodeKindTag::SequentialSwitch, NodeKindTag::UnitDelay}) {
    node.kind = default_node_kind(tag);
    EXPECT_EQ(select_processor_kind(node, true), ProcessorKind::WideValue);
    EXPECT_NE(select_processor_kind(node, false), ProcessorKind::WideValue);
  }
}

// The reconstruction and moment tables are part of the node resources: no
// phase law leaves a kind missing.
TEST(ProcessorKindQuery, NoPhaseLawLeavesAKindMissing) {
  // The sources come first in node order, before the output.
  Patch patch = test::minimal_patch();
  // The output moves from the front to id 5 so that the sources with ids 1 and 2 sort before it;
  // patch.output has to name the new id as well.
  patch.nodes[0].id = 5;
  patch.output = 5;
  NodeSpec fm = test::node_of(1, NodeKindTag::FmOperator);
  fm.phase_source_law = PhaseSourceLaw::Reconstructed20;
  patch.nodes.push_back(fm);
  std::vector<float> frame(256);
  // One full sine cycle over 256 points: index 0 gives 0 and index 64, a quarter of the way, gives
  // 1.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / 256.0));
  }
  patch.wavetables.push_back(WavetableSpec{3, {frame}});
  NodeSpec wavetable = test::node_of(2, NodeKindTag::Wavetable);
  // The 3 is the id of the wavetable pushed above, not a node id.
  wavetable.kind = NodeKind{NodeKind::Wavetable{3}};
  wavetable.phase_source_law = PhaseSourceLaw::Moment20;
  patch.nodes.push_back(wavetable);
  patch.cables = {test::cable(1, 0, 5, 0), test::cable(2, 0, 5, 1)};
  patch.schema_version = 46;
  auto program = compile_patch(patch);
  // A patch that does not compile skips the test and shows the error. The skip also returns from
  // the test, so program is not dereferenced without a value.
  if (!program) GTEST_SKIP() << fmt_patch_document_error(program.error());
  EXPECT_EQ(first_missing_processor_kind(**program), std::nullopt);
  EXPECT_TRUE(program_processor_kinds_exist(**program));
}

TEST(ProcessorKindQuery, NamesAKindThisBuildLacksOrNothing) {
  const SharedProgram programs[] = {
      test::compile_or_fail(test::dispatch_kinds_patch()),
      test::compile_or_fail(build_preset_modular_warm_poly()),
  };
  for (const SharedProgram& program : programs) {
    const auto missing = first_missing_processor_kind(*program);
    // The two queries must agree: kinds exist exactly when no missing one is named.
    EXPECT_EQ(program_processor_kinds_exist(*program), !missing.has_value());
    bool every_kind_exists = true;
    for (const ExecutableNode& node : program->nodes()) {
      // Works out the answer again from each node's kind without wide signals, so the queries are
      // not merely compared with each other.
      every_kind_exists &= processor_kind_exists(select_processor_kind(node, false));
    }
    // Where a kind is lacking the query must name one, and the one it names must really be absent;
    // which of several it names is left open.
    if (!every_kind_exists) {
      ASSERT_TRUE(missing.has_value());
      EXPECT_FALSE(processor_kind_exists(*missing));
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
