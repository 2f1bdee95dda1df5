/*
 * Checks how a cursor moves along a timeline, first by walking it directly and then through the
 * prepare and commit steps used for blocks. Preparing writes the due events into a buffer and
 * leaves the cursor state alone; committing then moves it over the frames and events that were
 * really applied. A block therefore has to be committed before the next is prepared, and one
 * prepared from an older state is refused. Failures must leave the cursor where it was.
 */
#include "core/synth/engine/source_program/timeline_cursor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>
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
using test::marked;
using State = TimelineState;

// The tests set counters to this value, or just below it, to reach the overflow checks.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The two passes carry different marks, so the expected lists show which pass an event came from.
SourceTimeline looping_480() {
  SourceTimeline timeline;
  timeline.identity = 7;
  timeline.period = 480;
  timeline.looping = true;
  timeline.first_pass = events({{1, 0}, {2, 240}});
  timeline.repeat_pass = events({{3, 0}, {4, 100}});
  return timeline;
}

SourceTimeline once_100() {
  SourceTimeline timeline;
  timeline.identity = 7;
  timeline.period = 100;
  // The event at 100 lies on the period and still plays; the one at 150 lies beyond it and never
  // does.
  timeline.first_pass = events({{1, 0}, {2, 50}, {3, 100}, {4, 150}});
  return timeline;
}

// Pass events, overlay events below and above the bound, and both closing
// lists.
SourceTimeline with_overlay(bool looping) {
  SourceTimeline timeline;
  timeline.identity = 7;
  timeline.period = 100;
  timeline.looping = looping;
  timeline.first_pass = events({{1, 0}, {2, 60}});
  // The bound is 50. Overlay event 10 lies below it and is held back until the pass ends at 100,
  // while 11 and 12 play at their own frames, 60 and 70.
  timeline.overlay = TimelineOverlay{events({{10, 10}, {11, 60}, {12, 70}}), 50};
  // The first list follows the overlay flush when the timeline loops; the second belongs to the
  // FinalClosing state.
  timeline.closing[0] = {marked(20), marked(21)};
  timeline.closing[1] = {marked(30)};
  return timeline;
}

// The defaults describe a walk that plays nothing and stays at the start of the first pass, so a
// case states just what differs. If `error` is set, the expected values below it are not looked
// at.
struct WalkCase {
  std::string name;
  SourceTimeline timeline;
  TimelineCursor start;
  std::uint64_t frames = 0;
  std::uint32_t wrap_limit = 1024;
  CursorWalk mode = CursorWalk::Prepare;
  std::uint64_t limit = 256;
  std::optional<CursorError> error;
  Emitted events;
  std::uint64_t position = 0;
  std::uint64_t pass_count = 1;
  State state = State::FirstPass;
};

