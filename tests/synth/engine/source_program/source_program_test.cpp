/*
 * Drives a source program through its whole life against a fake engine: the binding check, the
 * commit into a slot, block rendering and the cursor commit after each block. A Rig ties one slot,
 * its shared status and one engine together, and the tests judge the outcome by the commands the
 * engine recorded, the slot's reservations and the status fields. The check comes before the
 * commit, and a rendered block must be followed by a matching cursor commit before the next one. A
 * refusal while rendering or committing the cursor usually leaves a nonzero state byte that blocks
 * further rendering until another program is committed.
 */
#include "core/synth/engine/source_program/source_program.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/source_program/source_program_test_support.hpp"

namespace veltrane::synth {
namespace {

using test::Emitted;
using test::emitted;
using test::events;
using test::mark_of;
using Kind = SourceProgramError::Kind;

// Stands for a counter with no room left: the tests put it into the generation and into the
// cursor's commit counter to reach the exhaustion refusals.
constexpr std::uint64_t kSourceProgramMax = std::numeric_limits<std::uint64_t>::max();

// This command is refused as long as a track is reserved, whichever track that is, so the tests
// use it to probe whether a slot still holds reservations.
EngineCommand midi() { return engine_command::Midi{0, MidiEvent{MidiRealtime::Start}}; }

// Records what a commit applies instead of playing it. The records go into a fixed array, so
// applying a command allocates nothing and the engine can be used inside a real-time scope. Tests
// that look at one commit at a time set applied_count back to 0 in between.
class FakeEngine final : public SourceProgramEngine {
 public:
  // With every track active, each track a commit has to free costs one notes-off command. Tests
  // clear single flags to show that idle tracks cost none.
  FakeEngine() { active.fill(true); }

  SourceProgramOwner identity() const noexcept override { return owner; }
  std::uint64_t generation() const noexcept override { return current_generation; }
  bool track_is_active(std::uint8_t track) const noexcept override { return active[track]; }
  void apply_command(const EngineCommand& command) noexcept override {
    // There is no bounds check: between two resets of applied_count at most 512 commands fit.
    applied[applied_count++] = command;
  }

  // The notes-off commands applied, as track numbers.
  std::vector<int> released_tracks() const {
    std::vector<int> tracks;
    for (std::size_t i = 0; i < applied_count; ++i) {
      // std::get throws if something other than a note command was applied, so a stray command
      // fails the test instead of being skipped.
      const auto& note = std::get<engine_command::Note>(applied[i]);
      EXPECT_TRUE(std::holds_alternative<NoteCommand::AllNotesOff>(note.command.command));
      tracks.push_back(note.track);
    }
    return tracks;
  }

  SourceProgramOwner owner{{1, 2}};
  std::uint64_t current_generation = 5;
  // One flag for each value a std::uint8_t can take, so the lookup in track_is_active cannot leave
  // the array.
  std::array<bool, 256> active{};
  std::array<EngineCommand, 512> applied{};
  std::size_t applied_count = 0;
};

std::vector<std::uint8_t> track_range(int first, int count) {
  std::vector<std::uint8_t> tracks;
  // The cast wraps above 255, so first + count must not exceed 256 or track numbers would repeat
  // from 0.
  for (int i = 0; i < count; ++i) tracks.push_back(static_cast<std::uint8_t>(first + i));
  return tracks;
}

// Builds the group a binding expects: the same tracks in the same order, each marked prepared and
// admitted. Tests then spoil one entry to provoke a refusal.
std::vector<SourceProgramTrack> group_for(const std::vector<std::uint8_t>& tracks) {
  std::vector<SourceProgramTrack> group;
  for (std::uint8_t track : tracks) group.push_back({track, true, true});
  return group;
}

SourceTimeline timeline_of(std::vector<TimelineEvent> list, std::uint64_t period = 1000) {
  SourceTimeline timeline;
  // All timelines built here share this identity, so a cursor made for one of them also matches
  // another.
  timeline.identity = 40;
  timeline.period = period;
  timeline.first_pass = std::move(list);
  return timeline;
}

// `count` events at frame 0.
SourceTimeline crowded(std::size_t count) {
  // With all events at frame 0, a block of any length has to hold the full count, which makes the
  // event count the one thing that decides whether it fits.
  std::vector<TimelineEvent> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back({test::marked(static_cast<int>(i)), 0});
  return timeline_of(std::move(list));
}

// The test and the slot share one status object, so a test can read what the slot publishes and
// also plant a state byte. Members are initialised in declaration order, so status has to stay
// declared before slot, which is built from it.
struct Rig {
  Rig() : status(new_source_program_status({7, 8})), slot(status) {}

