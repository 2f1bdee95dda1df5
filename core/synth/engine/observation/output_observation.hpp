// Output observation: the control side watches one track of the running
// engine. The audio half (`ObservationSource`) lives with whatever renders
// the engine and captures at most one packet after each block; the control
// half (`ObservationHandle`) submits selections and drains packets. The two
// share a latest-wins request slot, a bounded packet ring and a few counters
// and flags; nothing is locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/sync/spsc_ring.hpp"
#include "core/sync/swap_slot.hpp"
#include "core/synth/engine/engine/track_observation.hpp"
#include "core/synth/instruments/source/probe.hpp"

namespace veltrane::synth {

struct SynthEngine;
class ObservationHandle;

// The variant's index is the error's code (0 to 11).
struct ObservationError {
  struct InvalidPolicy {
    friend bool operator==(const InvalidPolicy&, const InvalidPolicy&) = default;
  };
  struct InvalidRate {
    friend bool operator==(const InvalidRate&, const InvalidRate&) = default;
  };
  struct SampleRateMismatch {
    std::uint32_t expected = 0;
    std::uint32_t actual = 0;
    friend bool operator==(const SampleRateMismatch&, const SampleRateMismatch&) = default;
  };
  struct RequestExhausted {
    friend bool operator==(const RequestExhausted&, const RequestExhausted&) = default;
  };
  struct Disconnected {
    friend bool operator==(const Disconnected&, const Disconnected&) = default;
  };
  struct NoSelection {
    friend bool operator==(const NoSelection&, const NoSelection&) = default;
  };
  struct TrackUnavailable {
    friend bool operator==(const TrackUnavailable&, const TrackUnavailable&) = default;
  };
  struct GraphChanged {
    std::uint64_t actual = 0;
    friend bool operator==(const GraphChanged&, const GraphChanged&) = default;
  };
  struct ClockDiscontinuity {
    friend bool operator==(const ClockDiscontinuity&, const ClockDiscontinuity&) = default;
  };
  struct ClockAlreadyStarted {
    friend bool operator==(const ClockAlreadyStarted&, const ClockAlreadyStarted&) = default;
  };
  struct SourceUnavailable {
    friend bool operator==(const SourceUnavailable&, const SourceUnavailable&) = default;
  };
  struct Probe {
    ProbeRefusal refusal;
    friend bool operator==(const Probe&, const Probe&) = default;
  };

  std::variant<InvalidPolicy, InvalidRate, SampleRateMismatch, RequestExhausted, Disconnected,
               NoSelection, TrackUnavailable, GraphChanged, ClockDiscontinuity, ClockAlreadyStarted,
               SourceUnavailable, Probe>
      kind;
  friend bool operator==(const ObservationError&, const ObservationError&) = default;
};

// "observation source stopped", "audio graph changed to generation 7", ...
std::string observation_error_text(const ObservationError& error);

struct ObservationPolicy {
  // 1..=64: the packet ring's requested size.
  std::uint64_t packets = 1;
  // 1..=1000000 microseconds between observations.
  std::uint32_t interval_us = 1;
};

// What to probe on which track, and the graph generation it names. A probe
// whose targets are all none observes nothing.
using ObservationSelection = TrackObservationRequest;

// How the block before a capture ended. The values continue the error codes:
// 10 is `SourceUnavailable`, 12 a block that rendered fully.
enum class ObservationRenderStatus : std::uint8_t { SourceUnavailable = 10, Completed = 12 };

// Which render produced a packet: the owner and number of the session that
// rendered the block, and the renderer's reset epoch (all ones when it has
// none). A renderer outside a host session leaves the owner and number 0.
struct ObservationTag {
  std::uint64_t session_owner = 0;
  std::uint64_t session_number = 0;
  std::uint64_t reset_epoch = ~std::uint64_t{0};
  friend bool operator==(const ObservationTag&, const ObservationTag&) = default;
};

struct ObservationPacket {
  ObservationTag tag;
  std::variant<ProbeAnswer<double>, ObservationError> body;
  ObservationSelection selection;
  // The selected track's generation at capture; none when the track is gone.
  std::optional<std::uint64_t> generation;
  std::uint8_t track = 0;
  std::uint64_t request = 0;
  // The last rendered frame (0 before any).
  std::uint64_t frame = 0;
  std::uint32_t sample_rate = 0;
};

static_assert(std::is_trivially_copyable_v<ObservationPacket>,
              "packets cross the ring bit for bit");

namespace observation_detail {

struct Request {
  ObservationSelection selection;
  std::uint64_t identity = 0;
};

struct Shared {
  explicit Shared(std::uint64_t packets) : ring(packets) {}
  sync::SpscRing<ObservationPacket> ring;
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> applied_request{0};
  std::atomic<bool> observer_attached{true};
  std::atomic<bool> source_stopped{false};
  // The reset epoch of the renderer's last capture (all ones before one, or
  // for a renderer without resets).
  std::atomic<std::uint64_t> epoch{~std::uint64_t{0}};
};

}  // namespace observation_detail

// The audio half. Capturing never allocates, frees or blocks; releasing the
// source may free a request it still holds, so release it off the audio
// thread.
class ObservationSource {
 public:
  ObservationSource(ObservationSource&& other) noexcept;
  ObservationSource& operator=(ObservationSource&& other) noexcept;
  ObservationSource(const ObservationSource&) = delete;
  ObservationSource& operator=(const ObservationSource&) = delete;
  // Tells the handle that no more packets will come.
  ~ObservationSource();

