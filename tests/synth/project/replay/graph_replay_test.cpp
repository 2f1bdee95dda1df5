/*
 * Checks that replaying a recorded project gives the same bits however it is cut into blocks, and
 * that replacements take effect at an exact frame and command index. A project is started into a
 * replay with a fixed number of command slots, then rendered block by block through the offline or
 * realtime call, or through a render source that clamps at the end and reports failures by code.
 * The cursor, the boundaries and the engine's track generations show how far a replay got. The
 * last test covers the window count that tells how many slots a block can need.
 */
#include "core/synth/project/replay/graph_replay.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/synth/project/replay/replay_render_source.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace replay_test;

std::string error_text(const ProjectResult<GraphReplay>& result) {
  return result ? std::string("ok") : fmt_performance_project_error(result.error());
}

// Sends a project through its encoded form and back, so what is replayed has been through the same
// conversion as a file.
PerformanceProject round_trip(const PerformanceProject& project) {
  return decode_performance_project(encode_performance_project(project).value()).value();
}

// One block of 9600 frames is the reference, and smaller blocks, worker pools and the realtime
// call must match it bit for bit. Any state that depended on where a block ends would show up as a
// difference.
TEST(GraphReplay, EveryBlockSizeVariantAndPoolGivesTheBitsOfOneOfflineRender) {
  const ReplayScene s;
  // Replayed from the file form, as a saved project is.
  const PerformanceProject project = round_trip(s.project(performance_take(), every_kind(s)));
  GraphReplay whole = start_or_fail(project);
  const Render reference = render_offline(whole, 9600);
  ASSERT_FALSE(reference.error.has_value()) << fmt_recording_error(*reference.error);
  // Silence would match silence, so the reference has to be heard before equality means anything.
  ASSERT_TRUE(audible(reference));
  ASSERT_TRUE(graph_replay_is_finished(whole));
  // The index of the next replacement: all four have been committed by the end. Without that, the
  // comparison would not cover replacements at all.
  EXPECT_EQ(whole.boundaries->next, 4u);
  EXPECT_EQ(whole.engine.tracks[0].generation, 2u);
  EXPECT_EQ(whole.engine.tracks[1].generation, 1u);
  EXPECT_EQ(whole.rendered_frames, 9600u);
  EXPECT_EQ(whole.committed_commands, 11u);

  struct Case {
    std::string name;
    std::uint64_t block;
    std::optional<std::uint64_t> workers;
    bool realtime = false;
  };
  // The sizes put block edges at different places around the commands and replacements. None
  // divides 9600: 98 blocks of 97 make 9506 and leave 94 frames, and 9 blocks of 1024 leave 384.
  const Case cases[] = {
      {"512", 512, std::nullopt}, {"1024", 1024, std::nullopt},
      {"97", 97, std::nullopt},   {"1024 realtime", 1024, std::nullopt, true},
      {"1 thread", 1024, 1},      {"2 threads", 1024, 2},
      {"4 threads", 1024, 4},     {"16 threads", 1024, 16},
      {"97 on 4 threads", 97, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rendering moves the replay forward, so each variant starts from the project again.
    GraphReplay replay = start_or_fail(project);
    if (c.workers) {
      // Done before the first render, so the first block already uses the pool.
      auto provisioned = provision_graph_replay_voice_workers(replay, *c.workers);
      ASSERT_TRUE(provisioned.has_value()) << fmt_offline_error(provisioned.error());
      // The base patch on track 0 renders its voices on the pool.
      EXPECT_EQ(provisioned->threads, *c.workers);
      EXPECT_GE(provisioned->pools, 1u);
      EXPECT_EQ(graph_replay_voice_worker_demand(replay).threads, *c.workers);
    }
    // The two calls are separate entry points to the same replay, so the realtime one is held to
    // the offline bits.
    const Render rendered = c.realtime
                                ? render_all(replay, c.block, render_graph_replay_block_realtime)
                                : render_offline(replay, c.block);
    ASSERT_FALSE(rendered.error.has_value()) << fmt_recording_error(*rendered.error);
    EXPECT_TRUE(same_bits(rendered, reference));
    EXPECT_TRUE(graph_replay_is_finished(replay));
  }
}

TEST(GraphReplay, CommandsAtABoundaryFrameAreSplitByCommandIndex) {
  const ReplayScene s;
  // Track 1 is swapped for a new FM source; the notes that come after the
  // swap sound on the new source, those before it on the old one.
  struct Case {
    std::string name;
    std::uint64_t note_frame;
    // An entry holds the group, its frame and the number of commands that come before it.
    // {s.sources, 0, 1} thus takes effect at frame 0 after command 0 and ahead of command 1.
    std::vector<SavedGraphReplacement> entries;
    // With both notes at frame 0, a swap at index 0 sends both to the new source, at index 1 just
    // the second, and at index 2 neither, giving 2, 1 and 0 voices.
    std::uint64_t new_source_voices;
    std::uint64_t effects_generation;
  };
  const Case cases[] = {
      {"at frame 0 before both notes", 0, {{s.sources, 0, 0}}, 2, 0},
      {"at frame 0 between the notes", 0, {{s.sources, 0, 1}}, 1, 0},
      {"at frame 0 after both notes", 0, {{s.sources, 0, 2}}, 0, 0},
      {"at frame 3000 before its note", 3000, {{s.sources, 3000, 1}}, 1, 0},
      {"at frame 3000 after its note", 3000, {{s.sources, 3000, 2}}, 0, 0},
      {"two at frame 3000", 3000, {{s.sources, 3000, 1}, {s.effects, 3000, 1}}, 1, 1},
      {"two at frame 0", 0, {{s.effects, 0, 0}, {s.sources, 0, 1}}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Command 0 is at frame 0 and command 1 at the case's own frame. At 3000 the command index
    // therefore starts from 1, since the first note has already gone by.
    const RecordedTake take =
        make_take({{0, note_on(1, 64)}, {c.note_frame, note_on(1, 69)}}, 4800);
    GraphReplay replay = start_or_fail(s.project(take, c.entries));
    const Render rendered = render_offline(replay, 1024);
    ASSERT_FALSE(rendered.error.has_value()) << fmt_recording_error(*rendered.error);
    ASSERT_TRUE(graph_replay_is_finished(replay));
    EXPECT_EQ(replay.engine.tracks[1].generation, 1u);
    // Counts voices on the new source alone; notes still held by the old one don't add to it.
    EXPECT_EQ(replay.engine.tracks[1].source->active_voices(), c.new_source_voices);
    // The effects part can be absent, so it is tested before its generation is read.
    if (replay.boundaries->effects) {
      EXPECT_EQ(replay.boundaries->effects->stream->generation.load(), c.effects_generation);
    }
    // Two replacements at one frame must both have been passed, not just the first.
    EXPECT_EQ(replay.boundaries->next, c.entries.size());
  }
}

TEST(GraphReplay, CommandsAtABlocksEndFrameBelongToThatBlock) {
  const ReplayScene s;
  // A single command slot is enough here: the first block covers frames 0 to 256 with its end
  // included, which takes in the command at 256 but not the one at 257.
  GraphReplay replay =
      start_or_fail(s.project(make_take({{256, note_on(0, 60)}, {257, note_on(0, 64)}}, 1024)), 1);
  std::vector<float> left(256);
  std::vector<float> right(256);
  ASSERT_TRUE(render_graph_replay_block_offline(replay, left, right).has_value());
  // The command at frame 256 was applied at the block's end; the one after
  // it waits.
  EXPECT_EQ(replay.cursor.next_command, 1u);
  EXPECT_EQ(replay.cursor.next_frame, 256u);
  EXPECT_EQ(replay.engine.tracks[0].source->active_voices(), 1u);
}

// Both ways of starting must refuse the same projects with the same text. The capacity is checked
// against its own limits, 1 and 16384, and not against what a block will need.
TEST(GraphReplay, StartsNeedACompleteTakeAndACapacityOfOneTo16384) {
  const ReplayScene s;
  const PerformanceProject project = s.project(performance_take(), every_kind(s));
  PerformanceProject gap = project;
  gap.take = std::make_shared<const RecordedTake>(
      validate_recorded_take({0, 100, 3, 1, kRate, 1, true}, {{note_on(0, 60), 0, 2}}).value());
  gap.timeline = nullptr;
  struct Case {
    std::string name;
    PerformanceProject project;
    std::uint64_t capacity;
    std::string text;
  };
  // Capacity 1 starts although the take holds 11 commands, because slots are needed per block and
  // a block that is too dense is refused when it renders. The gap is tried with 16 slots, so the
  // gap alone can be at fault.
  const Case cases[] = {
      {"capacity 1", project, 1, "ok"},
      {"capacity 16384", project, 16384, "ok"},
      {"capacity 0", project, 0, "recording capacity exceeds16384 commands"},
      {"capacity 16385", project, 16385, "recording capacity exceeds16384 commands"},
      {"a gap in the take", gap, 16, "take contains an explicit recording gap"},
  };
  using Start = std::function<ProjectResult<GraphReplay>(PerformanceProject, std::uint64_t)>;
  const std::pair<std::string, Start> starts[] = {
      {"borrowed", start_graph_replay},
      {"owned", start_owned_graph_replay},
  };
  for (const auto& [form, start] : starts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(form + ": " + c.name);
      EXPECT_EQ(error_text(start(c.project, c.capacity)), c.text);
    }
  }
}

TEST(GraphReplay, ABlockThatFailsItsChecksChangesNothing) {
  const ReplayScene s;
  // Three commands within 100 frames.
  const RecordedTake take =
      make_take({{0, note_on(0, 60)}, {50, note_on(0, 64)}, {100, note_off(0, 60)}}, 2000);
  // Two slots for a first block of 1024 frames that takes in all three commands, so the block is
  // refused with ReplayCapacity.
  GraphReplay replay = start_or_fail(s.project(take), 2);
  std::vector<float> left(1024, 7.0f);
  std::vector<float> right(1024, 7.0f);
  EXPECT_EQ(render_graph_replay_block_offline(replay, left, right).error(),
            RecordingError::ReplayCapacity);
  // The check comes before any work: the cursor stands still and the engine has not started, so
  // the caller can go on with smaller blocks.
  EXPECT_EQ(replay.cursor.next_frame, 0u);
  EXPECT_EQ(replay.cursor.next_command, 0u);
  EXPECT_FALSE(replay.engine.rendering_started);

  // Smaller blocks carry fewer commands; a block past the end renders
  // nothing, and the rest of the take then finishes it.
  while (replay.cursor.next_frame < 1000) {
    // The commands are 50 frames apart, so a stretch of 25 frames holds at most one of them and
    // two slots suffice. Forty such blocks reach frame 1000.
    ASSERT_TRUE(render_graph_replay_block_offline(replay, std::span(left).first(25),
                                                  std::span(right).first(25)));
  }
  ASSERT_EQ(replay.cursor.next_frame, 1000u);
  // The take has 2000 frames, so 1000 are left and a block of 1001 is one too many. It is refused
  // whole and not shortened; the next call with exactly 1000 succeeds.
  EXPECT_EQ(render_graph_replay_block_offline(replay, std::span(left).first(1001),
                                              std::span(right).first(1001))
                .error(),
            RecordingError::FrameOutOfRange);
  EXPECT_EQ(replay.cursor.next_frame, 1000u);
  EXPECT_EQ(replay.cursor.next_command, 3u);
  ASSERT_TRUE(render_graph_replay_block_offline(replay, std::span(left).first(1000),
                                                std::span(right).first(1000)));
  EXPECT_TRUE(graph_replay_is_finished(replay));
}

TEST(GraphReplay, ARefusedReplacementStaysRefusedAndNeverFinishes) {
  // One old-tail slot: the first swap parks the old source with its held
  // note there, so the engine refuses the second.
  const ReplayScene s(1);
  // The first swap falls in the first block of 1024 frames and the second, at 1100, in the next,
  // so one block succeeds before the refusal.
  const PerformanceProject project = s.project(make_take({{0, note_on(1, 64)}}, 4800),
                                               {{s.sources, 1000, 1}, {s.sources, 1100, 1}});
  GraphReplay replay = start_or_fail(project);
  std::vector<float> left(1024, 7.0f);
  std::vector<float> right(1024, 7.0f);
  ASSERT_TRUE(render_graph_replay_block_offline(replay, left, right).has_value());
  for (int block = 0; block < 3; ++block) {
    std::fill(left.begin(), left.end(), 7.0f);
    // The failure is kept in the replay, so calling again gives the same error and does not try
    // the replacement once more.
    EXPECT_EQ(render_graph_replay_block_offline(replay, left, right).error(),
              RecordingError::ReplacementRefused);
    EXPECT_FALSE(graph_replay_is_finished(replay));
  }
  EXPECT_TRUE(replay.failed);
  // Unlike a capacity error, this one strikes midway: the second block began at 1024 and got 76
  // frames further before the engine refused.
  EXPECT_EQ(replay.cursor.next_frame, 1100u);

  // As a render source the refusal is a sticky failure code, never the end.
  auto source = prepare_graph_replay_render_source(project, kRate, 1024, 16).value();
  std::vector<GraphReplaySourceBlock> blocks;
  for (int block = 0; block < 4; ++block) {
    // A value that silence can't have, so the zeros checked below must have been written by the
    // failing call.
    std::fill(left.begin(), left.end(), 7.0f);
    blocks.push_back(render_graph_replay_source_block(source, left, right));
    if (block > 0) {
      EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0; }));
    }
  }
  EXPECT_EQ(blocks[0].failure, GraphReplayFailure::None);
  EXPECT_EQ(blocks[0].completed_frames, 1024u);
  for (std::size_t b = 1; b < blocks.size(); ++b) {
    EXPECT_EQ(blocks[b].failure, GraphReplayFailure::Refused);
    EXPECT_FALSE(blocks[b].finished);
    // A failed block reports no frames at all, even though the replay may have advanced to the
    // refused frame.
    EXPECT_EQ(blocks[b].completed_frames, 0u);
  }
  // The status carries the failure as a plain number; Refused reads as 2 here and no failure as 0.
  EXPECT_EQ(source.status->failure.load(), 2u);
  EXPECT_EQ(source.status->finished.load(), 0u);
}

