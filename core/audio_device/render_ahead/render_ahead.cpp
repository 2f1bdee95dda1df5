/*
 * Renders audio on a worker thread ahead of the device and hands it over through a ring of frames
 * that carry their absolute position. render_ahead_start builds the ring, starts the worker and
 * waits until the first lead is rendered, the worker ends or the wait runs out. From then on the
 * consumer's cursor drives everything: each read advances it by the frames asked for, whether or
 * not they arrived, and the worker renders up to that cursor plus the lead. Gaps therefore become
 * silence instead of shifting later audio. A worker failure is stored in a shared outcome, which
 * may be read only after the join.
 */
#include "core/audio_device/render_ahead/render_ahead.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/base/numeric.hpp"
#include "platform/thread/named_thread.hpp"

namespace veltrane::audio_device {

// Written by the worker without a lock; joining the thread is what makes it readable elsewhere.
// The error has meaning only for Failed.
struct RenderAheadOutcome {
  enum class Kind : std::uint8_t { Ok, Failed, Panicked };
  Kind kind = Kind::Ok;
  RenderAheadError error;
};

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// Used both when the lead is full and when the ring is. At 48000 Hz this is 12 frames, short
// beside the minimum lead of two blocks at common block sizes.
constexpr auto kIdleSleep = std::chrono::microseconds(250);

RenderAheadError error_of(RenderAheadErrorKind kind) { return RenderAheadError{kind, {}, 0, 0}; }

// The one-message channel from the worker to a waiting start. Dropping the
// sender without sending closes it.
struct ReadyChannel {
  std::mutex lock;
  std::condition_variable changed;
  bool sent = false;
  bool closed = false;
};

// Sends at most once: both send and close give up the channel, so a later call does nothing and at
// most one of the flags gets set. A moved-from sender holds no channel, and its destructor leaves
// the real one open.
class ReadySender {
 public:
  explicit ReadySender(std::shared_ptr<ReadyChannel> channel) : channel_(std::move(channel)) {}
  ReadySender(ReadySender&&) noexcept = default;
  ReadySender& operator=(ReadySender&&) noexcept = default;
  ~ReadySender() { close(); }

  bool held() const noexcept { return channel_ != nullptr; }
  void send() {
    if (!channel_) return;
    {
      std::lock_guard guard(channel_->lock);
      channel_->sent = true;
    }
    channel_->changed.notify_all();
    channel_.reset();
  }
  void close() {
    if (!channel_) return;
    {
      std::lock_guard guard(channel_->lock);
      channel_->closed = true;
    }
    channel_->changed.notify_all();
    channel_.reset();
  }

