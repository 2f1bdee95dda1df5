// Render diagnostics: the published word and the dropped count as a reader
// sees them after sequences of normal and abnormal blocks.
#include "core/synth/engine/renderer/render_diagnostics.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace veltrane::synth {

// Sets the sequence directly, so that a test can start just below 2^63, a count that cannot be
// reached by publishing block after block.
struct RenderDiagnosticsTestAccess {
  static void set_sequence(RenderDiagnosticsPublisher& publisher, std::uint64_t sequence) {
    publisher.sequence_ = sequence;
  }
};

namespace {

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

BlockOutcome completed(std::uint64_t frames) {
  BlockOutcome outcome;
  outcome.completed = frames;
  return outcome;
}

// A block that stopped early: frames is what was rendered before the fault. The fault keeps its
// defaults, as no test here reads it.
BlockOutcome faulted(std::uint64_t frames) {
  BlockOutcome outcome;
  outcome.status = BlockOutcome::Status::SourceFault;
  outcome.completed = frames;
  outcome.fault = RenderFault{};
  return outcome;
}

// 'A': abnormal block of 256 frames (100 rendered); 'C': completed block of
// 256; 'Z': completed block of 0 frames.
struct WordCase {
  const char* name;
  std::uint64_t capacity;
  const char* blocks;
  // Twice the number of abnormal blocks so far, plus 1 while the last block that had frames was
  // abnormal. AAA gives 3 * 2 + 1 = 7, and a completed block after it clears the low bit, giving
  // 6.
  std::uint64_t word;
  // Abnormal blocks that found the queue full. They still use up a sequence number, so the word
  // counts them too.
  std::uint64_t dropped;
  std::uint64_t queued;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class PublishedWord : public testing::TestWithParam<WordCase> {};

TEST_P(PublishedWord, FollowsTheBlocks) {
  const WordCase& c = GetParam();
  auto diagnostics = render_diagnostics_new(c.capacity);
  ASSERT_TRUE(diagnostics.has_value());
  std::uint64_t start = 0;
  for (const char* block = c.blocks; *block != '\0'; ++block) {
    switch (*block) {
      case 'A':
        diagnostics->publisher.publish(start, 256, faulted(100));
        // Only the 100 rendered frames move the start on, so the next block begins where the fault
        // stopped this one.
        start += 100;
        break;
      case 'C':
        diagnostics->publisher.publish(start, 256, completed(256));
        start += 256;
        break;
      case 'Z':
        diagnostics->publisher.publish(start, 0, completed(0));
        break;
    }
  }
  EXPECT_EQ(diagnostics->reader.published_word(), c.word);
  EXPECT_EQ(diagnostics->reader.dropped(), c.dropped);
  std::uint64_t queued = 0;
  // A full queue drops the newest entry and keeps the older ones, so what is read runs from 1
  // without a gap: 1 to 5 in the case with capacity 5 and six blocks.
  std::uint64_t expected_sequence = 1;
  while (auto entry = diagnostics->reader.next()) {
    EXPECT_EQ(entry->sequence, expected_sequence++);
    // An entry holds the requested length of the block, 256, and not the 100 frames that were
    // rendered.
    EXPECT_EQ(entry->frames, 256u);
    ++queued;
  }
  EXPECT_EQ(queued, c.queued);
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishedWord,
                         testing::Values(WordCase{"nothing_yet", 8, "", 0, 0, 0},
                                         WordCase{"one_abnormal", 8, "A", 3, 0, 1},
                                         WordCase{"three_abnormal_then_full", 8, "AAAC", 6, 0, 3},
                                         // An empty block says nothing: the word stays odd.
                                         WordCase{"empty_completed_block", 8, "AAAZ", 7, 0, 3},
                                         // Five wait unread; the sixth is dropped, yet published.
                                         WordCase{"sixth_dropped_at_capacity_5", 5, "AAAAAA", 13, 1,
                                                  5},
                                         WordCase{"capacity_1_keeps_one", 1, "AAC", 4, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderDiagnostics, CapacityMustLieIn1To64) {
  EXPECT_FALSE(render_diagnostics_new(0).has_value());
  EXPECT_FALSE(render_diagnostics_new(65).has_value());
  EXPECT_TRUE(render_diagnostics_new(1).has_value());
  EXPECT_TRUE(render_diagnostics_new(64).has_value());
}

// With capacity 2 the third block is dropped. Reading one entry frees a place, so the fourth block
// is queued and the dropped count stays at 1. The word ends at 4 * 2 + 1 = 9.
TEST(RenderDiagnostics, ReadEntriesMakeRoomAgain) {
  auto diagnostics = render_diagnostics_new(2);
  ASSERT_TRUE(diagnostics.has_value());
  for (int i = 0; i < 3; ++i) diagnostics->publisher.publish(0, 256, faulted(0));
  EXPECT_EQ(diagnostics->reader.dropped(), 1u);
  ASSERT_TRUE(diagnostics->reader.next().has_value());
  diagnostics->publisher.publish(0, 256, faulted(0));
  EXPECT_EQ(diagnostics->reader.dropped(), 1u);
  EXPECT_EQ(diagnostics->reader.published_word(), 9u);
}

TEST(RenderDiagnostics, ExhaustedPublisherKeepsOnlyTheLowBitMeaningful) {
  auto diagnostics = render_diagnostics_new(4);
  ASSERT_TRUE(diagnostics.has_value());
  auto& publisher = diagnostics->publisher;
  RenderDiagnosticsTestAccess::set_sequence(publisher, (std::uint64_t{1} << 63) - 3);
  publisher.publish(0, 256, faulted(0));
  // The sequence is now 2^63 - 2, so the word is 2^64 - 4 + 1, two below all ones.
  EXPECT_EQ(diagnostics->reader.published_word(), kAllOnes - 2);
  // The last sequence that fits: the next abnormal block exhausts.
  publisher.publish(0, 256, faulted(0));
  EXPECT_TRUE(publisher.exhausted());
  EXPECT_EQ(diagnostics->reader.published_word(), kAllOnes);
  // The queue holds one entry of four here, so this drop comes from the exhausted sequence and not
  // from a lack of room.
  EXPECT_EQ(diagnostics->reader.dropped(), 1u);
  // From here on the upper 63 bits stay set. A completed block clears the low bit, and an abnormal
  // one sets it again and adds to the dropped count.
  publisher.publish(0, 256, completed(256));
  EXPECT_EQ(diagnostics->reader.published_word(), kAllOnes - 1);
  publisher.publish(0, 256, faulted(0));
  EXPECT_EQ(diagnostics->reader.published_word(), kAllOnes);
  EXPECT_EQ(diagnostics->reader.dropped(), 2u);
}

}  // namespace
}  // namespace veltrane::synth
