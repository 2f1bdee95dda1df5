#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/base/internal_error.hpp"
#include "platform/thread/named_thread.hpp"
#include "tests/audio_device/render_ahead/frame_values.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::audio_device {
namespace {

using namespace std::chrono_literals;

struct Script {
  std::optional<std::uint64_t> total;        // finished once this many frames were rendered
  std::optional<std::uint64_t> stops_short;  // completes this many, then refuses, unfinished
  std::uint64_t overclaim = 0;               // reports this many frames more than asked
  bool fails = false;                        // raises an internal error on its first render
  // Set: the first render waits until the test opens it.
  std::shared_ptr<veltrane::test::Latch> first_gate;
};

class ScriptedSource final : public RenderAheadSource {
 public:
  ScriptedSource(Script script, std::shared_ptr<std::atomic<bool>> released)
      : script_(script), released_(std::move(released)) {}
  ~ScriptedSource() override { released_->store(true); }

  SourceRender render(std::span<float> left, std::span<float> right) override {
    if (first_ && script_.first_gate) script_.first_gate->wait();
    first_ = false;
    if (script_.fails) base::internal_error("scripted source failure");
    std::uint64_t n = left.size();
    bool finished = false;
    if (script_.total) {
      n = std::min(n, *script_.total - next_);
      finished = next_ + n == *script_.total;
    }
    if (script_.stops_short) n = std::min(n, *script_.stops_short - next_);
    for (std::uint64_t k = 0; k < n; ++k) {
      left[k] = frame_value(next_ + k);
      right[k] = -frame_value(next_ + k);
    }
    next_ += n;
    return {n + script_.overclaim, finished};
  }

 private:
  Script script_;
  std::shared_ptr<std::atomic<bool>> released_;
  std::uint64_t next_ = 0;
  bool first_ = true;
};

Script finite(std::uint64_t total) {
  Script script;
  script.total = total;
  return script;
}
Script stopping_short(std::uint64_t frames) {
  Script script;
  script.stops_short = frames;
  return script;
}
Script overclaiming(std::uint64_t extra) {
  Script script;
  script.overclaim = extra;
  return script;
}
Script failing() {
  Script script;
  script.fails = true;
  return script;
}
Script held(std::shared_ptr<veltrane::test::Latch> gate) {
  Script script;
  script.first_gate = std::move(gate);
  return script;
}

struct Started {
  std::shared_ptr<std::atomic<bool>> released;
  tl::expected<RenderAheadStarted, RenderAheadError> result;
};

// Unless a test times the start out itself, it waits as long as a loaded
// machine may keep the worker from preparing the lead.
Started start(Script script, RenderAheadPolicy policy,
              std::chrono::nanoseconds wait = std::chrono::seconds(30)) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto result = render_ahead_start(std::make_unique<ScriptedSource>(script, released), policy,
                                   std::nullopt, wait);
  return Started{std::move(released), std::move(result)};
}

std::string error_text(const tl::expected<void, RenderAheadError>& result) {
  return result ? "ok" : fmt_render_ahead_error(result.error());
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 30000ms) {
  return veltrane::test::poll_within(predicate, limit);
}

// Reads `frames` frames and checks each is its own frame's value, or
// silence from `silent_from` on.
void expect_read(RenderAheadConsumer& consumer, std::uint64_t first, std::size_t frames,
                 std::uint64_t silent_from = UINT64_MAX) {
  std::vector<float> left(frames), right(frames);
  consumer.render(left, right);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint64_t frame = first + i;
    const float want = frame >= silent_from ? 0.0f : frame_value(frame);
    ASSERT_EQ(left[i], want) << "frame " << frame;
    ASSERT_EQ(right[i], -want) << "frame " << frame;
  }
}

TEST(RenderAheadStart, PolicyBounds) {
  struct Case {
    std::uint64_t block, ahead;
    bool ok;
  };
  for (const Case c : {Case{0, 4, false}, Case{4097, 4, false}, Case{4, 1, false},
                       Case{4, 17, false}, Case{1, 2, true}, Case{4096, 16, true}}) {
    SCOPED_TRACE(testing::Message() << c.block << " x " << c.ahead);
    Started started = start({}, {c.block, c.ahead});
    ASSERT_EQ(started.result.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(fmt_render_ahead_error(started.result.error()),
                "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks");
    } else {
      EXPECT_EQ(started.result->worker.status().worker_state, RenderAheadState::Ready);
      EXPECT_EQ(started.result->worker.status().produced_frames, c.block * c.ahead);
      EXPECT_EQ(error_text(started.result->worker.stop()), "ok");
      EXPECT_EQ(started.result->worker.status().worker_state, RenderAheadState::Stopped);
      EXPECT_EQ(error_text(started.result->worker.stop()), "ok");  // already joined
    }
    EXPECT_TRUE(started.released->load());
  }
}