 private:
  std::shared_ptr<ReadyChannel> channel_;
};

enum class ReadyWait : std::uint8_t { Received, Closed, TimedOut };

ReadyWait wait_ready(ReadyChannel& channel, std::chrono::nanoseconds wait) {
  std::unique_lock guard(channel.lock);
  // The condition is tested before sleeping, so a message sent before the wait began is not lost,
  // and a spurious wakeup does not end the wait.
  const bool done =
      channel.changed.wait_for(guard, wait, [&] { return channel.sent || channel.closed; });
  if (channel.sent) return ReadyWait::Received;
  return done ? ReadyWait::Closed : ReadyWait::TimedOut;
}

void add_counter(std::atomic<std::uint64_t>& counter, std::uint64_t amount) noexcept {
  if (amount != 0) counter.fetch_add(amount, std::memory_order_relaxed);
}

// The worker's loop: renders blocks until the ring holds the target lead,
// pushes them stamped with their absolute frames and waits while far enough
// ahead or while the ring is full.
tl::expected<void, RenderAheadError> render_ahead_source_loop(RenderAheadRing& shared,
                                                              std::uint64_t block_frames,
                                                              std::uint64_t ahead_blocks,
                                                              RenderAheadSource& source,
                                                              ReadySender& ready) {
  std::vector<float> left(block_frames, 0.0f);
  std::vector<float> right(block_frames, 0.0f);
  std::vector<RenderAheadFrame> elements(block_frames);
  // With 512 frames and 4 blocks the lead is 2048. While the cursor is at 0 the worker renders
  // four blocks and then reports ready.
  const std::uint64_t lead = base::saturating_mul<std::uint64_t>(block_frames, ahead_blocks);
  std::uint64_t next = 0;

  // Errors found after a render leave through here, so a waiting start
  // returns with whatever was produced.
  auto fail = [&](RenderAheadError error) -> tl::expected<void, RenderAheadError> {
    // The state is set before the waiting start is released. That start then succeeds, and the
    // error comes out of RenderAheadWorker::stop.
    shared.worker_state.store(RenderAheadState::Ended);
    ready.send();
    return tl::unexpected(std::move(error));
  };

  for (;;) {
    // Tested between blocks, not during one, so a stop has to wait for the render call in progress
    // to return.
    if (shared.stop_requested.load() != 0) return {};
    if (next == kMaxU64) return tl::unexpected(error_of(RenderAheadErrorKind::FrameClockExhausted));
    const std::uint64_t limit = base::saturating_add<std::uint64_t>(
        shared.consumer_cursor.load(std::memory_order_acquire), lead);
    if (next >= limit) {
      if (ready.held()) {
        shared.worker_state.store(RenderAheadState::Ready);
        ready.send();
      }
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    // A block may be cut short to stay within the lead. If the consumer took 100 frames after the
    // lead was full, only 100 are rendered next, not a whole block.
    const std::uint64_t want = std::min(block_frames, limit - next);
    if (next > kMaxU64 - want) {
      return tl::unexpected(error_of(RenderAheadErrorKind::FrameClockExhausted));
    }

    const auto began = std::chrono::steady_clock::now();
    const SourceRender rendered =
        source.render(std::span<float>(left.data(), want), std::span<float>(right.data(), want));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - began)
                            .count();
    shared.last_block_micros.store(static_cast<std::uint64_t>(std::max<std::int64_t>(micros, 0)),
                                   std::memory_order_relaxed);
    const std::uint64_t completed = rendered.completed_frames;
    // Checked before any sample is copied, since a count above the request would read past what
    // the source was asked to fill.
    if (completed > want) {
      return fail(RenderAheadError{RenderAheadErrorKind::InvalidSourcePrefix, {}, completed, want});
    }
    // The absolute number travels with each sample pair; it lets the reader tell late frames from
    // gaps.
    for (std::uint64_t k = 0; k < completed; ++k) {
      elements[k] = RenderAheadFrame{next + k, left[k], right[k]};
    }

    // Frames the consumer has already passed are skipped, not pushed.
    std::uint64_t late = 0;
    for (;;) {
      const std::uint64_t cursor = shared.consumer_cursor.load(std::memory_order_acquire);
      // With next = 900, 256 completed frames and a cursor at 1000, the first 100 are late and the
      // push starts at frame 1000. The cursor is read again on each retry, because the consumer
      // may pass more frames while the ring is full.
      const std::uint64_t now_late = cursor > next ? std::min(completed, cursor - next) : 0;
      if (now_late > late) {
        // Only the growth since the last round is added, otherwise a retry would count the same
        // frames twice.
        add_counter(shared.late_frames, now_late - late);
        late = now_late;
      }
      if (shared.ring.push_all(
              std::span<const RenderAheadFrame>(elements.data() + late, completed - late))) {
        break;
      }
      if (shared.stop_requested.load() != 0) break;
      std::this_thread::sleep_for(kIdleSleep);
    }

    // Late frames count as well: the position follows what the source rendered, not what was
    // pushed.
    next += completed;
    shared.produced_frames.store(next, std::memory_order_release);
    if (rendered.finished) {
      // A finite source ends normally; its queued frames stay readable.
      if (ready.held()) {
        shared.worker_state.store(RenderAheadState::Ready);
        ready.send();
      }
      return {};
    }
    // A short block is accepted only together with the finished flag. Its completed prefix has
    // already been pushed and remains playable.
    if (completed != want) return fail(error_of(RenderAheadErrorKind::SourceFailed));
  }
}

// Runs on the worker thread and turns every way the loop can end into a state and an outcome. The
// sender is taken by value, so it also closes when an exception leaves the loop, and a waiting
// start wakes up.
void producer_routine(RenderAheadRing& shared, RenderAheadPolicy policy,
                      std::unique_ptr<RenderAheadSource> source, ReadySender ready,
                      RenderAheadOutcome& outcome) {
  try {
    auto result =
        render_ahead_source_loop(shared, policy.block_frames, policy.ahead_blocks, *source, ready);
    // Set before the channel closes, so a start woken by the close already finds the failed state.
    if (!result) shared.worker_state.store(RenderAheadState::Ended);
    ready.close();
    // The source is destroyed on this thread, and the final state is stored only afterwards.
    source.reset();
    shared.worker_state.store(result ? RenderAheadState::Stopped : RenderAheadState::Ended);
    if (!result) {
      outcome.kind = RenderAheadOutcome::Kind::Failed;
      outcome.error = std::move(result.error());
    }
  } catch (...) {
    // A failing source must never reach the device callback: the join
    // reports it and the consumer plays silence.
    shared.worker_state.store(RenderAheadState::Ended);
    outcome.kind = RenderAheadOutcome::Kind::Panicked;
  }
}

tl::expected<void, RenderAheadError> joined_result(const RenderAheadOutcome& outcome) {
  switch (outcome.kind) {
    case RenderAheadOutcome::Kind::Ok:
      return {};
    case RenderAheadOutcome::Kind::Failed:
      return tl::unexpected(outcome.error);
    case RenderAheadOutcome::Kind::Panicked:
      // Shares the return below, which also answers for a kind outside the enumeration.
      break;
  }
  return tl::unexpected(error_of(RenderAheadErrorKind::WorkerPanicked));
}

}  // namespace

