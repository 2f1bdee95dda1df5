// The moment20 wavetable node: built exactly to its row from the program's
// resources, stepped only by the checked node step, its faults with their
// texts, counters and untouched state, its reset and its checkpoint copy.
#include "core/synth/nodes/players/moment_wavetable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/synth/nodes/runtime/bindings/wavetable_binding.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/wide/dispatch/wide_dispatch.hpp"
#include "platform/cpu/float_control.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth::moment_node_test {
namespace {

using test::TestProgram;
using veltrane::test::ThrowsInternalError;

// Index of the wavetable node, used for both its storage row and its record inputs. It has to
// match the place where moment_patch adds the node.
constexpr std::size_t kNode = 1;

// Output 0 and a moment20 wavetable 1 on a one-harmonic bank.
Patch moment_patch(PhaseSourceLaw law = PhaseSourceLaw::Moment20) {
  Patch patch = test::minimal_patch(33);
  std::vector<float> frame(256);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The amplitude of 0.5 is what the playing test later expects as its peak.
    frame[i] =
        static_cast<float>(0.5 * std::sin(6.283185307179586 * static_cast<double>(i) / 256.0));
  }
  // The id 5 is the link between this table and the node kind set below; the two must agree.
  patch.wavetables.push_back(WavetableSpec{5, {frame}});
  NodeSpec node = test::node_of(1, NodeKindTag::Wavetable);
  node.kind = NodeKind{NodeKind::Wavetable{5}};
  node.phase_source_law = law;
  patch.nodes.push_back(std::move(node));
  // The assignment replaces whatever cables the minimal patch came with.
  patch.cables = {test::cable(1, 0, 0, 0), test::cable(1, 0, 0, 1)};
  return patch;
}

// Built on the first call and shared by the tests from then on, so it is const. A test that needs
// altered resources prepares its own set.
const TestProgram& moment_program() {
  static const TestProgram program(moment_patch());
  return program;
}

// Refers into the record itself, so a change made through it is what the next step of that record
// sees.
WavetableSourceState& wavetable(NodeRuntimeRecord& record) {
  return ProcessorStateAccess::get<ProcessorKind::Wavetable>(record.state);
}

// The rate belongs to the voice alone. The shared resources stay bound to 48 kHz, and the rate
// check relies on being able to make the two differ.
NodeRuntimeRecord build(const TestProgram& t, float rate = 48000.0f) {
  return build_persistent_node_state(t.inputs(kNode, 3, rate), node_storage_row(t.rows, kNode));
}

// What one checked step reports: its fault, the content of the output slot and the work it
// counted.
struct Step {
  NodeFault fault;
  float output = 0.0f;
  RenderWork work;
};

