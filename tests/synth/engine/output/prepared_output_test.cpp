// The prepared output: how its options become rings, batches and errors, in
// which order its steps fail, the live render's silence after a short
// block, and the failure description the engine service shows.
#include "core/synth/engine/output/prepared_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/source_program/source_program.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

// Gives both sources the same configuration, so track 1, which some tests address, exists beside
// track 0. With `replacement` set, the build also carries a replacement setup; the one test that
// asks for it is the one that installs source programs.
SynthEngine fake_engine(
    veltrane::test::FakeSourceConfig config = engine_test::constant_source(0.25f),
    bool replacement = false) {
  EngineBuildConfig build;
  if (replacement) build.replacement = ReplacementSetup{1, 0.0f};
  return std::move(engine_test::make_fake_engine(
                       {config, config}, [](EngineSpec&) {}, build)
                       .engine);
}

// Works only on an output built without render-ahead: the reference cast throws std::bad_cast when
// the source is of another type. The renderer belongs to the output's source, so the reference
// must not be used after `source` is reset.
EngineRenderer& live_renderer(PreparedOutput& output) {
  return *dynamic_cast<LiveRenderSource&>(*output.source).renderer;
}

// Each row asks for one command capacity and reads back three sizes. Asking for 0 selects 1024,
// 20000 is held to 16384, and 100 is raised to 128, the next power of two. Asking for 1 gives a
// ring of 2 but a schedule of 1, so the two capacities must not be taken as equal.
TEST(PreparedOutput, CommandCapacityShapesTheRingsAndBatches) {
  struct Case {
    std::uint64_t asked;
    std::uint64_t ring;
    std::uint64_t schedule;
    std::uint64_t batches;
  };
  for (const Case c : {Case{0, 1024, 1024, 4}, Case{20000, 16384, 16384, 4}, Case{100, 128, 128, 2},
                       Case{1, 2, 1, 1}}) {
    OutputConfiguration options;
    options.command_capacity = c.asked;
    auto output = build_prepared_output(fake_engine(), std::nullopt, 48000, options, false, 48000);
    ASSERT_TRUE(output.has_value()) << output.error().text();
    EXPECT_EQ(output->control.live_commands->capacity(), c.ring) << c.asked;
    EXPECT_EQ(output->control.schedule.capacity(), c.schedule) << c.asked;
    EXPECT_EQ(live_renderer(*output).live_batch_count(), c.batches) << c.asked;
  }
}

// One row of the step table: `edit` changes default options, and `text` is the exact error the
// build must then return. An empty `text` means the build must succeed.
struct StepCase {
  const char* name;
  std::function<void(OutputConfiguration&)> edit;
  std::string text;
  // The default lies inside the scope's accepted range, so a row fails at the scope step only if
  // it sets another rate.
  std::uint32_t scope_rate = 48000;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of StepCase.
// Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class PreparedOutputSteps : public testing::TestWithParam<StepCase> {};

// The scope is requested for every row, with the row's own rate. A row that breaks two settings at
// once pins the order of the steps: the text that comes back tells which of the two was checked
// first.
TEST_P(PreparedOutputSteps, FailWithTheFirstFailingStepsText) {
  OutputConfiguration options;
  GetParam().edit(options);
  auto output = build_prepared_output(fake_engine(), SceneBinding{3, 4}, 48000, options, true,
                                      GetParam().scope_rate);
  // Success rows stop at the return below, because the checks after it read an error that a
  // successful build does not hold.
  if (GetParam().text.empty()) {
    ASSERT_TRUE(output.has_value()) << output.error().text();
    EXPECT_EQ(output->scene_binding->scene, 3u);
    EXPECT_TRUE(output->control.scope.has_value());
    return;
  }
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().text(), GetParam().text);
}

// The smallest recording the build can work with: a constant identity and a chosen rate. The rate
// matters, since a recording whose rate differs from the output's 48000 is refused.
class OutputTestRecording final : public ReplacementRecordingView {
 public:
  explicit OutputTestRecording(std::uint32_t rate) : rate_(rate) {}
  std::uint64_t identity() const noexcept override { return 9; }
  std::uint32_t sample_rate() const noexcept override { return rate_; }

 private:
  std::uint32_t rate_;
};

