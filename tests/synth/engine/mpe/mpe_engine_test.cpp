// MPE inputs in a built engine: the host the build installs, `Midi` and
// `ResetMpeInput` applied to real modular tracks, and the published state.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/mpe/mpe_input_host.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using M = midi::MidiChannelMessage;

// A source that a zone may play on: it takes notes by identity as well as a global expression. A
// track that lacks either one makes the engine build fail.
veltrane::test::FakeSourceConfig mpe_capable() {
  veltrane::test::FakeSourceConfig config;
  config.work_model = engine_test::uniform_work(1);
  config.independent_notes = true;
  config.global_expression = true;
  return config;
}

EngineSpec fake_tracks(std::vector<veltrane::test::FakeSourceConfig> configs) {
  EngineSpec spec;
  for (const auto& config : configs) {
    TrackSpec track;
    track.instrument.instrument = veltrane::test::make_fake_source(config).source;
    spec.tracks.push_back(std::move(track));
  }
  return spec;
}

TEST(MpeInputHost, SlotsByInputNumber) {
  EngineBuildConfig config;
  // Each entry reads lower members, upper members, input number, lower track, upper track. So
  // input 3 has two lower members for track 0, and input 7 has four upper members for track 3.
  config.mpe_inputs = {{2, 0, 3, 0, 1}, {0, 4, 7, 2, 3}};
  auto engine = build_engine(
      fake_tracks({mpe_capable(), mpe_capable(), mpe_capable(), mpe_capable()}), config, 48000.0f);
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  // The slots are indexed by input number, so the highest number, 7, makes eight of them, and the
  // unused numbers hold null.
  ASSERT_EQ(engine->mpe_receivers.size(), 8u);
  for (std::size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(engine->mpe_receivers[n] != nullptr, n == 3 || n == 7) << n;
  }
  const EngineTelemetry& telemetry = *engine->telemetry;
  ASSERT_EQ(telemetry.mpe_input_count, 8u);
  const auto seven = read_mpe_input_state(telemetry, 7);
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(seven->config.upper_members, 4);
  EXPECT_EQ(seven->snapshot.zones, (MpeZones{0, 4}));
  // Input 5 is a gap inside the table and 8 is one past its end; a reader gets the same answer for
  // both.
  EXPECT_EQ(read_mpe_input_state(telemetry, 5).error(), MpeInputStateError::Absent);
  EXPECT_EQ(read_mpe_input_state(telemetry, 8).error(), MpeInputStateError::Absent);

  // Nothing listens on input 5.
  engine_apply_command(*engine, engine_command::Midi{5, {M{M::NoteOn{1, 60, 100}}}});
  engine_apply_command(*engine, engine_command::ResetMpeInput{5});
  engine_apply_command(*engine, engine_command::Midi{3, {M{M::NoteOn{1, 60, 100}}}});
  EXPECT_EQ(read_mpe_input_state(telemetry, 3)->snapshot.keys, 1u);
}

TEST(MpeInputHost, TracksMustOfferBothCapabilities) {
  struct Case {
    const char* name;
    bool notes;
    bool expression;
  };
  for (const Case& c :
       {Case{"no identified notes", false, true}, Case{"no global expression", true, false}}) {
    // The deficient track is number 1, which the upper zone uses, behind a capable track 0. The
    // error has to name that track and not merely the input.
    veltrane::test::FakeSourceConfig partial = mpe_capable();
    partial.independent_notes = c.notes;
    partial.global_expression = c.expression;
    EngineBuildConfig config;
    config.mpe_inputs = {{1, 1, 0, 0, 1}};
    auto engine = build_engine(fake_tracks({mpe_capable(), partial}), config, 48000.0f);
    ASSERT_FALSE(engine.has_value()) << c.name;
    EXPECT_EQ(engine.error().kind, EngineBuildError::Kind::MpeInput) << c.name;
    EXPECT_EQ(engine.error().message,
              "MPE input 0 track 1 does not support independent notes and global expression")
        << c.name;
  }
}