// One checked step at 440 Hz with the node's authored controls; the output
// slot starts at a sentinel so that an unwritten slot shows.
Step step(NodeRuntimeRecord& record, float rate = 48000.0f) {
  std::array<float, 5> inputs{440.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 1> outputs{-7.0f};
  Step s;
  s.fault = dispatch_node_processor_checked(record, inputs, false, VoiceFrameInputs{}, 0, rate,
                                            outputs, &s.work);
  s.output = outputs[0];
  return s;
}

// Every stored bit of the moment source.
struct Snapshot {
  PhaseControlWindow window;
  MomentPrefilterHistory history;
  DecimatorState decimator;
  DecimatorBoundState bounds;
  DenseAlignmentBlock stage;
  // The decimator state and the bounds sit behind pointers and are copied by value here. Keeping
  // the pointers would compare live storage with itself and never show a change.
  explicit Snapshot(const WavetableMomentSource& m)
      : window(m.source.plan.window),
        history(m.source.history),
        decimator(*m.source.plan.decimator.state),
        bounds(*m.source.bounds),
        stage(m.source.stage) {}
  // Field by field and bit for bit: the window's flag leaves padding that
  // copies need not carry.
  bool operator==(const Snapshot& o) const {
    // Comparing bytes lets a planted NaN equal itself, which operator== on floating-point values
    // would not.
    const auto same = [](const auto& a, const auto& b) {
      return std::memcmp(&a, &b, sizeof a) == 0;
    };
    return same(window.phase, o.window.phase) && same(window.records, o.window.records) &&
           window.primed == o.window.primed && same(history, o.history) &&
           same(decimator, o.decimator) && same(bounds, o.bounds) && same(stage, o.stage);
  }
};

TEST(MomentWavetable, IsBuiltExactlyToItsRowFromTheProgramsResources) {
  const TestProgram& t = moment_program();
  const NodeStorageRow row = node_storage_row(t.rows, kNode);
  EXPECT_EQ(row.processor.kind, ProcessorKind::Wavetable);
  EXPECT_TRUE(row.kind_present);
  const NodeRecordInputs inputs = t.inputs(kNode, 3);
  // Opened after the inputs are made and read right after the build, so that it counts the
  // builder's allocations alone. Number and bytes must match the row exactly; a surplus in the row
  // fails as much as a shortage.
  veltrane::test::AllocationCounter counter;
  NodeRuntimeRecord record = build_persistent_node_state(inputs, row);
  EXPECT_EQ(counter.allocations(), row.total.allocations);
  EXPECT_EQ(counter.bytes_allocated(), row.total.bytes);
  WavetableSourceState& state = wavetable(record);
  ASSERT_TRUE(state.moment);
  // The moment source refers to its own bank, so the pointer used by the point source stays null.
  EXPECT_EQ(state.bank, nullptr);
  const WavetableMomentSource& m = *state.moment;
  EXPECT_EQ(m.tuning.key, ~std::uint32_t{0});
  EXPECT_FALSE(m.preparation);
  EXPECT_TRUE(m.source.staged);
  EXPECT_EQ(m.controls.accuracy_target, 3.75e-7);
  EXPECT_EQ(m.controls.boundary_fraction, 0.25);
  EXPECT_EQ(m.controls.work_budget, 16384u);
  EXPECT_EQ(m.controls.component_budget, 81920u);
  EXPECT_EQ(m.controls.boundary_budget, 64u);
  EXPECT_EQ(m.controls.depth_limit, 32u);
  // These check identity, not equal content: the node must refer to the program's shared tables
  // and geometry instead of holding its own.
  EXPECT_TRUE(m.source.prefilter.same_record(t.prepared.moment_tables));
  EXPECT_TRUE(m.source.plan.tables.same_record(t.prepared.phase_tables));
  EXPECT_TRUE(m.bank.same_record(t.prepared.mixture_geometries[0]));
}

TEST(MomentWavetable, MissingSharedInputsNameThemselves) {
  const TestProgram& t = moment_program();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*drop)(PreparedNodeResources&);
    std::string_view text;
  };
  const Case cases[] = {
      {"tables", [](PreparedNodeResources& r) { r.phase_tables = PhaseTablesRef(); },
       kMomentPlanText},
      {"prefilter", [](PreparedNodeResources& r) { r.moment_tables = MomentPrefilterRef(); },
       kMomentPrefilterText},
      {"bank", [](PreparedNodeResources& r) { r.mixture_geometries[0] = {}; }, kMomentBankText},
  };
  for (const Case& c : cases) {
    // Prepared anew for each case, so a dropped resource neither carries over to the next case nor
    // reaches the shared program.
    PreparedNodeResources resources = prepare_node_resources(t.resources, *t.program);
    c.drop(resources);
    NodeRecordInputs inputs = t.inputs(kNode, 3);
    // Only the address is stored, so the local resources must live until the build below has
    // ended.
    inputs.resources = &resources;
    EXPECT_THAT([&] { build_persistent_node_state(inputs, node_storage_row(t.rows, kNode)); },
                ThrowsInternalError(std::string(c.text)))
        << c.name;
  }
}

