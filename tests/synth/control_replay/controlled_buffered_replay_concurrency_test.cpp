// A controlled buffered replay: the owner submits control revisions while
// the render-ahead worker plays and a device thread reads the ring. The
// worker applies each request between two of its blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/synth/control_replay/controlled_buffered_replay.hpp"
#include "tests/synth/control_replay/control_replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace control_replay_test;

constexpr std::uint64_t kAheadBlock = 128;
// How long a start waits for the worker's first blocks: as long as a loaded
// machine may keep the worker from running.
constexpr std::chrono::nanoseconds kStartWait = std::chrono::seconds(30);

// Collects until the request in flight comes back; nothing once the worker
// has closed the channel with the request still inside (or after a minute).
std::unique_ptr<ControlRequestRecord> wait_for_record(BufferedControlProducer& producer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool closed = producer.shared->closed.load(std::memory_order_acquire);
    auto returned = collect_control_requests(producer);
    if (!returned.empty()) return std::move(returned.front());
    if (closed) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

TEST(ControlledBufferedReplayConcurrency, ARevisionReachesThePlayingReplayBetweenBlocks) {
  const ReplayScene s;
  // The cutoff changes at frame 6000, long after the worker's first blocks:
  // whichever block the revision lands before, what plays is the revised
  // project throughout.
  const auto project = shared_project(s, playing(900.0f, 6000));
  const auto revised = shared_project(s, playing(3000.0f, 6000));
  GraphReplay whole = start_or_fail(*revised);
  const Render reference = render_offline(whole, 9600);
  ASSERT_FALSE(reference.error.has_value());

  auto opened = open_controlled_buffered_replay(
      *project, kRate, 16384, {std::nullopt, kAheadBlock, 3}, std::nullopt, nullptr, kStartWait);
  ASSERT_TRUE(opened.has_value()) << fmt_performance_project_error(opened.error());
  BufferedControlProducer& controls = opened->controls;
  auto ticket = reserve_control_request(controls, controls.source);
  ASSERT_TRUE(ticket.has_value());
  auto record = prepare_control_revision_request(*ticket, revised, budgets(kAheadBlock));
  ASSERT_TRUE(record.has_value()) << control_revision_error_text(record.error());
  ASSERT_TRUE(submit_control_request(controls, std::move(*record)).has_value());

  Render played;
  std::atomic<bool> done{false};
  std::thread device([&] {
    played = read_buffered(opened->output, 9600, 100);
    done.store(true, std::memory_order_release);
  });
  auto applied = wait_for_record(controls);
  device.join();
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(applied->state, ControlRequestState::Applied);
  EXPECT_EQ(applied->applied_commands, 0u);
  ASSERT_TRUE(applied->receipt.has_value());
  EXPECT_EQ(applied->receipt->revision, 1u);
  EXPECT_EQ(controls.source.revision, 1u);
  ASSERT_FALSE(played.error.has_value());
  EXPECT_TRUE(same_bits(played, reference));

  // Once the replay has ended the channel takes nothing more.
  EXPECT_TRUE(opened->output.worker.stop().has_value());
  EXPECT_EQ(opened->output.status->finished.load(), 1u);
  auto late = reserve_control_request(controls, controls.source);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), ControlRevisionError::Closed);
}

TEST(ControlledBufferedReplayConcurrency, RevisionsInTurnWhileTheDeviceReads) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f));
  auto opened = open_controlled_buffered_replay(
      *project, kRate, 16384, {std::nullopt, kAheadBlock, 2}, std::nullopt, nullptr, kStartWait);
  ASSERT_TRUE(opened.has_value()) << fmt_performance_project_error(opened.error());
  BufferedControlProducer& controls = opened->controls;
  Render played;
  std::thread device([&] { played = read_buffered(opened->output, 9600, 64); });
  std::uint64_t applied = 0;
  for (float cutoff : {1200.0f, 1500.0f, 1800.0f, 2100.0f}) {
    auto ticket = reserve_control_request(controls, controls.source);
    if (!ticket) {
      EXPECT_EQ(ticket.error(), ControlRevisionError::Closed);
      break;
    }
    auto record = prepare_control_revision_request(*ticket, shared_project(s, playing(cutoff)),
                                                   budgets(kAheadBlock));
    ASSERT_TRUE(record.has_value()) << control_revision_error_text(record.error());
    auto submitted = submit_control_request(controls, std::move(*record));
    if (!submitted) {
      EXPECT_EQ(submitted.error().error, ControlRevisionError::Closed);
      break;
    }
    auto back = wait_for_record(controls);
    if (back == nullptr) break;  // closed with the request inside
    if (back->state == ControlRequestState::Applied) {
      ++applied;
      EXPECT_EQ(controls.source.revision, applied);
    } else {
      // Only the end of the take refuses a request prepared from the
      // latest receipt.
      EXPECT_EQ(back->failure(), ControlRevisionError::SourceBoundary);
    }
  }
  device.join();
  ASSERT_FALSE(played.error.has_value());
  EXPECT_EQ(played.left.size(), 9600u);
}

}  // namespace
}  // namespace veltrane::synth