std::string fmt_render_ahead_error(const RenderAheadError& error) {
  switch (error.kind) {
    case RenderAheadErrorKind::InvalidPolicy:
      return "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks";
    case RenderAheadErrorKind::WorkerCreation:
      return "could not create render-ahead worker: " + error.system_error;
    case RenderAheadErrorKind::StartupTimeout:
      return "render-ahead worker did not prepare its initial audio within five seconds";
    case RenderAheadErrorKind::WorkerStopped:
      return "render-ahead worker stopped before preparing its initial audio";
    case RenderAheadErrorKind::WorkerPanicked:
      return "render-ahead source panicked";
    case RenderAheadErrorKind::SourceFailed:
      return "render-ahead source refused the remaining audio";
    case RenderAheadErrorKind::InvalidSourcePrefix:
      return fmt::format("render-ahead source reported {} completed frames for {} requested frames",
                         error.completed_frames, error.requested_frames);
    case RenderAheadErrorKind::FrameClockExhausted:
      return "render-ahead absolute frame clock is exhausted";
  }
  return "unknown render-ahead error";
}

// The values are loaded one by one while both sides keep running, so they need not belong to the
// same moment.
RenderAheadStatus render_ahead_status(const RenderAheadRing& ring) noexcept {
  RenderAheadStatus status;
  status.worker_state = ring.worker_state.load();
  status.produced_frames = ring.produced_frames.load(std::memory_order_acquire);
  status.consumer_cursor = ring.consumer_cursor.load(std::memory_order_acquire);
  status.underrun_frames = ring.underrun_frames.load(std::memory_order_relaxed);
  status.underrun_callbacks = ring.underrun_callbacks.load(std::memory_order_relaxed);
  status.late_frames = ring.late_frames.load(std::memory_order_relaxed);
  status.last_block_micros = ring.last_block_micros.load(std::memory_order_relaxed);
  return status;
}

