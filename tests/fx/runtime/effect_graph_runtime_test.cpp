/*
 * Drives effect graph runtimes frame by frame and checks samples, smoother values and return codes
 * against numbers worked out by hand. Small documents made by `node` and `document` pass through
 * `compile` and `build`, and the tests then feed frames, set parameters, reset, or hand state from
 * one runtime to another. A runtime carries state between frames (smoothers, delay rings, last
 * outputs, tempo), so the order of calls inside a test is part of what it checks. `delayed_mixer`
 * steps in between compiling and building to plant its own delays. The template helpers compute
 * the expected unit positions at compile time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// An empty `values` leaves the kind's parameters unauthored, and each connection is a source id
// with its gain. The tests give ids equal to the node's place in the list, because they later
// index `runtime.nodes` by id.
EffectNodeSpec node(std::uint32_t id, EffectKindId kind, std::vector<EffectConnection> inputs = {},
                    EffectParameters values = {}) {
  return {id, effect_kind(kind), std::move(values), std::move(inputs)};
}

EffectDocument document(std::vector<EffectNodeSpec> nodes, std::uint32_t output) {
  // 18 is the schema version. TopologyMatch relies on it when it sets 17 to get a mismatch.
  return {18, std::move(nodes), output};
}

// The message after `<<` is evaluated only when the expectation fails, so `error()` is not called
// on a result that holds a graph.
CompiledEffectGraph compile(const EffectDocument& doc, float rate = 48000) {
  auto compiled = compile_effect_graph(doc, rate);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  return std::move(*compiled);
}

// Each call gives an independent runtime whose smoothers start on the authored values, so a test
// can expect the settled result from the first frame unless it sets a parameter itself.
EffectGraphRuntime build(const EffectDocument& doc, float rate = 48000) {
  auto runtime = build_effect_graph_runtime(compile(doc, rate));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// input -> gain(1) -> output, with the gain's level and pan.
EffectDocument gain_document(double level, double pan) {
  // Level and Pan are authored here rather than set later, so they do not glide. Tests that want a
  // glide build with one level and then set another.
  return document({node(0, EffectKindId::Input),
                   node(1, EffectKindId::Gain, {{0, 1.0}}, {{P::Level, level}, {P::Pan, pan}})},
                  1);
}

TEST(EffectGraphRuntime, PassthroughClampsAtTheInput) {
  struct Case {
    float in;
    float out;
  };
  // Finite values are cut to plus or minus 1e6, while NaN and both infinities become 0 rather than
  // the nearest limit. The denormal 1e-40 must come through unchanged, which rules out flushing
  // small values to zero.
  const Case cases[] = {{0.25f, 0.25f}, {-1e6f, -1e6f}, {kNaNf, 0.0f},   {kInff, 0.0f},
                        {-kInff, 0.0f}, {1.5e6f, 1e6f}, {-3e30f, -1e6f}, {1e-40f, 1e-40f}};
  // One runtime serves all the cases, so a NaN or infinite frame must also leave nothing behind
  // that would spoil the next one.
  EffectGraphRuntime runtime = build(effect_document_passthrough());
  for (const Case& c : cases) {
    // The right channel gets the negated input, so each row also tries the opposite sign and shows
    // that the channels are clamped separately.
    const StereoFrame out = effect_graph_process_frame(runtime, c.in, -c.in);
    EXPECT_EQ(out[0], c.out) << c.in;
    EXPECT_EQ(out[1], c.out == 0.0f ? 0.0f : -c.out) << c.in;
  }
}

TEST(EffectGraphRuntime, GainLevelAndPan) {
  struct Case {
    double level, pan;
    float left, right;
  };
  // Pan only lowers the side it turns away from. At level 2 and pan 0.5 the left is 0.3 * 2 * (1 -
  // 0.5) = 0.3 and the right stays 0.3 * 2 = 0.6; at pan -1 the right is silent.
  const Case cases[] = {{2, 0.5, 0.3f, 0.6f}, {2, -1, 0.6f, 0.0f}, {1, 0, 0.3f, 0.3f}};
  for (const Case& c : cases) {
    EffectGraphRuntime runtime = build(gain_document(c.level, c.pan));
    const StereoFrame out = effect_graph_process_frame(runtime, 0.3f, 0.3f);
    EXPECT_FLOAT_EQ(out[0], c.left) << c.level << " " << c.pan;
    EXPECT_FLOAT_EQ(out[1], c.right) << c.level << " " << c.pan;
  }
}

TEST(EffectGraphRuntime, MixerSumsWeightedInputsInBinary64) {
  // In binary32 each 3e-8 vanishes against 1; summed in binary64 they round up.
  const EffectDocument doc =
      document({node(0, EffectKindId::Input),
                node(1, EffectKindId::Mixer, {{0, 1.0}, {0, 3e-8}, {0, 3e-8}}, {{P::Level, 1}})},
               1);
  EffectGraphRuntime runtime = build(doc);
  // The step above 1 in binary32 is about 1.19e-7, so a sum must exceed 1 by more than about
  // 5.96e-8 to round up. The two small terms together give 6e-8, just enough, while 3e-8 alone
  // rounds back to 1.
  EXPECT_EQ(effect_graph_process_frame(runtime, 1.0f, 1.0f)[0], 1.0000001192092896f);

  // Two gains averaged by a mixer at level 0.5.
  const EffectDocument average =
      document({node(0, EffectKindId::Input), node(1, EffectKindId::Gain, {{0, 1.0}}),
                node(2, EffectKindId::Gain, {{0, -3.0}}),
                node(3, EffectKindId::Mixer, {{1, 1.0}, {2, 1.0}}, {{P::Level, 0.5}})},
               3);
  EffectGraphRuntime averaging = build(average);
  // The gains pass 0.5 and -1.5, which sum to -1 and are halved to -0.5.
  EXPECT_FLOAT_EQ(effect_graph_process_frame(averaging, 0.5f, 0.25f)[0], -0.5f);
  // The second gain's input, -2.7e6, is cut to -1e6 before it is summed.
  EXPECT_FLOAT_EQ(effect_graph_process_frame(averaging, 0.9e6f, 0.0f)[0], -50000.0f);
}

TEST(EffectGraphRuntime, SetAndCoerceParameters) {
  const EffectDocument doc =
      document({node(0, EffectKindId::Input), node(1, EffectKindId::Gain, {{0, 1.0}}),
                node(2, EffectKindId::StereoWidth, {{1, 1.0}})},
               2);
  struct Case {
    std::uint32_t node;
    P key;
    double value;
    std::optional<double> target;
  };
  // Out-of-range values are clamped and still accepted (7 becomes 4), and the monitor, a stepped
  // parameter, rounds to a whole number (1.6 becomes 2). Refused with no value are non-finite
  // numbers, the unknown node 9, and Width on a gain, which has no such parameter.
  const Case cases[] = {
      {1, P::Level, 7, 4},
      {1, P::Pan, -3, -1},
      {2, P::ImageMonitor, 1.6, 2},
      {2, P::ImageMonitor, 0.4, 0},
      {1, P::Level, std::nan(""), std::nullopt},
      {1, P::Level, -std::numeric_limits<double>::infinity(), std::nullopt},
      {9, P::Level, 1, std::nullopt},
      {1, P::Width, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh runtime per row keeps an earlier accepted value from hiding a later failure.
    EffectGraphRuntime runtime = build(doc);
    EXPECT_EQ(effect_runtime_coerce_parameter(runtime, c.node, c.key, c.value), c.target)
        << c.node << " " << c.value;
    // Setting must accept exactly the values that coercion gives a result for, so a caller can ask
    // first and rely on the answer.
    EXPECT_EQ(effect_runtime_set_parameter(runtime, c.node, c.key, c.value), c.target.has_value());
    if (c.target) {
      const auto& states = runtime.nodes[c.node].parameters;
      const auto it = std::find_if(states.begin(), states.end(),
                                   [&](const auto& s) { return s.descriptor.key == c.key; });
      // Only the target is compared, because the current value still has to glide there over the
      // following frames.
      EXPECT_EQ(it->smoother.target, *c.target);
    }
  }
}

TEST(EffectGraphRuntime, LevelGlidesWithItsTenMillisecondSmoother) {
  EffectGraphRuntime runtime = build(gain_document(0, 0));
  ASSERT_TRUE(effect_runtime_set_parameter(runtime, 1, P::Level, 1));
  StereoFrame out{};
  // 480 frames at 48 kHz are 10 ms, one time constant, so a glide from 0 to 1 has covered 1 - 1/e,
  // about 0.632. The input is 1, so the output reads the level directly.
  for (int i = 0; i < 480; ++i) out = effect_graph_process_frame(runtime, 1.0f, 1.0f);
  EXPECT_NEAR(out[0], 1 - std::exp(-1.0), 1e-6);
}

TEST(EffectGraphRuntime, TopologyMatch) {
  const auto doc = [](double gain, double level) {
    return document({node(0, EffectKindId::Input),
                     node(1, EffectKindId::Mixer, {{0, gain}}, {{P::Level, level}})},
                    1);
  };
  const EffectGraphRuntime runtime = build(doc(0.5, 1));
  // Parameter values are not part of the topology: level 3 against 1 still matches. A connection
  // gain is, and it is compared without tolerance, so 0.5000001 against 0.5 fails.
  EXPECT_TRUE(effect_runtime_matches_document(runtime, doc(0.5, 3)));
  EXPECT_FALSE(effect_runtime_matches_document(runtime, doc(0.5000001, 1)));
  EffectDocument other_version = doc(0.5, 1);
  other_version.schema_version = 17;
  EXPECT_FALSE(effect_runtime_matches_document(runtime, other_version));
  EffectDocument other_output = doc(0.5, 1);
  other_output.output = 0;
  EXPECT_FALSE(effect_runtime_matches_document(runtime, other_output));
}

// Every kind of the table has its unit: a graph of any one of them builds.
TEST(EffectGraphRuntime, EveryKindHasAUnit) {
  for (std::size_t k = 0; k < kEffectKindCount; ++k) {
    const auto kind = static_cast<EffectKindId>(k);
    // The output names node 1 before that node is added on the next line. The document is only
    // asked about availability and is not compiled, so the Input kind can take its turn as node 1
    // too.
    EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
    doc.nodes.push_back({1, effect_kind(kind), {}, {{0, 1.0}}});
    EXPECT_TRUE(check_effect_kinds_available(doc)) << effect_kind_name(kind);
  }
}

// The position of `Unit` among the node's alternatives, or their count.
template <class Unit, std::size_t... kPositions>
constexpr std::size_t variant_position(std::index_sequence<kPositions...>) {
  // One flag per alternative, true where the types are identical. The loop returns the first hit,
  // so a type listed twice would leave its second position unnamed and be caught by the closing
  // count in EveryKindBuildsTheUnitItNames.
  constexpr bool kIs[] = {
      std::is_same_v<std::variant_alternative_t<kPositions, EffectUnit>, Unit>...};
  for (std::size_t position = 0; position < sizeof...(kPositions); ++position) {
    if (kIs[position]) return position;
  }
  // The count is one past the last position, so it equals no valid `index()` and marks a type that
  // is not an alternative.
  return sizeof...(kPositions);
}

// Where each kind's unit stands among the node's alternatives, by kind.
template <std::size_t... kKinds>
constexpr std::array<std::size_t, kEffectKindCount> unit_positions(std::index_sequence<kKinds...>) {
  // The outer pack runs over the kinds and the inner sequence over the variant's alternatives,
  // giving one position per kind in the order of the kind ids.
  return {variant_position<typename EffectKindUnit<static_cast<EffectKindId>(kKinds)>::Unit>(
      std::make_index_sequence<std::variant_size_v<EffectUnit>>{})...};
}

// A new node of every kind compiles and holds the unit its kind names, which
// stands once among the node's alternatives; a unit named by no kind is not
// among them.
TEST(EffectGraphRuntime, EveryKindBuildsTheUnitItNames) {
  constexpr auto kPositions = unit_positions(std::make_index_sequence<kEffectKindCount>{});
  std::vector<bool> named(std::variant_size_v<EffectUnit>, false);
  // Marked by hand so that the closing count asks only about the positions that kinds must name.
  named[0] = true;  // a node before its build
  for (std::size_t k = 0; k < kEffectKindCount; ++k) {
    const auto kind = static_cast<EffectKindId>(k);
    // The input alone, or the input feeding the kind.
    EffectDocument doc = effect_document_passthrough();
    doc.schema_version = 18;
    // Input is already in the passthrough document, so it is checked there as the last node. Any
    // other kind is appended behind it and made the output, which again puts the node under test
    // at the back.
    if (kind != EffectKindId::Input) {
      doc.nodes.push_back({1, new_effect_kind(kind), {}, {{0, 1.0}}});
      doc.output = 1;
    }
    const EffectGraphRuntime runtime = build(doc);
    ASSERT_EQ(runtime.nodes.size(), doc.nodes.size());
    EXPECT_EQ(runtime.nodes.back().unit.index(), kPositions[k]) << effect_kind_name(kind);
    named[kPositions[k]] = true;
  }
  // A false left over is an alternative that no kind builds.
  EXPECT_EQ(std::count(named.begin(), named.end(), false), 0);
}

// input feeds a mixer twice; lines of 2 and 0 frames stand in for a latency
// plan, as a latency-bearing kind would make one.
EffectGraphRuntime delayed_mixer(std::vector<std::uint64_t> delays) {
  const EffectDocument doc = document(
      {node(0, EffectKindId::Input), node(1, EffectKindId::Mixer, {{0, 1.0}, {0, 0.5}})}, 1);
  CompiledEffectGraph compiled = compile(doc);
  // The plan has one entry per node, and the mixer's entry has one delay in frames per input, in
  // connection order. It must be replaced after compiling, which makes the real plan, and before
  // building, which makes the rings from it.
  compiled.latency.compensation.assign(2, {});
  compiled.latency.compensation[1] = std::move(delays);
  return std::move(*build_effect_graph_runtime(std::move(compiled)));
}

TEST(EffectGraphRuntime, CompensationRingsDelayTheirInputs) {
  EffectGraphRuntime runtime = delayed_mixer({2, 0});
  // The impulse arrives at once through the undelayed input at weight 0.5, and two frames later
  // through the delayed one at weight 1.
  const float expected[] = {0.5f, 0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(effect_graph_process_frame(runtime, i == 0 ? 1.0f : 0.0f, 0.0f)[0], expected[i]) << i;
    // After frames 0 and 1 the ring still holds the impulse. Frame 2 lets it out, and from then on
    // the graph is quiescent even though that frame's own output was not zero.
    EXPECT_EQ(effect_runtime_is_quiescent(runtime), i >= 2) << i;
  }
  // A second impulse is put into the ring so that the reset has something to clear.
  effect_graph_process_frame(runtime, 1.0f, 0.0f);
  EXPECT_FALSE(effect_runtime_is_quiescent(runtime));
  effect_runtime_reset(runtime);
  EXPECT_TRUE(effect_runtime_is_quiescent(runtime));
  EXPECT_EQ(runtime.outputs[1], (StereoFrame{0, 0}));
  EXPECT_EQ(effect_graph_process_frame(runtime, 0.0f, 0.0f)[0], 0.0f);
  // This is the frame on which the impulse would have come out as 1, so a single silent frame
  // after the reset would not prove the ring was cleared.
  EXPECT_EQ(effect_graph_process_frame(runtime, 0.0f, 0.0f)[0], 0.0f);
}

TEST(EffectGraphRuntime, ResetKeepsSmoothers) {
  EffectGraphRuntime runtime = build(gain_document(0, 0));
  effect_runtime_set_parameter(runtime, 1, P::Level, 1);
  // Ten frames leave the level in mid-glide, so a reset that jumped to the target or back to the
  // start would show in the comparison.
  for (int i = 0; i < 10; ++i) effect_graph_process_frame(runtime, 1.0f, 1.0f);
  const dsp::OnePoleSmoother before = runtime.nodes[1].parameters[0].smoother;
  effect_runtime_reset(runtime);
  EXPECT_EQ(runtime.nodes[1].parameters[0].smoother, before);
}

TEST(EffectRuntimeTransfer, GainGlideContinuesTowardsTheNewValue) {
  EffectGraphRuntime running = build(gain_document(0, 0));
  effect_runtime_set_parameter(running, 1, P::Level, 1);
  for (int i = 0; i < 100; ++i) effect_graph_process_frame(running, 1.0f, 1.0f);
  // After 100 of the 480 frames of the time constant the level is near 0.19, clearly apart from
  // the old target 1 and the new value 2.
  const double reached = running.nodes[1].parameters[0].smoother.current;
  effect_runtime_set_tempo(running, 93);
  EffectGraphRuntime replacement = build(gain_document(2, 0));
  {
    test::RealTimeScope real_time;
    ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  }
  const dsp::OnePoleSmoother& moved = replacement.nodes[1].parameters[0].smoother;
  // The smoother takes its position from the running graph and its target from the replacement, so
  // the level moves on from where it was heard without a jump.
  EXPECT_EQ(moved.current, reached);
  EXPECT_EQ(moved.target, 2);
  EXPECT_EQ(replacement.tempo, 93);
  // The retired graph holds the replacement's fresh state for disposal.
  EXPECT_EQ(running.nodes[1].parameters[0].smoother.current, 2);
}

TEST(EffectRuntimeTransfer, RefusalsMoveNothing) {
  EffectGraphRuntime running = build(gain_document(0.5, 0));
  EffectGraphRuntime other_rate = build(gain_document(1, 0), 44100);
  // Smoothers and lines are laid out for one sample rate, so graphs at 48000 and 44100 must not
  // exchange state; the replacement keeps its authored level of 1.
  EXPECT_FALSE(effect_runtimes_transfer_compatible(other_rate, running));
  EXPECT_FALSE(effect_runtime_transfer_state(other_rate, running));
  EXPECT_EQ(other_rate.nodes[1].parameters[0].smoother.current, 1);

  // Two shared nodes; the second fails its layout comparison.
  const EffectDocument doc = document(
      {node(0, EffectKindId::Input), node(1, EffectKindId::Gain, {{0, 1}}, {{P::Level, 0.5}}),
       node(2, EffectKindId::StereoWidth, {{1, 1}})},
      2);
  EffectGraphRuntime old_graph = build(doc);
  EffectGraphRuntime next = build(doc);
  // 3 is a marker that differs from the old graph's 0.5. Node 1 would pass its own comparison, so
  // a transfer that moved nodes while still checking them would overwrite the marker before node 2
  // is refused.
  next.nodes[1].parameters[0].smoother.current = 3;
  next.nodes[2].layout.sample_rate = 44100;
  EXPECT_FALSE(effect_runtime_transfer_state(next, old_graph));
  EXPECT_EQ(next.nodes[1].parameters[0].smoother.current, 3);
  EXPECT_EQ(old_graph.nodes[1].parameters[0].smoother.current, 0.5);
}

TEST(EffectRuntimeTransfer, MonitorChangeByReplacementFades) {
  const auto doc = [](double monitor) {
    return document({node(0, EffectKindId::Input),
                     node(1, EffectKindId::StereoWidth, {{0, 1}}, {{P::ImageMonitor, monitor}})},
                    1);
  };
  EffectGraphRuntime running = build(doc(0));
  for (int i = 0; i < 10; ++i) effect_graph_process_frame(running, 0.5f, 0.1f);
  EffectGraphRuntime replacement = build(doc(2));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  // Left fades from 0.5 to the side signal 0.2 over 384 frames.
  const float first = effect_graph_process_frame(replacement, 0.5f, 0.1f)[0];
  // The first frame must already have left 0.5 but only slightly; a jump to the new monitor would
  // give 0.2 here.
  EXPECT_GT(first, 0.49f);
  EXPECT_LT(first, 0.5f);
  StereoFrame out{};
  // Counting starts at 1 because the frame above was the first of the 384, which last 8 ms at 48
  // kHz. The side signal is (0.5 - 0.1) / 2 = 0.2 on both channels.
  for (int i = 1; i < 384; ++i) out = effect_graph_process_frame(replacement, 0.5f, 0.1f);
  EXPECT_NEAR(out[0], 0.2f, 1e-6);
  EXPECT_NEAR(out[1], 0.2f, 1e-6);
}

TEST(EffectRuntimeTransfer, LinesMoveBySourceAndLength) {
  EffectGraphRuntime running = delayed_mixer({2, 0});
  effect_graph_process_frame(running, 1.0f, 0.0f);
  EffectGraphRuntime replacement = delayed_mixer({2, 0});
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  EXPECT_EQ(effect_graph_process_frame(replacement, 0.0f, 0.0f)[0], 0.0f);
  // The replacement was fed only zeros, so this sample can only come from the ring it took over,
  // with its position kept: two frames after the impulse, at weight 1.
  EXPECT_EQ(effect_graph_process_frame(replacement, 0.0f, 0.0f)[0], 1.0f);  // the old impulse

  EffectGraphRuntime longer = delayed_mixer({3, 0});
  EffectGraphRuntime source = delayed_mixer({2, 0});
  effect_graph_process_frame(source, 1.0f, 0.0f);
  ASSERT_TRUE(effect_runtime_transfer_state(longer, source));
  // A ring of 3 frames does not take over one of 2. The transfer still succeeds, but the longer
  // line keeps its own empty content and the old impulse is not heard.
  EXPECT_TRUE(effect_runtime_is_quiescent(longer));
}

TEST(EffectGraphRuntime, AudioThreadOperationsDoNotAllocate) {
  const EffectDocument doc =
      document({node(0, EffectKindId::Input), node(1, EffectKindId::Gain, {{0, 1}}),
                node(2, EffectKindId::StereoWidth, {{1, 1}}, {{P::ImageBassHz, 120}}),
                node(3, EffectKindId::Mixer, {{2, 0.5}, {0, 0.5}})},
               3);
  EffectGraphRuntime runtime = build(doc);
  EffectGraphRuntime replacement = build(doc);
  // Opened only after both graphs are built, since building allocates; it then covers every call
  // to the end of the test.
  test::RealTimeScope real_time;
  for (int i = 0; i < 256; ++i) effect_graph_process_frame(runtime, 0.5f, -0.25f);
  effect_runtime_set_parameter(runtime, 2, P::Width, 0.5);
  effect_runtime_set_tempo(runtime, 140);
  effect_runtime_reset(runtime);
  (void)effect_runtime_is_quiescent(runtime);
  (void)effect_runtime_matches_document(runtime, doc);
  (void)effect_runtime_transfer_state(replacement, runtime);
}

}  // namespace
}  // namespace veltrane::fx

namespace veltrane::fx {
namespace {

// The studio kinds carry up to 38 parameters: every one glides, not only the
// first 16.
TEST(EffectGraphRuntime, EveryParameterOfANodeStepsEachFrame) {
  for (const EffectKindId kind : {EffectKindId::Gain, EffectKindId::StereoWidth}) {
    EffectGraphRuntime runtime =
        build(document({node(0, EffectKindId::Input), node(1, kind, {{0, 1.0}})}, 1));
    std::vector<EffectParameterState>& states = runtime.nodes[1].parameters;
    // A copy rather than a reference, because growing the vector can move its elements and leave a
    // reference dangling.
    const EffectParameterState model = states[0];
    while (states.size() < 40) states.push_back(model);
    for (std::size_t i = 0; i < states.size(); ++i) {
      // Every state, real or added, gets the same glide from 0 to 1, so one that is passed over
      // stays at exactly 0. A single step at 10 ms and 48 kHz moves it by about 0.002, enough for
      // the check below.
      states[i].smoother = dsp::one_pole_smoother_new(0.0, 10.0, 48000.0);
      states[i].smoother.target = 1.0;
    }
    effect_graph_process_frame(runtime, 0.0f, 0.0f);
    for (std::size_t i = 0; i < states.size(); ++i) {
      EXPECT_GT(states[i].smoother.current, 0.0) << effect_kind_name(kind) << " " << i;
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