// Opens a recording at `rate`, whatever the output's rate.
OutputConfiguration::ReplacementRecordingOpener output_test_opener(std::uint32_t rate) {
  // The rate is captured by value because the opener is stored in the options and called after
  // this function has returned.
  return [rate](std::uint32_t, std::uint64_t, std::uint64_t)
             -> tl::expected<std::shared_ptr<ReplacementRecordingView>, std::string> {
    return std::make_shared<OutputTestRecording>(rate);
  };
}

// Follows one replacement recording through the build: the opener receives the snapshot and byte
// limits, the third number becomes the stream's ring capacity, and the recorder is bound to the
// stream's identity. Stream and control must refer to the same recording object.
TEST(PreparedOutput, AReplacementRecordingIsOpenedAndItsStreamHandedOut) {
  OutputConfiguration options;
  // Setting the option, even to 0, is what creates the recorder. Without a recorder the build
  // refuses a replacement recording.
  options.command_recording = 0;
  options.replacement_recording = {{4, 1024, 8}};
  std::uint64_t asked_snapshots = 0;
  std::uint64_t asked_bytes = 0;
  // The lambda writes to the two locals by reference, so they must outlive the build call. It
  // answers with the rate it was asked for, which lets the later rate comparison pass.
  options.replacement_recording_opener = [&](std::uint32_t rate, std::uint64_t snapshots,
                                             std::uint64_t bytes)
      -> tl::expected<std::shared_ptr<ReplacementRecordingView>, std::string> {
    asked_snapshots = snapshots;
    asked_bytes = bytes;
    return std::make_shared<OutputTestRecording>(rate);
  };
  auto output = build_prepared_output(fake_engine(), std::nullopt, 48000, options, false, 48000);
  ASSERT_TRUE(output.has_value()) << output.error().text();
  EXPECT_EQ(asked_snapshots, 4u);
  EXPECT_EQ(asked_bytes, 1024u);
  ASSERT_NE(output->control.replacement_recording, nullptr);
  ASSERT_TRUE(output->control.replacement_stream.has_value());
  EXPECT_EQ(output->control.replacement_stream->ring_capacity(), 8u);
  EXPECT_EQ(output->control.replacement_stream->recording(), output->control.replacement_recording);
  EXPECT_EQ(output->control.recorder->replacement_binding(),
            std::make_optional(
                std::pair{output->control.replacement_stream->identity(), std::uint64_t{0}}));
  // The renderer's writer carries the stream: dropping it releases both.
  output->source.reset();
  EXPECT_TRUE(output->control.replacement_stream->writer_released());
}

