// The binary64 kernels of the oscillator, the precise filters and the native
// function generator, stepped node by node through the wide dispatch: each
// gives exactly what its kernel gives when called directly, keeps (or, for
// the pitch-only oscillator law, drops) binary64 precision, never needs the
// adapter spans, and has its outputs sanitised.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/function/function_engine.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/nodes/wide/dispatch/wide_dispatch.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A node built as a voice builds it, with its controls kept in binary64 when
// `wide` is set (the authored doubles then seed the state too), and adapter
// spans of a chosen size.
struct Node {
  ProcessorDescriptor descriptor;
  ExecutableNode node;
  std::array<bool, 16> connected{};
  NodeRuntimeRecord record;
  std::vector<double> inputs;
  std::vector<double> outputs;
  // Sized by the constructor argument, so a test can make them too small for the node's ports.
  std::vector<float> adapter_inputs;
  std::vector<float> adapter_outputs;
  WideFrameInputs frame;

  Node(const NodeKind& kind, ProcessorDescriptor d, const std::vector<double>& controls, bool wide,
       std::size_t input_count, std::size_t output_count, std::size_t adapter_size = 16)
      : descriptor(d),
        inputs(input_count),
        outputs(output_count),
        adapter_inputs(adapter_size),
        adapter_outputs(adapter_size) {
    ControlStorageRow row;
    row.wide_slots = wide;
    row.wide_slot_count = wide ? controls.size() : 0;
    row.precision = wide ? SmootherPrecision::Binary64 : SmootherPrecision::Binary32;
    row.smoother_count = controls.size();
    row.value_count = controls.size();
    // Rounds each control to binary32. A narrow node runs on these values, so its reference kernel
    // must be given floats too.
    const std::vector<float> narrow(controls.begin(), controls.end());
    const AuthoredControls authored = wide ? AuthoredControls{std::span<const double>(controls)}
                                           : AuthoredControls{std::span<const float>(narrow)};
    record.controls = build_control_recurrence(kind, 48000.0f, authored, row);
    node.kind = kind;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = narrow;
    // A narrow node leaves this unset and has just the floats. The rounded copy is a local and the
    // authored controls may be a temporary, so neither span may be used after the build call.
    if (wide) context.authored_binary64 = controls;
    context.connected = std::span<const bool>(connected.data(), input_count);
    record.state = build_processor_state(context);
  }

  // Points the dispatch at the node's own vectors, so results can be read from outputs afterwards.
  // Phase, filter memory and other state live in record and carry over between steps.
  NodeFault step() {
    WideNodeStep step;
    step.inputs = inputs;
    step.frame = &frame;
    step.outputs = outputs;
    step.adapter_inputs = adapter_inputs;
    step.adapter_outputs = adapter_outputs;
    return dispatch_wide_node_processors(record, step);
  }
};

ProcessorDescriptor descriptor(ProcessorKind kind, std::uint8_t mode = 0, std::uint8_t law = 0,
                               std::uint16_t count = 0) {
  ProcessorDescriptor d;
  d.kind = kind;
  d.mode = mode;
  d.law = law;
  d.count = count;
  return d;
}

// Ratio, transpose, fine tune, level, width, start phase, restart on note.
std::vector<double> oscillator_controls(double level = 1.0) {
  // 3 + 1e-9 rounds to 3 in binary32, where neighbours are 2.4e-7 apart, so narrow and wide nodes
  // are tuned slightly differently. The start phase 0.25 is exact in both.
  return {1.0, 0.0, 3.0 + 1e-9, level, 0.5, 0.25, 0.0};
}

// The node has four inputs, so an adapter size below four shows whether a law needs the spans.
Node oscillator(std::uint8_t law, bool wide, std::vector<double> controls = oscillator_controls(),
                std::size_t adapter_size = 16) {
  return Node(NodeKind{NodeKind::Oscillator{Waveform::Sine}},
              descriptor(ProcessorKind::Oscillator, static_cast<std::uint8_t>(Waveform::Sine), law),
              controls, wide, 4, 1, adapter_size);
}

double noise(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on each run.
  state = state * 1664525u + 1013904223u;
  // The top 24 bits over 2^23, minus 1, give a value from -1 up to but not including 1; a state of
  // 0x80000000 gives 0. Those values all fit binary32, and the added 1e-10 moves them off that
  // grid, so rounding to float changes the sample.
  return static_cast<double>(state >> 8) / 8388608.0 - 1.0 + 1e-10;
}

