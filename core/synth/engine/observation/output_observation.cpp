/*
 * Carries observations of one engine track from the render side to a control side over state both
 * halves own jointly. Opening checks the policy and rate, then builds the two halves around one
 * shared block and one request slot. A submitted request gets an identity and waits in the slot
 * until the next capture takes it; captures then push packets into a ring that the control side
 * drains. Each half raises a flag in the shared block when it is released, and the other half
 * reads that flag to stop asking or stop capturing.
 */
#include "core/synth/engine/observation/output_observation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/base/overloaded.hpp"
#include "core/base/time_units.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

namespace {

// Both ends of these ranges are accepted: 64 packets open, 65 are refused. The error texts below
// spell the same limits out as literals, so a change here needs a change there.
constexpr std::uint64_t kMaxPackets = 64;
constexpr std::uint32_t kMaxIntervalUs = 1000000;
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 384000;

// Negative and NaN rates read as 0, rates beyond the range as its maximum.
std::uint32_t saturate_rate(float rate) noexcept {
  // Written as a negated comparison because NaN fails every ordering test and so lands here along
  // with zero and negatives.
  if (!(rate > 0.0f)) return 0;
  // The bound is 2^32, which a float holds exactly, unlike 2^32 - 1. Converting a float at or
  // above it to 32 bits would be undefined, so it must be caught before the cast.
  if (rate >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rate);
}

// An empty target list also counts as selecting nothing, since all_of is true for an empty range.
bool selects_nothing(const ProbeRequest& probe) noexcept {
  return std::all_of(probe.targets.begin(), probe.targets.end(), [](const ProbeTarget& target) {
    return std::holds_alternative<ProbeTarget::None>(target.target);
  });
}

// The visit has to handle every failure kind, so a new alternative in TrackObservationFailure
// stops this from compiling until it is mapped.
ObservationError from_track_failure(const TrackObservationFailure& failure) noexcept {
  return std::visit(base::Overloaded{
                        [](TrackObservationFailure::UnknownTrack) {
                          return ObservationError{ObservationError::TrackUnavailable{}};
                        },
                        [](TrackObservationFailure::GenerationChanged changed) {
                          return ObservationError{ObservationError::GraphChanged{changed.actual}};
                        },
                        [](const TrackObservationFailure::Refused& refused) {
                          return ObservationError{ObservationError::Probe{refused.reason}};
                        },
                    },
                    failure.kind);
}

}  // namespace

std::string observation_error_text(const ObservationError& error) {
  using E = ObservationError;
  return std::visit(
      base::Overloaded{
          [](E::InvalidPolicy) -> std::string {
            return "observation policy requires 1..=64 packets and 1..=1000000 interval "
                   "microseconds";
          },
          [](E::InvalidRate) -> std::string {
            return "observation sample rate must be 8..=384kHz";
          },
          [](E::SampleRateMismatch mismatch) -> std::string {
            return fmt::format("observation rate {} differs from engine rate {}", mismatch.expected,
                               mismatch.actual);
          },
          [](E::RequestExhausted) -> std::string {
            return "observation request identities are exhausted";
          },
          [](E::Disconnected) -> std::string { return "observation source stopped"; },
          [](E::NoSelection) -> std::string { return "no observation selected"; },
          [](E::TrackUnavailable) -> std::string { return "selected audio track is unavailable"; },
          [](E::GraphChanged changed) -> std::string {
            return fmt::format("audio graph changed to generation {}", changed.actual);
          },
          [](E::ClockDiscontinuity) -> std::string {
            return "observation source clock moved backwards";
          },
          [](E::ClockAlreadyStarted) -> std::string {
            return "observation source clock already started";
          },
          [](E::SourceUnavailable) -> std::string {
            return "source rendering did not leave a safely observable sample";
          },
          [](const E::Probe& probe) -> std::string { return probe_refusal_text(probe.refusal); },
      },
      error.kind);
}

// --- Halves ------------------------------------------------------------------

ObservationSource::ObservationSource(sync::SwapSlotAudio<observation_detail::Request> requests,
                                     std::shared_ptr<observation_detail::Shared> shared,
                                     std::uint32_t sample_rate, std::uint64_t start_frame,
                                     std::uint64_t interval_frames)
    : requests_(std::move(requests)),
      shared_(std::move(shared)),
      next_due_frame_(start_frame),
      interval_frames_(interval_frames),
      sample_rate_(sample_rate) {}

// Leaves the moved-from source without shared state or requests, so its destructor does not report
// a stop for a channel that lives on here.
ObservationSource::ObservationSource(ObservationSource&& other) noexcept
    : shared_(std::move(other.shared_)),
      due_(other.due_),
      next_due_frame_(other.next_due_frame_),
      selection_(other.selection_),
      pending_error_(other.pending_error_),
      interval_frames_(other.interval_frames_),
      highest_frame_(other.highest_frame_),
      dropped_(other.dropped_),
      sample_rate_(other.sample_rate_),
      clock_started_(other.clock_started_) {
  if (other.requests_) requests_.emplace(std::move(*other.requests_));
  // A moved-from optional stays engaged, so it is emptied explicitly; captures test it to decide
  // whether the source is usable.
  other.requests_.reset();
}