// Submitting and committing are separate steps. Both plans are submitted without a render in
// between, so the engine has no chance to take the first, and the second pushes it out.
TEST(GraphReplay, ASupersededGroupIsParkedInItsOwnerSlot) {
  const ReplayScene s;
  GraphReplay replay = start_or_fail(s.project(make_take({{0, note_on(1, 64)}}, 4800),
                                               {{s.sources, 1000, 1}, {s.sources, 1000, 1}}));
  ASSERT_TRUE(submit_graph_replay_plan(replay, 0));
  // The second submission displaces the first before the engine took it.
  EXPECT_FALSE(submit_graph_replay_plan(replay, 1));
  // The displaced group comes back to the slot with its own index, which keeps it owned by the
  // replay. Its member's result says Superseded, so it can be told apart from a group the engine
  // refused.
  const auto& parked = replay.boundaries->instrument_owners[0];
  ASSERT_NE(parked, nullptr);
  ASSERT_EQ(parked->members.size(), 1u);
  const auto* refused = std::get_if<TrackReplacementError>(&parked->members[0].result);
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->is<TrackReplacementError::Superseded>());
  // Empty because the second group has not been handed back; it is still waiting for the engine.
  EXPECT_EQ(replay.boundaries->instrument_owners[1], nullptr);
  EXPECT_FALSE(graph_replay_plan_committed(replay, 0));
}