TEST(MomentWavetable, TheCheckedStepPlaysAndCountsEveryRender) {
  NodeRuntimeRecord record = build(moment_program());
  // The ordinary dispatch refuses the source before any step.
  std::array<float, 5> inputs{};
  std::array<float, 1> outputs{};
  EXPECT_THAT(
      [&] {
        // The refusal leaves the record usable: the steps that follow run on this same one.
        dispatch_node_processor_f32(record, inputs, false, VoiceFrameInputs{}, 0, 48000.0f,
                                    outputs);
      },
      ThrowsInternalError(std::string(kMoment20RefusedText)));
  RenderWork total;
  float peak = 0.0f;
  {
    (void)step(record);  // the first read settles nothing on the audio thread
    veltrane::test::RealTimeScope real_time;
    for (int n = 0; n < 300; ++n) {
      const Step s = step(record);
      ASSERT_TRUE(s.fault.succeeded()) << node_fault_text(s.fault);
      // Value 0 counts renders, one for each step, and value 1 must show that the render did some
      // work. The step before the scope is not merged, so the total comes to 300.
      EXPECT_EQ(s.work.values[0], 1u);
      EXPECT_GT(s.work.values[1], 0u);
      merge_render_statistics(total, s.work);
      // Skips the start-up of the filters. The 99 steps left span more than half of the 109-sample
      // period of 440 Hz, so they contain a crest of either sign, and the nearest sample lies well
      // within the tolerance of 0.01.
      if (n > 200) peak = std::max(peak, std::fabs(s.output));
    }
  }
  EXPECT_EQ(total.values[0], 300u);
  // 440 Hz of a 0.5 sine at level 1.
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

// Each case plants one defect in a source that has already played, and gives the fault kind, the
// start of its text and whether the failed step still counts as a render.
TEST(MomentWavetable, FaultsCarryTheirKindAndTextAndLeaveTheSource) {
  struct Case {
    const char* name;
    void (*plant)(WavetableMomentSource&);
    std::uint8_t kind;
    std::string text;
    bool counted;
  };
  const Case cases[] = {
      {"stored preparation code",
       [](WavetableMomentSource& m) {
         // A stored failure is reported before a render begins, so this is the one case that
         // counts no work. The enumerator's name comes back in the text.
         m.preparation = WavetablePreparationFailure::TaylorPreparation;
       },
       15, "wavetable mixture preparation: TaylorPreparation", false},
      {"work budget", [](WavetableMomentSource& m) { m.controls.work_budget = 1; }, 3,
       "moving wavetable integration WorkBudgetExceeded", true},
      {"nan in the prefilter history",
       [](WavetableMomentSource& m) { m.source.history.points[2][0] = NAN; }, 12,
       "nonfinite moment prefilter output at dense interval 0", true},
      {"nan in the stage block", [](WavetableMomentSource& m) { m.source.stage.points[3] = NAN; },
       13, "nonfinite phase return at Input, lane 3", true},
      {"infinity in the bound history",
       [](WavetableMomentSource& m) {
         // Sets the upper bound of each even entry of the first stage, so the fault does not
         // depend on which entry the next step reads.
         for (interval::Enclosure& e : m.source.bounds->stages[0].even) e.upper = INFINITY;
       },
       14,
       "nonfinite moment source bound at Return(PhaseReturnFailure { stage: Halfband1, lane: 0 })",
       true},
  };
  for (const Case& c : cases) {
    NodeRuntimeRecord record = build(moment_program());
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(step(record).fault.succeeded());
    WavetableMomentSource& m = *wavetable(record).moment;
    c.plant(m);
    // Taken after the defect is planted, so it covers the faulty state and any change found later
    // was made by the failing step.
    const Snapshot before(m);
    // The second pass must fail in the same way, which shows that a failed step neither repairs
    // nor advances the source.
    for (int repeat = 0; repeat < 2; ++repeat) {
      const Step s = step(record);
      EXPECT_EQ(s.fault.kind, c.kind) << c.name;
      EXPECT_THAT(node_fault_text(s.fault), ::testing::StartsWith(c.text)) << c.name;
      // The sentinel is still there, so a failed step writes no output, not even a zero.
      EXPECT_EQ(s.output, -7.0f) << c.name;
      EXPECT_EQ(s.work.values[0], c.counted ? 1u : 0u) << c.name;
      EXPECT_TRUE(before == Snapshot(m)) << c.name;
    }
  }
}

TEST(MomentWavetable, ArithmeticAndRateChecksComeBeforeTheRead) {
  {
    NodeRuntimeRecord record = build(moment_program());
    const Snapshot before(*wavetable(record).moment);
    cpu::FloatControlState flush;
    flush.flush_to_zero = true;
    Step s;
    {
      // The altered control state lasts only for this block. The comparisons after it and the
      // later step run with the previous one.
      const cpu::ScopedFloatControl scope(flush);
      s = step(record);
    }
    EXPECT_EQ(s.fault.kind, 9);
    EXPECT_EQ(node_fault_text(s.fault),
              "moment source requires supported IEEE rounding and underflow controls");
    EXPECT_EQ(s.output, -7.0f);
    RenderWork one_render;
    one_render.values[0] = 1;
    // The whole record is compared: one render counted and the other counters at zero, so the step
    // stopped before any integration work.
    EXPECT_EQ(s.work, one_render);
    EXPECT_TRUE(before == Snapshot(*wavetable(record).moment));
    // Raised exception flags are not controls.
    volatile double zero = 0.0;
    // The volatile operands make the division happen at run time, where it raises the
    // divide-by-zero flag. The step must still succeed, so its check must not take a raised flag
    // for a changed control.
    volatile double raised = 1.0 / zero;
    (void)raised;
    EXPECT_TRUE(step(record).fault.succeeded());
  }
  // A voice at 44.1 kHz on resources bound for 48 kHz.
  NodeRuntimeRecord record = build(moment_program(), 44100.0f);
  // Record and step agree on 44100 Hz, which leaves the shared tables as the only thing out of
  // line.
  const Step s = step(record, 44100.0f);
  EXPECT_EQ(s.fault.kind, 10);
  const auto* error = std::get_if<MomentSourceError>(&s.fault.payload);
  ASSERT_NE(error, nullptr);
  const auto* mismatch = std::get_if<MomentSourceError::LookupRateMismatch>(&error->error);
  ASSERT_NE(mismatch, nullptr);
  // The lookup rate is 32 times the voice rate: 32 x 44100 = 1411200 is required, and the tables
  // bring 32 x 48000 = 1536000.
  EXPECT_EQ(mismatch->expected, 32.0 * 44100.0);
  EXPECT_EQ(mismatch->actual, 32.0 * 48000.0);
  EXPECT_EQ(node_fault_text(s.fault),
            "moment source requires lookup rate 1411200 Hz, received 1536000 Hz");
  EXPECT_EQ(s.output, -7.0f);
  EXPECT_EQ(s.work.values[0], 1u);
}

TEST(MomentWavetable, ResetEqualsFreshAndAMidNoteCopyPlaysAlike) {
  const TestProgram& t = moment_program();
  NodeRuntimeRecord played = build(t);
  for (int n = 0; n < 64; ++n) ASSERT_TRUE(step(played).fault.succeeded());
  // Building allocates, so the target is made beforehand and only the copy runs inside the
  // real-time scope.
  NodeRuntimeRecord copy = build(t);
  {
    veltrane::test::RealTimeScope real_time;
    copy_checkpoint_node_state(copy, played);
  }
  for (int n = 0; n < 2048; ++n) {
    const Step a = step(played);
    const Step b = step(copy);
    ASSERT_TRUE(a.fault.succeeded() && b.fault.succeeded()) << n;
    // Bytes are compared because == would accept 0 and -0 as equal; the copy has to continue bit
    // for bit.
    ASSERT_EQ(std::memcmp(&a.output, &b.output, sizeof a.output), 0) << n;
  }
  // By now the record has taken 64 + 2048 steps, so filter history and phase are far from their
  // starting values when reset has to restore them.
  reset_node_record(played, NodeEventContext{});
  const NodeRuntimeRecord fresh = build(t);
  EXPECT_TRUE(Snapshot(*wavetable(played).moment) ==
              Snapshot(*ProcessorStateAccess::get<ProcessorKind::Wavetable>(fresh.state).moment));

  // Point and moment sources do not copy into each other.
  const TestProgram point(moment_patch(PhaseSourceLaw::LegacyPoint));
  NodeRuntimeRecord legacy = build(point);
  // Both directions are tried, since either record may be the target. The patches differ only in
  // their phase source law, so that difference alone brings the refusal.
  EXPECT_THAT([&] { copy_checkpoint_node_state(legacy, played); },
              ThrowsInternalError(std::string(kWavetableCopyLawText)));
  EXPECT_THAT([&] { copy_checkpoint_node_state(played, legacy); },
              ThrowsInternalError(std::string(kWavetableCopyLawText)));
}

}  // namespace
}  // namespace veltrane::synth::moment_node_test