// Records the name of the thread it renders on.
class NamingSource final : public RenderAheadSource {
 public:
  explicit NamingSource(std::shared_ptr<std::string> name) : name_(std::move(name)) {}
  SourceRender render(std::span<float> left, std::span<float>) override {
    if (name_->empty()) *name_ = thread::current_thread_name();
    return {left.size(), false};
  }

 private:
  std::shared_ptr<std::string> name_;
};

TEST(RenderAheadStart, WorkerThreadIsNamed) {
  auto name = std::make_shared<std::string>();
  auto started = render_ahead_start(std::make_unique<NamingSource>(name), {8, 2}, std::nullopt);
  ASSERT_TRUE(started);
  EXPECT_EQ(error_text(started->worker.stop()), "ok");
  EXPECT_EQ(*name, "audio-render-ah");  // Linux keeps the first 15 bytes
}

TEST(RenderAheadStart, SourceThatStopsShortPlaysWhatItGaveThenSilence) {
  Started started = start(stopping_short(5), {8, 2});
  ASSERT_TRUE(started.result);
  RenderAheadStarted& run = *started.result;
  EXPECT_EQ(run.worker.status().produced_frames, 5u);
  expect_read(run.consumer, 0, 16, 5);
  EXPECT_EQ(error_text(run.worker.stop()), "render-ahead source refused the remaining audio");
  EXPECT_EQ(run.worker.status().worker_state, RenderAheadState::Ended);
  EXPECT_TRUE(started.released->load());
}

TEST(RenderAheadStart, SourceClaimingMoreThanAskedEndsTheWorker) {
  Started started = start(overclaiming(2), {8, 2});
  ASSERT_TRUE(started.result);
  EXPECT_EQ(error_text(started.result->worker.stop()),
            "render-ahead source reported 10 completed frames for 8 requested frames");
  EXPECT_EQ(started.result->worker.status().produced_frames, 0u);
}

TEST(RenderAheadStart, FailingSourceIsReportedAsAPanic) {
  Started started = start(failing(), {8, 2});
  ASSERT_FALSE(started.result);
  EXPECT_EQ(fmt_render_ahead_error(started.result.error()), "render-ahead source panicked");
  EXPECT_TRUE(started.released->load());
}

// The source's first render waits until the start has given up, however
// late the machine runs either thread.
TEST(RenderAheadStart, SlowSourceTimesOutAndTheWorkerEndsAlone) {
  // Opened on every way out, so the worker never waits past the test.
  struct Gate {
    std::shared_ptr<veltrane::test::Latch> latch = std::make_shared<veltrane::test::Latch>(1);
    bool open = false;
    void release() {
      if (!std::exchange(open, true)) latch->count_down();
    }
    ~Gate() { release(); }
  } gate;
  Started started = start(held(gate.latch), {8, 2}, 20ms);
  ASSERT_FALSE(started.result);
  EXPECT_EQ(fmt_render_ahead_error(started.result.error()),
            "render-ahead worker did not prepare its initial audio within five seconds");
  EXPECT_FALSE(started.released->load());
  gate.release();
  EXPECT_TRUE(eventually([&] { return started.released->load(); }));
}

TEST(RenderAheadStart, FinishedSourceDeliversEveryFrameAndStops) {
  // 100 frames at a lead of 64: the start returns once the lead is reached,
  // the rest follows as the consumer moves on.
  Started started = start(finite(100), {16, 4});
  ASSERT_TRUE(started.result);
  RenderAheadStarted& run = *started.result;
  std::uint64_t cursor = 0;
  while (cursor < 120) {
    ASSERT_TRUE(eventually([&] {
      return run.worker.status().produced_frames >= std::min<std::uint64_t>(cursor + 30, 100);
    }));
    expect_read(run.consumer, cursor, 30, 100);
    cursor += 30;
  }
  ASSERT_TRUE(
      eventually([&] { return run.worker.status().worker_state == RenderAheadState::Stopped; }));
  const RenderAheadStatus status = run.worker.status();
  EXPECT_EQ(status.produced_frames, 100u);
  EXPECT_EQ(status.consumer_cursor, 120u);
  EXPECT_EQ(status.underrun_frames, 20u);
  EXPECT_EQ(status.late_frames, 0u);
  EXPECT_EQ(error_text(run.worker.stop()), "ok");
}

