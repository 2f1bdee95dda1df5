/*
 * Pairs a stream frame with a host instant, called an anchor, and turns other instants into frames
 * by extrapolating from it at the sample rate. frame_clock_new hands out an observer and a
 * publisher that share one record. The publisher raises the record's sequence to an odd number,
 * changes the anchor words and then stores the next even number; a reader keeps its copy only when
 * it saw the same even number before and after. Mapping works on that copied snapshot alone, so it
 * cannot be disturbed by later publications. frame_clock_observe joins the two steps and adds an
 * age check against a current time given by the caller.
 */
#include "core/audio_device/clock/frame_clock.hpp"

#include <array>
#include <chrono>
#include <limits>

#include "core/base/enum_names.hpp"
#include "core/base/time_units.hpp"

namespace veltrane::audio_device {
namespace {

using Wide = unsigned __int128;
using SignedWide = __int128;

constexpr std::uint64_t kNanosPerSecond = base::kNanosecondsPerSecond;
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// Each publication adds 2 to an even sequence, so the check against this value stops the counter
// before it can wrap. A wrap to 0 would read as a clock that never had an anchor.
constexpr std::uint64_t kLastUsableSequence = kMaxU64 - 2;
constexpr int kReadAttempts = 8;

// Widened before the multiplication, because seconds times a billion overflows 64 bits from about
// 18.4 billion seconds on. Durations share the instant type and go through here too.
Wide total_nanos(base::HostInstant instant) noexcept {
  return static_cast<Wide>(instant.seconds) * kNanosPerSecond + instant.nanoseconds;
}

// Nanoseconds from `base` to `instant`, when the instant is not earlier and
// the count fits in 64 bits.
std::optional<std::uint64_t> offset_since(base::HostInstant base,
                                          base::HostInstant instant) noexcept {
  const Wide from = total_nanos(base);
  const Wide to = total_nanos(instant);
  // The order test comes first because Wide is unsigned: an earlier instant would otherwise wrap
  // to a huge difference.
  if (to < from || to - from > kMaxU64) return std::nullopt;
  return static_cast<std::uint64_t>(to - from);
}

// The inverse of offset_since. Adding on the total carries into seconds: 1 s 900000000 ns plus
// 200000000 ns gives 2 s 100000000 ns.
std::optional<base::HostInstant> instant_after(base::HostInstant base,
                                               std::uint64_t offset) noexcept {
  const Wide total = total_nanos(base) + offset;
  const Wide seconds = total / kNanosPerSecond;
  if (seconds > kMaxU64) return std::nullopt;
  return base::HostInstant{static_cast<std::uint64_t>(seconds),
                           static_cast<std::uint32_t>(total % kNanosPerSecond)};
}

bool duration_in_bounds(HostDuration duration) noexcept {
  const Wide nanos = total_nanos(duration);
  // Exactly 60 seconds is accepted and zero is refused; the type is unsigned, so no negative case
  // exists.
  return nanos != 0 && nanos <= static_cast<Wide>(60) * kNanosPerSecond;
}

// Looked up by the numeric value of the error, so the order here must follow the enumerators.
constexpr auto kMessages = base::enum_names<FrameClockError>(
    "frame clock requires a positive sample rate",
    "frame clock bounds must be positive and at most 60 seconds",
    "frame clock has not received a callback anchor", "frame clock publisher is disconnected",
    "frame clock snapshot changed during bounded observation",
    "frame clock anchor is invalid or regressed", "frame clock publication counter is exhausted",
    "driver playback estimate is unavailable", "frame clock observation is stale",
    "frame clock observation is later than the supplied current time",
    "frame clock extrapolation horizon exceeded", "mapped frame is outside the u64 stream timeline",
    "mapped host instant is out of range");

// The sticky end states, tested before and after every consistent read.
std::optional<FrameClockError> ended(const FrameClockRecord& record) noexcept {
  if (record.publisher_disconnected.load(std::memory_order_acquire) != 0) {
    return FrameClockError::PublisherDisconnected;
  }
  if (record.counter_exhausted.load(std::memory_order_acquire) != 0) {
    return FrameClockError::CounterExhausted;
  }
  return std::nullopt;
}

}  // namespace

std::string_view fmt_frame_clock_error(FrameClockError error) noexcept {
  const auto index = static_cast<std::size_t>(error);
  return index < kMessages.size() ? kMessages[index]
                                  : std::string_view("unknown frame clock error");
}

// Moving the record out leaves the other publisher null, so its destructor does not mark the clock
// disconnected while this one goes on publishing.
FrameClockPublisher::FrameClockPublisher(FrameClockPublisher&& other) noexcept
    : has_previous_(other.has_previous_),
      previous_frame_(other.previous_frame_),
      record_(std::move(other.record_)),
      local_sequence_(other.local_sequence_),
      previous_host_offset_(other.previous_host_offset_) {}

FrameClockPublisher& FrameClockPublisher::operator=(FrameClockPublisher&& other) noexcept {
  if (this != &other) {
    // The clock held so far is disconnected before the new one is taken over. The self-assignment
    // test keeps a publisher from ending its own clock here.
    release();
    has_previous_ = other.has_previous_;
    previous_frame_ = other.previous_frame_;
    record_ = std::move(other.record_);
    local_sequence_ = other.local_sequence_;
    previous_host_offset_ = other.previous_host_offset_;
  }
  return *this;
}

FrameClockPublisher::~FrameClockPublisher() { release(); }

void FrameClockPublisher::release() noexcept {
  if (!record_) return;
  record_->publisher_disconnected.store(1);
  record_.reset();
}

// Needs a publisher that still owns its record, as it is dereferenced unchecked. Offsets and
// comparisons are worked out before the sequence turns odd, which keeps the span in which readers
// must retry down to a few stores.
tl::expected<void, FrameClockError> FrameClockPublisher::publish_anchor(
    std::uint64_t frame, std::uint64_t frame_count, base::HostInstant host,
    std::optional<base::HostInstant> playback) noexcept {
  FrameClockRecord& record = *record_;
  const std::uint64_t s = local_sequence_;
  if (s > kLastUsableSequence) {
    record.counter_exhausted.store(1);
    return tl::unexpected(FrameClockError::CounterExhausted);
  }
  const std::optional<std::uint64_t> host_offset = offset_since(record.base, host);
  std::optional<std::uint64_t> playback_offset;
  bool playback_usable = true;
  if (playback) {
    playback_offset = offset_since(record.base, *playback);
    playback_usable = playback_offset.has_value();
  }
  // Equal values pass: two anchors may share a host instant or a frame, and only a step backwards
  // is refused. The playback instant has to lie at or after the base but is not compared with the
  // previous one.
  const bool usable = host_offset && *host_offset >= previous_host_offset_ && playback_usable;
  const bool regressed = has_previous_ && frame < previous_frame_;

  // Must precede the anchor stores. A reader that picks up any new word then also sees a changed
  // sequence on its second load and drops the mix. With s = 4 the sequence goes 4, 5, 6.
  record.sequence.store(s + 1);
  if (!usable || regressed) {
    // A refused anchor also invalidates the one before it, so readers get InvalidAnchor until a
    // good one arrives. The previous values stay as they were, and the next anchor is compared
    // with the last accepted one.
    record.anchor_valid.store(0);
    local_sequence_ = s + 2;
    record.sequence.store(s + 2);
    return tl::unexpected(FrameClockError::InvalidAnchor);
  }
  record.anchor_valid.store(1);
  record.anchor_frame.store(frame);
  record.anchor_frame_count.store(frame_count);
  record.anchor_host_offset.store(*host_offset);
  // The 0 is only a filler; playback_valid tells readers whether to use the offset.
  record.playback_offset.store(playback_offset.value_or(0));
  record.playback_valid.store(playback ? 1 : 0);
  has_previous_ = true;
  previous_frame_ = frame;
  previous_host_offset_ = *host_offset;
  local_sequence_ = s + 2;
  record.sequence.store(s + 2);
  return {};
}

// Keeps the previous frame and offset, so a later anchor still may not go backwards. Withdrawing
// before the first anchor moves readers from NotReady to InvalidAnchor, since the sequence is no
// longer 0.
tl::expected<void, FrameClockError> FrameClockPublisher::withdraw_anchor() noexcept {
  FrameClockRecord& record = *record_;
  const std::uint64_t s = local_sequence_;
  if (s > kLastUsableSequence) {
    record.counter_exhausted.store(1);
    return tl::unexpected(FrameClockError::CounterExhausted);
  }
  record.sequence.store(s + 1);
  record.anchor_valid.store(0);
  local_sequence_ = s + 2;
  record.sequence.store(s + 2);
  return {};
}

tl::expected<void, FrameClockError> validate_frame_clock_policy(FrameClockPolicy policy) noexcept {
  if (!duration_in_bounds(policy.extrapolation_horizon) ||
      !duration_in_bounds(policy.max_anchor_age)) {
    return tl::unexpected(FrameClockError::InvalidPolicy);
  }
  return {};
}

tl::expected<FrameClockPair, FrameClockError> frame_clock_new(std::uint32_t sample_rate,
                                                              FrameClockPolicy policy) {
  // Every offset counts from this instant, and an anchor with an earlier host time is refused.
  const base::HostInstant base = base::monotonic_now();
  if (auto valid = validate_frame_clock_policy(policy); !valid) {
    return tl::unexpected(valid.error());
  }
  if (sample_rate == 0) return tl::unexpected(FrameClockError::InvalidSampleRate);
  auto record = std::make_shared<FrameClockRecord>();
  // These plain fields are filled before either end holds the record and are not written again
  // here, which is why readers may load them without atomics.
  record->base = base;
  record->policy = policy;
  record->sample_rate = sample_rate;
  return FrameClockPair{FrameClockObserver(record), FrameClockPublisher(record)};
}

tl::expected<void, FrameClockError> frame_clock_publish_anchor(
    FrameClockPublisher& publisher, std::uint64_t frame, std::uint64_t frame_count,
    base::HostInstant host, std::optional<base::HostInstant> playback) noexcept {
  return publisher.publish_anchor(frame, frame_count, host, playback);
}

tl::expected<FrameClockSnapshot, FrameClockError> frame_clock_read_snapshot(
    const FrameClockObserver& observer) noexcept {
  const FrameClockRecord& record = observer.record();
  constexpr auto acquire = std::memory_order_acquire;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (auto error = ended(record)) return tl::unexpected(*error);
    const std::uint64_t sequence = record.sequence.load(acquire);
    // An odd number means a publication is under way. The retry is immediate, and after
    // kReadAttempts failed rounds the caller gets Busy instead of waiting.
    if (sequence % 2 != 0) continue;
    const bool valid = record.anchor_valid.load(acquire) != 0;
    const std::uint64_t frame = record.anchor_frame.load(acquire);
    const std::uint64_t frame_count = record.anchor_frame_count.load(acquire);
    const std::uint64_t host_offset = record.anchor_host_offset.load(acquire);
    const std::uint64_t playback_offset = record.playback_offset.load(acquire);
    const bool playback_valid = record.playback_valid.load(acquire) != 0;
    if (record.sequence.load(acquire) != sequence) continue;

    // Asked again after the copy, so a clock that ended meanwhile reports its end rather than its
    // last anchor.
    if (auto error = ended(record)) return tl::unexpected(*error);
    if (sequence == 0) return tl::unexpected(FrameClockError::NotReady);
    if (!valid) return tl::unexpected(FrameClockError::InvalidAnchor);
    FrameClockSnapshot snapshot;
    const std::optional<base::HostInstant> host = instant_after(record.base, host_offset);
    if (!host) return tl::unexpected(FrameClockError::InstantOutOfRange);
    snapshot.anchor_host = *host;
    if (playback_valid) {
      snapshot.playback = instant_after(record.base, playback_offset);
      if (!snapshot.playback) return tl::unexpected(FrameClockError::InstantOutOfRange);
    }
    snapshot.policy = record.policy;
    snapshot.anchor_frame = frame;
    snapshot.anchor_frame_count = frame_count;
    snapshot.sample_rate = record.sample_rate;
    return snapshot;
  }
  return tl::unexpected(FrameClockError::Busy);
}

