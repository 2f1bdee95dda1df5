/*
 * Sends commands, musical time and playback updates to an engine built on fake sources, then
 * checks the engine's fields and the calls the fakes logged. Commands pass through one helper that
 * runs them under the audio-thread and real-time scopes and expects no allocation. A test lists
 * one source config per track and may edit the spec, for instance to give a sequence, a start
 * position or a voice cap. Afterwards fake.engine holds the resulting state and fake.states the
 * logs, indexed by track. The reset test at the end uses the same helper for its setup.
 */
#include "core/synth/engine/apply/apply_command.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/apply/engine_reset.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using Kind = veltrane::test::FakeSourceCall::Kind;

// The inner block closes both scopes before the expectation runs, since a failing gtest
// expectation builds a message and may allocate.
void apply(SynthEngine& engine, const EngineCommand& command) {
  veltrane::test::AllocationCounter counter;
  {
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    engine_apply_command(engine, command);
  }
  EXPECT_TRUE(counter.untouched());
}

TEST(ApplyCommand, GainsAreClampedAndNonFiniteIgnored) {
  struct Case {
    float gain;
    double expected;
  };
  // Infinity is ignored like NaN and not clamped to 4. The expected values are exact in binary, so
  // comparing them with == is sound.
  const Case cases[] = {{5.0f, 4.0}, {-1.0f, 0.0}, {NAN, 0.75}, {INFINITY, 0.75}, {2.5f, 2.5}};
  for (const Case& c : cases) {
    auto fake = make_fake_engine({{}});
    // The targets start at 0.75, away from both clamp ends, so an ignored gain can be told from a
    // clamped one.
    fake.engine.tracks[0].gain.target = 0.75;
    fake.engine.master_gain.target = 0.75;
    fake.engine.master_target = 0.75f;
    apply(fake.engine, engine_command::TrackGain{0, c.gain});
    apply(fake.engine, engine_command::MasterGain{c.gain});
    EXPECT_EQ(fake.engine.tracks[0].gain.target, c.expected) << c.gain;
    EXPECT_EQ(fake.engine.master_gain.target, c.expected) << c.gain;
  }
}

TEST(ApplyCommand, MissingTracksAndInputsDoNothing) {
  // With four tracks, index 9 names none. Index 3 would be a valid track, yet the Midi command
  // carrying it must not reach that track's source either.
  auto fake = make_fake_engine({{}, {}, {}, {}});
  const EngineCommand commands[] = {
      engine_command::Note{9, {NoteCommand::NoteOn{60, 0.0f, 1.0f}}},
      engine_command::Params{9, {}},
      engine_command::TrackGain{9, 2.0f},
      engine_command::TrackMute{9, true},
      engine_command::Midi{3, {MidiRealtime::Start}},
      engine_command::EffectParameter{},
      engine_command::EffectReset{},
  };
  for (const EngineCommand& command : commands) apply(fake.engine, command);
  for (const auto& state : fake.states) EXPECT_TRUE(state->log.empty());
}

TEST(ApplyCommand, MuteReleasesOnceAndUnmuteRepositions) {
  auto fake = make_fake_engine({{}}, [](EngineSpec& spec) {
    // Stopped at 200, the transport lies between the two notes, which start at 0 and 500.
    spec.tracks[0].sequence = PlaybackSequence{{{0, 10}, {500, 10}}, 1000};
    spec.transport.start = TransportStart::StoppedAt{200};
  });
  apply(fake.engine, engine_command::Note{0, {NoteCommand::SustainPedal{true}}});
  apply(fake.engine, engine_command::TrackMute{0, true});
  // The second mute finds the track already muted, so the count of AllNotesOff stays at one.
  apply(fake.engine, engine_command::TrackMute{0, true});
  EXPECT_EQ(fake.states[0]->count(Kind::AllNotesOff), 1u);
  EXPECT_FALSE(fake.engine.tracks[0].sustain);
  // A muted track drops new note starts but still takes note-offs.
  apply(fake.engine, engine_command::Note{0, {NoteCommand::NoteOn{60, 0.0f, 1.0f}}});
  apply(fake.engine, engine_command::Note{0, {NoteCommand::NoteOff{60}}});
  EXPECT_EQ(fake.states[0]->count(Kind::NoteOn), 0u);
  EXPECT_EQ(fake.states[0]->count(Kind::NoteOff), 1u);
  apply(fake.engine, engine_command::TrackMute{0, false});
  // Unmuting places the cursor from the transport position: at 200 the note at 0 is past, so the
  // next one is index 1.
  EXPECT_EQ(fake.engine.tracks[0].sequencer.cursor, 1u);
}