std::vector<WalkCase> walk_cases() {
  std::vector<WalkCase> cases;
  // The returned reference points into the vector and may dangle after the next call, so each case
  // is filled in within its own scope before another is added.
  auto add = [&](std::string name, SourceTimeline timeline) -> WalkCase& {
    WalkCase& c = cases.emplace_back();
    c.name = std::move(name);
    // The start cursor has to be taken before the next statement moves the timeline away.
    c.start = timeline_cursor_start(timeline);
    c.timeline = std::move(timeline);
    return c;
  };
  {
    WalkCase& c = add("looping wraps twice over 1000 frames", looping_480());
    c.frames = 1000;
    c.wrap_limit = 2;
    // 1000 frames are two passes of 480 and 40 more. The wraps fall at 480 and 960, so event 3
    // plays twice, and the second event 4 at 1060 is out of reach.
    c.events = {{1, 0}, {2, 240}, {3, 480}, {4, 580}, {3, 960}};
    c.position = 40;
    c.pass_count = 3;
    c.state = State::RepeatPass;
  }
  {
    WalkCase& c = add("two wraps beyond a wrap limit of 1", looping_480());
    c.frames = 1000;
    c.wrap_limit = 1;
    c.error = CursorError::WrapLimit;
  }
  {
    WalkCase& c =
        add("a block ending on the period wraps and plays the next pass's start", looping_480());
    c.frames = 480;
    c.wrap_limit = 1;
    // The end frame belongs to the block. Event 3 at frame 0 of the next pass therefore comes out
    // at 480, and the cursor already stands at position 0 of pass 2.
    c.events = {{1, 0}, {2, 240}, {3, 480}};
    c.pass_count = 2;
    c.state = State::RepeatPass;
  }
  {
    WalkCase& c = add("a timeline that does not loop plays once", once_100());
    c.frames = 500;
    c.events = {{1, 0}, {2, 50}, {3, 100}};
    // The position stops at the period although 500 frames were walked. The frame total still
    // grows by the full 500, as the test below checks for every successful case.
    c.position = 100;
    c.state = State::Finished;
  }
  {
    WalkCase& c = add("a finished cursor walks without events", once_100());
    c.start.state = State::Finished;
    c.frames = 100;
    c.state = State::Finished;
  }
  {
    SourceTimeline timeline = once_100();
    // After the event at 50 the next one lies behind the cursor at 20. The walk reports this
    // instead of going backwards.
    timeline.first_pass = events({{1, 50}, {2, 20}});
    WalkCase& c = add("descending events cannot advance", timeline);
    c.frames = 100;
    c.error = CursorError::Stalled;
  }
  {
    SourceTimeline timeline = looping_480();
    // Wrapping a pass without frames never brings the walk nearer to its end, so it must be
    // refused rather than repeated.
    timeline.period = 0;
    WalkCase& c = add("a looping pass of no frames cannot advance", timeline);
    c.frames = 10;
    c.error = CursorError::Stalled;
  }
  {
    WalkCase& c = add("total frames would overflow", once_100());
    // Eleven frames from 10 below the maximum go one too far. The next case walks 10 and lands
    // exactly on the maximum, which is allowed.
    c.start.total_frames = kMax - 10;
    c.frames = 11;
    c.error = CursorError::Overflow;
  }
  {
    WalkCase& c = add("total frames reach the maximum", once_100());
    c.start.total_frames = kMax - 10;
    c.frames = 10;
    c.events = {{1, 0}};
    c.position = 10;
  }
  {
    SourceTimeline timeline = looping_480();
    WalkCase& c = add("a looping position would overflow", timeline);
    c.start.position = 10;
    c.frames = kMax - 5;
    // A total starting at 0 stays within range here, so the overflow comes from the position: 10 +
    // (maximum - 5).
    c.start.total_frames = 0;
    c.error = CursorError::Overflow;
  }
  {
    WalkCase& c = add("pass count exhausted at a wrap", looping_480());
    c.start.pass_count = kMax;
    c.start.position = 400;
    // Both first-pass events, at 0 and 240, count as played at position 400. Walking 100 frames
    // crosses 480, and there the pass count has no next value.
    c.start.pass_index = 2;
    c.frames = 100;
    c.error = CursorError::Overflow;
  }
  {
    WalkCase& c = add("preparing more events than the limit", once_100());
    c.frames = 60;
    // 60 frames hold the events at 0 and 50. One too many for the limit fails the whole walk; it
    // does not return a shortened list.
    c.limit = 1;
    c.error = CursorError::EventLimit;
  }
  {
    WalkCase& c = add("preparing exactly the limit", once_100());
    c.frames = 60;
    c.limit = 2;
    c.events = {{1, 0}, {2, 50}};
    c.position = 60;
  }
  {
    WalkCase& c = add("a commit ends where its events run out", once_100());
    c.mode = CursorWalk::Commit;
    c.frames = 50;
    // In commit mode the limit is the exact number of events applied. Event 2 is due on the end
    // frame 50 but was not among them, so it stays pending while the position still moves to 50.
    c.limit = 1;
    c.events = {{1, 0}};
    c.position = 50;
  }
  {
    WalkCase& c = add("a commit asking for more events than the frames hold", once_100());
    c.mode = CursorWalk::Commit;
    c.frames = 40;
    // Only the event at 0 falls within 40 frames, so a claim of two applied events cannot be true.
    c.limit = 2;
    c.error = CursorError::CommitExceedsBlock;
  }
  {
    WalkCase& c = add("a commit of no events over frames without any", once_100());
    c.start.position = 1;
    // The event at frame 0 is marked as played, and the next one at 50 lies beyond frame 31.
    c.start.pass_index = 1;
    c.mode = CursorWalk::Commit;
    c.frames = 30;
    c.limit = 0;
    c.position = 31;
  }
  {
    WalkCase& c = add("overlay: own frames first, the rest flushed at the pass end, then closing",
                      with_overlay(true));
    c.frames = 200;
    // At frame 60 the overlay event 11 goes before the pass event 2. At 100 the held event 10 is
    // flushed, then the first closing list plays, and the walk is finished even though the
    // timeline loops.
    c.events = {{1, 0}, {11, 60}, {2, 60}, {12, 70}, {10, 100}, {20, 100}, {21, 100}};
    c.position = 100;
    c.state = State::Finished;
  }
  {
    WalkCase& c = add("overlay without looping ends after the flush", with_overlay(false));
    c.frames = 200;
    c.events = {{1, 0}, {11, 60}, {2, 60}, {12, 70}, {10, 100}};
    c.position = 100;
    c.state = State::Finished;
  }
  {
    WalkCase& c = add("the second closing state plays the second list", with_overlay(false));
    // Started in this state, the walk plays the second list at offset 0 and finishes without
    // touching the pass or the overlay.
    c.start.state = State::FinalClosing;
    c.frames = 10;
    c.events = {{30, 0}};
    c.state = State::Finished;
  }
  return cases;
}