// At 48000 Hz with anchor frame 1000, a target 10 ms later gives 10000000 * 48000 / 1000000000 =
// 480, hence frame 1480. Targets before the reference count backwards in the same way.
tl::expected<std::uint64_t, FrameClockError> frame_clock_map_instant(
    const FrameClockSnapshot& snapshot, base::HostInstant target, FrameClockTimebase timebase,
    FrameRounding rounding) noexcept {
  base::HostInstant reference = snapshot.anchor_host;
  if (timebase == FrameClockTimebase::DriverPlayback) {
    if (!snapshot.playback) return tl::unexpected(FrameClockError::PlaybackUnavailable);
    reference = *snapshot.playback;
  }
  const Wide to = total_nanos(target);
  const Wide from = total_nanos(reference);
  const bool after = to >= from;
  const Wide distance = after ? to - from : from - to;
  // Applies in both directions; a distance equal to the horizon still passes.
  if (distance > total_nanos(snapshot.policy.extrapolation_horizon)) {
    return tl::unexpected(FrameClockError::HorizonExceeded);
  }
  // The horizon is at most 60 s, so the product stays far inside 128 bits.
  const SignedWide magnitude = static_cast<SignedWide>(distance) * snapshot.sample_rate;
  const SignedWide product = after ? magnitude : -magnitude;
  constexpr SignedWide kNanos = kNanosPerSecond;
  // Division truncates toward zero, so a negative remainder is turned into a floor. At 48000 Hz, 1
  // ns before the reference gives quotient 0 and remainder -48000, corrected to -1 and 999952000.
  SignedWide quotient = product / kNanos;
  SignedWide remainder = product - quotient * kNanos;
  if (remainder < 0) {
    quotient -= 1;
    remainder += kNanos;
  }
  SignedWide adjustment = 0;
  // The remainder is never negative here, so an exact half goes to the later frame on both sides
  // of the reference: -0.5 is held as -1 and 500000000 and becomes 0.
  if (rounding == FrameRounding::Nearest && remainder > 499999999) adjustment = 1;
  if (rounding == FrameRounding::Ceil && remainder != 0) adjustment = 1;
  const SignedWide frame = static_cast<SignedWide>(snapshot.anchor_frame) + quotient + adjustment;
  // Checked while still signed: anchor frame 100 and a target 480 frames earlier give -380, which
  // has no place in the stream.
  if (frame < 0 || frame > static_cast<SignedWide>(kMaxU64)) {
    return tl::unexpected(FrameClockError::FrameOutOfRange);
  }
  return static_cast<std::uint64_t>(frame);
}

tl::expected<std::uint64_t, FrameClockError> frame_clock_observe(const FrameClockObserver& observer,
                                                                 base::HostInstant target,
                                                                 FrameClockTimebase timebase,
                                                                 FrameRounding rounding,
                                                                 base::HostInstant now) noexcept {
  const auto snapshot = frame_clock_read_snapshot(observer);
  if (!snapshot) return tl::unexpected(snapshot.error());
  const Wide now_nanos = total_nanos(now);
  const Wide anchor_nanos = total_nanos(snapshot->anchor_host);
  // Must come before the subtraction, which is unsigned. The age is taken from the host anchor
  // even when the mapping uses the playback instant.
  if (now_nanos < anchor_nanos) return tl::unexpected(FrameClockError::FutureObservation);
  if (now_nanos - anchor_nanos > total_nanos(snapshot->policy.max_anchor_age)) {
    return tl::unexpected(FrameClockError::StaleObservation);
  }
  return frame_clock_map_instant(*snapshot, target, timebase, rounding);
}

}  // namespace veltrane::audio_device
