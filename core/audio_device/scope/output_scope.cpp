/*
 * Cuts the played stereo stream into 256-frame snapshots on the writer's side and hands the newest
 * usable one to the reader. The writer assembles frames in a private pending snapshot and offers
 * it to the shared ring only once it is full. A reset or a rate change restarts the pending
 * snapshot and advances the shared generation, and the reader uses that number to discard
 * snapshots queued before the change.
 */
#include "core/audio_device/scope/output_scope.hpp"

#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"

namespace veltrane::audio_device {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

bool rate_in_range(std::uint32_t rate) noexcept {
  return rate >= kScopeMinSampleRate && rate <= kScopeMaxSampleRate;
}

void saturating_increment(std::uint64_t& value) noexcept {
  value = base::saturating_add<std::uint64_t>(value, 1);
}

}  // namespace

std::string_view fmt_scope_error(ScopeError error) noexcept {
  switch (error) {
    case ScopeError::SampleRate:
      return "output scope requires an 8..=384 kHz sample rate";
    case ScopeError::BlockLengths:
      return "output scope requires equal stereo block lengths";
  }
  return "unknown output scope error";
}

OutputScopeWriter::OutputScopeWriter(std::shared_ptr<OutputScope> scope,
                                     std::uint32_t sample_rate) noexcept
    : scope_(std::move(scope)) {
  // Must equal the shared generation's initial value, or the reader would reject the first
  // snapshots.
  pending_.generation = 1;
  pending_.sample_rate = sample_rate;
}

void OutputScopeWriter::next_generation() noexcept {
  // The snapshot counter is left alone, so sequence numbers keep rising across generations. Old
  // samples may stay in the pending arrays, since a snapshot is pushed only after all 256 frames
  // are overwritten.
  filled_ = 0;
  frame_counter_ = 0;
  if (pending_.generation == kMaxU64) {
    // An exhausted generation could not tell old snapshots from new ones.
    scope_->active.store(0, std::memory_order_release);
  } else {
    ++pending_.generation;
    scope_->current_generation.store(pending_.generation, std::memory_order_release);
  }
}

void OutputScopeWriter::switch_rate(std::uint32_t sample_rate) noexcept {
  next_generation();
  pending_.sample_rate = sample_rate;
}

void OutputScopeWriter::reset() noexcept { next_generation(); }

tl::expected<void, ScopeError> OutputScopeWriter::capture_write(
    std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate) noexcept {
  if (left.size() != right.size()) return tl::unexpected(ScopeError::BlockLengths);
  if (!rate_in_range(sample_rate)) return tl::unexpected(ScopeError::SampleRate);
  if (sample_rate != pending_.sample_rate) switch_rate(sample_rate);
  // A block may complete several snapshots or none: 600 frames from a fresh start fill those
  // beginning at 0 and 256 and leave 88 frames pending from 512.
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (filled_ == 0) pending_.start_frame = frame_counter_;
    pending_.left[filled_] = left[i];
    pending_.right[filled_] = right[i];
    ++filled_;
    if (filled_ == kScopeFrames) {
      // Counted before the push, so a drop shows as a gap: with 1 and 2 still unread in the ring,
      // 3 is lost and the next to arrive is 4 or later.
      saturating_increment(snapshot_counter_);
      pending_.sequence = snapshot_counter_;
      if (!scope_->ring.push_all(std::span<const ScopeSnapshot>(&pending_, 1))) {
        const std::uint64_t dropped = scope_->dropped_snapshots.load(std::memory_order_relaxed);
        if (dropped != kMaxU64) {
          scope_->dropped_snapshots.store(dropped + 1, std::memory_order_release);
        }
      }
      filled_ = 0;
    }
    saturating_increment(frame_counter_);
  }
  return {};
}

ScopeReading OutputScopeReader::snapshot_read() noexcept {
  std::array<ScopeSnapshot, 2> popped;
  const std::size_t count = scope_->ring.pop_some(popped);
  // Loaded after the pop: the writer publishes a generation before pushing its snapshots, so an
  // earlier load could discard a fresh one as foreign.
  const std::uint64_t generation = scope_->current_generation.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    if (popped[i].generation == generation) {
      latest_ = popped[i];
      has_snapshot_ = true;
    }
  }
  const bool active = scope_->active.load(std::memory_order_acquire) != 0;
  if (!active || (has_snapshot_ && latest_.generation != generation)) has_snapshot_ = false;
  ScopeReading reading;
  reading.has_snapshot = has_snapshot_;
  // Copied even when it is stale, so callers must check has_snapshot first.
  reading.latest = latest_;
  reading.dropped_snapshots = scope_->dropped_snapshots.load(std::memory_order_acquire);
  reading.active = active;
  return reading;
}

tl::expected<OutputScopeEnds, ScopeError> new_output_scope(std::uint32_t sample_rate) {
  if (!rate_in_range(sample_rate)) return tl::unexpected(ScopeError::SampleRate);
  auto scope = std::make_shared<OutputScope>();
  return OutputScopeEnds{OutputScopeWriter(scope, sample_rate), OutputScopeReader(scope)};
}

bool scope_snapshot_silent(const ScopeSnapshot& snapshot) noexcept {
  // A NaN fails the comparison, so an invalid sample never counts as silence.
  const auto quiet = [](float sample) { return std::fabs(sample) < kScopeSilenceFloor; };
  for (std::size_t i = 0; i < kScopeFrames; ++i) {
    if (!quiet(snapshot.left[i]) || !quiet(snapshot.right[i])) return false;
  }
  return true;
}

}  // namespace veltrane::audio_device
