// A performance captured live, through the prepared output with its recorder
// and replacement recording, is played again from its encoded project: every
// offline block size, every voice-worker pool and the buffered output give
// back what the device was given, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/replay/buffered_replay.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "tests/support/live_capture.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane::synth {
namespace live_replay_test {

using replay_test::Render;

// Equal bit for bit to the capture; names the first differing frame and
// channel.
::testing::AssertionResult same_as_capture(const Render& rendered,
                                           const test::LiveCapture& capture) {
  // Lengths are compared before the loop, which indexes the rendered vectors by the capture's
  // frame count and would read past the end of a shorter render.
  if (rendered.left.size() != capture.left.size() ||
      rendered.right.size() != capture.right.size()) {
    return ::testing::AssertionFailure()
           << "rendered " << rendered.left.size() << " frames, captured " << capture.left.size();
  }
  const std::vector<float>* channels[2][2] = {{&rendered.left, &capture.left},
                                              {&rendered.right, &capture.right}};
  const char* names[2] = {"left", "right"};
  for (std::size_t i = 0; i < capture.left.size(); ++i) {
    for (int c = 0; c < 2; ++c) {
      const float got = (*channels[c][0])[i];
      const float want = (*channels[c][1])[i];
      // Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here though they are
      // equal as floats, and a NaN matches a NaN with the same bits.
      if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want)) {
        return ::testing::AssertionFailure()
               << "first difference at frame " << i << ", " << names[c] << ": replayed " << got
               << ", captured " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The suite makes one capture and its tests share it, reading but not changing it. A replay takes
// its project by value and runs it to the end, so each run decodes a fresh one from the captured
// bytes.
class LiveReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto captured = test::capture_live_performance();
    // A failure here returns before capture_ is set, so the tests begin by asserting that it isn't
    // null.
    ASSERT_TRUE(captured.has_value()) << captured.error();
    capture_ = new test::LiveCapture(std::move(*captured));
  }
  static void TearDownTestSuite() {
    delete capture_;
    capture_ = nullptr;
  }

  static PerformanceProject decoded() {
    auto project = decode_performance_project(capture_->project);
    // ASSERT macros need a function that returns void, so a failed decode is recorded with EXPECT
    // and the caller gets an empty project.
    EXPECT_TRUE(project.has_value())
        << (project ? "" : fmt_performance_project_error(project.error()));
    return project ? std::move(*project) : PerformanceProject{};
  }

  static test::LiveCapture* capture_;
};

test::LiveCapture* LiveReplay::capture_ = nullptr;

TEST_F(LiveReplay, OfflineBlocksAndVoiceWorkerPoolsReproduceTheCapture) {
  ASSERT_NE(capture_, nullptr);
  // Each run below must end with this same count, so fixing it at 4 keeps a capture without
  // replacements from passing.
  ASSERT_EQ(capture_->replacements, 4u);
  struct Case {
    std::string name;
    std::uint64_t block;
    std::optional<std::uint64_t> workers;
  };
  // 97 divides neither 512 nor 1024, so its blocks end at other frames than theirs: 97, 194, 291
  // and so on. With nullopt the loop skips the provisioning of voice workers.
  const Case cases[] = {
      {"512", 512, std::nullopt}, {"1024", 1024, std::nullopt}, {"97", 97, std::nullopt},
      {"1 thread", 512, 1},       {"2 threads", 512, 2},        {"4 threads", 1024, 4},
      {"16 threads", 97, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = start_graph_replay(decoded(), 64);
    ASSERT_TRUE(started.has_value()) << fmt_performance_project_error(started.error());
    GraphReplay& replay = *started;
    ASSERT_TRUE(replay.boundaries.has_value());
    if (c.workers) {
      auto provisioned = provision_graph_replay_voice_workers(replay, *c.workers);
      ASSERT_TRUE(provisioned.has_value()) << fmt_offline_error(provisioned.error());
      EXPECT_EQ(provisioned->threads, *c.workers);
    }
    const Render rendered = replay_test::render_offline(replay, c.block);
    ASSERT_FALSE(rendered.error.has_value()) << fmt_recording_error(*rendered.error);
    ASSERT_TRUE(graph_replay_is_finished(replay));
    // The replay must also have passed the last replacement and committed the captured number of
    // commands, which equal samples alone would not show.
    EXPECT_EQ(replay.boundaries->next, capture_->replacements);
    EXPECT_EQ(replay.committed_commands, capture_->commands);
    EXPECT_TRUE(same_as_capture(rendered, *capture_));
  }
}

TEST_F(LiveReplay, TheBufferedOutputPlaysTheCapture) {
  ASSERT_NE(capture_, nullptr);
  const std::uint64_t total = capture_->left.size();
  struct Case {
    std::string name;
    BufferedOutputSettings settings;
    std::uint64_t chunk;
  };
  // The chunks differ from the blocks, so reads straddle block edges. A first read of 300 frames
  // takes one block of 256 and 44 frames of the next; 256 frames in blocks of 97 take two blocks
  // and 62 frames of a third.
  const Case cases[] = {
      {"256-frame blocks", {std::nullopt, 256, 4}, 300},
      {"97-frame blocks on 2 threads", {2, 97, 3}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = open_buffered_graph_replay(decoded(), capture_->sample_rate, 16384, c.settings,
                                             std::nullopt);
    ASSERT_TRUE(output.has_value()) << fmt_performance_project_error(output.error());
    const Render played = replay_test::read_buffered(*output, total, c.chunk);
    // read_buffered reports the same error for a failed replay and for its one-minute deadline; a
    // printed code of 0 points to the deadline.
    ASSERT_FALSE(played.error.has_value())
        << "replay failure code " << static_cast<int>(output->status->failure.load());
    EXPECT_TRUE(same_as_capture(played, *capture_));
    // read_buffered waits until the frames of a chunk are produced before it renders them, so no
    // underrun should be counted.
    EXPECT_EQ(output->consumer.status().underrun_frames, 0u);
    EXPECT_EQ(output->status->failure.load(), 0u);
    EXPECT_EQ(output->status->position.load(), total);
    EXPECT_TRUE(output->worker.stop().has_value());
  }
}

}  // namespace live_replay_test
}  // namespace veltrane::synth
