// The delay kinds inside a running graph: live replacement keeps or drops
// their state as their settings require, and edits reach the units.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// The echo has a builder of its own because its kind carries the line capacity, which is not one
// of the parameters. It sits at node 1 and is fed by the input at node 0, the place that echo_of
// and the parameter edits rely on.
EffectDocument echo_document(EffectParameters values, float capacity_ms = 1000) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}},
           {1, EffectKind{EchoKind{capacity_ms}}, std::move(values), {{0, 1.0}}}},
          1};
}

// Compiles and builds at 48,000 Hz, so 1 ms is 48 frames in every expected count below. The checks
// are EXPECT, not ASSERT, since a fatal assertion can't be used in a function that returns a
// value.
EffectGraphRuntime build_delay_runtime(const EffectDocument& doc) {
  auto compiled = compile_effect_graph_for_runtime(doc, 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// The reference points into the runtime, so one taken before a frame shows the state after it. The
// runtime must outlive it.
const EchoUnit& echo_of(const EffectGraphRuntime& runtime) {
  return std::get<EchoUnit>(runtime.nodes[1].unit);
}

// A bare echo with the first repeat after 480 frames. Mix 1 leaves only the wet signal, and with
// no slew a new time does not glide.
EffectParameters plain_echo(double feedback) {
  return {{P::DelayMs, 10}, {P::Feedback, feedback}, {P::Mix, 1}, {P::SlewMs, 0}};
}

TEST(EchoRuntime, FootprintCountsBothLines) {
  auto compiled = compile_effect_graph_for_runtime(echo_document({}, 5000), 48000);
  ASSERT_TRUE(compiled.has_value());
  auto smaller = compile_effect_graph_for_runtime(echo_document({}, 1000), 48000);
  ASSERT_TRUE(smaller.has_value());
  // 5000 ms is 240,000 frames and 1000 ms is 48,000; the 4 extra frames per line cancel out. At 8
  // bytes a frame, a 4-byte float in each of two lines, the difference is 1,536,000 bytes.
  EXPECT_EQ(compiled->footprint.bytes - smaller->footprint.bytes, (240004u - 48004u) * 8);
  // A longer line may only make allocations larger, not add any.
  EXPECT_EQ(compiled->footprint.allocations, smaller->footprint.allocations);
}

TEST(EchoRuntime, FeedbackEditByReplacementKeepsTheTailAndGlides) {
  EffectGraphRuntime running = build_delay_runtime(echo_document(plain_echo(0.5)));
  effect_graph_process_frame(running, 1, 1);
  // Stops after frame 499, past the first repeat at 480, so that repeat has already gone back into
  // the line at the old feedback of 0.5 when the replacement takes over.
  for (int n = 1; n < 500; ++n) effect_graph_process_frame(running, 0, 0);
  EffectGraphRuntime replacement = build_delay_runtime(echo_document(plain_echo(0.9)));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  float second = effect_graph_process_frame(replacement, 0, 0)[0];
  // The unit glides its feedback itself.
  EXPECT_EQ(echo_of(replacement).feedback_target, 0.9);
  // Read after a single frame of the replacement: the value has left 0.5 but is still far from
  // 0.9. A jump to the target would fail the upper bound, and a lost edit the lower one.
  const double feedback = echo_of(replacement).feedback;
  EXPECT_GT(feedback, 0.5);
  EXPECT_LT(feedback, 0.6);
  // Only the last value is kept, the output of frame 960, where the second repeat is due (2 x
  // 480). Frame 500 was already run above, so the count goes on from 501.
  for (int n = 501; n <= 960; ++n) second = effect_graph_process_frame(replacement, 0, 0)[0];
  EXPECT_GT(second, 0.1f);  // the first repeat, fed back before the hand-over
}

TEST(EchoRuntime, CapacityChangeStartsEmpty) {
  EffectGraphRuntime running = build_delay_runtime(echo_document(plain_echo(0.5)));
  // Fills the running lines first, so an empty replacement afterwards shows that their content was
  // left behind and not that there was none.
  for (int n = 0; n < 100; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
  // Only the capacity differs, 2000 ms against 1000 ms, and the result of the transfer is left
  // open: what counts is that no old samples appear in the new lines.
  EffectGraphRuntime replacement = build_delay_runtime(echo_document(plain_echo(0.5), 2000));
  (void)effect_runtime_transfer_state(replacement, running);
  EXPECT_TRUE(effect_runtime_is_quiescent(replacement));
  EXPECT_EQ(echo_of(replacement).left.non_zero, 0u);
}

TEST(EchoRuntime, InstantEditsByReplacementReachTheUnit) {
  EffectGraphRuntime running = build_delay_runtime(echo_document(plain_echo(0.5)));
  for (int n = 0; n < 100; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
  EffectParameters edited = plain_echo(0.5);
  edited[P::DelayMs] = 20;
  edited[P::PingPong] = 1;
  edited[P::StereoOffsetMs] = 5;
  edited[P::HighCutHz] = 3000;
  edited[P::Width] = 0.5;
  EffectGraphRuntime replacement = build_delay_runtime(echo_document(edited));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  // Checked before the next frame, so the content can only have come from the transfer.
  EXPECT_NE(echo_of(replacement).left.non_zero, 0u);
  // One silent frame runs before the settings are read, so the test accepts edits that land with
  // the first frame as well as ones that land during the transfer.
  effect_graph_process_frame(replacement, 0, 0);
  const EchoUnit& echo = echo_of(replacement);
  // The targets are in frames: 20 ms is 960, and the 5 ms offset below is 240.
  EXPECT_EQ(echo.delay_target, 960);
  EXPECT_TRUE(echo.ping_pong);
  EXPECT_EQ(echo.offset_target, 240);
  EXPECT_EQ(echo.wet.width_target, 0.5);
  EXPECT_EQ(echo.wet.filters.high_cut.amount_target, 1);
}

TEST(EchoRuntime, LiveEditsAndResetAllocateNothing) {
  EffectGraphRuntime runtime = build_delay_runtime(echo_document(plain_echo(0.5)));
  EffectGraphRuntime replacement = build_delay_runtime(echo_document(plain_echo(0.7)));
  // Both runtimes must be built before this line, because building allocates. The scope lasts to
  // the end of the test and so covers frames, parameter edits, the transfer and the reset.
  test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) effect_graph_process_frame(runtime, 0.5f, -0.25f);
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::DelayMs, 30));
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::Width, 0.2));
  for (int n = 0; n < 16; ++n) effect_graph_process_frame(runtime, 0.5f, -0.25f);
  (void)effect_runtime_transfer_state(replacement, runtime);
  effect_runtime_reset(replacement);
  EXPECT_TRUE(effect_runtime_is_quiescent(replacement));
}