  // Takes the owner and generation from the engine at the time of the call. Changing the engine
  // afterwards therefore leaves the program outdated, which the generation case relies on.
  std::unique_ptr<SourceProgram> timed(std::vector<std::uint8_t> tracks,
                                       SourceTimeline timeline = timeline_of({})) {
    return new_source_program(engine.owner, engine.current_generation, SourceProgramMode::Timed,
                              std::move(timeline), std::move(tracks));
  }
  std::unique_ptr<SourceProgram> untimed(SourceProgramMode mode) {
    return new_source_program(engine.owner, engine.current_generation, mode, std::nullopt, {});
  }

  // Binds and commits the program with a group made of its own tracks; the
  // program the slot held comes back in `program`.
  void install(std::unique_ptr<SourceProgram>& program, std::uint64_t frames = 256) {
    // The group is built before the commit because the commit swaps another program, or null, into
    // `program`. A failing ASSERT here leaves only this helper, and the calling test runs on.
    const auto group = group_for(program->tracks);
    ASSERT_TRUE(check_source_program_binding(slot, *program, group, frames, engine).has_value());
    ASSERT_TRUE(commit_source_program(slot, program, group, engine).has_value());
  }

  std::uint8_t state() const { return status->state.load(); }

  std::shared_ptr<SourceProgramStatus> status;
  SourceProgramSlot slot;
  FakeEngine engine;
};

// Three kinds of commands show up once track 3 is reserved. Midi and the MPE reset name no single
// track and are refused outright; notes, parameters and mutes are refused on track 3 but pass on
// track 4; gain, transport, musical time and effect commands pass even when they name track 3.
TEST(SourceProgramAdmission, LiveCommandsBesideReservedTracks) {
  struct Case {
    const char* name;
    EngineCommand command;
    bool with_track_3_reserved;
  };
  const Case cases[] = {
      {"nop", engine_command::Nop{}, true},
      {"midi", midi(), false},
      {"mpe reset", engine_command::ResetMpeInput{}, false},
      {"note on 3", engine_command::Note{3, {}}, false},
      {"note on 4", engine_command::Note{4, {}}, true},
      {"params on 3", engine_command::Params{3, {}}, false},
      {"params on 4", engine_command::Params{4, {}}, true},
      {"gain on 3", engine_command::TrackGain{3, 0.5f}, true},
      {"master gain", engine_command::MasterGain{0.5f}, true},
      {"mute 3", engine_command::TrackMute{3, true}, false},
      {"mute 4", engine_command::TrackMute{4, true}, true},
      {"transport", TransportCommand{}, true},
      {"musical time", MusicalTime{}, true},
      {"effect parameter on 3", engine_command::EffectParameter{{EffectBus::Track{3}}, {}, 0.0},
       true},
      {"effect reset on 3", engine_command::EffectReset{{EffectBus::Track{3}}}, true},
  };
  SourceTrackReservations none;
  SourceTrackReservations three;
  three.reserve(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without reservations every command in the table passes, so a refusal in the next check comes
    // from the reservation alone.
    EXPECT_TRUE(source_program_admits(none, c.command));
    EXPECT_EQ(source_program_admits(three, c.command), c.with_track_3_reserved);
  }
  // Giving back the last reserved track lifts the refusal of commands without a track of their
  // own.
  three.release(3);
  EXPECT_TRUE(source_program_admits(three, midi()));
}

TEST(SourceProgramRefusals, TextsAndStateBytes) {
  struct Case {
    SourceProgramRefusal refusal;
    std::uint8_t state;
    const char* text;
  };
  const Case cases[] = {
      {SourceProgramRefusal::EventCapacity, 1,
       "source program event block exceeds the shared callback budget"},
      {SourceProgramRefusal::ExternalCommand, 3,
       "legacy input attempted to mutate a track reserved by source programs"},
      {SourceProgramRefusal::CursorCommit, 2, "source program cursor rejected its applied prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The position in the table pins the numeric value of the enumerator. It is not the state
    // byte: ExternalCommand has value 1 but state byte 3, so the two must not be exchanged for one
    // another.
    EXPECT_EQ(static_cast<int>(c.refusal), &c - cases);
    EXPECT_EQ(source_program_refusal_text(c.refusal), c.text);
    EXPECT_EQ(source_program_state_byte(c.refusal), c.state);
    EXPECT_EQ(source_program_refusal_for_state(c.state), c.refusal);
  }
  // State byte 0 means that nothing was refused and maps to no refusal at all.
  EXPECT_EQ(source_program_refusal_for_state(0), std::nullopt);
}

// One change to an otherwise valid binding and its expected result. `arrange` may alter the rig,
// the program, the group and the block length; an empty `error` means the check must still
// succeed.
struct BindingCase {
  std::string name;
  std::function<void(Rig&, std::unique_ptr<SourceProgram>&, std::vector<SourceProgramTrack>&,
                     std::uint64_t&)>
      arrange;
  std::optional<Kind> error;
  std::string text;
};

std::vector<BindingCase> binding_cases() {
  using Program = std::unique_ptr<SourceProgram>;
  using Group = std::vector<SourceProgramTrack>;
  const std::string tracks_text = "source program needs distinct, generation-bound physical tracks";
  const std::string budget_text = "source program event block exceeds the shared callback budget";
  const std::string timeline_text = "source program timeline or cursor preparation is invalid";
  const std::string enabled_text = "source programs were not enabled for this supplying output";
  // Reserves tracks in the slot without a program behind them, as if an earlier one held them.
  // They count as releases together with the program's own three tracks: 61 + 3 = 64 still fits,
  // 62 + 3 = 65 does not.
  auto reserve = [](Rig& rig, int first, int count) {
    for (std::uint8_t track : track_range(first, count)) rig.slot.reservations.reserve(track);
  };
  return {
      {"a program of another engine",
       [](Rig&, Program& p, Group&, std::uint64_t&) { p->owner.words[1] = 3; }, Kind::ForeignEngine,
       "source program belongs to another engine"},
      {"generation 5 on an engine at 6",
       [](Rig& rig, Program&, Group&, std::uint64_t&) { rig.engine.current_generation = 6; },
       Kind::GenerationDiffers, "source program generation differs: expected 5, actual 6"},
      {"the last generation",
       [](Rig& rig, Program& p, Group&, std::uint64_t&) {
         // Both sides are raised together so that the generations still agree. Otherwise the check
         // would report a difference and not the exhaustion.
         rig.engine.current_generation = kSourceProgramMax;
         p->generation = kSourceProgramMax;
       },
       Kind::GenerationExhausted, "source program generation is exhausted"},
      {"64 releases fit",
       [=](Rig& rig, Program&, Group&, std::uint64_t&) { reserve(rig, 100, 61); }, std::nullopt,
       ""},
      {"65 releases", [=](Rig& rig, Program&, Group&, std::uint64_t&) { reserve(rig, 100, 62); },
       Kind::TrackBinding, tracks_text},
      {"idle tracks need no release",
       [=](Rig& rig, Program&, Group&, std::uint64_t&) {
         // Of the tracks 100 to 199 every second one is made idle, which leaves 50 active ones.
         // With the program's three that makes 53 releases, below the limit of 64 although 103
         // tracks are involved.
         reserve(rig, 100, 100);
         for (int track = 100; track < 200; track += 2) rig.engine.active[track] = false;
       },
       std::nullopt, ""},
      {"a release mode bringing tracks",
       [](Rig& rig, Program& p, Group&, std::uint64_t&) {
         // The group keeps its three tracks while the new program has none, and this mismatch is
         // what gets refused.
         p = rig.untimed(SourceProgramMode::Untimed);
       },
       Kind::TrackBinding, tracks_text},
      {"a release mode with a timeline",
       [](Rig& rig, Program& p, Group& g, std::uint64_t&) {
         p = new_source_program(rig.engine.owner, 5, SourceProgramMode::Untimed, timeline_of({}),
                                {});
         // An empty group matches the program's empty track list, so the timeline is the remaining
         // reason for the refusal.
         g.clear();
       },
       Kind::TrackBinding, tracks_text},
      {"a stop with nothing installed",
       [](Rig& rig, Program& p, Group& g, std::uint64_t&) {
         // The slot is still empty here. The same stop with the same empty group passes once a
         // program is installed, as the stop test further down shows.
         p = rig.untimed(SourceProgramMode::Stop);
         g.clear();
       },
       Kind::NotEnabled, enabled_text},
      {"a timed program without a timeline",
       [](Rig&, Program& p, Group&, std::uint64_t&) { p->timeline.reset(); }, Kind::InvalidTimeline,
       timeline_text},
      {"a pass of no frames",
       [](Rig&, Program& p, Group&, std::uint64_t&) { p->timeline->period = 0; },
       Kind::InvalidTimeline, timeline_text},
      {"a group missing a track", [](Rig&, Program&, Group& g, std::uint64_t&) { g.pop_back(); },
       Kind::TrackBinding, tracks_text},
      {"a group in another order",
       [](Rig&, Program&, Group& g, std::uint64_t&) { std::swap(g[0], g[1]); }, Kind::TrackBinding,
       tracks_text},
      {"a track not fully prepared",
       [](Rig&, Program&, Group& g, std::uint64_t&) { g[1].prepared = false; }, Kind::TrackBinding,
       tracks_text},
      {"a track named twice",
       [](Rig&, Program& p, Group& g, std::uint64_t&) {
         // Program and group get the same duplicate, so they still agree with each other and the
         // check has to notice the repetition itself.
         p->tracks[1] = p->tracks[0];
         g[1].track = g[0].track;
       },
       Kind::TrackBinding, tracks_text},
      {"a first block of 250 events beside 3 releases",
       [](Rig&, Program& p, Group&, std::uint64_t&) {
         // Events and releases share one budget of 256: 250 events and 3 releases make 253 and
         // fit, while the 254 events of the next case make 257 and do not. The cursor's identity
         // is kept in step with the exchanged timeline.
         p->timeline = crowded(250);
         p->cursor.timeline_identity = p->timeline->identity;
       },
       std::nullopt, ""},
      {"a first block of 254 events beside 3 releases",
       [](Rig&, Program& p, Group&, std::uint64_t&) {
         p->timeline = crowded(254);
         p->cursor.timeline_identity = p->timeline->identity;
       },
       Kind::EventBudget, budget_text},
      {"a block of 2^32 frames",
       [](Rig&, Program&, Group&, std::uint64_t& frames) { frames = std::uint64_t{1} << 32; },
       Kind::EventBudget, budget_text},
  };
}

TEST(SourceProgramBinding, RefusalsInOrder) {
  for (const BindingCase& c : binding_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case keeps reservations and engine changes from leaking into the next
    // one.
    Rig rig;
    std::unique_ptr<SourceProgram> program = rig.timed({10, 11, 12});
    std::vector<SourceProgramTrack> group = group_for(program->tracks);
    std::uint64_t frames = 256;
    c.arrange(rig, program, group, frames);
    auto checked = check_source_program_binding(rig.slot, *program, group, frames, rig.engine);
    if (!c.error) {
      EXPECT_TRUE(checked.has_value()) << source_program_error_text(checked.error());
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, *c.error);
    EXPECT_EQ(source_program_error_text(checked.error()), c.text);
    // The check only judges. A refused binding must not have sent a single notes-off to the
    // engine.
    EXPECT_EQ(rig.engine.applied_count, 0u);
  }
}

// The second commit touches the union of both programs' tracks, {1, 2, 5, 9}. Track 2 is idle by
// then, so releases go out for 1, 5 and 9, in ascending order and not in the order the programs
// list them.
TEST(SourceProgramCommit, ReleasesActiveTracksOfBothProgramsInTrackOrder) {
  Rig rig;
  auto first = rig.timed({9, 1, 2});
  rig.install(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(rig.engine.released_tracks(), (std::vector<int>{1, 2, 9}));

  rig.engine.applied_count = 0;
  rig.engine.active[2] = false;
  // A successful commit has to wipe this byte; otherwise the new program would be refused for what
  // happened to its predecessor.
  rig.status->state.store(3);  // an earlier refusal
  auto second = rig.timed({5, 2}, timeline_of(events({{1, 0}}), 480));
  // After the commit `second` holds the old program, so the address is kept to prove that the slot
  // took over this very object.
  const SourceProgram* second_address = second.get();
  // Built ahead of the real-time scope because filling a vector allocates.
  const auto group = group_for(second->tracks);
  ASSERT_TRUE(check_source_program_binding(rig.slot, *second, group, 256, rig.engine).has_value());
  tl::expected<SourceProgramCommit, SourceProgramError> commit;
  {
    veltrane::test::RealTimeScope real_time;
    commit = commit_source_program(rig.slot, second, group, rig.engine);
  }
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(rig.engine.released_tracks(), (std::vector<int>{1, 5, 9}));
  ASSERT_EQ(commit->count, 3u);
  // The commit result has a fixed number of command slots: the first `count` repeat the releases
  // in the order they were applied, and the rest are filled with Nop.
  for (std::size_t i = 0; i < commit->commands.size(); ++i) {
    if (i < 3) {
      EXPECT_EQ(std::get<engine_command::Note>(commit->commands[i]).track,
                std::get<engine_command::Note>(rig.engine.applied[i]).track);
    } else {
      EXPECT_TRUE(std::holds_alternative<engine_command::Nop>(commit->commands[i]));
    }
  }
  // The replaced program comes back to be freed elsewhere.
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->tracks, (std::vector<std::uint8_t>{9, 1, 2}));
  EXPECT_EQ(rig.slot.program.get(), second_address);

  // Reservations follow the new program's track list and not the releases: track 2 stays reserved
  // although it was idle and got no notes-off, while 1 and 9 become free.
  for (int track : {1, 9}) EXPECT_FALSE(rig.slot.reservations.reserved(track)) << track;
  for (int track : {2, 5}) EXPECT_TRUE(rig.slot.reservations.reserved(track)) << track;
  EXPECT_EQ(rig.state(), 0);
  EXPECT_EQ(rig.status->commits.load(), 2u);
  EXPECT_EQ(rig.status->period.load(), 480u);
  EXPECT_TRUE(rig.status->running.load());
}

// Tracks 0 to 59 of the old program and 100 to 104 of the new one need 65 releases, one too many.
// The commit is called without the binding check, so it has to find this itself, and before it
// changes anything: engine, reservations, slot and commit count all stay as they were.
TEST(SourceProgramCommit, SixtyFiveReleasesChangeNothing) {
  Rig rig;
  auto first = rig.timed(track_range(0, 60));
  rig.install(first);
  rig.engine.applied_count = 0;

  auto second = rig.timed(track_range(100, 5));
  const SourceProgram* second_address = second.get();
  auto commit = commit_source_program(rig.slot, second, group_for(second->tracks), rig.engine);
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().kind, Kind::TrackBinding);
  // On a refusal the caller still owns the program it offered.
  EXPECT_EQ(second.get(), second_address);
  EXPECT_EQ(rig.engine.applied_count, 0u);
  EXPECT_TRUE(rig.slot.reservations.reserved(59));
  EXPECT_FALSE(rig.slot.reservations.reserved(100));
  EXPECT_EQ(rig.slot.program->tracks.size(), 60u);
  EXPECT_EQ(rig.status->commits.load(), 1u);
}

TEST(SourceProgramCommit, AMemberNotAdmittedIsAnInternalFault) {
  Rig rig;
  auto program = rig.timed({4, 6});
  auto group = group_for(program->tracks);
  // Committing a group with a member not admitted breaks a precondition, so it throws an internal
  // error where other refusals come back as a value.
  group[1].admitted = false;
  EXPECT_THAT([&] { (void)commit_source_program(rig.slot, program, group, rig.engine); },
              veltrane::test::ThrowsInternalError("entire group admitted before source commit"));
}

TEST(SourceProgramCommit, AReleaseProgramFreesTheTracksForLiveInput) {
  Rig rig;
  auto program = rig.timed({4, 6});
  rig.install(program);
  EXPECT_FALSE(source_program_allows(rig.slot, midi()));

  // An untimed program has neither tracks nor a timeline. Installing it replaces the timed one and
  // thereby frees tracks 4 and 6.
  auto release = rig.untimed(SourceProgramMode::Untimed);
  rig.install(release);
  EXPECT_TRUE(source_program_allows(rig.slot, midi()));
  EXPECT_TRUE(source_program_allows(rig.slot, engine_command::Note{4, {}}));
  // The slot now holds a program without a timeline, which renders empty blocks and accepts their
  // cursor commits, so the caller needs no special path for it.
  EXPECT_EQ(source_program_render_block(rig.slot, 256, 256), 0u);
  EXPECT_TRUE(commit_source_program_cursor(rig.slot, 256, 0));
  EXPECT_FALSE(rig.status->running.load());
}

TEST(SourceProgramCommit, AStopHaltsTheInstalledProgramOnce) {
  Rig rig;
  auto program = rig.timed({4}, timeline_of(events({{1, 0}, {2, 100}})));
  rig.install(program);
  // Frames 0 to 64 hold the event at 0 but not the one at 100, so the stop arrives with the cursor
  // in the middle of the timeline.
  ASSERT_EQ(source_program_render_block(rig.slot, 64, 256), 1u);
  ASSERT_TRUE(commit_source_program_cursor(rig.slot, 64, 1));
  // words[1] goes up by one with each cursor commit. Reading it here isolates the one step that
  // the stop adds.
  const std::uint64_t counter = rig.slot.program->cursor.words[1];

  auto stop = rig.untimed(SourceProgramMode::Stop);
  ASSERT_TRUE(check_source_program_binding(rig.slot, *stop, {}, 256, rig.engine).has_value());
  ASSERT_TRUE(commit_source_program(rig.slot, stop, {}, rig.engine).has_value());
  ASSERT_NE(stop, nullptr);                                        // stays with its caller
  EXPECT_EQ(rig.engine.released_tracks(), (std::vector<int>{4}));  // from the install only
  // The stop counts as a cursor commit of its own and also rewinds the cursor to the timeline's
  // start. The program remains in the slot but yields no more events.
  EXPECT_EQ(rig.slot.program->cursor.words[1], counter + 1);
  EXPECT_EQ(rig.slot.program->cursor.cursor, timeline_cursor_start(*rig.slot.program->timeline));
  EXPECT_FALSE(rig.status->running.load());
  EXPECT_EQ(source_program_render_block(rig.slot, 256, 256), 0u);
  EXPECT_TRUE(source_program_block_events(rig.slot).empty());

  // A second stop finds the stop applied and leaves the counter.
  ASSERT_TRUE(commit_source_program(rig.slot, stop, {}, rig.engine).has_value());
  EXPECT_EQ(rig.slot.program->cursor.words[1], counter + 1);
}

// A stop has to advance the commit counter. At its maximum there is no next value, so the stop is
// refused and the program is not marked stopped.
TEST(SourceProgramCommit, AStopWithAnExhaustedCounterIsRefused) {
  Rig rig;
  auto program = rig.timed({4});
  rig.install(program);
  rig.slot.program->cursor.words[1] = kSourceProgramMax;
  auto stop = rig.untimed(SourceProgramMode::Stop);
  auto commit = commit_source_program(rig.slot, stop, {}, rig.engine);
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(source_program_error_text(commit.error()),
            "source program cursor rejected its applied prefix");
  EXPECT_FALSE(rig.slot.program->stopped);
}

TEST(SourceProgramBlocks, TheBudgetIsCappedAt256) {
  struct Case {
    std::size_t events;
    std::uint64_t budget;
    std::optional<std::uint32_t> produced;
  };
  // 256 events pass under a budget of 300 while 257 do not, so a larger budget is cut to 256.
  // Below that the given budget counts exactly: 5 events need 5, and an empty block gets by with
  // 0.
  const Case cases[] = {
      {256, 300, 256}, {257, 300, std::nullopt}, {0, 0, 0}, {1, 0, std::nullopt},
      {5, 5, 5},       {5, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.events << " events, budget " << c.budget);
    Rig rig;
    auto program = rig.timed({4}, crowded(c.events));
    // Committed without the binding check, which would refuse the crowded
    // first block already.
    ASSERT_TRUE(commit_source_program(rig.slot, program, group_for({4}), rig.engine));
    // Lifts the cursor's own event capacity out of the way, so that the budget and its cap decide
    // every case.
    rig.slot.program->cursor.event_capacity = 1000;
    auto block = source_program_render_block(rig.slot, 64, c.budget);
    if (c.produced) {
      ASSERT_TRUE(block.has_value());
      EXPECT_EQ(*block, *c.produced);
      EXPECT_EQ(source_program_block_events(rig.slot).size(), *c.produced);
      EXPECT_EQ(rig.state(), 0);
    } else {
      ASSERT_FALSE(block.has_value());
      EXPECT_EQ(block.error(), SourceProgramRefusal::EventCapacity);
      EXPECT_EQ(rig.state(), 1);
    }
  }
}

// Each limit is tried at its last passing value and one step beyond. With the cursor at 19, a
// block of 86 frames ends at 105 and holds two events, and 87 frames reach the third at 106. For
// the wraps, 180 frames end at 199 after one wrap, while 181 end at 200, where the second wrap
// already counts.
TEST(SourceProgramBlocks, TheOutputsLimitsBoundEveryBlock) {
  struct Case {
    const char* name;
    SourceProgramLimits limits;
    std::uint64_t frames;
    std::uint64_t budget;
    bool fits;
  };
  constexpr std::uint32_t kFrames = 1048576;
  // From frame 19 of a looping pass of 100 frames: the first pass's event at
  // 20, then the repeat pass's at 105 and 106.
  const Case cases[] = {
      {"two events of a capacity of two", {2, kFrames, 1024}, 86, 256, true},
      {"three events beyond a capacity of two", {2, kFrames, 1024}, 87, 256, false},
      {"a budget below the capacity", {256, kFrames, 1024}, 9, 0, false},
      {"the frame limit", {256, 128, 1024}, 128, 256, true},
      {"beyond the frame limit", {256, 128, 1024}, 129, 256, false},
      {"one wrap of one", {256, kFrames, 1}, 180, 256, true},
      {"two wraps of one", {256, kFrames, 1}, 181, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Set before the install because the binding check already measures the first block against
    // these limits.
    rig.slot.limits = c.limits;
    SourceTimeline timeline = timeline_of(events({{1, 0}, {2, 10}, {3, 20}}), 100);
    timeline.looping = true;
    timeline.repeat_pass = events({{4, 5}, {5, 6}});
    auto program = rig.timed({4}, std::move(timeline));
    // The first 5 frames hold a single event. The default of 256 frames would hold seven, too many
    // for the cases with a capacity of two.
    rig.install(program, 5);
    // Plays the events at 0 and 10 and leaves the cursor at frame 19, the starting point of all
    // cases.
    ASSERT_EQ(source_program_render_block(rig.slot, 19, 256), 2u);
    ASSERT_TRUE(commit_source_program_cursor(rig.slot, 19, 2));
    auto block = source_program_render_block(rig.slot, c.frames, c.budget);
    EXPECT_EQ(block.has_value(), c.fits);
    EXPECT_EQ(rig.state(), c.fits ? 0 : 1);
  }
  Rig rig;
  rig.slot.limits = SourceProgramLimits{256, 128, 1};
  auto program = rig.timed({4}, timeline_of({}));
  const auto group = group_for(program->tracks);
  // The timeline is empty, so the refusal comes from the length alone: 129 frames against a limit
  // of 128.
  auto checked = check_source_program_binding(rig.slot, *program, group, 129, rig.engine);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, Kind::EventBudget);
}

TEST(SourceProgramBlocks, ARefusedProgramStaysStoppedUntilReplaced) {
  Rig rig;
  auto program = rig.timed({4}, timeline_of(events({{1, 0}, {2, 0}, {3, 500}})));
  rig.install(program);
  // Two events are due at frame 0 but the budget allows one. The block is refused as a whole; no
  // partial block is handed out.
  EXPECT_EQ(source_program_render_block(rig.slot, 256, 1).error(),
            SourceProgramRefusal::EventCapacity);
  // The later blocks have budget to spare and are refused all the same, because the state byte
  // answers before the timeline is looked at again.
  for (int block = 0; block < 3; ++block) {
    EXPECT_EQ(source_program_render_block(rig.slot, 256, 256).error(),
              SourceProgramRefusal::EventCapacity);
    EXPECT_TRUE(source_program_block_events(rig.slot).empty());
  }

  auto replacement = rig.timed({4}, timeline_of(events({{7, 3}})));
  rig.install(replacement);
  EXPECT_EQ(rig.state(), 0);
  EXPECT_EQ(source_program_render_block(rig.slot, 256, 256), 1u);
}

TEST(SourceProgramBlocks, AStateByteAnswersForItsRefusal) {
  struct Case {
    std::uint8_t state;
    SourceProgramRefusal refusal;
  };
  for (Case c :
       {Case{1, SourceProgramRefusal::EventCapacity}, Case{2, SourceProgramRefusal::CursorCommit},
        Case{3, SourceProgramRefusal::ExternalCommand}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Rig rig;  // refused even without a program
    // The byte alone is enough for a refusal. The slot has no program and would otherwise render
    // an empty block.
    rig.status->state.store(c.state);
    EXPECT_EQ(source_program_render_block(rig.slot, 256, 256).error(), c.refusal);
  }
  Rig rig;
  refuse_source_program(*rig.status, SourceProgramRefusal::ExternalCommand);
  EXPECT_EQ(rig.state(), 3);
}

// A length of 2^32 frames is refused with the same error as a crowded block, but the state byte
// stays 0. The cursor has not moved either, so the next block of normal length plays the event at
// frame 0.
TEST(SourceProgramBlocks, AHugeBlockIsRefusedWithoutStoppingTheProgram) {
  Rig rig;
  auto program = rig.timed({4}, timeline_of(events({{1, 0}})));
  rig.install(program);
  EXPECT_EQ(source_program_render_block(rig.slot, std::uint64_t{1} << 32, 256).error(),
            SourceProgramRefusal::EventCapacity);
  EXPECT_EQ(rig.state(), 0);
  EXPECT_EQ(source_program_render_block(rig.slot, 256, 256), 1u);
}

TEST(SourceProgramBlocks, WithoutAProgramNothingIsProducedAndEveryCommitAccepted) {
  Rig rig;
  EXPECT_EQ(source_program_render_block(rig.slot, 256, 256), 0u);
  EXPECT_TRUE(source_program_block_events(rig.slot).empty());
  EXPECT_TRUE(commit_source_program_cursor(rig.slot, 256, 0));
  EXPECT_EQ(rig.state(), 0);
}

// A cursor commit has to match a block prepared just before and not yet committed. Even a commit
// of 0 frames and 0 events is refused when no such block exists, and any mismatch stops the
// program with state byte 2.
TEST(SourceProgramBlocks, ACursorCommitWithoutItsBlockStopsTheProgram) {
  struct Case {
    const char* name;
    bool prepare;
    std::uint64_t frames;
    std::uint64_t events;
  };
  for (Case c :
       {Case{"nothing prepared", false, 0, 0}, Case{"more events than prepared", true, 256, 2},
        Case{"more frames than prepared", true, 257, 1},
        Case{"a second commit of one block", true, 0, 0}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto program = rig.timed({4}, timeline_of(events({{1, 0}})));
    rig.install(program);
    if (c.prepare) {
      ASSERT_EQ(source_program_render_block(rig.slot, 256, 256), 1u);
    }
    if (std::string(c.name) == "a second commit of one block") {
      // The first commit uses up the prepared block, so the one below finds nothing left to
      // commit.
      ASSERT_TRUE(commit_source_program_cursor(rig.slot, 256, 1));
    }
    EXPECT_FALSE(commit_source_program_cursor(rig.slot, c.frames, c.events));
    EXPECT_EQ(rig.state(), 2);
    EXPECT_EQ(source_program_render_block(rig.slot, 256, 256).error(),
              SourceProgramRefusal::CursorCommit);
  }
}

// Ten blocks of 64 frames over a pass of 300. The repeat pass plays its event 5 at 300 + 10 and
// 600 + 10, and after 640 frames the cursor stands 40 frames into the third pass.
TEST(SourceProgramBlocks, PlaysItsTimelineOnTheAudioThreadWithoutAllocating) {
  Rig rig;
  SourceTimeline timeline = timeline_of(events({{1, 0}, {2, 63}, {3, 64}, {4, 200}}), 300);
  timeline.looping = true;
  timeline.repeat_pass = events({{5, 10}});
  auto program = rig.timed({4, 8}, std::move(timeline));
  const auto group = group_for(program->tracks);

  // The played events go into a fixed array because a growing vector would allocate inside the
  // real-time scope. The sixteen places are more than the six events need.
  std::array<std::pair<int, std::uint64_t>, 16> played{};
  std::size_t count = 0;
  {
    veltrane::test::RealTimeScope real_time;
    ASSERT_TRUE(check_source_program_binding(rig.slot, *program, group, 64, rig.engine));
    ASSERT_TRUE(commit_source_program(rig.slot, program, group, rig.engine));
    for (std::uint64_t start = 0; start < 640; start += 64) {
      // The releases sent by the commit come out of the same budget: tracks 4 and 8 leave 254 for
      // the first block. Resetting applied_count after each block gives the later ones the full
      // 256.
      auto block = source_program_render_block(rig.slot, 64, 256 - rig.engine.applied_count);
      ASSERT_TRUE(block.has_value());
      for (const SourceEvent& event : source_program_block_events(rig.slot)) {
        // Offsets count from the start of their block. Event 3 at frame 64 comes out of the first
        // block with offset 64, because a block includes its end frame.
        played[count++] = {mark_of(event.command), start + event.offset};
      }
      ASSERT_TRUE(commit_source_program_cursor(rig.slot, 64, *block));
      rig.engine.applied_count = 0;
    }
  }
  EXPECT_EQ(Emitted(played.begin(), played.begin() + count),
            (Emitted{{1, 0}, {2, 63}, {3, 64}, {4, 200}, {5, 310}, {5, 610}}));
  EXPECT_EQ(rig.status->total_frames.load(), 640u);
  EXPECT_EQ(rig.status->position.load(), 40u);
  EXPECT_EQ(rig.status->pass_count.load(), 3u);
  EXPECT_TRUE(rig.status->running.load());
}

}  // namespace
}  // namespace veltrane::synth