// Fills the byte fields of many command kinds with 255, for tracks 0 and 1 as well as for track
// 255. The replay must reach its end without an error and without the engine counting a fault.
TEST(GraphReplay, TakeBytesAtTheirLargestReplayWithoutFault) {
  const ReplayScene s;
  using midi::MidiChannelMessage;
  const auto channel = [](MidiChannelMessage::NoteOn on) {
    return engine_command::Midi{255, MidiEvent{MidiChannelMessage{on}}};
  };
  const RecordedTake take = make_take(
      {{0, engine_command::Note{255, {NoteCommand::NoteOn{255, 0.0f, 1.0f}}}},
       {0, engine_command::Note{0, {NoteCommand::NoteOn{255, 0.0f, 1.0f}}}},
       {0, engine_command::Note{1, {NoteCommand::NoteOn{255, 0.0f, 1.0f}}}},
       {10, channel({255, 255, 255})},
       {20, engine_command::Midi{255, MidiEvent{MidiChannelMessage{
                                          MidiChannelMessage::ControlChange{255, 255, 255}}}}},
       {30, engine_command::ResetMpeInput{255}},
       {40, engine_command::TrackGain{255, 1.0f}},
       {50, engine_command::TrackMute{255, true}},
       {60, engine_command::EffectReset{EffectBus{EffectBus::Track{255}}}},
       {70, engine_command::Note{0, {IdentifiedNoteEvent{IdentifiedNoteEvent::LiftHold{255}}}}},
       {80, engine_command::Note{0, {NoteCommand::NoteOff{255}}}},
       {90, engine_command::Note{255, {NoteCommand::NoteOff{255}}}}},
      2048);
  // Encoded and decoded first, so the file form has to carry these values too.
  const PerformanceProject project = round_trip(s.project(take));
  GraphReplay replay = start_or_fail(project);
  const Render rendered = render_offline(replay, 256);
  EXPECT_FALSE(rendered.error.has_value()) << fmt_recording_error(*rendered.error);
  EXPECT_TRUE(graph_replay_is_finished(replay));
  EXPECT_EQ(replay.engine.telemetry->faults.load(), 0u);
}