EffectDocument stereo_delay_document(EffectParameters values) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}},
           {1, effect_kind(EffectKindId::StereoDelay), std::move(values), {{0, 1.0}}}},
          1};
}

TEST(StereoDelayRuntime, FollowsTheGraphTempoAndKeepsItsLinesThroughReplacement) {
  // One beat at 240 BPM is 0.25 s, or 12,000 frames. With no feedback or modulation the left
  // impulse comes back once, at that frame, and the right side's time plays no part as only the
  // left output is read.
  const EffectParameters synced = {{P::LeftBeats, 1},  {P::Mix, 1},      {P::Feedback, 0},
                                   {P::ModDepthMs, 0}, {P::LowCutHz, 0}, {P::RightDelayMs, 5}};
  EffectGraphRuntime running = build_delay_runtime(stereo_delay_document(synced));
  effect_runtime_set_tempo(running, 240);
  effect_graph_process_frame(running, 1, 0);
  for (int n = 1; n < 6000; ++n) ASSERT_EQ(effect_graph_process_frame(running, 0, 0)[0], 0) << n;

  EffectParameters edited = synced;
  edited[P::Width] = 1.5;
  EffectGraphRuntime replacement = build_delay_runtime(stereo_delay_document(edited));
  // The replacement is never given a tempo of its own, so the echo can arrive on time only if the
  // transfer brings the tempo along with the lines.
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  EXPECT_FALSE(effect_runtime_is_quiescent(replacement));
  for (int n = 6000; n < 12000; ++n) effect_graph_process_frame(replacement, 0, 0);
  // 250 ms at the tempo that moved over with the state.
  EXPECT_NE(effect_graph_process_frame(replacement, 0, 0)[0], 0.0f);
  effect_runtime_reset(replacement);
  EXPECT_TRUE(effect_runtime_is_quiescent(replacement));
}

