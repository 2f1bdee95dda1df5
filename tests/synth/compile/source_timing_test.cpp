/*
 * Checks how signals that arrive late are lined up across a patch graph. Each case assembles a
 * plan, binds its modulation, and then asks the transport step for a table of epochs, delays and
 * storage. Epochs are in ticks, and the expected numbers put 32 ticks in a frame: 1792 ticks are
 * 56 frames. Where a node's inputs arrive at different times, the earlier ones are read from delay
 * lines until they match the latest. Other tests cover a patch that needs no table, a wrong signal
 * count, and which inputs set a node's epoch.
 */
#include "core/synth/compile/source_timing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/synth/compile/graph_assembly.hpp"
#include "core/synth/compile/modulation_binding.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace veltrane::synth {
namespace {

using test::cable;
using test::minimal_patch;
using test::node_of;

// Keeps the plan next to the timing result because the table is indexed by planned node and
// signal, while the checks name nodes by patch id.
struct SourceTimingBound {
  GraphPlan plan;
  tl::expected<std::optional<TimingTable>, PatchDocumentError> timing;
};

// Modulation is bound before timing, on the same planned nodes. Its own result is checked for
// success and then dropped.
SourceTimingBound bind_timing(const Patch& patch) {
  auto plan = assemble_graph_plan(patch);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : fmt_patch_document_error(plan.error()));
  auto binding = bind_modulation(patch, plan->nodes);
  EXPECT_TRUE(binding.has_value());
  auto timing = bind_source_transport(plan->nodes, plan->signal_count, plan->output_index);
  return SourceTimingBound{std::move(*plan), std::move(timing)};
}

// The alignment of source term `term` of input `port` of node `id`.
ConnectionAlignment alignment_of(const SourceTimingBound& bound, NodeId id, std::size_t port,
                                 std::size_t term) {
  // `timing` is an optional inside an expected, so this dereference needs both to hold a value.
  // Table entries run parallel to the planned nodes, which lets one index serve both.
  const auto index = find_planned_node(bound.plan.nodes, id);
  return (*bound.timing)->entries[*index].inputs[port].connections[term];
}

// A node's outputs have consecutive signal numbers, so output 1 is the first signal plus one.
std::uint64_t signal_of(const SourceTimingBound& bound, NodeId id, std::uint64_t port = 0) {
  return bound.plan.nodes[*find_planned_node(bound.plan.nodes, id)].first_output_signal + port;
}

// In these cases the ring period is the smallest power of two above the longest delay: 0 gives 1,
// 1 gives 2, and 56 or 57 gives 64. Total storage is that period for each delay line, plus one
// more period when the note gate is delayed.
struct TimingCase {
  std::string name;
  std::function<Patch()> build;
  std::uint64_t ring_period;
  std::uint64_t delay_lines;
  std::uint64_t delayed_reads;
  bool gate_delayed;
  std::uint64_t total_storage;
  std::uint16_t latency_frames;
  std::function<void(const SourceTimingBound&)> check;
};

// Adds the bank, number 9, that the wavetable nodes in these cases refer to.
Patch with_sine(Patch patch) {
  patch.wavetables.push_back(test::sine_wavetable(9));
  return patch;
}