TEST(TimelineCursorWalk, Cases) {
  for (const WalkCase& c : walk_cases()) {
    SCOPED_TRACE(c.name);
    std::array<SourceEvent, 256> output;
    // The mark -2 shows which slots were never written. It differs from the -1 that mark_of
    // returns for a command without a mark.
    output.fill(SourceEvent{marked(-2), 9999});
    TimelineCursor cursor = c.start;
    auto result =
        walk_timeline_cursor(c.timeline, cursor, c.frames, c.wrap_limit, c.mode, c.limit, output);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      // A failed walk must not move the cursor, even if it had already got past some events.
      EXPECT_EQ(cursor, c.start);
      // Too many wraps are known before any event is written.
      if (*c.error == CursorError::WrapLimit) {
        EXPECT_EQ(mark_of(output[0].command), -2);
      }
      continue;
    }
    ASSERT_TRUE(result.has_value()) << static_cast<int>(result.error());
    EXPECT_EQ(emitted(std::span(output).first(*result)), c.events);
    EXPECT_EQ(mark_of(output[*result].command), -2);  // nothing written past the count
    EXPECT_EQ(cursor.position, c.position);
    EXPECT_EQ(cursor.pass_count, c.pass_count);
    EXPECT_EQ(cursor.state, c.state);
    EXPECT_EQ(cursor.total_frames, c.start.total_frames + c.frames);
  }
}

// Where each event must fire on an absolute frame line: pass k's event at
// pass frame x fires at k × period + x, the end of a walk included.
Emitted reference_frames(const SourceTimeline& timeline, std::uint64_t total) {
  Emitted out;
  // A pass that begins exactly at `total` is included, since its event at frame 0 falls on the end
  // of the walk.
  for (std::uint64_t pass = 0; pass * timeline.period <= total; ++pass) {
    const auto& list = pass == 0 ? timeline.first_pass : timeline.repeat_pass;
    for (const TimelineEvent& event : list) {
      const std::uint64_t frame = pass * timeline.period + event.frame;
      // Events beyond the period are dropped. One exactly on it shares its frame with the start of
      // the next pass and comes first, because passes are added in order: mark 5 before mark 6 at
      // frame 97.
      if (event.frame <= timeline.period && frame <= total) {
        out.emplace_back(mark_of(event.command), frame);
      }
    }
  }
  return out;
}

TEST(TimelineCursorBlocks, AnyBlockSizePlaysEveryEventOnceAtItsFrame) {
  SourceTimeline timeline;
  timeline.identity = 3;
  // The block sizes lie below, at and above this period, so wraps fall inside blocks as well as on
  // their edges.
  timeline.period = 97;
  timeline.looping = true;
  timeline.first_pass = events({{1, 0}, {2, 0}, {3, 13}, {4, 96}, {5, 97}});
  // Marks 7 and 8 share a frame to check that their order is kept; mark 99 lies beyond the period
  // and must not appear.
  timeline.repeat_pass = events({{6, 0}, {7, 40}, {8, 40}, {9, 97}, {99, 200}});
  const std::uint64_t total = 1000;
  const Emitted expected = reference_frames(timeline, total);

  for (std::uint64_t block : {1, 7, 13, 64, 96, 97, 98, 256}) {
    SCOPED_TRACE(block);
    SourceCursorState state;
    state.timeline_identity = timeline.identity;
    state.cursor = timeline_cursor_start(timeline);
    std::array<SourceEvent, 256> output;
    Emitted played;
    std::uint64_t start = 0;
    while (start < total) {
      // The last block is cut so that the walk ends at exactly 1000 frames.
      const std::uint64_t frames = std::min(block, total - start);
      auto prepared = prepare_source_block(state, timeline, frames, output, 256);
      ASSERT_TRUE(prepared.has_value());
      for (const SourceEvent& event : std::span(output).first(prepared->events)) {
        played.emplace_back(mark_of(event.command), start + event.offset);
      }
      auto committed = commit_source_block(state, timeline, *prepared, frames, prepared->events);
      ASSERT_TRUE(committed.has_value());
      // Committing a block in full has to lead to the very cursor that preparation predicted.
      EXPECT_EQ(state.cursor, prepared->after);
      start += frames;
    }
    EXPECT_EQ(played, expected);
    EXPECT_EQ(state.cursor.total_frames, total);
    // The counter grows by one per commit, which gives the number of blocks rounded up: 1000
    // frames in blocks of 64 take 16.
    EXPECT_EQ(state.words[1], (total + block - 1) / block);
  }
}