TEST(ChorusRuntime, InstantEditsByReplacementReachTheUnit) {
  const auto doc = [](double voices, double base_ms) {
    return EffectDocument{18,
                          {{0, effect_kind(EffectKindId::Input), {}, {}},
                           {1,
                            effect_kind(EffectKindId::Chorus),
                            {{P::Voices, voices}, {P::BaseDelayMs, base_ms}},
                            {{0, 1.0}}}},
                          1};
  };
  EffectGraphRuntime running = build_delay_runtime(doc(3, 14));
  for (int n = 0; n < 100; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
  EffectGraphRuntime replacement = build_delay_runtime(doc(1, 20));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  effect_graph_process_frame(replacement, 0, 0);
  const auto& chorus = std::get<ChorusUnit>(replacement.nodes[1].unit);
  // One setting is read from each side, so an edit that reached only one channel's chorus would
  // show.
  EXPECT_EQ(chorus.left.settings.voices, 1u);
  EXPECT_EQ(chorus.right.settings.base_delay_ms, 20.0f);
  EXPECT_NE(chorus.left.line.non_zero, 0u);  // the tail moved over
}

// Serves the kinds that need nothing beyond their id; all their settings come from the values.
EffectDocument delay_kind_document(EffectKindId kind, EffectParameters values) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}},
           {1, effect_kind(kind), std::move(values), {{0, 1.0}}}},
          1};
}

TEST(PatternDelayRuntime, LinesSurviveATapLevelChangeAndTheTempoSetsTheDivision) {
  // With the low cut, ducking and feedback off and the two audible taps centred, the impulse
  // passes through unchanged, which is why the outputs can be compared exactly with the tap
  // levels.
  const EffectParameters plain = {{P::PatternDivision, 4}, {P::Feedback, 0},  {P::Mix, 1},
                                  {P::LowCutHz, 0},        {P::DuckDb, 0},    {P::GainDb, 0},
                                  {P::TapALevel, 1},       {P::TapAPan, 0},   {P::TapBLevel, 0},
                                  {P::TapCLevel, 0},       {P::TapDLevel, 0}, {P::TapHLevel, 0.5},
                                  {P::TapHPan, 0}};
  EffectGraphRuntime running =
      build_delay_runtime(delay_kind_document(EffectKindId::PatternDelay, plain));
  effect_runtime_set_tempo(running, 240);  // "1/8" is 125 ms: tap A at 62.5 ms
  effect_graph_process_frame(running, 1, 1);
  // 62.5 ms is 3000 frames, so the left output must be exactly 0 up to frame 2999 and carry tap
  // A's full level on the next.
  for (int n = 1; n < 3000; ++n) ASSERT_EQ(effect_graph_process_frame(running, 0, 0)[0], 0) << n;
  EXPECT_EQ(effect_graph_process_frame(running, 0, 0)[0], 1.0f);

  EffectParameters edited = plain;
  // Changes a tap that has already played, so the later tap H can tell whether the lines survived
  // the edit.
  edited[P::TapALevel] = 0.25;
  EffectGraphRuntime replacement =
      build_delay_runtime(delay_kind_document(EffectKindId::PatternDelay, edited));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  EXPECT_FALSE(effect_runtime_is_quiescent(replacement));
  // Tap H (four times the base, 24,000 frames) still plays the impulse.
  float tap_h = 0;
  for (int n = 3001; n <= 24000; ++n) tap_h = effect_graph_process_frame(replacement, 0, 0)[0];
  EXPECT_EQ(tap_h, 0.5f);
  effect_runtime_reset(replacement);
  EXPECT_TRUE(effect_runtime_is_quiescent(replacement));
}