TEST(WideNativeKernels, EachLandedNativeKindRunsItsOwnKernel) {
  struct Case {
    ProcessorKind kind;
    std::uint8_t law;
    bool wide_controls;
    bool native;
  };
  // The oscillator is native under laws 2 and 3 whatever its controls, while the precise filters
  // and the function generator also need binary64 controls.
  const Case cases[] = {
      {ProcessorKind::Oscillator, 2, false, true},
      {ProcessorKind::Oscillator, 2, true, true},
      {ProcessorKind::Oscillator, 3, false, true},
      {ProcessorKind::Oscillator, 3, true, true},
      {ProcessorKind::PreciseStateVariableFilter, 0, true, true},
      {ProcessorKind::PreciseStateVariableFilter, 0, false, false},
      {ProcessorKind::PreciseLadderFilter, 0, true, true},
      {ProcessorKind::PreciseLadderFilter, 0, false, false},
      {ProcessorKind::NativeFunctionGenerator, 0, true, true},
      {ProcessorKind::NativeFunctionGenerator, 0, false, false},
      // Their binary32 twins stay adapted.
      {ProcessorKind::StateVariableFilter, 0, true, false},
      {ProcessorKind::LadderFilter, 0, true, false},
      {ProcessorKind::FunctionGenerator, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << processor_kind_name(c.kind) << " law " << int{c.law}
                                    << (c.wide_controls ? " wide" : " narrow"));
    EXPECT_EQ(runs_native_wide_kernel(c.kind, c.law, c.wide_controls), c.native);
  }
}

// Law 2 tunes in binary64 but hands on a single-precision value; law 3 keeps
// the whole double. Both equal the kernel stepped directly.
TEST(WideNativeKernels, OscillatorLawsRoundOrKeepTheirSample) {
  for (const std::uint8_t law : {std::uint8_t{2}, std::uint8_t{3}}) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "law " << int{law} << (wide ? " wide" : " narrow"));
      const std::vector<double> controls = oscillator_controls();
      const std::vector<float> narrow(controls.begin(), controls.end());
      Node node = oscillator(law, wide);
      // Starts with the node's own law and start phase. Both then step in lockstep, so a
      // difference in state can build up over the 200 samples and break the exact match.
      OscillatorState direct =
          oscillator_construct(48000.0, Waveform::Sine, static_cast<OscillatorVariant>(law),
                               wide ? controls[5] : static_cast<double>(narrow[5]));
      int narrower = 0;
      for (int n = 0; n < 200; ++n) {
        // Binary32 values near 441 are about 3e-5 apart, so the 1e-7 would be lost if this input
        // were rounded to float.
        node.inputs = {441.0 + 1e-7, 0.0, 0.0, 0.0};
        ASSERT_TRUE(node.step().succeeded());
        // The controls must have the node's width. A narrow node has already lost the 1e-9 of fine
        // tune, so giving its twin the doubles would compare two tunings.
        const double expected = wide ? oscillator_step_wide(direct, node.inputs, controls)
                                     : oscillator_step_wide(direct, node.inputs, narrow);
        ASSERT_EQ(node.outputs[0], expected) << n;
        if (law == 2) {
          ASSERT_EQ(node.outputs[0], static_cast<double>(static_cast<float>(node.outputs[0])));
        }
        narrower += node.outputs[0] != static_cast<double>(static_cast<float>(node.outputs[0]));
      }
      if (law == 3) {
        // Some samples may be exact in binary32, such as the 1 at the crest where the sine starts,
        // so the bound lies below 200.
        EXPECT_GT(narrower, 190);
      }
    }
  }
}

