// Render-ahead: a worker thread named "audio-render-ahead" asks a source for
// fixed-size blocks of stereo audio and keeps a lock-free ring of frames,
// stamped with their absolute stream frame, a set lead ahead of what the
// device consumed. The device callback only reads the ring and plays silence
// for any frame that is missing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tl/expected.hpp>
#include <utility>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/sync/spsc_ring.hpp"

namespace veltrane::audio_device {

struct RenderAheadPolicy {
  std::uint64_t block_frames = 0;  // 1..=4096
  std::uint64_t ahead_blocks = 0;  // 2..=16
};

struct RenderAheadFrame {
  std::uint64_t frame = 0;
  float left = 0.0f;
  float right = 0.0f;
};

enum class RenderAheadState : std::uint8_t { Preparing = 0, Ready = 1, Stopped = 2, Ended = 3 };

enum class RenderAheadErrorKind : std::uint8_t {
  InvalidPolicy,
  WorkerCreation,
  StartupTimeout,
  WorkerStopped,
  WorkerPanicked,
  SourceFailed,
  InvalidSourcePrefix,
  FrameClockExhausted,
};

struct RenderAheadError {
  RenderAheadErrorKind kind = RenderAheadErrorKind::SourceFailed;
  std::string system_error;            // WorkerCreation
  std::uint64_t completed_frames = 0;  // InvalidSourcePrefix
  std::uint64_t requested_frames = 0;  // InvalidSourcePrefix
};

std::string fmt_render_ahead_error(const RenderAheadError& error);

// What one source render produced: frames completed from the start of the
// buffers, and whether the source has nothing more to give.
struct SourceRender {
  std::uint64_t completed_frames = 0;
  bool finished = false;
};

// A render source driven by the worker; moved into the worker thread and
// released there.
class RenderAheadSource {
 public:
  virtual ~RenderAheadSource() = default;
  // Renders up to left.size() (== right.size()) frames.
  virtual SourceRender render(std::span<float> left, std::span<float> right) = 0;
};

// Shared by the worker side and the callback side.
struct RenderAheadRing {
  explicit RenderAheadRing(std::size_t capacity) : ring(capacity) {}
  sync::SpscRing<RenderAheadFrame> ring;
  std::atomic<std::uint64_t> produced_frames{0};
  std::atomic<std::uint64_t> consumer_cursor{0};
  std::atomic<std::uint64_t> underrun_frames{0};
  std::atomic<std::uint64_t> underrun_callbacks{0};
  std::atomic<std::uint64_t> late_frames{0};
  std::atomic<std::uint64_t> last_block_micros{0};
  std::atomic<RenderAheadState> worker_state{RenderAheadState::Preparing};
  std::atomic<std::uint8_t> stop_requested{0};
};

struct RenderAheadStatus {
  RenderAheadState worker_state = RenderAheadState::Preparing;
  std::uint64_t produced_frames = 0;
  std::uint64_t consumer_cursor = 0;
  std::uint64_t underrun_frames = 0;
  std::uint64_t underrun_callbacks = 0;
  std::uint64_t late_frames = 0;
  std::uint64_t last_block_micros = 0;
};

RenderAheadStatus render_ahead_status(const RenderAheadRing& ring) noexcept;

// The ring's capacity for a policy: the next power of two at or above the
// larger of 2 and the target lead.
std::uint64_t render_ahead_ring_capacity(std::uint64_t block_frames,
                                         std::uint64_t ahead_blocks) noexcept;

inline constexpr std::size_t kRenderAheadStagingFrames = 256;

// The callback side's reader of the ring.
struct RenderAheadSubmission {
  std::shared_ptr<RenderAheadRing> ring;
  std::array<RenderAheadFrame, kRenderAheadStagingFrames> staging{};
  std::size_t staging_index = 0;
  std::size_t staging_count = 0;
  std::uint64_t cursor = 0;
};

struct RenderAheadRingHalves {
  std::shared_ptr<RenderAheadRing> producer;
  RenderAheadSubmission submission;
};

RenderAheadRingHalves render_ahead_ring_new(std::uint64_t block_frames, std::uint64_t ahead_blocks);

// Fills both slices from the ring, silence where frames are missing. Never
// blocks, locks or allocates.
void render_ahead_submission_read(RenderAheadSubmission& submission, std::span<float> left,
                                  std::span<float> right) noexcept;

// The render source of the device callback. Releasing it asks the worker to
// stop and disconnects its frame clock.
class RenderAheadConsumer {
 public:
  RenderAheadConsumer(std::optional<FrameClockPublisher> clock,
                      RenderAheadSubmission submission) noexcept
      : clock_(std::move(clock)), submission_(std::move(submission)) {}
  RenderAheadConsumer(RenderAheadConsumer&&) noexcept = default;
  RenderAheadConsumer& operator=(RenderAheadConsumer&&) = delete;
  ~RenderAheadConsumer();

  // Stored by the device callback before each chunk.
  void set_playback_estimate(std::optional<base::HostInstant> estimate) noexcept {
    pending_estimate_ = estimate;
  }
  void render(std::span<float> left, std::span<float> right) noexcept;

  RenderAheadStatus status() const noexcept { return render_ahead_status(*submission_.ring); }

 private:
  std::optional<FrameClockPublisher> clock_;
  std::optional<base::HostInstant> pending_estimate_;
  RenderAheadSubmission submission_;
};

inline void render_ahead_consumer_render_source(RenderAheadConsumer& consumer,
                                                std::span<float> left,
                                                std::span<float> right) noexcept {
  consumer.render(left, right);
}

// What the worker thread leaves for whoever joins it.
struct RenderAheadOutcome;

// The control side's handle. Releasing it stops and joins the worker.
class RenderAheadWorker {
 public:
  RenderAheadWorker(std::shared_ptr<RenderAheadRing> ring, std::thread thread,
                    std::shared_ptr<RenderAheadOutcome> outcome) noexcept;
  RenderAheadWorker(RenderAheadWorker&&) noexcept = default;
  RenderAheadWorker& operator=(RenderAheadWorker&&) = delete;
  ~RenderAheadWorker();

  // Requests the stop, joins the thread and returns the worker's result; ok
  // once the thread was already joined.
  tl::expected<void, RenderAheadError> stop();

  RenderAheadStatus status() const noexcept { return render_ahead_status(*ring_); }

 private:
  std::shared_ptr<RenderAheadRing> ring_;
  std::thread thread_;
  std::shared_ptr<RenderAheadOutcome> outcome_;
};

struct RenderAheadStarted {
  RenderAheadConsumer consumer;
  RenderAheadWorker worker;
};

inline constexpr std::chrono::nanoseconds kRenderAheadStartupWait = std::chrono::seconds(5);

// Starts the worker and waits until it prepared the initial lead (or ended
// early, or `startup_wait` passed).
tl::expected<RenderAheadStarted, RenderAheadError> render_ahead_start(
    std::unique_ptr<RenderAheadSource> source, RenderAheadPolicy policy,
    std::optional<FrameClockPublisher> clock,
    std::chrono::nanoseconds startup_wait = kRenderAheadStartupWait);

}  // namespace veltrane::audio_device
