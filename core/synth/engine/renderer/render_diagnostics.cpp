/*
 * Turns block outcomes into a count, a word and ring entries that the control side can poll. The
 * publisher keeps the real counts in its own fields and stores copies of them in the shared
 * atomics, so it needs no read-modify-write there. An entry is offered to the ring before the word
 * that counts it is stored. An outcome that finds no room still takes a sequence number, so the
 * reader can notice the gap.
 */
#include "core/synth/engine/renderer/render_diagnostics.hpp"

#include <limits>

namespace veltrane::synth {

namespace {

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
// The last sequence whose published word 2n + 1 still fits below the
// exhausted words.
constexpr std::uint64_t kLastSequence = (std::uint64_t{1} << 63) - 2;

}  // namespace

void RenderDiagnosticsPublisher::exhaust() noexcept {
  exhausted_ = true;
  shared_->published_word.store(kAllOnes, std::memory_order_relaxed);
}

void RenderDiagnosticsPublisher::publish(std::uint64_t block_start, std::uint64_t frames,
                                         const BlockOutcome& outcome) noexcept {
  auto& shared = *shared_;
  if (outcome.status == BlockOutcome::Status::Completed) {
    // A Completed outcome always has every frame; an empty block says
    // nothing about the stream.
    if (frames == 0 || outcome.completed != frames) return;
    // A full block clears the low bit and leaves the count alone: after 3 abnormal outcomes the
    // word goes from 7 to 6.
    shared.published_word.store(exhausted_ ? kAllOnes - 1 : 2 * sequence_,
                                std::memory_order_relaxed);
    return;
  }
  // One sequence further, 2n + 1 would be all ones and could not be told from the exhausted word.
  if (exhausted_ || sequence_ == kLastSequence) {
    if (dropped_ != kAllOnes) ++dropped_;
    shared.dropped.store(dropped_, std::memory_order_relaxed);
    exhaust();
    return;
  }
  ++sequence_;
  bool queued = false;
  if (shared.ring.size() < shared.capacity) {
    const RenderDiagnosticsEntry entry{outcome, sequence_, block_start, frames};
    queued = shared.ring.push_all(std::span(&entry, 1));
  }
  // With capacity 4 and four entries waiting, a fifth abnormal outcome is lost as an entry, yet
  // the drop count becomes 1 and the word 11.
  if (!queued) {
    if (dropped_ == kAllOnes) {
      shared.dropped.store(kAllOnes, std::memory_order_relaxed);
      exhaust();
      return;
    }
    ++dropped_;
    shared.dropped.store(dropped_, std::memory_order_relaxed);
  }
  shared.published_word.store(2 * sequence_ + 1, std::memory_order_relaxed);
}

std::optional<RenderDiagnosticsEntry> RenderDiagnosticsReader::next() noexcept {
  RenderDiagnosticsEntry entry;
  if (shared_->ring.pop_some(std::span(&entry, 1)) != 1) return std::nullopt;
  return entry;
}

tl::expected<RenderDiagnostics, RenderDiagnosticsCapacityError> render_diagnostics_new(
    std::uint64_t capacity) {
  if (capacity < 1 || capacity > kMaxRenderDiagnosticsCapacity) {
    return tl::unexpected(RenderDiagnosticsCapacityError{});
  }
  auto shared = std::make_shared<render_diagnostics_detail::Shared>(capacity);
  return RenderDiagnostics{RenderDiagnosticsPublisher(shared), RenderDiagnosticsReader(shared)};
}

}  // namespace veltrane::synth