// Both numbers are the largest the render-ahead check accepts, so a row that starts from this
// value fails only for what it changes afterwards.
const OutputConfiguration::RenderAhead kAhead{4096, 16, std::nullopt};

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores. Limit rows sit one step outside the accepted range, such as 4097 block frames or 17
// workers, so a bound that moves by one shows up here.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedOutputSteps,
    testing::Values(
        StepCase{"everything_but_render_ahead",
                 [](OutputConfiguration& o) {
                   o.command_recording = 0;
                   // The packet count and interval are the highest accepted values, and the frame
                   // clock below uses its full 60 seconds. This row therefore also proves that
                   // these upper bounds are inclusive.
                   o.observation = {{64, 1000000}};
                   o.frame_clock = {{{60, 0}, {60, 0}}};
                   o.effect_handoff = true;
                 },
                 ""},
        StepCase{"block_of_4097_before_recording",
                 [](OutputConfiguration& o) {
                   o.render_ahead = OutputConfiguration::RenderAhead{4097, 2, std::nullopt};
                   // A snapshot capacity of 0 is invalid too, yet the render-ahead text is
                   // expected: the block size has to be checked before the recording limits.
                   o.replacement_recording = {{0, 1, 1}};
                 },
                 "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"},
        StepCase{"one_ahead_block",
                 [](OutputConfiguration& o) {
                   o.render_ahead = OutputConfiguration::RenderAhead{256, 1, std::nullopt};
                 },
                 "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"},
        StepCase{"seventeen_voice_workers",
                 [](OutputConfiguration& o) {
                   o.render_ahead = kAhead;
                   o.render_ahead->offline_workers = 17;
                 },
                 "offline worker count must be 0 (automatic) or 1..=16"},
        StepCase{"frame_clock_before_recorder",
                 [](OutputConfiguration& o) {
                   o.frame_clock = {{{0, 0}, {1, 0}}};
                   // Both settings are invalid here, the zero clock bound and a capacity one above
                   // 16384. Expecting the clock's text fixes that the clock is checked before the
                   // recorder is made.
                   o.command_recording = 16385;
                 },
                 "frame clock bounds must be positive and at most 60 seconds"},
        StepCase{"recorder_capacity", [](OutputConfiguration& o) { o.command_recording = 16385; },
                 "recording capacity exceeds16384 commands"},
        StepCase{"snapshot_capacity_0",
                 [](OutputConfiguration& o) {
                   o.command_recording = 0;
                   o.replacement_recording = {{0, 1, 1}};
                 },
                 "replacement snapshot capacity or byte budget is exhausted"},
        StepCase{"byte_budget_268435457",
                 [](OutputConfiguration& o) {
                   // This is 256 MiB plus one byte. The row sets neither a recorder nor an opener,
                   // so its text also shows that the budget is checked before either of them is
                   // looked for.
                   o.replacement_recording = {{1, 268435457, 1}};
                 },
                 "replacement snapshot capacity or byte budget is exhausted"},
        StepCase{"stream_capacity_16385",
                 [](OutputConfiguration& o) {
                   o.replacement_recording = {{1, 1, 16385}};
                 },
                 "recording capacity exceeds16384 commands"},
        StepCase{"replacement_recording_without_an_opener",
                 [](OutputConfiguration& o) {
                   o.command_recording = 0;
                   o.replacement_recording = {{1, 1, 1}};
                 },
                 "replacement recording is not available in this build"},
        StepCase{"opener_refusal",
                 [](OutputConfiguration& o) {
                   o.command_recording = 0;
                   o.replacement_recording = {{1, 1, 1}};
                   // An opener's own error must reach the caller word for word, with no prefix
                   // added by the build.
                   o.replacement_recording_opener = [](std::uint32_t, std::uint64_t,
                                                       std::uint64_t) {
                     return tl::expected<std::shared_ptr<ReplacementRecordingView>, std::string>(
                         tl::unexpect, "replacement recording identities are exhausted");
                   };
                 },
                 "replacement recording identities are exhausted"},
        StepCase{"replacement_recording_without_a_recorder",
                 [](OutputConfiguration& o) {
                   o.replacement_recording = {{1, 1, 1}};
                   // The opener succeeds and its rate matches the output, which leaves the absent
                   // recorder as the only reason to fail.
                   o.replacement_recording_opener = output_test_opener(48000);
                 },
                 "take metadata, frame order or execution order is invalid"},
        StepCase{"replacement_recording_at_another_rate",
                 [](OutputConfiguration& o) {
                   o.command_recording = 0;
                   o.replacement_recording = {{1, 1, 1}};
                   // The build asks for 48000, but this opener answers with 44100 regardless, so
                   // the mismatch appears only once the recording has been opened.
                   o.replacement_recording_opener = output_test_opener(44100);
                 },
                 "replay engine sample rate does not match the take"},
        StepCase{"observation_before_scope",
                 [](OutputConfiguration& o) {
                   // Zero packets and the scope rate of 7999 are both out of range; the
                   // observation text must win.
                   o.observation = {{0, 1}};
                 },
                 "observation policy requires 1..=64 packets and 1..=1000000 interval "
                 "microseconds",
                 7999},
        StepCase{"scope_rate", [](OutputConfiguration&) {},
                 "output scope requires an 8..=384 kHz sample rate", 7999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreparedOutput, EffectHandoffMustComeBeforeTheFirstRender) {
  SynthEngine engine = fake_engine();
  std::vector<float> left(64), right(64);
  // One rendered block is enough to make the later request for effect handoff too late, so this
  // must run before the engine is moved into the build.
  ASSERT_TRUE(render_block(engine, left, right, {}).has_value());
  OutputConfiguration options;
  options.effect_handoff = true;
  auto output = build_prepared_output(std::move(engine), std::nullopt, 48000, options, false, 0);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().text(),
            "invalid effect graph: effect handoff must be enabled before rendering");
}

