/*
 * Exercises a harness that renders the same commands in an engine that can be watched and in a
 * reference with nothing attached, and that fails when the two disagree. A test opens a harness,
 * submits commands or sets a watched output, and then renders; samples, packets and counters
 * gather in the harness. Finishing takes the harness over and returns the samples, the packets and
 * a project that can be replayed, so a test reads whatever else it needs first.
 */
#include "app/acceptance/areas/fixture/observation_harness.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/observation_records.hpp"

namespace veltrane::app {
namespace {

using namespace std::chrono_literals;

// At this rate a chunk of 511 frames is about 64 ms of sound, while the harness clock moves 31 ms
// for it, so the two times must not be mixed.
constexpr std::uint32_t kRate = 8000;

// Throws on failure because gtest's ASSERT macros need a function that returns void; gtest reports
// the exception as a failure of the calling test.
ObservationHarness open_harness() {
  auto opened = open_observation_harness(kRate, synth::build_preset_modular_warm_poly());
  if (!opened) throw std::runtime_error(opened.error());
  return std::move(*opened);
}

// The id and the pitch come back in the probe answer, which ties a packet to its note.
synth::EngineCommand note_on(std::uint64_t id, std::uint8_t pitch) {
  synth::NoteStart start;
  start.id = id;
  start.pitch = pitch;
  start.detune_cents = 0.0f;
  start.velocity = 0.8f;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

// What the signals window asks for: module 1's first output on track 0 of
// the sound the engine plays.
void watch_first_output(ObservationHarness& harness) {
  // A failed assertion here leaves only this helper, and the calling test goes on. The source is
  // set last, once the target names both the output and the document it belongs to.
  engine::EngineClient client = harness.app.state->client();
  engine::ObservationTarget target;
  target.track = 0;
  target.taps[0].target = synth::ProbeTarget::NodeOutput{1, 0};
  target.document = client.live_sound_document();
  ASSERT_NE(target.document, nullptr);
  client.set_observation_source(target);
}

// Publishes the sound as it stands, so the tests get a graph request without any change of design.
void publish_current_sound(ObservationHarness& harness) {
  AppState& state = *harness.app.state;
  state.client().publish_session_state(state.sound->current, state.sound->revision, true);
}

TEST(ObservationHarness, RendersInChunksOf511AndMovesItsClock31MsPerChunk) {
  struct Case {
    std::uint64_t frames;
    std::uint64_t steps;
    std::uint64_t chunks;
    std::uint64_t last_chunk;
    std::chrono::milliseconds clock;
  };
  // There is one step more than there are chunks, as even a render of 0 frames takes a step. 1024
  // frames split into 511 + 511 + 2, which gives three chunks, four steps and 3 x 31 = 93 ms.
  const Case cases[] = {
      {0, 1, 0, 0, 0ms},
      {1, 2, 1, 1, 31ms},
      {511, 2, 1, 511, 31ms},
      {1024, 4, 3, 2, 93ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    ObservationHarness harness = open_harness();
    const auto opened = harness.clock;
    ASSERT_TRUE(render_observation_harness(harness, c.frames));
    EXPECT_EQ(harness.steps, c.steps);
    EXPECT_EQ(harness.chunks, c.chunks);
    EXPECT_EQ(harness.last_chunk_frames, c.last_chunk);
    EXPECT_EQ(harness.clock - opened, c.clock);
    EXPECT_EQ(harness.observed_pcm.size(), 2 * c.frames);
    EXPECT_EQ(harness.reference_pcm, harness.observed_pcm);
  }
}

TEST(ObservationHarness, EveryHarnessOfAProcessStartsAtStreamOne) {
  // Both harnesses are open at once, so the stream number cannot come from a counter shared by the
  // whole process.
  ObservationHarness first = open_harness();
  ObservationHarness second = open_harness();
  EXPECT_EQ(harness_observation_record(first).stream, 1u);
  EXPECT_EQ(harness_observation_record(second).stream, 1u);
}

TEST(ObservationHarness, WatchedOutputIsCollectedOncePerCapture) {
  ObservationHarness harness = open_harness();
  ASSERT_TRUE(render_observation_harness(harness, 0));
  watch_first_output(harness);
  const synth::EngineCommand note[] = {note_on(1, 60)};
  ASSERT_TRUE(submit_fixture_commands(harness, note));
  ASSERT_TRUE(render_observation_harness(harness, 1));
  ASSERT_EQ(harness.packets.size(), 1u);
  const CollectedPacket& first = harness.packets.front();
  // The first chunk is a single frame, so its last sample, which is the one a packet names, is
  // frame 0.
  EXPECT_EQ(first.frame, 0u);
  EXPECT_EQ(first.rate, kRate);
  EXPECT_EQ(first.token, harness_observation_record(harness).query_token);
  EXPECT_NE(first.token, 0u);
  const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&first.packet.body);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->note, 60);
  EXPECT_EQ(answer->note_id, std::optional<std::uint64_t>(1));

  // Steps without rendering see the same newest packet again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(step_observation_harness(harness));
  EXPECT_EQ(harness.packets.size(), 1u);
  const engine::ObservationSnapshot observed = harness_observation(harness);
  ASSERT_TRUE(observed.newest.has_value());
  EXPECT_EQ(observed.newest->packet.frame, 0u);

  // Every chunk past the 10 ms interval (80 frames at 8000 Hz) is a capture.
  ASSERT_TRUE(render_observation_harness(harness, 1022));
  // After the single frame already rendered, 1022 frames make two chunks of 511, which end at
  // frames 511 and 1022. With the first packet that makes three.
  ASSERT_EQ(harness.packets.size(), 3u);
  EXPECT_EQ(harness.packets[1].frame, 511u);
  EXPECT_EQ(harness.packets[2].frame, 1022u);
}

TEST(ObservationHarness, WithdrawnQueryKeepsItsToken) {
  ObservationHarness harness = open_harness();
  watch_first_output(harness);
  ASSERT_TRUE(render_observation_harness(harness, 0));
  const std::uint64_t token = harness_observation_record(harness).query_token;
  EXPECT_NE(token, 0u);
  EXPECT_TRUE(harness_observation_record(harness).query.has_value());
  // The render of 0 frames that follows supplies the step in which the withdrawal shows up in the
  // record. Since the token outlives the query, a nonzero token alone does not mean that something
  // is being watched.
  harness.app.state->client().set_observation_source(std::nullopt);
  ASSERT_TRUE(render_observation_harness(harness, 0));
  EXPECT_FALSE(harness_observation_record(harness).query.has_value());
  EXPECT_EQ(harness_observation_record(harness).query_token, token);
  EXPECT_EQ(harness_observation(harness).status.value, engine::kObservationNothingSelected);
}

TEST(ObservationHarness, GraphRequestTakenByBothGraphsKeepsThemInStep) {
  ObservationHarness harness = open_harness();
  const synth::EngineCommand note[] = {note_on(1, 60)};
  ASSERT_TRUE(submit_fixture_commands(harness, note));
  ASSERT_TRUE(render_observation_harness(harness, 300));
  publish_current_sound(harness);
  auto rendered = render_observation_harness(harness, 600);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ(harness.observed_pcm, harness.reference_pcm);
}

TEST(ObservationHarness, GraphRequestTakenByTheObservedGraphAloneFailsTheStep) {
  ObservationHarness harness = open_harness();
  // The seam answers for the reference with the opposite of what the observed graph did, which
  // forces a disagreement whichever way the request went. No frame is rendered, so the step itself
  // has to notice it.
  harness.seams.reference_accepts = [](bool observed) { return !observed; };
  publish_current_sound(harness);
  auto stepped = step_observation_harness(harness);
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error(), kObserverChangedAcceptanceText);
}

TEST(ObservationHarness, OneFlippedObservedBitFailsTheRender) {
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left);
    ObservationHarness harness = open_harness();
    const synth::EngineCommand note[] = {note_on(1, 60)};
    ASSERT_TRUE(submit_fixture_commands(harness, note));
    // This render must succeed before the seam is set, which ties the later failure to the flipped
    // bit in the next 10 frames.
    ASSERT_TRUE(render_observation_harness(harness, 600));
    harness.seams.observed_chunk = [left](std::span<float> l, std::span<float> r) {
      float& sample = left ? l.back() : r.back();
      std::uint32_t bits = 0;
      std::memcpy(&bits, &sample, sizeof bits);
      // Changing the lowest bit is the smallest step a float can take: 0.0f, whose bits are 0,
      // becomes about 1.4e-45. Running left and right in turn shows that both channels are
      // compared.
      bits ^= 1u;
      std::memcpy(&sample, &bits, sizeof bits);
    };
    auto rendered = render_observation_harness(harness, 10);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error(), kObservationChangedPcmText);
  }
}

