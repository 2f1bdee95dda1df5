// Validation of tempo maps, the error texts, and the bake of a map into a
// performance's musical-time commands: steady maps, a ramp sampled per
// quantum, stopped starts, the timeline's room and the sample-rate range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/synth/musical_clock/musical_clock.hpp"
#include "core/synth/tempo_map/tempo_automation.hpp"
#include "tests/synth/tempo_map/tempo_test_support.hpp"

namespace veltrane::synth {
namespace {

using rhythm::TempoCurve;
using rhythm::TempoPoint;
using tempo_test::musical_times;
using tempo_test::tempo_map;

using tempo_test::outcome;

const std::string kQuarterText(kQuarterNotesOutOfRange);
const std::string kTempoText(kTempoOutOfRange);
// The wording is spelled out here instead of being taken from a constant, so an edit to the
// message makes these tests fail.
const std::string kPointsText =
    "tempo points must start at beat zero, be ordered, bounded and representable";

TEST(MusicalTimeError, Texts) {
  using E = MusicalTimeError;
  // Some variants carry their own fixed text, while others pass on the text of the error they
  // wrap. For the MIDI clock and schedule cases the expected string therefore comes from the inner
  // formatter, and the project case unwraps two layers.
  const std::pair<MusicalTimeError, std::string> cases[] = {
      {{E::InvalidSampling{}}, "tempo sampling quantum must be one or more host frames"},
      {{E::LimitExceeded{}}, "musical clock authoring exceeds its bounded limit"},
      {{E::UnsupportedVersion{}}, "unsupported musical clock document or project version"},
      {{E::InvalidDocument{}}, "invalid or noncanonical musical clock document/project"},
      {{E::InvalidEchoSync{}}, "echo sync link is duplicated or does not address an echo node"},
      {{E::EchoRange{}}, "musical delay does not fit the prepared echo's physical range"},
      {{E::MidiClockRate{}}, "MIDI clock sample rate differs from the saved scene"},
      {{E::Tempo{rhythm::TempoMapError::SampleRateInvalid}},
       "musical frame clock sample rate must be 8..=384kHz"},
      {{E::Invalid{kTempoOutOfRange}}, "tempo must be finite and in (0, 1000000] BPM"},
      {{E::Automation{"automation lane is invalid"}}, "automation lane is invalid"},
      {{E::MidiClock{midi::MidiClockError::TimestampRegressed}},
       std::string(midi::fmt_midi_clock_error(midi::MidiClockError::TimestampRegressed))},
      {{E::Schedule{ScheduledCommandError::QueueFull}},
       std::string(fmt_scheduled_command_error(ScheduledCommandError::QueueFull))},
      {{E::Project{
           PerformanceProjectError{PerformanceProjectError::Recording{RecordingError::TooLarge}}}},
       "take exceeds the portable command/byte limit"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(fmt_musical_clock_error(error), text);
}

TEST(TempoValidation, ChecksInOrder) {
  // This is 2 to the 53rd, the largest position accepted. From there on, doubles can no longer
  // represent each whole number.
  const double kTop = 9007199254740992.0;
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    TempoAutomation automation;
    std::string expected;
  };
  // Version, quantum, first beat and tempo are all wrong here, so the version text shows which
  // check comes first.
  TempoAutomation version_two = tempo_map({{1.0, -5.0, TempoCurve::Step}}, 0);
  version_two.schema_version = 2;
  // Rows with several faults fix the order of the checks. The last has a position of 1e16 and a
  // tempo of 2e6, both out of range, and must report the position. An infinite tempo counts as a
  // malformed point and not as one out of range.
  const Case cases[] = {
      {"version before everything", version_two,
       "unsupported musical clock document or project version"},
      {"quantum 0", tempo_map({{0.0, 120.0, TempoCurve::Step}}, 0),
       "tempo sampling quantum must be one or more host frames"},
      {"no points", tempo_map({}), kPointsText},
      {"first beat not 0", tempo_map({{1.0, 120.0, TempoCurve::Step}}), kPointsText},
      {"beats not increasing",
       tempo_map({{0.0, 120.0, TempoCurve::Step}, {0.0, 100.0, TempoCurve::Step}}), kPointsText},
      {"infinite tempo", tempo_map({{0.0, kInf, TempoCurve::Step}}), kPointsText},
      {"top tempo", tempo_map({{0.0, 1000000.0, TempoCurve::Step}}), "ok"},
      {"past the top tempo", tempo_map({{0.0, std::nextafter(1000000.0, 2e6), TempoCurve::Step}}),
       kTempoText},
      {"subnormal tempo", tempo_map({{0.0, 5e-324, TempoCurve::Step}}), "ok"},
      {"last position",
       tempo_map({{0.0, 120.0, TempoCurve::Step}, {kTop, 120.0, TempoCurve::Step}}), "ok"},
      {"past the last position",
       tempo_map(
           {{0.0, 120.0, TempoCurve::Step}, {std::nextafter(kTop, kInf), 120.0, TempoCurve::Step}}),
       kQuarterText},
      {"position before tempo",
       tempo_map({{0.0, 120.0, TempoCurve::Step}, {1e16, 2e6, TempoCurve::Step}}), kQuarterText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(validate_tempo_automation(c.automation)), c.expected) << c.name;
    // The second entry point must agree on the outcome and, on success, hand back the automation
    // unchanged.
    const auto kept = tempo_automation_validated(c.automation);
    EXPECT_EQ(outcome(kept), c.expected) << c.name;
    if (kept) {
      EXPECT_EQ(*kept, c.automation) << c.name;
    }
  }
}

// Commands the bake must leave alone, around musical-time commands.
TEST(TempoBake, SteadyMapEmitsOneCommandAndRewritesTheExistingOnes) {
  const auto gain = EngineCommand{engine_command::MasterGain{0.5f}};
  // The project has five commands, three of them musical-time ones. The command at frame 30 has a
  // negative tempo and must come through untouched.
  const PerformanceProject base = tempo_test::project({{0, gain},
                                                       {10, MusicalTime{8.0, 90.0, true}},
                                                       {20, MusicalTime{std::nullopt, 50.0, false}},
                                                       {30, MusicalTime{std::nullopt, -1.0, true}},
                                                       {40, gain}},
                                                      100);
  // With a single point there is nothing to ramp towards, so the three curves must bake
  // identically. The quantum of 1 would add a command at nearly every frame if a steady map were
  // sampled.
  for (const TempoCurve curve : {TempoCurve::Step, TempoCurve::Linear, TempoCurve::Exponential}) {
    const auto baked = tempo_bake_musical_time(tempo_map({{0.0, 100.0, curve}}, 1), base).value();
    const auto& commands = baked.take->commands();
    // Five recorded commands plus one new one at frame 0, which goes ahead of the gain command
    // recorded at the same frame.
    ASSERT_EQ(commands.size(), 6u);
    // The input project is untouched.
    EXPECT_EQ(base.take->commands().size(), 5u);
    // Ten frames at 100 BPM and 48 kHz advance 1000 / 2880000, about 0.00035 beats, from the
    // position set at frame 10. The map's tempo replaces the recorded 90.
    const double after_ten = 8.0 + 10.0 * 100.0 / (48000.0 * 60.0);
    const std::vector<std::pair<std::uint64_t, MusicalTime>> expected{
        {0, {0.0, 100.0, true}},
        {10, {8.0, 100.0, true}},
        {20, {after_ten, 100.0, false}},
        {30, {std::nullopt, -1.0, true}},
    };
    const auto times = musical_times(baked);
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      const MusicalTime& got = times[i].time;
      const MusicalTime& want = expected[i].second;
      EXPECT_EQ(times[i].frame, expected[i].first) << i;
      EXPECT_EQ(got.tempo_bpm, want.tempo_bpm) << i;
      EXPECT_EQ(got.playing, want.playing) << i;
      // Both sides must agree on having a position before either is dereferenced, so a mismatch
      // ends the test here.
      ASSERT_EQ(got.quarter_notes.has_value(), want.quarter_notes.has_value()) << i;
      if (want.quarter_notes) {
        EXPECT_NEAR(*got.quarter_notes, *want.quarter_notes, 1e-12) << i;
      }
    }
    EXPECT_TRUE(std::holds_alternative<engine_command::MasterGain>(commands[1].command));
    EXPECT_TRUE(std::holds_alternative<engine_command::MasterGain>(commands[5].command));
  }
}

// 120 to 240 BPM over 4 beats: 2 ln 2 seconds, reached at frame 66543 at 48 kHz.
TEST(TempoBake, RampIsSampledPerQuantumUntilItsLastPoint) {
  const TempoAutomation ramp =
      tempo_map({{0.0, 120.0, TempoCurve::Linear}, {4.0, 240.0, TempoCurve::Step}}, 256);
  const PerformanceProject base = tempo_test::project({}, 100000);
  const auto baked = tempo_bake_musical_time(ramp, base).value();
  const auto times = musical_times(baked);

  const auto map = validate_tempo_automation(ramp).value();
  // The clock holds the address of the map, so the map must stay alive and in place for as long as
  // the clock is used.
  const rhythm::MusicalFrameClock clock{&map, 0, 0.0, 0.0, 48000};
  const std::uint64_t reach =
      rhythm::musical_clock_frame_at_beat(clock, 4.0, 0, 100000).value().value();
  EXPECT_EQ(reach, 66543u);
  // Subtracting 1 keeps a quantum that falls exactly on the reach frame from being counted twice.
  // Here 66542 / 256 gives 259 samples after frame 0; with frame 0 and the reach frame that makes
  // 261 commands.
  const std::uint64_t samples = (reach - 1) / 256;
  ASSERT_EQ(times.size(), samples + 2);
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::uint64_t frame = i <= samples ? i * 256 : reach;
    EXPECT_EQ(times[i].frame, frame) << i;
    const double beat = rhythm::musical_clock_beat_at_frame(clock, frame).value();
    // Positions and tempos are compared exactly, because the bake is expected to take them from
    // the same clock and map functions at the same frames.
    EXPECT_EQ(times[i].time.quarter_notes, beat) << i;
    EXPECT_EQ(times[i].time.tempo_bpm, rhythm::tempo_map_bpm_at_beat(map, beat).value()) << i;
    EXPECT_TRUE(times[i].time.playing);
  }
  // The reach frame is the first whole frame at or past beat 4, so its position may lie slightly
  // beyond the point, where the tempo is a steady 240.
  EXPECT_GE(*times.back().time.quarter_notes, 4.0);
  EXPECT_EQ(*times.back().time.tempo_bpm, 240.0);