// The filters see the voice's note through the wide frame (key tracking is
// on) and controls that binary32 cannot hold.
TEST(WideNativeKernels, PreciseFiltersEqualTheirKernels) {
  // 900 + 1e-6 rounds to 900 in binary32, where neighbours are 6e-5 apart, so a kernel run on
  // rounded controls would not match the direct one.
  const std::vector<double> svf_controls{900.0 + 1e-6, 4.0, 0.5, 1.0, 0.5, 0.25, 0.0, 0.0};
  const std::vector<double> ladder_controls{900.0 + 1e-6, 0.9, 0.5, 6.0, 1.0, 0.5, 24.0, 0.0};
  // The mode applies to the ladder; the state-variable filter is built afresh and run the same way
  // in both passes.
  for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(testing::Message() << "ladder mode " << int{mode});
    Node svf(NodeKind{NodeKind::StateVariableFilter{}},
             descriptor(ProcessorKind::PreciseStateVariableFilter), svf_controls, true, 4, 7);
    Node ladder(NodeKind{NodeKind::LadderFilter{static_cast<LadderMode>(mode)}},
                descriptor(ProcessorKind::PreciseLadderFilter, mode), ladder_controls, true, 4, 8);
    PreciseStateVariableFilterState direct_svf = precise_state_variable_filter_new(48000.0);
    PreciseLadderFilterState direct_ladder =
        precise_ladder_filter_new(48000.0f, static_cast<LadderMode>(mode));
    std::vector<double> svf_out(7);
    std::vector<double> ladder_out(8);
    std::uint32_t seed = 11;
    for (int n = 0; n < 300; ++n) {
      // The note creeps up by 1e-9 per sample, to about 67.2500003. Binary32 values near 67 are
      // 7.6e-6 apart, so a note narrowed on its way to the kernel would stay at 67.25.
      const double note = 67.25 + 1e-9 * n;
      const double x = noise(seed);
      svf.frame.note = ladder.frame.note = note;
      svf.inputs = ladder.inputs = {x, 0.0, 0.0, 0.0};
      ASSERT_TRUE(svf.step().succeeded());
      ASSERT_TRUE(ladder.step().succeeded());
      // The direct calls take the note as an argument where the nodes read it from their frames,
      // so both must get the same value for each sample.
      precise_state_variable_filter_step(direct_svf, svf_controls, svf.inputs, note, svf_out);
      precise_ladder_filter_step(direct_ladder, ladder_controls, ladder.inputs, note, ladder_out);
      ASSERT_EQ(svf.outputs, svf_out) << n;
      ASSERT_EQ(ladder.outputs, ladder_out) << n;
    }
  }
}

TEST(WideNativeKernels, NativeFunctionGeneratorEqualsItsKernel) {
  // Two segments, looping over both, targets and times binary32 cannot hold.
  const std::vector<double> controls{0.0, 1.0, 1.0,        0.0,       1.0, 0.0,        1.0,  1.0,
                                     1.0, 0.0, 1.0 + 1e-9, 1.0 / 3.0, 2.5, 0.7 + 1e-9, -0.1, -1.5};
  Node node(NodeKind{NodeKind::FunctionGenerator{2, FunctionGeneratorMode::OneShot}},
            descriptor(ProcessorKind::NativeFunctionGenerator, 0, 0, 2), controls, true,
            kFunctionInputs, kFunctionOutputs);
  // Seeded from the doubles, as the wide node's state is. Starting from floats would change the
  // segments, since 1/3 and 0.7 + 1e-9 do not fit binary32.
  NativeFunctionEngine direct =
      native_function_engine_new(48000.0, FunctionMode::OneShot, 2, controls);
  std::vector<double> out(kFunctionOutputs);
  int narrower = 0;
  for (int n = 0; n < 400; ++n) {
    // The first input is 1 for samples 0 to 299 and 0 for the last 100, so the response to its
    // fall is compared as well.
    node.inputs = {n < 300 ? 1.0 : 0.0, 0.0, 0.0, 0.0, 0.0};
    ASSERT_TRUE(node.step().succeeded());
    native_function_generator_step(direct, node.inputs, controls, out);
    ASSERT_EQ(node.outputs, out) << n;
    narrower += node.outputs[0] != static_cast<double>(static_cast<float>(node.outputs[0]));
  }
  // The ramp moved, in binary64.
  EXPECT_GT(narrower, 100);
}