std::uint64_t render_ahead_ring_capacity(std::uint64_t block_frames,
                                         std::uint64_t ahead_blocks) noexcept {
  const std::uint64_t lead =
      std::max<std::uint64_t>(2, base::saturating_mul<std::uint64_t>(block_frames, ahead_blocks));
  // No 64-bit power of two exists above this limit, and std::bit_ceil would be undefined. Below it
  // the lead is rounded up: 480 frames times 3 blocks is 1440, which gives 2048.
  if (lead > (std::uint64_t{1} << 63)) return kMaxU64;
  return std::bit_ceil(lead);
}

RenderAheadRingHalves render_ahead_ring_new(std::uint64_t block_frames,
                                            std::uint64_t ahead_blocks) {
  auto ring = std::make_shared<RenderAheadRing>(
      static_cast<std::size_t>(render_ahead_ring_capacity(block_frames, ahead_blocks)));
  RenderAheadSubmission submission;
  // Both halves share the ring, so it lives until the last holder lets go.
  submission.ring = ring;
  return RenderAheadRingHalves{std::move(ring), std::move(submission)};
}

// Fills with silence first and then writes the frames that match the cursor. With the cursor at
// 100, four frames wanted and 102 and 103 queued, the first two stay silent, the others land at
// indexes 2 and 3, and the underrun is 2.
void render_ahead_submission_read(RenderAheadSubmission& submission, std::span<float> left,
                                  std::span<float> right) noexcept {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  const std::size_t count = std::min(left.size(), right.size());
  if (count == 0) return;
  RenderAheadRing& shared = *submission.ring;
  // Limits the frames used up in one call, so a fast worker or a long run of late frames cannot
  // hold the device callback indefinitely.
  std::uint64_t budget = base::saturating_add<std::uint64_t>(count, shared.ring.capacity());
  std::size_t position = 0;
  std::uint64_t delivered = 0;
  std::uint64_t discarded = 0;
  while (position < count && budget != 0) {
    // Frames are popped in batches. What a call leaves in staging is kept in the submission and
    // used first by the next one.
    if (submission.staging_index == submission.staging_count) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(budget, kRenderAheadStagingFrames));
      submission.staging_index = 0;
      submission.staging_count =
          shared.ring.pop_some(std::span<RenderAheadFrame>(submission.staging.data(), want));
      if (submission.staging_count == 0) break;
    }
    const RenderAheadFrame& element = submission.staging[submission.staging_index];
    if (element.frame < submission.cursor) {
      ++discarded;
      ++submission.staging_index;
      --budget;
    } else if (element.frame == submission.cursor) {
      left[position] = element.left;
      right[position] = element.right;
      ++position;
      ++delivered;
      submission.cursor = base::saturating_add<std::uint64_t>(submission.cursor, 1);
      ++submission.staging_index;
      --budget;
    } else {
      // Missing frames stay silent; the element waits for its own position.
      const std::uint64_t gap = element.frame - submission.cursor;
      // Costs no budget, but cannot loop forever: the skip either reaches the element's frame or
      // fills the rest of the output.
      const std::uint64_t skip = std::min<std::uint64_t>(gap, count - position);
      submission.cursor = base::saturating_add<std::uint64_t>(submission.cursor, skip);
      position += static_cast<std::size_t>(skip);
    }
  }
  // Accounts for positions left when the ring ran dry or the budget was spent. The cursor thus
  // moves by exactly count per call, short of saturation, and keeps pace with the device.
  submission.cursor = base::saturating_add<std::uint64_t>(submission.cursor, count - position);
  shared.consumer_cursor.store(submission.cursor, std::memory_order_release);
  if (delivered < count) {
    add_counter(shared.underrun_frames, count - delivered);
    add_counter(shared.underrun_callbacks, 1);
  }
  // These were queued in time but overtaken before being read; the worker adds those it never
  // pushed to the same counter.
  add_counter(shared.late_frames, discarded);
}

RenderAheadConsumer::~RenderAheadConsumer() {
  if (submission_.ring) submission_.ring->stop_requested.store(1);
}