TEST(ObservationHarness, FinishedRunReplaysItsNotesAsARecordedTake) {
  ObservationHarness harness = open_harness();
  const synth::EngineCommand note[] = {note_on(1, 60)};
  ASSERT_TRUE(submit_fixture_commands(harness, note));
  ASSERT_TRUE(render_observation_harness(harness, 1000));
  // The harness is moved from here, so everything below is read from the finished run.
  auto finished = finish_observation_harness(std::move(harness));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->observed_pcm.size(), 2000u);
  EXPECT_EQ(finished->observed_pcm, finished->reference_pcm);
  bool sounding = false;
  // Two silent streams would also be equal, so at least one sample has to differ from zero.
  for (float sample : finished->observed_pcm) sounding = sounding || sample != 0.0f;
  EXPECT_TRUE(sounding);
  ASSERT_NE(finished->project.take, nullptr);
  auto replayed = engine::replay_preview_pcm(finished->project);
  ASSERT_TRUE(replayed) << replayed.error().text;
  EXPECT_EQ(replayed->samples, finished->observed_pcm);
}

// A watched run hands back, with both sample streams, one packet for every
// chunk it rendered, in the order the engine produced them.
TEST(ObservationHarness, AFinishedRunReturnsEveryCaptureInOrder) {
  // Twelve full chunks make 12 x 511 = 6132 frames and 12264 samples. Each chunk is longer than
  // the 80-frame capture interval and so yields a packet, the first at frame 510 and the last at
  // 6131.
  constexpr std::uint64_t kChunks = 12;
  ObservationHarness harness = open_harness();
  watch_first_output(harness);
  const synth::EngineCommand note[] = {note_on(1, 60)};
  ASSERT_TRUE(submit_fixture_commands(harness, note));
  ASSERT_TRUE(render_observation_harness(harness, kChunks * kHarnessChunkFrames));
  // Read before finishing, because the harness is moved from afterwards.
  const std::uint64_t token = harness_observation_record(harness).query_token;
  auto finished = finish_observation_harness(std::move(harness));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->observed_pcm.size(), 2 * kChunks * kHarnessChunkFrames);
  EXPECT_EQ(finished->observed_pcm, finished->reference_pcm);
  ASSERT_EQ(finished->packets.size(), kChunks);
  for (std::size_t i = 0; i < finished->packets.size(); ++i) {
    SCOPED_TRACE(i);
    const CollectedPacket& packet = finished->packets[i];
    // The source frame of a capture is the chunk's last sample.
    EXPECT_EQ(packet.frame, (i + 1) * kHarnessChunkFrames - 1);
    EXPECT_EQ(packet.token, token);
    EXPECT_EQ(packet.rate, kRate);
    EXPECT_NE(std::get_if<synth::ProbeAnswer<double>>(&packet.packet.body), nullptr);
  }
}