ObservationSource& ObservationSource::operator=(ObservationSource&& other) noexcept {
  if (this == &other) return *this;
  // Ends the channel held so far, so its handle sees source_stopped, before the other one is taken
  // over. The self-check above must come first, or release would discard the state about to be
  // moved.
  release();
  if (other.requests_) requests_.emplace(std::move(*other.requests_));
  other.requests_.reset();
  shared_ = std::move(other.shared_);
  due_ = other.due_;
  next_due_frame_ = other.next_due_frame_;
  selection_ = other.selection_;
  pending_error_ = other.pending_error_;
  interval_frames_ = other.interval_frames_;
  highest_frame_ = other.highest_frame_;
  dropped_ = other.dropped_;
  sample_rate_ = other.sample_rate_;
  clock_started_ = other.clock_started_;
  return *this;
}

ObservationSource::~ObservationSource() { release(); }

void ObservationSource::release() noexcept {
  requests_.reset();
  // The release store pairs with the acquire load in source_stopped: a handle that reads true can
  // also see every packet pushed before it, so one more drain collects the rest. After a move
  // shared_ is null and nothing is signalled.
  if (shared_) shared_->source_stopped.store(true, std::memory_order_release);
  shared_.reset();
}

ObservationHandle::ObservationHandle(sync::SwapSlotControl<observation_detail::Request> requests,
                                     std::shared_ptr<observation_detail::Shared> shared)
    : requests_(std::move(requests)), shared_(std::move(shared)) {}

ObservationHandle& ObservationHandle::operator=(ObservationHandle&& other) noexcept {
  if (this == &other) return *this;
  // Detaches from the present source first, so that source drops its selection at its next
  // capture.
  release();
  requests_ = std::move(other.requests_);
  shared_ = std::move(other.shared_);
  request_counter_ = other.request_counter_;
  return *this;
}

ObservationHandle::~ObservationHandle() { release(); }

void ObservationHandle::release() noexcept {
  if (shared_) shared_->observer_attached.store(false, std::memory_order_release);
  shared_.reset();
}

std::size_t ObservationHandle::drain(std::span<ObservationPacket> out) noexcept {
  return shared_ ? shared_->ring.pop_some(out) : 0;
}

std::uint64_t ObservationHandle::dropped() const noexcept {
  return shared_ ? shared_->dropped.load(std::memory_order_acquire) : 0;
}

std::uint64_t ObservationHandle::applied_request() const noexcept {
  return shared_ ? shared_->applied_request.load(std::memory_order_acquire) : 0;
}

std::uint64_t ObservationHandle::epoch() const noexcept {
  // Without shared state this gives all ones, the same value as before the first capture.
  return shared_ ? shared_->epoch.load(std::memory_order_acquire) : ~std::uint64_t{0};
}

bool ObservationHandle::source_stopped() const noexcept {
  // A handle without shared state reads as stopped, which makes request_observation refuse it with
  // Disconnected.
  return !shared_ || shared_->source_stopped.load(std::memory_order_acquire);
}

// --- Operations --------------------------------------------------------------

tl::expected<std::pair<ObservationSource, ObservationHandle>, ObservationError>
open_output_observation(std::uint32_t sample_rate, std::uint64_t start_frame, std::uint64_t packets,
                        std::uint32_t interval_us) {
  if (packets < 1 || packets > kMaxPackets || interval_us < 1 || interval_us > kMaxIntervalUs) {
    return tl::unexpected(ObservationError{ObservationError::InvalidPolicy{}});
  }
  if (sample_rate < kMinRate || sample_rate > kMaxRate) {
    return tl::unexpected(ObservationError{ObservationError::InvalidRate{}});
  }
  // At most 384000 x 1000000, far inside 64 bits.
  const std::uint64_t interval_frames =
      (std::uint64_t{sample_rate} * interval_us + (base::kMicrosecondsPerSecond - 1)) /
      base::kMicrosecondsPerSecond;
  // Nothing is allocated until both checks have passed. Source and handle each keep a reference,
  // so the ring outlives whichever half goes first.
  auto shared = std::make_shared<observation_detail::Shared>(packets);
  auto [control, audio] = sync::swap_slot_new<observation_detail::Request>(4);
  ObservationSource source(std::move(audio), shared, sample_rate, start_frame, interval_frames);
  ObservationHandle handle(std::move(control), std::move(shared));
  return std::pair<ObservationSource, ObservationHandle>(std::move(source), std::move(handle));
}

tl::expected<std::uint64_t, ObservationError> request_observation(
    ObservationHandle& handle, const ObservationSelection& selection) {
  if (handle.source_stopped()) {
    return tl::unexpected(ObservationError{ObservationError::Disconnected{}});
  }
  // Refusing at the maximum keeps identities unique and keeps them from wrapping to 0, which
  // stands for no request.
  if (handle.request_counter_ == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(ObservationError{ObservationError::RequestExhausted{}});
  }
  const std::uint64_t identity = handle.request_counter_ + 1;
  handle.requests_.replace(std::make_unique<observation_detail::Request>(
      observation_detail::Request{selection, identity}));
  handle.request_counter_ = identity;
  return identity;
}