// A source whose staged step faults at its 100th frame stops the block
// there.
veltrane::test::FakeSourceConfig faulting_source() {
  veltrane::test::FakeSourceConfig config = engine_test::constant_source(0.25f);
  config.staged = true;
  // Frames count from zero: 0 to 99 carry sound and 100 is the first silent one. The setting is
  // paired with `staged`, as it is the staged step that faults.
  config.staged_fault_frame = 100;
  return config;
}

TEST(LiveEngineRender, ShortBlockIsSilentFromWhereItStopped) {
  OutputConfiguration options;
  options.command_recording = 0;
  // With the scope switched off, the scope rate of 0 is not checked and the build succeeds.
  auto output =
      build_prepared_output(fake_engine(faulting_source()), std::nullopt, 48000, options, false, 0);
  ASSERT_TRUE(output.has_value()) << output.error().text();
  // The buffers start at 9, a value that is neither silence nor the source's level. A tail the
  // render merely left alone would stay nonzero and fail the comparison.
  std::vector<float> left(256, 9.0f), right(256, 9.0f);
  output->source->render(left, right);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(left[i] != 0.0f, i < 100) << i;
    EXPECT_EQ(right[i] != 0.0f, i < 100) << i;
  }
  // The short block must show in two places, as the refused-input bit in the recorder's status and
  // as the failure text. Reading the status is why this test asks for a recorder.
  EXPECT_NE(output->control.recorder->status() & renderer_status::kInputRefused, 0u);
  EXPECT_EQ(describe_output_failure(output->control), "source rendering failed");
}

TEST(LiveEngineRender, CompletedBlockSilencesOnlyTheLongerSlicesTail) {
  OutputConfiguration options;
  options.command_recording = 0;
  auto output = build_prepared_output(fake_engine(), std::nullopt, 48000, options, false, 0);
  ASSERT_TRUE(output.has_value());
  std::vector<float> left(256, 9.0f), right(300, 9.0f);
  // Called directly rather than through the source, because the test needs the returned outcome.
  // The slices differ in length, so only the shared 256 frames are rendered and frames 256 to 299
  // of the right one must be cleared.
  const BlockOutcome outcome = live_engine_render(live_renderer(*output), left, right);
  EXPECT_EQ(outcome.status, BlockOutcome::Status::Completed);
  for (std::size_t i = 0; i < 300; ++i) {
    if (i < 256) {
      EXPECT_NE(left[i], 0.0f);
      EXPECT_NE(right[i], 0.0f);
    } else {
      EXPECT_EQ(right[i], 0.0f) << i;
    }
  }
  EXPECT_EQ(output->control.recorder->status() & renderer_status::kInputRefused, 0u);
  EXPECT_EQ(describe_output_failure(output->control), std::nullopt);
}

TEST(PreparedOutput, LiveRenderPublishesClockAnchorsAndCapturesObservations) {
  struct Case {
    const char* name;
    veltrane::test::FakeSourceConfig source;
    bool readable;
  };
  for (const Case& c : {Case{"completed", engine_test::constant_source(0.25f), true},
                        Case{"short", faulting_source(), false}}) {
    OutputConfiguration options;
    options.frame_clock = {{{1, 0}, {1, 0}}};
    options.observation = {{4, 1000}};
    auto output =
        build_prepared_output(fake_engine(c.source), std::nullopt, 48000, options, false, 0);
    ASSERT_TRUE(output.has_value()) << output.error().text();
    // The request is made before the first render so that a block can apply it. It must be applied
    // even in the short case, where no clock anchor becomes readable.
    auto request = request_observation(*output->control.observation, ObservationSelection{});
    ASSERT_TRUE(request.has_value());
    std::vector<float> left(256), right(256);
    output->source->render(left, right);
    output->source->render(left, right);
    const auto snapshot = audio_device::frame_clock_read_snapshot(*output->control.frame_clock);
    EXPECT_EQ(snapshot.has_value(), c.readable) << c.name;
    if (snapshot) {
      // Two blocks of 256 were rendered, so the latest anchor names the second one, which begins
      // at frame 256.
      EXPECT_EQ(snapshot->anchor_frame, 256u);
      EXPECT_EQ(snapshot->anchor_frame_count, 256u);
    }
    EXPECT_EQ(output->control.observation->applied_request(), *request) << c.name;
  }
}