  // The engine's clock, given the baked commands at their frames, stays
  // within a quantum's worth of beats of the map.
  MusicalClockState state = new_musical_clock_state(48000.0f);
  std::size_t next = 0;
  // One quantum at the top tempo: 240 x 256 / 2880000 is about 0.0213 beats. Between commands the
  // engine holds a constant tempo while the map keeps ramping, which is where the difference comes
  // from.
  const double tolerance = 240.0 * 256.0 / (48000.0 * 60.0);
  for (std::uint64_t frame = 0; frame < 100000; ++frame) {
    // Commands due at a frame are applied before the position is compared, and the clock advances
    // afterwards. The inner loop lets several commands share a frame.
    for (; next < times.size() && times[next].frame == frame; ++next) {
      state = apply_musical_clock_change(state, times[next].time).value();
    }
    const double beat = rhythm::musical_clock_beat_at_frame(clock, frame).value();
    ASSERT_NEAR(musical_clock_position(state), beat, tolerance) << frame;
    advance_musical_clock(state, 1);
  }
  // A command with a frame out of order or past the end would be left over and show up here.
  EXPECT_EQ(next, times.size());
}

TEST(TempoBake, StoppedStartSamplesNothingUntilPlayStarts) {
  // The last point is at beat 64, far beyond what 2000 frames can reach, so the ramp is still
  // running when the performance ends.
  const TempoAutomation ramp =
      tempo_map({{0.0, 120.0, TempoCurve::Linear}, {64.0, 240.0, TempoCurve::Step}}, 256);
  const PerformanceProject base =
      tempo_test::project({{1000, MusicalTime{std::nullopt, std::nullopt, true}}}, 2000,
                          SceneMusicalStart{2.0, 90.0, false});
  const auto times = musical_times(tempo_bake_musical_time(ramp, base).value());
  // Two commands for the stopped start and the play, three samples at 1256, 1512 and 1768, and a
  // last one at the end, since the next quantum would fall at 2024.
  ASSERT_EQ(times.size(), 2u + 3u + 1u);
  // Stopped at beat 2, with the map's tempo there, not the start's.
  EXPECT_EQ(times[0].frame, 0u);
  // The tempo at beat 2 of 64 is 120 + 120 x 2 / 64 = 123.75, which replaces the 90 given by the
  // start.
  EXPECT_EQ(times[0].time, (MusicalTime{2.0, 123.75, false}));
  EXPECT_EQ(times[1].frame, 1000u);
  // The recorded command had neither position nor tempo. The bake fills in both, and the beat is
  // still 2 because the clock stood still for 1000 frames.
  EXPECT_EQ(times[1].time, (MusicalTime{2.0, 123.75, true}));
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(times[i].frame, 1000u + 256 * (i - 1)) << i;
  EXPECT_EQ(times[5].frame, 2000u);
  EXPECT_GT(*times[5].time.quarter_notes, *times[4].time.quarter_notes);
}

TEST(TempoBake, TempoPointAtACommandFrameKeepsBothCommands) {
  // 4 beats at 120 BPM are 2 seconds: frame 96000.
  const TempoAutomation map = tempo_map({{0.0, 120.0, TempoCurve::Step},
                                         {4.0, 60.0, TempoCurve::Linear},
                                         {8.0, 120.0, TempoCurve::Step}},
                                        48000);
  // The recorded command sits on the very frame where the map changes tempo, which is also the
  // last frame of the performance.
  const PerformanceProject base =
      tempo_test::project({{96000, MusicalTime{std::nullopt, std::nullopt, true}}}, 96000);
  const auto times = musical_times(tempo_bake_musical_time(map, base).value());
  // Frame 48000 is a quantum boundary but lies in the step segment, where the tempo is constant,
  // so no sample is emitted there.
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[1].frame, 96000u);
  EXPECT_EQ(times[2].frame, 96000u);
  EXPECT_EQ(times[1].time, (MusicalTime{4.0, 60.0, true}));
  EXPECT_EQ(times[2].time, (MusicalTime{4.0, 60.0, true}));
}