class PreparedBlocks : public ::testing::Test {
 protected:
  PreparedBlocks() {
    timeline.identity = 11;
    timeline.period = 1000;
    timeline.first_pass = events({{1, 10}, {2, 50}, {3, 90}, {4, 150}, {5, 200}});
    state.timeline_identity = timeline.identity;
    state.cursor = timeline_cursor_start(timeline);
  }

  // Each call overwrites the shared output buffer, so events have to be read before the next
  // prepare. After a failure an empty block is returned and the test runs on.
  PreparedSourceBlock prepare(std::uint64_t frames) {
    auto block = prepare_source_block(state, timeline, frames, output, 256);
    EXPECT_TRUE(block.has_value());
    return block.value_or(PreparedSourceBlock{});
  }

  SourceTimeline timeline;
  SourceCursorState state;
  std::array<SourceEvent, 256> output;
};

TEST_F(PreparedBlocks, CommitAdvancesOverTheAppliedPrefixOnly) {
  PreparedSourceBlock block;
  {
    veltrane::test::RealTimeScope real_time;
    block = prepare(256);
  }
  ASSERT_EQ(block.events, 5u);
  EXPECT_EQ(emitted(std::span(output).first(5)),
            (Emitted{{1, 10}, {2, 50}, {3, 90}, {4, 150}, {5, 200}}));
  EXPECT_EQ(state.cursor, timeline_cursor_start(timeline));  // preparation moves nothing

  tl::expected<CommittedSourceBlock, CursorError> committed;
  {
    veltrane::test::RealTimeScope real_time;
    // Only part of the prepared block is committed: 100 of 256 frames with the three events at 10,
    // 50 and 90.
    committed = commit_source_block(state, timeline, block, 100, 3);
  }
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(committed->position, 100u);
  EXPECT_EQ(committed->total_frames, 100u);
  EXPECT_EQ(committed->frames, 100u);
  EXPECT_TRUE(committed->running);
  EXPECT_EQ(state.words[1], 1u);

  PreparedSourceBlock next = prepare(256);
  // The two events that were not applied come back relative to the new start at 100: 150 becomes
  // 50 and 200 becomes 100.
  EXPECT_EQ(emitted(std::span(output).first(next.events)), (Emitted{{4, 50}, {5, 100}}));
}

TEST_F(PreparedBlocks, EventsAtTheEndOfAShortCommitPlayAtTheStartOfTheNextBlock) {
  // The render stopped at frame 90 before the event due there was applied.
  const PreparedSourceBlock block = prepare(256);
  // The two applied events are those at 10 and 50. Event 3, due at 90 where the commit ends, is
  // not lost: the next block begins there and gives it offset 0.
  auto committed = commit_source_block(state, timeline, block, 90, 2);
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(committed->position, 90u);
  const PreparedSourceBlock next = prepare(64);
  EXPECT_EQ(emitted(std::span(output).first(next.events)), (Emitted{{3, 0}, {4, 60}}));
}

TEST_F(PreparedBlocks, CommitsBeyondThePreparedBlockAreRefused) {
  const PreparedSourceBlock block = prepare(256);
  struct Case {
    std::uint64_t frames;
    std::uint64_t events;
  };
  // The first two ask for more than 256 frames and the third for more than five events. The last
  // two stay within both totals but claim events that their frames do not reach: 100 frames hold
  // three, 0 frames none.
  for (Case c : {Case{300, 3}, Case{257, 5}, Case{256, 6}, Case{100, 4}, Case{0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.events << " events");
    auto committed = commit_source_block(state, timeline, block, c.frames, c.events);
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error(), CursorError::CommitExceedsBlock);
    // A refusal changes nothing, which is also why the same block can be tried again in the next
    // round.
    EXPECT_EQ(state.cursor, block.before);
    EXPECT_EQ(state.words[1], 0u);
  }
}

