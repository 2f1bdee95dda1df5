/*
 * Delays tracks of differing latency so that they line up at one common target. The target is
 * chosen over all tracks first; each track's delay is then planned, paid for from the budget and
 * realised as a ring of stereo frames. Planning does the range and overflow checks without
 * allocating, so a refused plan or reservation leaves nothing to undo. Processing then exchanges
 * one frame per call with the ring.
 */
#include "core/synth/engine/latency/latency_alignment.hpp"

#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/internal_error_format.hpp"
#include "core/dsp/fractional_delay.hpp"

namespace veltrane::synth {

namespace {

// Keeps the later multiplications in range: below 2^60 frames, 8 bytes each stay below 2^63.
constexpr std::uint64_t kMaxAlignmentLength = std::uint64_t{1} << 60;

// The finite test turns away NaN and infinities; both ends of the range are accepted.
bool latency_in_range(float latency) {
  return std::isfinite(latency) && latency >= 0.0f && latency <= kMaxTrackLatency;
}

}  // namespace

float validated_track_latency(float latency) {
  if (!latency_in_range(latency)) {
    base::internal_error_format("invalid instrument latency: {}", latency);
  }
  return latency;
}

// If all differences are whole, the largest latency is the target: 0 and 64 give 64. Otherwise 32
// frames are added, since a fractional delay needs at least that many: 0 and 10.5 give 42.5, hence
// delays of 42.5 and 32. An empty list gives 0.
float aligned_latency(std::span<const float> latencies) {
  float largest = 0.0f;
  for (float latency : latencies) {
    const float valid = validated_track_latency(latency);
    if (valid > largest) largest = valid;
  }
  bool whole = true;
  for (float latency : latencies) {
    const float difference = largest - latency;
    if (difference != std::trunc(difference)) whole = false;
  }
  if (whole) return largest;
  float target = largest + 32.0f;
  // Float rounding can leave the sum slightly short of 32 above the largest, which planning would
  // refuse for a fractional delay.
  if (target - largest < 32.0f) {
    target = std::nextafter(target, std::numeric_limits<float>::infinity());
  }
  return target;
}

tl::expected<AlignmentPlan, storage::SynthesisStorageError> plan_alignment(float latency,
                                                                           float target) {
  if (!latency_in_range(latency) || !std::isfinite(target) || latency > target) {
    return tl::unexpected(storage::StorageLayoutError::InvalidShape);
  }
  // Binary32 throughout: the kernel refuses fractions of exactly 0 and 1,
  // which a wider computation narrowed afterwards could produce.
  const float delay = target - latency;
  AlignmentPlan plan;
  plan.latency = latency;
  plan.delay = delay;
  if (delay == 0.0f) return plan;
  const float whole = std::floor(delay);
  const float fraction = delay - std::trunc(delay);
  // Converting a float of 2^64 or more to a 64-bit integer is undefined, so this has to precede
  // the cast.
  if (whole >= 18446744073709551616.0f) {
    return tl::unexpected(storage::StorageLayoutError::CapacityOverflow);
  }
  const auto frames = static_cast<std::uint64_t>(whole);
  if (fraction != 0.0f) {
    if (frames < 32) return tl::unexpected(storage::StorageLayoutError::InvalidShape);
    plan.kind = AlignmentKind::Fractional;
    plan.fraction = fraction;
    // The taps start 31 frames before the whole part, and the ring reaches 32 past it, a span of
    // 64 frames. A delay of 42.5 gives offset 11, length 75 and 600 bytes.
    plan.tap_offset = frames - 31;
    plan.length = frames + 33;
  } else {
    plan.kind = AlignmentKind::Whole;
    plan.length = frames;
  }
  if (plan.length >= kMaxAlignmentLength) {
    return tl::unexpected(storage::StorageLayoutError::CapacityOverflow);
  }
  // One stereo frame is two 4-byte floats.
  plan.bytes = plan.length * 8;
  return plan;
}

LatencyAlignment realize_alignment(const AlignmentPlan& plan,
                                   std::optional<storage::SynthesisReservation> reservation) {
  LatencyAlignment alignment;
  alignment.kind = plan.kind;
  alignment.length = plan.length;
  alignment.tap_offset = plan.tap_offset;
  alignment.latency = plan.latency;
  alignment.delay = plan.delay;
  // Starts as silence, so the first `length` frames read from the ring are zeros.
  alignment.ring.assign(static_cast<std::size_t>(plan.length) * 2, 0.0f);
  if (plan.kind == AlignmentKind::Fractional) {
    alignment.kernel = dsp::fractional_delay_kernel(plan.fraction);
  }
  alignment.reservation = std::move(reservation);
  return alignment;
}

tl::expected<LatencyAlignment, storage::SynthesisStorageError> build_alignment(
    float latency, float target, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto plan = plan_alignment(latency, target);
  if (!plan) return tl::unexpected(plan.error());
  std::optional<storage::SynthesisReservation> reservation;
  // Reserved before the ring is allocated, and later moved into the alignment so that both are
  // released together. A track without delay reserves nothing.
  if (budget && plan->bytes > 0) {
    auto reserved = storage::try_reserve_synthesis_resources(budget, {plan->bytes, 1});
    if (!reserved) return tl::unexpected(storage::SynthesisStorageError(reserved.error()));
    reservation = std::move(*reserved);
  }
  return realize_alignment(*plan, std::move(reservation));
}

LatencyAlignment build_track_alignment(float latency, float target) {
  auto alignment = build_alignment(latency, target, nullptr);
  if (!alignment) base::internal_error("valid addressable track alignment");
  return std::move(*alignment);
}

std::pair<float, float> alignment_process_frame(LatencyAlignment& alignment, float left,
                                                float right) {
  if (alignment.kind == AlignmentKind::None) return {left, right};
  base::ensure(alignment.cursor < alignment.length, "latency alignment cursor inside its ring");
  // The slot at the cursor holds the oldest frame, written `length` calls ago. It is read before
  // being overwritten, and for a whole delay it is already the output.
  float* frame = alignment.ring.data() + alignment.cursor * 2;
  const float old_left = frame[0];
  const float old_right = frame[1];
  frame[0] = left;
  frame[1] = right;
  // Keeps a running count of the ring's non-silent frames: the incoming frame is added and the
  // overwritten one taken off.
  if (left != 0.0f || right != 0.0f) ++alignment.nonzero;
  if (old_left != 0.0f || old_right != 0.0f) --alignment.nonzero;
  std::pair<float, float> out{old_left, old_right};
  if (alignment.kind == AlignmentKind::Fractional) {
    // Adding the length first keeps the unsigned subtraction from wrapping: length 75, cursor 5
    // and offset 11 give slot 69. The loop then steps back towards older frames.
    std::uint64_t index =
        (alignment.length + alignment.cursor - alignment.tap_offset) % alignment.length;
    double sum_left = 0.0;
    double sum_right = 0.0;
    for (std::size_t tap = 0; tap < kAlignmentKernelTaps; ++tap) {
      const float* tapped = alignment.ring.data() + index * 2;
      sum_left += static_cast<double>(tapped[0]) * static_cast<double>(alignment.kernel[tap]);
      sum_right += static_cast<double>(tapped[1]) * static_cast<double>(alignment.kernel[tap]);
      index = index == 0 ? alignment.length - 1 : index - 1;
    }
    out = {static_cast<float>(sum_left), static_cast<float>(sum_right)};
  }
  alignment.cursor = alignment.cursor + 1 == alignment.length ? 0 : alignment.cursor + 1;
  return out;
}

}  // namespace veltrane::synth