// The observed engine's recording carries the graph change the application
// made while it played, and the reference, with nothing attached, plays
// the same samples throughout.
TEST(ObservationHarness, AGraphChangeReachesTheRecordingWithoutChangingTheSound) {
  ObservationHarness harness = open_harness();
  const synth::EngineCommand note[] = {note_on(1, 60)};
  ASSERT_TRUE(submit_fixture_commands(harness, note));
  ASSERT_TRUE(render_observation_harness(harness, 600));
  // The edit goes in between two renders, after 600 frames, and is the one entry expected in the
  // project's timeline.
  const std::array<sound::DesignEdit, 1> edit{
      sound::DesignEdit{sound::DesignEdit::Quality{synth::RenderQuality::X4}}};
  auto edited = apply_labelled_sound_edits(*harness.app.state, "Harness quality", edit);
  ASSERT_TRUE(edited) << edited.error();
  ASSERT_TRUE(*edited);
  auto rendered = render_observation_harness(harness, 3000);
  ASSERT_TRUE(rendered) << rendered.error();
  auto finished = finish_observation_harness(std::move(harness));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->observed_pcm, finished->reference_pcm);
  ASSERT_NE(finished->project.timeline, nullptr);
  EXPECT_EQ(finished->project.timeline->entries.size(), 1u);
  auto replayed = engine::replay_preview_pcm(finished->project);
  ASSERT_TRUE(replayed) << replayed.error().text;
  // Equal sizes keep the loop's index inside both streams. Comparing bits is stricter than
  // comparing floats, as it tells -0.0f from 0.0f, and it lets a NaN match itself. The first
  // difference ends the test and prints its index.
  ASSERT_EQ(replayed->samples.size(), finished->observed_pcm.size());
  for (std::size_t i = 0; i < replayed->samples.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(replayed->samples[i]),
              std::bit_cast<std::uint32_t>(finished->observed_pcm[i]))
        << i;
  }
}

}  // namespace
}  // namespace veltrane::app