TEST_F(PreparedBlocks, ABlockPreparedBeforeAnEarlierCommitIsStale) {
  const PreparedSourceBlock first = prepare(64);
  // Prepared from the same state as `first`, so committing that one makes both of them outdated.
  const PreparedSourceBlock early = prepare(64);
  ASSERT_TRUE(commit_source_block(state, timeline, first, 64, 2).has_value());
  for (const PreparedSourceBlock* block : {&first, &early}) {
    auto again = commit_source_block(state, timeline, *block, 64, 2);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), CursorError::StaleBlock);
  }
  // Even with the cursor back where it was, the commit counter tells.
  SourceCursorState rewound = state;
  rewound.cursor = first.before;
  auto rewound_commit = commit_source_block(rewound, timeline, first, 64, 2);
  ASSERT_FALSE(rewound_commit.has_value());
  EXPECT_EQ(rewound_commit.error(), CursorError::StaleBlock);
}

TEST_F(PreparedBlocks, RefusalsOfPreparationAndCommit) {
  const PreparedSourceBlock block = prepare(64);

  SourceTimeline other = timeline;
  other.identity = 12;
  EXPECT_EQ(prepare_source_block(state, other, 64, output, 256).error(),
            CursorError::TimelineDiffers);
  EXPECT_EQ(commit_source_block(state, other, block, 64, 2).error(), CursorError::TimelineDiffers);

  SourceCursorState limited = state;
  // The limit is checked in both steps. The commit refuses 64 frames even though the block was
  // prepared under a wider limit.
  limited.frame_limit = 63;
  EXPECT_EQ(prepare_source_block(limited, timeline, 64, output, 256).error(),
            CursorError::BlockTooLong);
  EXPECT_EQ(commit_source_block(limited, timeline, block, 64, 2).error(),
            CursorError::BlockTooLong);
  EXPECT_TRUE(prepare_source_block(limited, timeline, 63, output, 256).has_value());

  SourceCursorState exhausted = state;
  // Preparing does not advance the counter and still works at its maximum. The commit would have
  // to, so it fails and leaves the cursor in place.
  exhausted.words[1] = kMax;
  const PreparedSourceBlock last =
      prepare_source_block(exhausted, timeline, 64, output, 256).value();
  EXPECT_EQ(commit_source_block(exhausted, timeline, last, 64, 2).error(), CursorError::Overflow);
  EXPECT_EQ(exhausted.cursor, state.cursor);
}

TEST_F(PreparedBlocks, ABufferSmallerThanTheBlockIsAnInternalFault) {
  std::array<SourceEvent, 4> small;
  // 100 frames hold three events and fit into four places; 256 frames hold five. Running out of
  // buffer is the caller's mistake and throws, unlike going over the event limit, which is
  // returned as an error.
  EXPECT_TRUE(prepare_source_block(state, timeline, 100, small, 256).has_value());
  EXPECT_THAT([&] { (void)prepare_source_block(state, timeline, 256, small, 256); },
              veltrane::test::ThrowsInternalError("source program block exceeds its event buffer"));
  EXPECT_THAT([&] { (void)prepare_source_block(state, timeline, 256, {}, 256); },
              veltrane::test::ThrowsInternalError("source program block exceeds its event buffer"));
}

TEST_F(PreparedBlocks, TheEventLimitIsTheSmallerOfCapacityAndBudget) {
  struct Case {
    std::uint64_t capacity;
    std::uint64_t budget;
    bool fits;
  };
  // 256 frames hold five events.
  for (Case c : {Case{5, 256, true}, Case{4, 256, false}, Case{256, 5, true}, Case{256, 4, false},
                 Case{256, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.capacity << " capacity, " << c.budget << " budget");
    SourceCursorState limited = state;
    // Capacity and budget are each set to five and then four while the other stays at 256, so
    // either one can be the value that decides.
    limited.event_capacity = c.capacity;
    auto block = prepare_source_block(limited, timeline, 256, output, c.budget);
    EXPECT_EQ(block.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(block.error(), CursorError::EventLimit);
    }
  }
  // A block without events fits any budget; its end frame counts (an event
  // at frame 10 belongs to a block of 10 frames).
  EXPECT_TRUE(prepare_source_block(state, timeline, 9, output, 0).has_value());
}

}  // namespace
}  // namespace veltrane::synth