TEST(RenderAheadStart, FinishedBeforeTheLeadStillStartsNormally) {
  Started started = start(finite(5), {8, 4});
  ASSERT_TRUE(started.result);
  expect_read(started.result->consumer, 0, 8, 5);
  EXPECT_EQ(error_text(started.result->worker.stop()), "ok");
  EXPECT_EQ(started.result->worker.status().worker_state, RenderAheadState::Stopped);
}

TEST(RenderAheadStream, ConsumerReadsInOrderAcrossTheRingWrap) {
  // Capacity 16 and chunks of 7: every read crosses the wrap at some point.
  Started started = start({}, {3, 3});
  ASSERT_TRUE(started.result);
  RenderAheadStarted& run = *started.result;
  std::uint64_t cursor = 0;
  for (int chunk = 0; chunk < 300; ++chunk) {
    ASSERT_TRUE(eventually([&] { return run.worker.status().produced_frames >= cursor + 7; }));
    expect_read(run.consumer, cursor, 7);
    cursor += 7;
  }
  const RenderAheadStatus status = run.worker.status();
  EXPECT_EQ(status.underrun_frames, 0u);
  EXPECT_EQ(status.late_frames, 0u);
  EXPECT_EQ(error_text(run.worker.stop()), "ok");
}

TEST(RenderAheadStream, WorkerSkipsFramesTheConsumerAlreadyPassed) {
  // Lead 16: the worker waits at frame 16 until the callback moves on. A
  // callback of 64 frames plays 16 and passes 48 in silence; the worker must
  // not push those, and the next callback gets frame 64 on time.
  Started started = start({}, {8, 2});
  ASSERT_TRUE(started.result);
  RenderAheadStarted& run = *started.result;
  expect_read(run.consumer, 0, 64, 16);
  ASSERT_TRUE(eventually([&] { return run.worker.status().produced_frames >= 80; }));
  expect_read(run.consumer, 64, 16);
  const RenderAheadStatus status = run.worker.status();
  EXPECT_EQ(status.late_frames, 48u);
  EXPECT_EQ(status.underrun_frames, 48u);
  EXPECT_EQ(status.underrun_callbacks, 1u);
  EXPECT_EQ(error_text(run.worker.stop()), "ok");
}

TEST(RenderAheadStream, ReleasingTheConsumerStopsTheWorker) {
  Started started = start({}, {64, 4});
  ASSERT_TRUE(started.result);
  RenderAheadWorker worker = std::move(started.result->worker);
  { RenderAheadConsumer gone = std::move(started.result->consumer); }
  EXPECT_TRUE(
      eventually([&] { return worker.status().worker_state == RenderAheadState::Stopped; }));
  EXPECT_TRUE(started.released->load());
  EXPECT_EQ(error_text(worker.stop()), "ok");
}

// A device-paced consumer against the worker for a while: every frame the
// callback plays is either silence (counted as underrun) or exactly its own
// frame, never reordered or repeated.
TEST(RenderAheadStream, ProducerAndConsumerRunConcurrently) {
  Started started = start({}, {64, 4});
  ASSERT_TRUE(started.result);
  RenderAheadStarted& run = *started.result;
  std::uint64_t silent = 0, wrong = 0, played = 0;
  std::thread callback([&] {
    std::vector<float> left(48), right(48);
    // 800 ms of blocks, and on until the worker has delivered some: a
    // loaded machine may keep the producer from running all that while.
    const auto until = std::chrono::steady_clock::now() + 800ms;
    std::uint64_t cursor = 0;
    (void)veltrane::test::poll_within(
        [&] {
          run.consumer.render(left, right);
          for (std::size_t i = 0; i < left.size(); ++i) {
            if (left[i] == 0.0f && right[i] == 0.0f) {
              ++silent;
            } else if (left[i] != frame_value(cursor + i) || right[i] != -frame_value(cursor + i)) {
              ++wrong;
            }
          }
          cursor += left.size();
          played = cursor;
          return std::chrono::steady_clock::now() >= until && played > silent;
        },
        30s);
  });
  callback.join();
  EXPECT_EQ(error_text(run.worker.stop()), "ok");
  const RenderAheadStatus status = run.worker.status();
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(status.underrun_frames, silent);
  EXPECT_EQ(status.consumer_cursor, played);
  EXPECT_GT(played, silent) << "the worker delivered nothing";
}

}  // namespace
}  // namespace veltrane::audio_device