TEST(MpeInputHost, StorageIsReservedAndSplitWithTheTelemetry) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  // With 5 as the highest input number the telemetry needs six records, though only two inputs
  // exist.
  const std::vector<MpeInputConfig> inputs = {{1, 1, 2, 0, 1}, {3, 0, 5, 2, 3}};
  const auto plan = mpe_input_host_storage(inputs);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->allocations, 2u * 2u + 2u);
  const storage::StorageSize before = budget->retained();
  {
    EngineBuildConfig config;
    config.mpe_inputs = inputs;
    auto engine =
        build_engine(fake_tracks({mpe_capable(), mpe_capable(), mpe_capable(), mpe_capable()}),
                     config, 48000.0f, budget);
    ASSERT_TRUE(engine.has_value()) << engine.error().message;
    const auto& telemetry_part = engine->telemetry->mpe_input_reservation;
    ASSERT_TRUE(engine->mpe_reservation && telemetry_part);
    EXPECT_EQ(telemetry_part->size(), (storage::StorageSize{6 * sizeof(MpeInputStateRecord), 1}));
    // The plan is held in two parts, one by the engine and one by its telemetry, and together they
    // must come to the planned bytes with nothing counted twice.
    EXPECT_EQ(engine->mpe_reservation->bytes() + telemetry_part->bytes(), plan->bytes);
    EXPECT_EQ(budget->retained().bytes - before.bytes, plan->bytes);
  }
  EXPECT_EQ(budget->retained(), before);

  // One byte too few, with ample room for allocations, so it is the byte limit that refuses. The
  // failed build must leave no reservation behind.
  auto tiny = storage::new_synthesis_budget({plan->bytes - 1, 1000});
  EngineBuildConfig config;
  config.mpe_inputs = inputs;
  auto refused =
      build_engine(fake_tracks({mpe_capable(), mpe_capable(), mpe_capable(), mpe_capable()}),
                   config, 48000.0f, tiny);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, EngineBuildError::Kind::SynthesisStorage);
  EXPECT_EQ(refused.error().message, "synthesis memory budget exceeded");
  EXPECT_EQ(tiny->retained(), storage::StorageSize{});
}

// A replacement on a zone's track must keep the MPE capabilities, so the
// replacement setup marks the tracks of every configured input.
TEST(MpeInputHost, ReplacementMarksZoneTracks) {
  EngineBuildConfig config;
  config.mpe_inputs = {{1, 1, 2, 3, 1}};
  config.replacement = ReplacementSetup{1, 0.0f};
  auto engine = build_engine(
      fake_tracks({mpe_capable(), mpe_capable(), mpe_capable(), mpe_capable()}), config, 48000.0f);
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  ASSERT_TRUE(engine->replacement);
  // The lower zone plays on track 3 and the upper on track 1, so the marks go by track number and
  // not by the order of the zones.
  EXPECT_EQ(engine->replacement->handle->mpe_tracks, (std::vector<bool>{false, true, false, true}));
}

SharedProgram fixture_program() {
  std::ifstream file(std::string(VT_ENGINE_FIXTURES) + "/saw_ladder_voice.json");
  std::stringstream text;
  text << file.rdbuf();
  auto program = load_patch_json_and_compile(text.str());
  if (!program) ADD_FAILURE() << "fixture patch does not compile";
  return program ? std::move(*program) : SharedProgram{};
}

// Three modular tracks, MPE input 0 with a lower zone of one member on
// track 1 and an upper zone on track 2, as the live session lays it out.
SynthEngine live_layout_engine() {
  const SharedProgram program = fixture_program();
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  for (int t = 0; t < 3; ++t) {
    TrackSpec track;
    // Each track gets its own clone, because the spec is moved into the build while the program is
    // needed again for the next track.
    track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{program.clone()}, 8};
    spec.tracks.push_back(std::move(track));
  }
  EngineBuildConfig config;
  // The two upper members are channels 14 and 13 under manager 15; the lower zone has manager 0
  // and member 1. Channels 2 to 12 belong to neither zone.
  config.mpe_inputs = {{1, 2, 0, 1, 2}};
  auto engine = build_engine(std::move(spec), config, 48000.0f);
  EXPECT_TRUE(engine.has_value()) << engine.error().message;
  return std::move(*engine);
}

