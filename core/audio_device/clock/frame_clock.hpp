// The frame clock: ties the device's stream of frames to the host's
// monotonic clock. The audio side publishes one anchor per callback under a
// sequence counter; any thread maps a host instant to the stream frame at
// which it falls, without locks and without reading the time itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

#include "core/base/host_instant.hpp"

namespace veltrane::audio_device {

using HostDuration = base::HostInstant;

struct FrameClockPolicy {
  HostDuration extrapolation_horizon;
  HostDuration max_anchor_age;
};

enum class FrameClockError : std::uint8_t {
  InvalidSampleRate = 0,
  InvalidPolicy = 1,
  NotReady = 2,
  PublisherDisconnected = 3,
  Busy = 4,
  InvalidAnchor = 5,
  CounterExhausted = 6,
  PlaybackUnavailable = 7,
  StaleObservation = 8,
  FutureObservation = 9,
  HorizonExceeded = 10,
  FrameOutOfRange = 11,
  InstantOutOfRange = 12,
};

std::string_view fmt_frame_clock_error(FrameClockError error) noexcept;

enum class FrameClockTimebase : std::uint8_t { Host, DriverPlayback };
enum class FrameRounding : std::uint8_t { Floor, Nearest, Ceil };

struct FrameClockSnapshot {
  base::HostInstant anchor_host;
  FrameClockPolicy policy;
  std::optional<base::HostInstant> playback;
  std::uint64_t anchor_frame = 0;
  std::uint64_t anchor_frame_count = 0;
  std::uint32_t sample_rate = 0;
};

// Shared by the publisher and every observer. Times are nanoseconds since
// `base`; every word after the policy is written by the publisher alone.
struct FrameClockRecord {
  base::HostInstant base;
  FrameClockPolicy policy;
  std::atomic<std::uint64_t> sequence{0};
  std::atomic<std::uint64_t> anchor_frame{0};
  std::atomic<std::uint64_t> anchor_frame_count{0};
  std::atomic<std::uint64_t> anchor_host_offset{0};
  std::atomic<std::uint64_t> playback_offset{0};
  std::uint32_t sample_rate = 0;
  std::atomic<std::uint8_t> publisher_disconnected{0};
  std::atomic<std::uint8_t> counter_exhausted{0};
  std::atomic<std::uint8_t> anchor_valid{0};
  std::atomic<std::uint8_t> playback_valid{0};
};

struct FrameClockTestAccess;

// The audio side's end; releasing it marks the clock disconnected for good.
class FrameClockPublisher {
 public:
  explicit FrameClockPublisher(std::shared_ptr<FrameClockRecord> record) noexcept
      : record_(std::move(record)) {}
  FrameClockPublisher(FrameClockPublisher&& other) noexcept;
  FrameClockPublisher& operator=(FrameClockPublisher&& other) noexcept;
  FrameClockPublisher(const FrameClockPublisher&) = delete;
  FrameClockPublisher& operator=(const FrameClockPublisher&) = delete;
  ~FrameClockPublisher();

  // Wait-free; called once per callback or rendered chunk.
  tl::expected<void, FrameClockError> publish_anchor(
      std::uint64_t frame, std::uint64_t frame_count, base::HostInstant host,
      std::optional<base::HostInstant> playback) noexcept;
  // Marks the current anchor invalid without replacing it.
  tl::expected<void, FrameClockError> withdraw_anchor() noexcept;

  std::uint64_t local_sequence() const noexcept { return local_sequence_; }

 private:
  friend struct FrameClockTestAccess;
  void release() noexcept;

  bool has_previous_ = false;
  std::uint64_t previous_frame_ = 0;
  std::shared_ptr<FrameClockRecord> record_;
  std::uint64_t local_sequence_ = 0;
  std::uint64_t previous_host_offset_ = 0;
};

// Copied freely and handed to any thread.
class FrameClockObserver {
 public:
  explicit FrameClockObserver(std::shared_ptr<const FrameClockRecord> record) noexcept
      : record_(std::move(record)) {}
  const FrameClockRecord& record() const noexcept { return *record_; }

 private:
  std::shared_ptr<const FrameClockRecord> record_;
};

struct FrameClockPair {
  FrameClockObserver observer;
  FrameClockPublisher publisher;
};

tl::expected<void, FrameClockError> validate_frame_clock_policy(FrameClockPolicy policy) noexcept;

tl::expected<FrameClockPair, FrameClockError> frame_clock_new(std::uint32_t sample_rate,
                                                              FrameClockPolicy policy);

tl::expected<void, FrameClockError> frame_clock_publish_anchor(
    FrameClockPublisher& publisher, std::uint64_t frame, std::uint64_t frame_count,
    base::HostInstant host, std::optional<base::HostInstant> playback) noexcept;

tl::expected<FrameClockSnapshot, FrameClockError> frame_clock_read_snapshot(
    const FrameClockObserver& observer) noexcept;

tl::expected<std::uint64_t, FrameClockError> frame_clock_map_instant(
    const FrameClockSnapshot& snapshot, base::HostInstant target, FrameClockTimebase timebase,
    FrameRounding rounding) noexcept;

tl::expected<std::uint64_t, FrameClockError> frame_clock_observe(const FrameClockObserver& observer,
                                                                 base::HostInstant target,
                                                                 FrameClockTimebase timebase,
                                                                 FrameRounding rounding,
                                                                 base::HostInstant now) noexcept;

}  // namespace veltrane::audio_device