TEST(SourceTiming, PlansDelaysLinesAndLatency) {
  const TimingCase cases[] = {
      {"56-frame delay", test::late_fm_patch, 64, 1, 1, false, 64, 56,
       [](const SourceTimingBound& b) {
         const TimingTable& table = **b.timing;
         // Node 1 is 56 frames late and node 2 is on time. Node 3 takes the later of the two
         // epochs, so its input from node 2 is delayed by 56 frames and the input from node 1 by
         // none.
         EXPECT_EQ(table.epochs[signal_of(b, 1)], 1792u);
         EXPECT_EQ(table.epochs[signal_of(b, 2)], 0u);
         EXPECT_EQ(table.epochs[signal_of(b, 3)], 1792u);
         EXPECT_EQ(alignment_of(b, 3, 0, 0), (ConnectionAlignment{0, 0}));
         EXPECT_EQ(alignment_of(b, 3, 1, 0), (ConnectionAlignment{0, 56}));
         const auto oscillator = *find_planned_node(b.plan.nodes, 2);
         EXPECT_EQ(table.entries[oscillator].taps, (std::vector<TimingTap>{{signal_of(b, 2), 0}}));
         EXPECT_EQ(table.output_epoch, 1792u);
         // One line, no gate, one base step, one delayed read.
         EXPECT_EQ(table.work_count, 3u);
       }},
      {"R 2",
       [] {
         // Both sources are late, by 56 and 57 frames. Only the difference has to be stored, so
         // the delay is one frame and the period 2, while the output is still 57 frames late.
         Patch patch = with_sine(minimal_patch());
         patch.nodes.push_back(test::reconstructed_fm(1));
         patch.nodes.push_back(test::moment_wavetable(2, 9));
         patch.nodes.push_back(node_of(3, NodeKindTag::Mixer));
         patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 0, 0)};
         return patch;
       },
       2, 1, 1, false, 2, 57,
       [](const SourceTimingBound& b) {
         EXPECT_EQ(alignment_of(b, 3, 0, 0), (ConnectionAlignment{0, 1}));
         EXPECT_EQ(alignment_of(b, 3, 1, 0), (ConnectionAlignment{0, 0}));
       }},
      {"shared delay line",
       [] {
         // The same oscillator feeds two mixers that wait for different sources. One line serves
         // both reads, so storage stays at 64 while delayed reads rise to 2. Mixer 3 leads
         // nowhere, and its read is counted all the same.
         Patch patch = with_sine(minimal_patch());
         patch.nodes.push_back(test::reconstructed_fm(1));
         patch.nodes.push_back(node_of(2, NodeKindTag::Oscillator));
         patch.nodes.push_back(node_of(3, NodeKindTag::Mixer));
         patch.nodes.push_back(node_of(4, NodeKindTag::Mixer));
         patch.nodes.push_back(test::moment_wavetable(5, 9));
         patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(2, 0, 4, 0), cable(5, 0, 4, 1),
                         cable(4, 0, 0, 0)};
         return patch;
       },
       64, 1, 2, false, 64, 57,
       [](const SourceTimingBound& b) {
         // The oscillator is read 56 and 57 frames late from its one line.
         EXPECT_EQ(alignment_of(b, 3, 1, 0), (ConnectionAlignment{0, 56}));
         EXPECT_EQ(alignment_of(b, 4, 0, 0), (ConnectionAlignment{0, 57}));
       }},
      {"gate delay",
       [] {
         // Input 1 of the sample-and-hold has no cable and follows the note gate. Its audio input
         // is 56 frames late, so the gate has to wait just as long or it would sample the wrong
         // moment.
         Patch patch = minimal_patch();
         patch.nodes.push_back(test::reconstructed_fm(1));
         patch.nodes.push_back(node_of(3, NodeKindTag::SampleHold));
         patch.cables = {cable(1, 0, 3, 0), cable(3, 0, 0, 0)};
         return patch;
       },
       64, 0, 1, true, 64, 56,
       [](const SourceTimingBound& b) {
         const auto index = *find_planned_node(b.plan.nodes, 3);
         EXPECT_EQ((*b.timing)->entries[index].inputs[1].gate_delay_frames, 56u);
         EXPECT_EQ((*b.timing)->entries[index].inputs[0].gate_delay_frames, 0u);
         // No signal line is needed, so the 64 frames of total storage all belong to the gate.
         EXPECT_EQ((*b.timing)->delayed_signal_storage, 0u);
       }},
      {"cubic sync filter",
       [] {
         // Lateness belongs to an output, not to a whole node: output 0 is one frame late and
         // output 1 is on time. The filter has nothing to line up, so it passes the 32 ticks on
         // and no storage is used.
         Patch patch = minimal_patch();
         NodeSpec sync = node_of(1, NodeKindTag::SyncOscillator);
         sync.sync_filter = SyncFilter::Cubic;
         patch.nodes.push_back(sync);
         patch.nodes.push_back(node_of(2, NodeKindTag::Filter));
         patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 0, 0)};
         return patch;
       },
       1, 0, 0, false, 0, 1,
       [](const SourceTimingBound& b) {
         EXPECT_EQ((*b.timing)->epochs[signal_of(b, 1, 0)], 32u);
         EXPECT_EQ((*b.timing)->epochs[signal_of(b, 1, 1)], 0u);
         EXPECT_EQ((*b.timing)->epochs[signal_of(b, 2)], 32u);
       }},
      {"unit-delay loop",
       [] {
         // Mixer and unit delay form a loop behind a late source. The unit delay carries the
         // mixer's epoch and adds nothing for its own frame, so the feedback input already matches
         // and gets no extra delay, which would lengthen the loop.
         Patch patch = minimal_patch();
         patch.nodes.push_back(test::reconstructed_fm(1));
         patch.nodes.push_back(node_of(2, NodeKindTag::Mixer));
         patch.nodes.push_back(node_of(3, NodeKindTag::UnitDelay));
         patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 3, 0), cable(3, 0, 2, 1),
                         cable(2, 0, 0, 0)};
         return patch;
       },
       1, 0, 0, false, 0, 56,
       [](const SourceTimingBound& b) {
         EXPECT_EQ((*b.timing)->epochs[signal_of(b, 3)], 1792u);
         EXPECT_EQ(alignment_of(b, 2, 1, 0), (ConnectionAlignment{0, 0}));
       }},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceTimingBound bound = bind_timing(c.build());
    // Both assertions come before `check`, whose lambdas dereference the table without testing it.
    ASSERT_TRUE(bound.timing.has_value()) << fmt_patch_document_error(bound.timing.error());
    ASSERT_TRUE(bound.timing->has_value());
    const TimingTable& table = **bound.timing;
    EXPECT_EQ(table.ring_period, c.ring_period);
    EXPECT_EQ(table.delay_line_count, c.delay_lines);
    EXPECT_EQ(table.delayed_reads, c.delayed_reads);
    EXPECT_EQ(table.note_gate_delayed, c.gate_delayed);
    EXPECT_EQ(table.total_storage, c.total_storage);
    EXPECT_EQ(table.output_latency_frames, c.latency_frames);
    // One entry per planned node and one epoch per signal; the lookup helpers index on that basis.
    EXPECT_EQ(table.entries.size(), bound.plan.nodes.size());
    EXPECT_EQ(table.epochs.size(), bound.plan.signal_count);
    c.check(bound);
  }
}