TEST(GraphReplaySource, ClampsItsBlocksToTheTakeAndReportsTheEnd) {
  const ReplayScene s;
  const PerformanceProject project = s.project(make_take({{0, note_on(0, 60)}}, 1000));
  // The take is 1000 frames long, so the fourth block of 256 has just 232 left. The source cuts it
  // short, where the plain block call would refuse it with FrameOutOfRange.
  auto source = prepare_graph_replay_render_source(project, kRate, 256, 16).value();
  EXPECT_EQ(source.status->sample_rate.load(), kRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  std::vector<std::uint64_t> completed;
  for (int block = 0; block < 4; ++block) {
    const GraphReplaySourceBlock b = render_graph_replay_source_block(source, left, right);
    EXPECT_EQ(b.failure, GraphReplayFailure::None);
    // The end is reported together with the last frames, not one call later.
    EXPECT_EQ(b.finished, block == 3);
    completed.push_back(b.completed_frames);
  }
  EXPECT_EQ(completed, (std::vector<std::uint64_t>{256, 256, 256, 232}));
  // Calling past the end is no failure: it gives zero frames, stays finished and leaves the
  // position at 1000.
  const GraphReplaySourceBlock after = render_graph_replay_source_block(source, left, right);
  EXPECT_TRUE(after.finished);
  EXPECT_EQ(after.completed_frames, 0u);
  EXPECT_EQ(source.status->position.load(), 1000u);
  EXPECT_EQ(source.status->finished.load(), 1u);
  EXPECT_EQ(source.status->failure.load(), 0u);
}

// A source knows its largest block in advance, so too few slots are refused while preparing and
// not in the middle of playing.
TEST(GraphReplaySource, PreparationRefusesBeforeAnythingStarts) {
  const ReplayScene s;
  // Three commands within 100 frames.
  const PerformanceProject project = s.project(
      make_take({{0, note_on(0, 60)}, {50, note_on(0, 64)}, {100, note_off(0, 60)}}, 2000));
  struct Case {
    std::string name;
    std::uint32_t rate;
    std::uint64_t block;
    std::uint64_t capacity;
    std::string text;
  };
  // The end frame counts, so a block of 100 can meet the commands at 0, 50 and 100 and needs 3
  // slots. A block of 49 can't reach from one command to the next and gets by with 2.
  const Case cases[] = {
      {"another rate", 44100, 256, 16, "replay engine sample rate does not match the take"},
      {"capacity 0", kRate, 256, 0, "recording capacity exceeds16384 commands"},
      {"fewer slots than a block's commands", kRate, 100, 2,
       "replay block needs more preallocated command slots"},
      {"as many slots as a block's commands", kRate, 100, 3, "ok"},
      {"smaller blocks", kRate, 49, 2, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = prepare_graph_replay_render_source(project, c.rate, c.block, c.capacity);
    EXPECT_EQ(source ? std::string("ok") : fmt_performance_project_error(source.error()), c.text);
  }
}

TEST(GraphReplay, ObservationPacketsFollowTheReplayPosition) {
  const ReplayScene s;
  GraphReplay replay = start_or_fail(s.project(make_take({{0, note_on(0, 60)}}, 4096)));
  auto handle = attach_graph_replay_observation(replay, 8, 1);
  ASSERT_TRUE(handle.has_value());
  ASSERT_TRUE(request_observation(*handle, watch_track_0()).has_value());
  // Refused for asking for 0 packets. The handle attached before goes on working, as the packets
  // drained below show.
  EXPECT_FALSE(attach_graph_replay_observation(replay, 0, 1).has_value());
  const Render rendered = render_all(replay, 1024, render_graph_replay_block_realtime);
  ASSERT_FALSE(rendered.error.has_value());
  std::vector<ObservationPacket> packets(8);
  const std::size_t read = handle->drain(packets);
  // The take of 4096 frames makes four blocks of 1024, and each gives one packet.
  ASSERT_EQ(read, 4u);
  // Each names the last frame its block rendered.
  for (std::size_t i = 0; i < read; ++i) EXPECT_EQ(packets[i].frame, 1024u * (i + 1) - 1);
}

TEST(MaxEventsWithinWindow, CountsTheDensestWindowAndNeverLessThanOne) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> frames;
    std::uint64_t window;
    std::uint64_t most;
  };
  // The window includes its end: with 10 frames, {0, 10, 11} has 0 and 10 together, or 10 and 11,
  // but not all three. In the last row, kMost - 2 plus kMost - 1 would wrap round to kMost - 4,
  // before the start; held at the maximum instead, the window takes in all three items.
  const std::vector<Case> cases = {
      {"no items", {}, 10, 1},
      {"one item", {5}, 0, 1},
      {"all at one frame", {7, 7, 7, 7}, 0, 4},
      {"the window's end frame counts", {0, 10, 11}, 10, 2},
      {"the densest run is later", {0, 100, 101, 102, 200}, 2, 3},
      {"the largest window takes every item", {0, 1, kMost - 1, kMost}, kMost, 4},
      {"a window that saturates", {kMost - 2, kMost - 1, kMost}, kMost - 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScheduledCommand> items;
    // The same note stands in for every item, as the count depends on the frames alone. They are
    // listed in rising order.
    for (const std::uint64_t frame : c.frames) items.push_back({note_on(0, 60), frame});
    EXPECT_EQ(max_events_within_window(items, c.window), c.most);
  }
}

}  // namespace
}  // namespace veltrane::synth