TEST(ApplyCommand, SeekReleasesPendingKeysThenMoves) {
  veltrane::test::FakeSourceConfig config = constant_source();
  auto fake = make_fake_engine({config}, [](EngineSpec& spec) {
    spec.transport.start = TransportStart::Play{};
    // The keys are listed as 64, 60, 67 and last far beyond the 16 frames rendered, so all three
    // are still pending when the seek arrives.
    spec.tracks[0].sequence = PlaybackSequence{
        {{0, 100000, 0.0f, 1.0f, 64}, {0, 100000, 0.0f, 1.0f, 60}, {0, 100000, 0.0f, 1.0f, 67}},
        200000};
  });
  std::vector<float> left(16), right(16);
  ASSERT_TRUE(render_block(fake.engine, left, right, {}).has_value());
  ASSERT_EQ(fake.engine.tracks[0].sequencer.pending_count, 3u);
  apply(fake.engine, TransportCommand{TransportCommand::Seek{48000}});
  // The releases come in ascending key order, not in the order of the sequence.
  const auto offs = fake.states[0]->calls(Kind::NoteOff);
  ASSERT_EQ(offs.size(), 3u);
  EXPECT_EQ(offs[0].key, 60);
  EXPECT_EQ(offs[1].key, 64);
  EXPECT_EQ(offs[2].key, 67);
  EXPECT_EQ(fake.engine.transport.position, 48000u);
  EXPECT_EQ(fake.engine.tracks[0].sequencer.pending_count, 0u);
  // All three notes start before 48000, so the cursor moves past them. They are not started again,
  // although their lengths reach beyond the new position.
  EXPECT_EQ(fake.engine.tracks[0].sequencer.cursor, 3u);
}

TEST(ApplyCommand, SetLoopNeedsAForwardRegion) {
  struct Case {
    std::optional<LoopRegion> region;
    bool armed;
  };
  const Case cases[] = {{LoopRegion{100, 100}, false},
                        {LoopRegion{200, 100}, false},
                        {LoopRegion{100, 101}, true},
                        {std::nullopt, false}};
  for (const Case& c : cases) {
    auto fake = make_fake_engine({});
    // The loop starts out armed, so a false result shows that an empty, reversed or absent region
    // disarms it and does not merely leave it alone.
    fake.engine.transport.loop_armed = true;
    apply(fake.engine, TransportCommand{TransportCommand::SetLoop{c.region}});
    EXPECT_EQ(fake.engine.transport.loop_armed, c.armed);
    if (c.armed) {
      EXPECT_EQ(fake.engine.transport.loop_end, 101u);
    }
  }
}

TEST(ApplyCommand, VelocityByteZeroSkipsTheVoiceCap) {
  auto fake = make_fake_engine({{}}, [](EngineSpec& spec) { spec.voice_cap = 8; });
  for (std::uint8_t key = 0; key < 8; ++key) {
    apply(fake.engine, engine_command::Note{0, {NoteCommand::NoteOn{key, 0.0f, 1.0f}}});
  }
  ASSERT_EQ(fake.engine.tracks[0].source->active_voices(), 8u);
  // On the MIDI scale of 0 to 127, 0.003 gives about 0.38, which becomes byte 0. That note passes
  // although eight voices already fill the cap. Below, 0.01 gives about 1.27, byte 1, and is
  // refused and counted.
  apply(fake.engine, engine_command::Note{0, {NoteCommand::NoteOn{100, 0.0f, 0.003f}}});
  EXPECT_EQ(fake.states[0]->count(Kind::NoteOn), 9u);
  EXPECT_EQ(fake.engine.voices_refused, 0u);
  apply(fake.engine, engine_command::Note{0, {NoteCommand::NoteOn{101, 0.0f, 0.01f}}});
  EXPECT_EQ(fake.states[0]->count(Kind::NoteOn), 9u);
  EXPECT_EQ(fake.engine.voices_refused, 1u);
}