  bool clock_started() const noexcept { return clock_started_; }
  std::uint64_t interval_frames() const noexcept { return interval_frames_; }
  std::uint64_t dropped() const noexcept { return dropped_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }

 private:
  friend tl::expected<std::pair<ObservationSource, ObservationHandle>, ObservationError>
      open_output_observation(std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t);
  friend void capture_observation_packet(ObservationSource&, SynthEngine&, std::uint64_t,
                                         ObservationRenderStatus, const ObservationTag&);

  struct Selected {
    ObservationSelection selection;
    std::uint64_t identity = 0;
  };

  ObservationSource(sync::SwapSlotAudio<observation_detail::Request> requests,
                    std::shared_ptr<observation_detail::Shared> shared, std::uint32_t sample_rate,
                    std::uint64_t start_frame, std::uint64_t interval_frames);
  void release() noexcept;

  std::optional<sync::SwapSlotAudio<observation_detail::Request>> requests_;
  std::shared_ptr<observation_detail::Shared> shared_;
  bool due_ = true;
  std::uint64_t next_due_frame_ = 0;
  std::optional<Selected> selection_;
  std::optional<ObservationError> pending_error_;
  std::uint64_t interval_frames_ = 1;
  std::uint64_t highest_frame_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint32_t sample_rate_ = 0;
  bool clock_started_ = false;
};

// The control half; one control thread at a time.
class ObservationHandle {
 public:
  ObservationHandle(ObservationHandle&&) noexcept = default;
  ObservationHandle& operator=(ObservationHandle&& other) noexcept;
  ObservationHandle(const ObservationHandle&) = delete;
  ObservationHandle& operator=(const ObservationHandle&) = delete;
  // Tells the source to drop its selection and stop producing packets.
  ~ObservationHandle();

  // Up to out.size() packets, oldest first.
  std::size_t drain(std::span<ObservationPacket> out) noexcept;
  // Packets the ring could not take so far.
  std::uint64_t dropped() const noexcept;
  // The identity of the request the source took last (0 before any).
  std::uint64_t applied_request() const noexcept;
  bool source_stopped() const noexcept;
  // The identity of the last request submitted (0 before any).
  std::uint64_t request_counter() const noexcept { return request_counter_; }
  // Changes when the renderer behind the source starts over (a reset): the
  // packets after it do not continue the ones before.
  std::uint64_t epoch() const noexcept;
  // Frees the requests the source has given back since the last submission.
  void reclaim_requests() noexcept { requests_.reclaim(); }

 private:
  friend tl::expected<std::pair<ObservationSource, ObservationHandle>, ObservationError>
      open_output_observation(std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t);
  friend tl::expected<std::uint64_t, ObservationError> request_observation(
      ObservationHandle&, const ObservationSelection&);

  ObservationHandle(sync::SwapSlotControl<observation_detail::Request> requests,
                    std::shared_ptr<observation_detail::Shared> shared);
  void release() noexcept;

  sync::SwapSlotControl<observation_detail::Request> requests_;
  std::shared_ptr<observation_detail::Shared> shared_;
  std::uint64_t request_counter_ = 0;
};

// Control side: the frame the engine will reach first is `start_frame`.
// `InvalidPolicy` for packets outside 1..=64 or an interval outside
// 1..=1000000 us, then `InvalidRate` for a rate outside 8000..=384000 Hz.
tl::expected<std::pair<ObservationSource, ObservationHandle>, ObservationError>
open_output_observation(std::uint32_t sample_rate, std::uint64_t start_frame, std::uint64_t packets,
                        std::uint32_t interval_us);

// Control side: replaces any request the source has not taken yet and
// returns the new request's identity.
tl::expected<std::uint64_t, ObservationError> request_observation(
    ObservationHandle& handle, const ObservationSelection& selection);

// Audio side, after every rendered block, with the engine's frame position
// after the block and the tag every packet of that block carries.
void capture_observation_packet(ObservationSource& source, SynthEngine& engine, std::uint64_t frame,
                                ObservationRenderStatus status, const ObservationTag& tag);
// The same for a renderer without sessions: packets carry the empty tag.
inline void capture_observation_packet(ObservationSource& source, SynthEngine& engine,
                                       std::uint64_t frame, ObservationRenderStatus status) {
  capture_observation_packet(source, engine, frame, status, ObservationTag{});
}

}  // namespace veltrane::synth