// Separates success with nothing to line up from failure: the expected holds a value, and the
// optional inside it is empty.
TEST(SourceTiming, NoLateSourceGivesNoTable) {
  const SourceTimingBound bound = bind_timing(test::voice_patch());
  ASSERT_TRUE(bound.timing.has_value());
  EXPECT_FALSE(bound.timing->has_value());
}

// Declares one signal more than the nodes provide. The step must refuse instead of building a
// table with an epoch that no output owns.
TEST(SourceTiming, MismatchedSignalCountIsRefused) {
  const Patch patch = test::late_fm_patch();
  auto plan = assemble_graph_plan(patch);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(bind_modulation(patch, plan->nodes));
  const auto timing =
      bind_source_transport(plan->nodes, plan->signal_count + 1, plan->output_index);
  ASSERT_FALSE(timing);
  EXPECT_EQ(fmt_patch_document_error(timing.error()),
            "invalid modular patch: source transport intrinsic count must match declared "
            "signals");
}

TEST(SourceTiming, AlignedEpochReadsOnlySignalPathInputs) {
  const Patch patch = [] {
    Patch p = minimal_patch();
    p.nodes.push_back(test::reconstructed_fm(1));
    p.nodes.push_back(node_of(2, NodeKindTag::Filter));
    p.nodes.push_back(node_of(3, NodeKindTag::Oscillator));
    // Into the filter's cutoff offset (input 1), not its audio input; and
    // into the oscillator, which lines up nothing.
    p.cables = {cable(1, 0, 2, 1), cable(1, 0, 3, 0), cable(2, 0, 0, 0), cable(3, 0, 0, 1)};
    return p;
  }();
  auto plan = assemble_graph_plan(patch);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(bind_modulation(patch, plan->nodes));
  // The epochs are written by hand, late for node 1 and zero elsewhere, so the function is tested
  // apart from the full binding.
  std::vector<InternalPhaseTicks> epochs(plan->signal_count, 0);
  epochs[plan->nodes[*find_planned_node(plan->nodes, 1)].first_output_signal] = 1792;
  EXPECT_EQ(aligned_input_epoch(plan->nodes[*find_planned_node(plan->nodes, 2)], epochs),
            std::nullopt);
  EXPECT_EQ(aligned_input_epoch(plan->nodes[*find_planned_node(plan->nodes, 3)], epochs),
            std::nullopt);
  // Zero is not the same as no value: the output node has inputs that count, and the signals
  // reaching it stand at epoch 0 in this table.
  EXPECT_EQ(aligned_input_epoch(plan->nodes[*find_planned_node(plan->nodes, 0)], epochs), 0u);
}

}  // namespace
}  // namespace veltrane::synth