// After every block of a callback the renderer captures one packet of the
// selected track at the block's last frame, in block order; a source that gives
// no probes answers with its refusal, still one packet per block.
TEST(PreparedOutput, EveryLiveBlockLeavesOneObservationPacketInOrder) {
  constexpr std::uint64_t kBlocks = 6;
  constexpr std::size_t kBlockFrames = 96;
  OutputConfiguration options;
  // A block of 96 frames lasts 2000 microseconds at 48 kHz, so with an interval of 1 microsecond
  // each block is due a packet. Room for 64 packets holds all six until the single drain.
  options.observation = {{64, 1}};
  auto output = build_prepared_output(fake_engine(), std::nullopt, 48000, options, false, 0);
  ASSERT_TRUE(output.has_value()) << output.error().text();
  ObservationSelection selection;
  selection.probe.targets[0].target = ProbeTarget::NodeOutput{1, 0};
  auto request = request_observation(*output->control.observation, selection);
  ASSERT_TRUE(request.has_value());
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  for (std::uint64_t i = 0; i < kBlocks; ++i) output->source->render(left, right);

  std::array<ObservationPacket, 64> packets{};
  const std::size_t n = output->control.observation->drain(packets);
  ASSERT_EQ(n, kBlocks);
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].request, *request);
    // The last frame of block `i`, counted from zero: 95 for the first block, 191 for the second
    // and 575 for the sixth.
    EXPECT_EQ(packets[i].frame, (i + 1) * kBlockFrames - 1);
    EXPECT_EQ(packets[i].sample_rate, 48000u);
    EXPECT_NE(std::get_if<ObservationError>(&packets[i].body), nullptr);
  }
}

// A program on track 1; `events` track-gain commands at `frame`.
void install_program(EngineRenderer& renderer, std::size_t events, std::uint64_t frame) {
  SourceTimeline timeline;
  timeline.identity = 1;
  timeline.period = 48000;
  for (std::size_t i = 0; i < events; ++i) {
    // All commands share one frame and so fall into one event block. That is how 300 of them
    // exceed the callback budget while a single one fits.
    timeline.first_pass.push_back({engine_command::TrackGain{1, 0.5f}, frame});
  }
  // The owner pair has to match the source program policy that the calling test sets in its
  // options.
  auto program = new_source_program(SourceProgramOwner{{1, 2}}, 0, SourceProgramMode::Timed,
                                    std::move(timeline), {1});
  auto installed = renderer.install_source_program(program, 256);
  ASSERT_TRUE(installed.has_value()) << installed.error();
}

TEST(DescribeOutputFailure, NamesWhatStoppedTheOutput) {
  struct Case {
    const char* name;
    std::size_t events;
    bool outside_note;
    // No text means that the output is still running and has no failure to describe.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"running", 1, false, std::nullopt},
      {"outside_input", 1, true,
       "legacy input attempted to mutate a track reserved by source programs"},
      {"event_block_too_large", 300, false,
       "source program event block exceeds the shared callback budget"},
  };
  for (const Case& c : cases) {
    OutputConfiguration options;
    options.source_program_policy = std::array<std::uint64_t, 2>{1, 2};
    auto output = build_prepared_output(fake_engine(veltrane::test::FakeSourceConfig{}, true),
                                        std::nullopt, 48000, options, false, 0);
    ASSERT_TRUE(output.has_value()) << output.error().text();
    install_program(live_renderer(*output), c.events, 300);
    if (c.outside_note) {
      // The note targets track 1, which the program installed just before has reserved. It enters
      // through the live command ring, so the refusal appears only once a block is rendered.
      const EngineCommand note =
          engine_command::Note{1, NoteCommand{NoteCommand::NoteOn{60, 0.0f, 0.8f}}};
      ASSERT_TRUE(output->control.live_commands->push_all(std::span(&note, 1)));
    }
    std::vector<float> left(256), right(256);
    // Three blocks cover frames 0 to 767. The program's events sit at frame 300, inside the second
    // block, so a single render would end before reaching them.
    for (int block = 0; block < 3; ++block) output->source->render(left, right);
    EXPECT_EQ(describe_output_failure(output->control), c.text) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::synth