void RenderAheadConsumer::render(std::span<float> left, std::span<float> right) noexcept {
  // Taken out before use, so one estimate serves a single callback and cannot be attached to a
  // later one.
  const std::optional<base::HostInstant> estimate = std::exchange(pending_estimate_, std::nullopt);
  if (clock_) {
    // A refused anchor leaves the clock unreadable; rendering goes on.
    (void)clock_->publish_anchor(submission_.cursor, std::min(left.size(), right.size()),
                                 base::monotonic_now(), estimate);
  }
  render_ahead_submission_read(submission_, left, right);
}

RenderAheadWorker::RenderAheadWorker(std::shared_ptr<RenderAheadRing> ring, std::thread thread,
                                     std::shared_ptr<RenderAheadOutcome> outcome) noexcept
    : ring_(std::move(ring)), thread_(std::move(thread)), outcome_(std::move(outcome)) {}

RenderAheadWorker::~RenderAheadWorker() { (void)stop(); }

// May be called repeatedly: the thread can be joined once, so later calls, including the one from
// the destructor, return success without repeating an error.
tl::expected<void, RenderAheadError> RenderAheadWorker::stop() {
  if (!ring_) return {};
  ring_->stop_requested.store(1);
  if (!thread_.joinable()) return {};
  thread_.join();
  return joined_result(*outcome_);
}

tl::expected<RenderAheadStarted, RenderAheadError> render_ahead_start(
    std::unique_ptr<RenderAheadSource> source, RenderAheadPolicy policy,
    std::optional<FrameClockPublisher> clock, std::chrono::nanoseconds startup_wait) {
  // Limits the lead to 4096 * 16 = 65536 frames and keeps at least two blocks in it.
  if (policy.block_frames < 1 || policy.block_frames > 4096 || policy.ahead_blocks < 2 ||
      policy.ahead_blocks > 16) {
    return tl::unexpected(error_of(RenderAheadErrorKind::InvalidPolicy));
  }
  RenderAheadRingHalves halves = render_ahead_ring_new(policy.block_frames, policy.ahead_blocks);
  // On every failure the consumer half goes with it: stop requested, clock
  // publisher released.
  RenderAheadConsumer consumer(std::move(clock), std::move(halves.submission));
  auto channel = std::make_shared<ReadyChannel>();
  auto outcome = std::make_shared<RenderAheadOutcome>();

  std::thread worker_thread;
  try {
    // The thread owns only shared references, so a start that stops waiting
    // can let it run to its end alone.
    worker_thread = thread::start_named_thread(
        "audio-render-ahead", [shared = halves.producer, policy, source = std::move(source),
                               ready = ReadySender(channel), outcome]() mutable {
          producer_routine(*shared, policy, std::move(source), std::move(ready), *outcome);
        });
  } catch (const std::system_error& error) {
    // No thread runs at this point, and the consumer built above is destroyed on return.
    halves.producer->stop_requested.store(1);
    return tl::unexpected(
        RenderAheadError{RenderAheadErrorKind::WorkerCreation, error.what(), 0, 0});
  }

  switch (wait_ready(*channel, startup_wait)) {
    case ReadyWait::Received:
      return RenderAheadStarted{
          std::move(consumer),
          RenderAheadWorker(halves.producer, std::move(worker_thread), outcome)};
    case ReadyWait::Closed: {
      // The join has to come before the outcome is read, as the worker may still be writing it
      // after closing the channel.
      worker_thread.join();
      auto result = joined_result(*outcome);
      // A worker that ended without an error but never reported ready still counts as a failed
      // start.
      if (result) return tl::unexpected(error_of(RenderAheadErrorKind::WorkerStopped));
      return tl::unexpected(result.error());
    }
    case ReadyWait::TimedOut:
      break;
  }
  halves.producer->stop_requested.store(1);
  // Joining could block for as long as the source's render call does. The detached worker keeps
  // the ring and outcome alive through its own references and leaves its loop at the next stop
  // check.
  worker_thread.detach();
  return tl::unexpected(error_of(RenderAheadErrorKind::StartupTimeout));
}

}  // namespace veltrane::audio_device