void capture_observation_packet(ObservationSource& source, SynthEngine& engine, std::uint64_t frame,
                                ObservationRenderStatus status, const ObservationTag& tag) {
  // A moved-from source captures nothing.
  if (!source.shared_ || !source.requests_) return;
  observation_detail::Shared& shared = *source.shared_;
  source.clock_started_ = true;
  // Published before the observer and selection checks, so a reset becomes visible even when no
  // packet is produced.
  shared.epoch.store(tag.reset_epoch, std::memory_order_release);
  if (!shared.observer_attached.load(std::memory_order_acquire)) {
    source.selection_.reset();
    return;
  }
  // A new request makes an observation due at the highest frame seen so far, so the next completed
  // block that advances is observed without waiting out the previous interval.
  if (observation_detail::Request* request = source.requests_->take()) {
    source.selection_ = ObservationSource::Selected{request->selection, request->identity};
    source.due_ = true;
    source.next_due_frame_ = source.highest_frame_;
    shared.applied_request.store(request->identity, std::memory_order_release);
    // A full return ring keeps the request on this side until a later take.
    source.requests_->give_back(request);
  }
  const std::uint64_t previous = source.highest_frame_;
  // Recorded before the selection check, so a backward step that happens with nothing selected is
  // not lost. With 960 seen and 480 arriving, the error is stored and the highest frame stays 960.
  if (frame < previous)
    source.pending_error_ = ObservationError{ObservationError::ClockDiscontinuity{}};
  source.highest_frame_ = std::max(previous, frame);

  if (!source.selection_ || selects_nothing(source.selection_->selection.probe)) return;
  const bool completed = status == ObservationRenderStatus::Completed;
  // A completed block that did not move the clock has nothing new to observe. A failed block goes
  // on, because its failure is reported even if the frame stood still.
  if (frame == previous && completed) return;

  const ObservationSelection& selection = source.selection_->selection;
  std::optional<std::uint64_t> generation;
  // The selected track may not exist, so the index is checked and the generation stays empty in
  // that case.
  if (selection.track < engine.tracks.size())
    generation = engine.tracks[selection.track].generation;

  ObservationPacket packet;
  std::uint64_t next = 0;
  // If the next due frame does not fit 64 bits, the stored sum has wrapped; due_ then turns false
  // and keeps it from being used until a new request sets a fresh due frame.
  const bool next_fits = !__builtin_add_overflow(frame, source.interval_frames_, &next);
  if (source.pending_error_) {
    packet.body = *source.pending_error_;
    if (completed) {
      source.next_due_frame_ = next;
      source.due_ = next_fits;
    } else {
      source.due_ = true;
      source.next_due_frame_ = frame;
    }
  } else if (completed) {
    // The interval counts from the block actually observed, not from a fixed grid. With 480 frames
    // and an observation at 512, the next is due at 992: a block ending at 768 is skipped, one
    // ending at 1024 is captured, and the one after is due at 1504.
    if (!source.due_ || frame < source.next_due_frame_) return;
    const std::uint32_t engine_rate = saturate_rate(engine.sample_rate);
    if (engine_rate != source.sample_rate_) {
      packet.body =
          ObservationError{ObservationError::SampleRateMismatch{source.sample_rate_, engine_rate}};
    } else if (auto answer = engine_observe_track(engine, selection)) {
      packet.body = *answer;
    } else {
      packet.body = from_track_failure(answer.error());
    }
    // Moves on after a mismatch or refused probe too, so a lasting error is repeated once per
    // interval rather than at every block.
    source.next_due_frame_ = next;
    source.due_ = next_fits;
  } else {
    packet.body = ObservationError{ObservationError::SourceUnavailable{}};
    // Stays due at this frame, so the next completed block that advances is observed at once.
    source.due_ = true;
    source.next_due_frame_ = frame;
  }

  packet.tag = tag;
  packet.selection = selection;
  packet.generation = generation;
  packet.track = selection.track;
  packet.request = source.selection_->identity;
  // The frame position counts frames already rendered, so the last one is one less: position 512
  // gives 511. The zero case avoids wrapping below 0.
  packet.frame = source.highest_frame_ == 0 ? 0 : source.highest_frame_ - 1;
  packet.sample_rate = source.sample_rate_;
  // A full ring loses this packet; it is not retried, and the due frame has already moved. The
  // count stops at its maximum instead of wrapping and is then published for the handle.
  if (!shared.ring.push_all(std::span<const ObservationPacket>(&packet, 1))) {
    if (source.dropped_ != std::numeric_limits<std::uint64_t>::max()) ++source.dropped_;
    shared.dropped.store(source.dropped_, std::memory_order_release);
  }
}

}  // namespace veltrane::synth