TEST(WideNativeKernels, NativeOutputsAreSanitised) {
  struct Case {
    double level;
    double expected;
  };
  // The sine starts at its crest (start phase 0.25), so the first sample is
  // the level itself.
  const Case cases[] = {{kNaN, 0.0}, {kInf, 0.0}, {-kInf, 0.0}, {1e300, 1e6}, {-1e300, -1e6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // A new node for each level puts its first sample at the crest, where 1e300 comes out whole
    // and is limited to 1e6.
    Node node = oscillator(3, true, oscillator_controls(c.level));
    node.inputs = {441.0, 0.0, 0.0, 0.0};
    ASSERT_TRUE(node.step().succeeded());
    EXPECT_EQ(node.outputs[0], c.expected);
  }

  Node svf(NodeKind{NodeKind::StateVariableFilter{}},
           descriptor(ProcessorKind::PreciseStateVariableFilter),
           {900.0, 4.0, 0.0, 1.0, 0.5, 0.25, 0.0, 0.0}, true, 4, 7);
  svf.inputs = {1e300, 0.0, 0.0, 0.0};
  svf.step();
  // Each output is either limited to 1e6 in size or 0, which is also what a non-finite result
  // becomes.
  for (const double y : svf.outputs) EXPECT_TRUE(y == 0.0 || std::fabs(y) == 1e6) << y;
  // Rules out all outputs being 0, which the loop above would accept.
  EXPECT_THAT(svf.outputs, testing::Contains(1e6));
  svf.inputs = {kNaN, 0.0, 0.0, 0.0};
  svf.step();
  // The node is reused after being driven by 1e300, and with NaN as input all seven outputs must
  // read 0.
  EXPECT_THAT(svf.outputs, testing::Each(0.0));
}

// Native kernels never touch the adapter spans; the same node under an
// adapted law must fit them.
TEST(WideNativeKernels, OnlyAdaptedLawsNeedTheSpans) {
  // Two adapter slots cannot hold four inputs, so a successful step shows that the spans were not
  // needed.
  Node native = oscillator(3, false, oscillator_controls(), 2);
  native.inputs = {441.0, 0.0, 0.0, 0.0};
  EXPECT_TRUE(native.step().succeeded());
  // The first sample is at the crest, so 0 here would mean that the kernel produced nothing.
  EXPECT_NE(native.outputs[0], 0.0);

  Node adapted = oscillator(0, false, oscillator_controls(), 2);
  EXPECT_THAT([&] { adapted.step(); }, ThrowsInternalError("compiled adapter input span"));
}

// A precise kind whose node keeps only binary32 controls is adapted and
// refused there with its kind's text.
TEST(WideNativeKernels, PreciseKindsWithoutBinary64ControlsKeepTheirRefusals) {
  struct Case {
    NodeKind kind;
    ProcessorDescriptor descriptor;
    std::vector<double> controls;
    std::size_t inputs;
    std::size_t outputs;
    std::string_view text;
  };
  // Both filters fit the default sixteen adapter slots, with 4 inputs and 7 or 8 outputs, so they
  // pass the span checks and reach the refusal of their kind.
  const Case cases[] = {
      {NodeKind{NodeKind::StateVariableFilter{}},
       descriptor(ProcessorKind::PreciseStateVariableFilter),
       {900, 4, 0, 1, 0.5, 0.25, 0, 0},
       4,
       7,
       kNativeFilterRefusedText},
      {NodeKind{NodeKind::LadderFilter{}},
       descriptor(ProcessorKind::PreciseLadderFilter),
       {900, 0.9, 0, 6, 1, 0, 24, 0},
       4,
       8,
       kNativeFilterRefusedText},
      {NodeKind{NodeKind::FunctionGenerator{1, FunctionGeneratorMode::OneShot}},
       descriptor(ProcessorKind::NativeFunctionGenerator, 0, 0, 1),
       {0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 10, 1, 0},
       kFunctionInputs,
       kFunctionOutputs,
       kNativeFunctionRefusedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(processor_kind_name(c.descriptor.kind));
    // Construction succeeds and stays outside the lambda, since the throw is expected from the
    // step.
    Node node(c.kind, c.descriptor, c.controls, false, c.inputs, c.outputs);
    EXPECT_THAT([&] { node.step(); }, ThrowsInternalError(std::string(c.text)));
  }
}

TEST(WideNativeKernels, StepsAllocateNothing) {
  Node law2 = oscillator(2, false);
  Node law3 = oscillator(3, true);
  Node svf(NodeKind{NodeKind::StateVariableFilter{}},
           descriptor(ProcessorKind::PreciseStateVariableFilter), {900, 4, 0.5, 1, 0.5, 0.25, 0, 0},
           true, 4, 7);
  Node ladder(NodeKind{NodeKind::LadderFilter{}}, descriptor(ProcessorKind::PreciseLadderFilter),
              {900, 0.9, 0.5, 6, 1, 0.5, 24, 0}, true, 4, 8);
  Node function(NodeKind{NodeKind::FunctionGenerator{1, FunctionGeneratorMode::OneShot}},
                descriptor(ProcessorKind::NativeFunctionGenerator, 0, 0, 1),
                {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0.5, 1, 2}, true, kFunctionInputs, kFunctionOutputs);
  law2.inputs = law3.inputs = {440.0, 0.0, 0.0, 0.0};
  std::uint32_t seed = 5;
  // The nodes are built before the scope opens, and as the last local it closes before they are
  // destroyed.
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 64; ++n) {
    // Overwrites single elements, so the vectors keep their size and storage while the scope is
    // open.
    svf.inputs[0] = ladder.inputs[0] = noise(seed);
    // Falls from 1 to 0 at n = 40, so the generator's response to the falling edge also runs
    // inside the scope.
    function.inputs[0] = n < 40 ? 1.0 : 0.0;
    law2.step();
    law3.step();
    svf.step();
    ladder.step();
    function.step();
  }
}

}  // namespace
}  // namespace veltrane::synth