TEST(TempoBake, SamplingMustFitTheRoomLeft) {
  // One take command and the command at frame 0 leave 999998 of room; a ramp
  // that never ends samples every frame up to the end.
  const TempoAutomation endless =
      tempo_map({{0.0, 120.0, TempoCurve::Linear}, {1e9, 240.0, TempoCurve::Step}}, 1);
  const auto gain = EngineCommand{engine_command::MasterGain{0.5f}};
  // Frames 1 to 999999 would need 999999 samples, one more than the room left, and the bake is
  // refused as a whole instead of being cut short.
  const auto refused = tempo_bake_musical_time(endless, tempo_test::project({{0, gain}}, 999999));
  EXPECT_EQ(outcome(refused), "musical clock authoring exceeds its bounded limit");

  // One frame less needs exactly 999998 samples. With the gain command and the command at frame 0
  // the total is 1000000, so the limit itself is allowed.
  const auto fits = tempo_bake_musical_time(endless, tempo_test::project({{0, gain}}, 999998));
  ASSERT_TRUE(fits) << outcome(fits);
  EXPECT_EQ(fits->take->commands().size(), 1000000u);
  EXPECT_EQ(fits->take->commands().back().frame, 999998u);
}

TEST(TempoBake, SampleRateRange) {
  const TempoAutomation ramp =
      tempo_map({{0.0, 120.0, TempoCurve::Linear}, {4.0, 240.0, TempoCurve::Step}}, 4096);
  const PerformanceProject base = tempo_test::project({}, 1000);
  // Both ends of the range are tested with their nearest neighbours outside: 8000 and 384000 pass,
  // while 7999 and 384001 are refused.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {7999, "musical frame clock sample rate must be 8..=384kHz"},
      {8000, "ok"},
      {384000, "ok"},
      {384001, "musical frame clock sample rate must be 8..=384kHz"},
  };
  for (const auto& [rate, expected] : cases) {
    EXPECT_EQ(outcome(tempo_bake_musical_time(ramp, tempo_test::with_sample_rate(base, rate))),
              expected)
        << rate;
  }
}

TEST(TempoBake, StartAndCommandPositionsAreChecked) {
  const TempoAutomation steady = tempo_map({{0.0, 120.0, TempoCurve::Step}});
  // A start at 1e17 lies beyond the largest accepted position, and the bake has to fail because
  // the whole timeline is computed from that start.
  const auto bad_start = tempo_test::with_musical_start(
      tempo_test::project({}, 100), SceneMusicalStart{1e17, std::nullopt, true});
  EXPECT_EQ(outcome(tempo_bake_musical_time(steady, bad_start)), kQuarterText);
  // A recorded command the engine would refuse stays as it was.
  const auto stays = tempo_test::project({{10, MusicalTime{1e17, 120.0, true}}}, 100);
  const auto baked = tempo_bake_musical_time(steady, stays).value();
  EXPECT_EQ(musical_times(baked).back().time, (MusicalTime{1e17, 120.0, true}));
  // An invalid map makes the bake fail with the same text that validation gives for it, even
  // though the project itself has just been baked successfully.
  EXPECT_EQ(outcome(tempo_bake_musical_time(tempo_map({}), stays)), kPointsText);
}

}  // namespace
}  // namespace veltrane::synth