TEST(StereoChorusRuntime, InstantEditsByReplacementReachTheUnit) {
  const auto doc = [](double voices, double base_ms) {
    return delay_kind_document(
        EffectKindId::StereoChorus,
        {{P::Voices, voices}, {P::BaseDelayMs, base_ms}, {P::CycleBeats, 2}});
  };
  EffectGraphRuntime running = build_delay_runtime(doc(4, 9));
  effect_runtime_set_tempo(running, 90);
  for (int n = 0; n < 100; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
  const auto& before = std::get<StereoChorus>(running.nodes[1].unit);
  // The increment is in cycles per frame, so multiplying by the sample rate gives Hz: 90 / 60 / 2
  // = 0.75.
  EXPECT_DOUBLE_EQ(before.increment.target * 48000, 0.75);  // 90 BPM over 2 beats
  EffectGraphRuntime replacement = build_delay_runtime(doc(1, 20));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  effect_graph_process_frame(replacement, 0, 0);
  const auto& chorus = std::get<StereoChorus>(replacement.nodes[1].unit);
  EXPECT_EQ(chorus.settings.voices, 1);
  // Going from 4 voices to 1 switches off the voice at index 3. Its target drops at once, while
  // its current gain is still above 0.9 after one frame.
  EXPECT_EQ(chorus.enables[3].target, 0.0);
  EXPECT_GT(chorus.enables[3].current, 0.9);  // fading, not cut
  // The new base delay of 20 ms, in frames, is held by the crossfade and not just by the settings.
  EXPECT_EQ(chorus.crossfade.new_base, 960);
  EXPECT_NE(chorus.left.non_zero, 0u);  // the tail moved over
}

TEST(StereoDetuneRuntime, VoiceDelayEditByReplacementSplicesAndKeepsTheLines) {
  const auto doc = [](double delay_ms) {
    return delay_kind_document(EffectKindId::StereoDetune, {{P::VoiceADelayMs, delay_ms}});
  };
  EffectGraphRuntime running = build_delay_runtime(doc(17));
  for (int n = 0; n < 2000; ++n) {
    // A moving sine on the left and a constant on the right keep samples in the lines, so the
    // transfer has content to carry.
    effect_graph_process_frame(running, static_cast<float>(std::sin(n * 0.05)), 0.1f);
  }
  EffectGraphRuntime replacement = build_delay_runtime(doc(40));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  // Bound once to the replacement's unit, so the checks after the next frame see its updated
  // state.
  const auto& detune = std::get<StereoDetune>(replacement.nodes[1].unit);
  EXPECT_NE(detune.left.non_zero, 0u);
  effect_graph_process_frame(replacement, 0, 0);
  EXPECT_TRUE(detune.voice_a.splicing);
  EXPECT_EQ(detune.voice_a.base, 40 * 48.0);
}

TEST(DelayKindsRuntime, LiveEditsResetAndQuiescenceAllocateNothing) {
  const std::pair<EffectKindId, P> cases[] = {{EffectKindId::PatternDelay, P::TapBLevel},
                                              {EffectKindId::StereoChorus, P::Voices},
                                              {EffectKindId::StereoDetune, P::VoiceBDelayMs},
                                              {EffectKindId::StereoDelay, P::LeftDelayMs},
                                              {EffectKindId::Flanger, P::BaseDelayMs}};
  for (const auto& [kind, key] : cases) {
    EffectGraphRuntime runtime = build_delay_runtime(delay_kind_document(kind, {}));
    EffectGraphRuntime replacement = build_delay_runtime(delay_kind_document(kind, {}));
    // Opened inside the loop, after both builds, so it closes with each case and the next pair of
    // runtimes is built outside it.
    test::RealTimeScope real_time;
    for (int n = 0; n < 256; ++n) effect_graph_process_frame(runtime, 0.5f, -0.25f);
    // The raw 2.0 is first coerced for the kind and key at hand, since one number has to serve
    // levels, voice counts and times alike. The coerced value is what gets set.
    const auto coerced = effect_runtime_coerce_parameter(runtime, 1, key, 2.0);
    EXPECT_TRUE(coerced.has_value());
    EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, key, *coerced));
    for (int n = 0; n < 64; ++n) effect_graph_process_frame(runtime, 0.5f, -0.25f);
    EXPECT_TRUE(effect_runtime_transfer_state(replacement, runtime));
    // Shows that the state did move over; without this the silence check after the reset could
    // pass on a replacement that was empty all along.
    EXPECT_FALSE(effect_runtime_is_quiescent(replacement));
    effect_runtime_reset(replacement);
    EXPECT_TRUE(effect_runtime_is_quiescent(replacement)) << effect_kind_name(kind);
  }
}

}  // namespace
}  // namespace veltrane::fx