// Renders further blocks of 256 frames from where the engine stands and returns the left channel
// only. Both buffers are cleared before each block, so no sample of an earlier block can show up
// in the result.
std::vector<float> render(SynthEngine& engine, std::size_t blocks) {
  std::vector<float> all;
  std::vector<float> left(256), right(256);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    render_block(engine, left, right, {});
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

// Applies the commands as the audio thread would. The caller builds the list before the scopes
// open, so its allocations do not count as real-time work.
void apply_real_time(SynthEngine& engine, const std::vector<EngineCommand>& commands) {
  veltrane::test::RealTimeScope real_time;
  storage::AudioThreadScope audio_thread;
  for (const EngineCommand& command : commands) engine_apply_command(engine, command);
}

EngineCommand midi(const M& message) { return engine_command::Midi{0, {message}}; }

TEST(MpeEngine, MemberNoteSoundsWithItsBendOnTheZoneTrack) {
  // Identities from input 0 carry 0x80 in the top byte and a counter below it that starts at 1, so
  // the first note of a new engine can be foretold.
  constexpr NoteId kFirstNote = NoteId{0x80} << 56 | 1;
  SynthEngine engine = live_layout_engine();
  // Member range 2 and a full bend: exactly two semitones up.
  apply_real_time(engine, {midi(M{M::ControlChange{1, 101, 0}}),
                           midi(M{M::ControlChange{1, 100, 0}}), midi(M{M::ControlChange{1, 6, 2}}),
                           midi(M{M::PitchBend{1, 16383}}), midi(M{M::NoteOn{1, 60, 127}})});
  EXPECT_TRUE(engine.tracks[1].source->is_note_id_active(kFirstNote));
  EXPECT_EQ(engine.tracks[1].source->active_voices(), 1u);
  EXPECT_EQ(engine.tracks[2].source->active_voices(), 0u);
  EXPECT_EQ(read_mpe_input_state(*engine.telemetry, 0)->snapshot.keys, 1u);
  const std::vector<float> played = render(engine, 20);

  // The same note sent straight to the track, with and without the bend.
  const auto direct = [&](float bend) {
    SynthEngine reference = live_layout_engine();
    // Velocity 127 corresponds to 1.0 here, and the expression must equal the one the receiver
    // starts the note with, or the sample-by-sample comparison fails.
    NoteStart start{kFirstNote, 60, 0.0f, 1.0f, Expression{bend, 0.0f, 0.0f, 64.0f / 127.0f}};
    engine_apply_command(
        reference, engine_command::Note{1, {IdentifiedNoteEvent{IdentifiedNoteEvent::On{start}}}});
    return render(reference, 20);
  };
  EXPECT_EQ(played, direct(2.0f));
  // Shows that the bend is audible at all; without this the equality above would also hold if both
  // paths ignored it.
  EXPECT_NE(played, direct(0.0f));

  apply_real_time(engine, {midi(M{M::NoteOff{1, 60, 0}})});
  // The key is gone at once, while the voice may still be in its release. The 400 blocks that
  // follow are 102400 frames, a little over two seconds, for it to end.
  EXPECT_EQ(read_mpe_input_state(*engine.telemetry, 0)->snapshot.keys, 0u);
  render(engine, 400);
  EXPECT_EQ(engine.tracks[1].source->active_voices(), 0u);
}

TEST(MpeEngine, ResetSilencesBothZonesAndZeroesTheirExpression) {
  SynthEngine engine = live_layout_engine();
  // Channel 1 plays in the lower zone and 14 in the upper. Channel 15 manages the upper zone, so
  // its bend, 12000 against a centre of 8192, goes to track 2 as a whole. Channel 9 lies in
  // neither zone, which is why only two keys are counted.
  apply_real_time(engine, {midi(M{M::NoteOn{1, 60, 100}}), midi(M{M::NoteOn{14, 64, 100}}),
                           midi(M{M::PitchBend{15, 12000}}), midi(M{M::NoteOn{9, 50, 100}})});
  render(engine, 4);
  EXPECT_EQ(engine.tracks[1].source->active_voices(), 1u);
  EXPECT_EQ(engine.tracks[2].source->active_voices(), 1u);
  ASSERT_TRUE(engine.tracks[2].channel_expression.has_value());
  EXPECT_GT(engine.tracks[2].channel_expression->pitch_bend_semitones, 0.0f);
  auto state = read_mpe_input_state(*engine.telemetry, 0);
  EXPECT_EQ(state->snapshot.keys, 2u);

  apply_real_time(engine, {engine_command::ResetMpeInput{0}});
  // Stopped voices fade out quickly rather than click.
  render(engine, 20);
  EXPECT_EQ(engine.tracks[1].source->active_voices(), 0u);
  EXPECT_EQ(engine.tracks[2].source->active_voices(), 0u);
  // Both zone tracks keep an expression that is set but zero; track 0 serves no zone and has none.
  for (const int t : {1, 2}) {
    ASSERT_TRUE(engine.tracks[t].channel_expression.has_value()) << t;
    EXPECT_EQ(*engine.tracks[t].channel_expression, Expression{}) << t;
  }
  EXPECT_FALSE(engine.tracks[0].channel_expression.has_value());
  state = read_mpe_input_state(*engine.telemetry, 0);
  MpeInputTelemetry expected;
  expected.zones = {1, 2};
  EXPECT_EQ(state->snapshot, expected);
  const std::vector<float> after = render(engine, 8);
  EXPECT_EQ(after, std::vector<float>(after.size(), 0.0f));
}

}  // namespace
}  // namespace veltrane::synth