TEST(ApplyCommand, MusicalTimeRefusalLeavesTheClock) {
  auto fake = make_fake_engine({});
  const MusicalClockState before = fake.engine.musical_clock;
  // Called directly to see the return value, which the command path does not give back.
  EXPECT_FALSE(engine_apply_musical_time(fake.engine, MusicalTime{std::nullopt, 0.0, true}));
  // This refused update also asks for playing to be false. The clock still playing afterwards
  // shows that no part of it was taken.
  apply(fake.engine, MusicalTime{std::nullopt, -1.0, false});
  EXPECT_EQ(fake.engine.musical_clock.tempo_bpm, before.tempo_bpm);
  EXPECT_TRUE(fake.engine.musical_clock.playing);
  apply(fake.engine, MusicalTime{4.0, 60.0, false});
  EXPECT_EQ(fake.engine.musical_clock.tempo_bpm, 60.0);
  EXPECT_FALSE(fake.engine.musical_clock.playing);
}

TEST(ApplyCommand, ExpressionParamsAreKeptForSourcesThatTakeThem) {
  for (const bool takes : {false, true}) {
    veltrane::test::FakeSourceConfig config;
    config.global_expression = takes;
    auto fake = make_fake_engine({config});
    const Expression expression{1.0f, 0.5f, 0.25f, 0.0f};
    apply(fake.engine, engine_command::Params{0, ModularParamChange{expression}});
    EXPECT_EQ(fake.engine.tracks[0].channel_expression.has_value(), takes);
    // The change reaches the source in both cases. Only the engine's own copy of the expression
    // depends on whether the source takes it.
    EXPECT_EQ(fake.states[0]->count(Kind::Settings), 1u);
  }
}

TEST(ApplyPlaybackUpdate, SwapsSequencesSeeksAndRuns) {
  auto fake = make_fake_engine({{}, {}}, [](EngineSpec& spec) {
    spec.tracks[0].sequence = PlaybackSequence{{{5, 1}}, 300};
  });
  PlaybackUpdate update;
  update.sequences.push_back({1, PlaybackSequence{{{10, 1}, {20, 1}}, 900}});
  // There is no track 7, so this entry must be passed over: its sequence stays in the update, and
  // its 5000 does not count towards the longest sequence.
  update.sequences.push_back({7, PlaybackSequence{{}, 5000}});
  update.seek = 15;
  update.run = 1;
  {
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    engine_apply_playback_update(fake.engine, update);
  }
  EXPECT_EQ(fake.engine.tracks[1].sequencer.sequence.length, 900u);
  // The seek works on the new sequence: at 15 the note at 10 is past and the one at 20 is next.
  // The track's former empty sequence would have given 0.
  EXPECT_EQ(fake.engine.tracks[1].sequencer.cursor, 1u);
  // The sequences are swapped, so the update now holds the track's former one, of length 0. The
  // old storage thus goes back to the caller and is not freed during the call.
  EXPECT_EQ(update.sequences[0].sequence.length, 0u);
  EXPECT_EQ(update.sequences[1].sequence.length, 5000u);
  EXPECT_EQ(fake.engine.longest_sequence, 900u);
  EXPECT_EQ(fake.engine.transport.position, 15u);
  EXPECT_TRUE(fake.engine.transport.running);
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

TEST(EngineReset, EveryTrackLosesItsVoicesAndPedal) {
  auto fake = engine_test::make_fake_engine({{}, {}});
  apply(fake.engine, engine_command::Note{1, NoteCommand{NoteCommand::SustainPedal{true}}});
  apply(fake.engine, engine_command::Note{1, NoteCommand{NoteCommand::NoteOn{60, 0.0f, 1.0f}}});
  ASSERT_TRUE(fake.engine.tracks[1].sustain);
  // Counting starts after the setup commands, so it covers the reset alone.
  test::AllocationCounter counter;
  {
    test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    engine_reset(fake.engine);
  }
  EXPECT_TRUE(counter.untouched());
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_FALSE(fake.engine.tracks[t].sustain);
    // Track 0 played nothing and held no pedal, yet it too gets exactly one AllSoundOff.
    EXPECT_EQ(fake.states[t]->count(test::FakeSourceCall::Kind::AllSoundOff), 1u);
  }
}

}  // namespace
}  // namespace veltrane::synth
