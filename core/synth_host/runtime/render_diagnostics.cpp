/*
 * Packs the latest fault's number and an active bit into one health word, so a reader gets both
 * from a single load. A fault takes the next ordinal, tries to queue its record and then publishes
 * the word, while a complete, non-empty block only clears the active bit. The producer holds the
 * working counters and the shared words are copies of them, so pushes on one producer must not
 * overlap.
 */
#include "core/synth_host/runtime/render_diagnostics.hpp"

#include <limits>
#include <span>

namespace veltrane::synth_host {
namespace {

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kExhaustedAfterFault = kAllOnes;
// The low bit is clear here and set in the other exhausted word, so `word & 1` still tells a
// cleared fault from an active one.
constexpr std::uint64_t kExhaustedAfterClean = kAllOnes - 1;
// The last ordinal whose health word (ordinal × 2 + 1) stays below the
// exhausted words.
constexpr std::uint64_t kLastOrdinal = 0x7FFFFFFFFFFFFFFEull;

}  // namespace

HostResult<RenderDiagnosticProducer> render_diagnostic_producer_create(std::uint64_t capacity) {
  if (capacity == 0 || capacity > kRenderDiagnosticMaxCapacity) {
    return tl::unexpected(HostError::invalid("render diagnostic capacity must be 1 to 64"));
  }
  return RenderDiagnosticProducer(std::make_shared<RenderDiagnosticRing>(capacity),
                                  std::make_shared<RenderDiagnosticShared>());
}

void render_diagnostic_push(RenderDiagnosticProducer& producer, SessionRevision scope,
                            std::uint64_t requested,
                            const RenderDiagnosticRecord& record) noexcept {
  RenderDiagnosticShared& shared = *producer.shared_;
  if (!record.fault) {
    // Only a clean, complete, non-empty block clears the active fault.
    if (requested == 0 || record.completed != requested) return;
    // After fault 3 the word is 7; this stores 6, which keeps ordinal 3 and drops the active bit.
    shared.health.store(producer.exhausted_ ? kExhaustedAfterClean : producer.issued_ * 2,
                        std::memory_order_release);
    return;
  }
  if (producer.exhausted_ || producer.issued_ == kLastOrdinal) {
    producer.exhausted_ = true;
    if (producer.dropped_ != kAllOnes) ++producer.dropped_;
    shared.dropped.store(producer.dropped_, std::memory_order_release);
    shared.health.store(kExhaustedAfterFault, std::memory_order_release);
    return;
  }
  ++producer.issued_;
  std::uint64_t health = producer.issued_ * 2 + 1;
  RenderDiagnosticRecord queued = record;
  queued.ordinal = producer.issued_;
  queued.scope = scope;
  queued.requested = requested;
  // On a full ring the health word still names the lost event, so the consumer sees a gap: records
  // 4 and 6 mean that 5 was dropped.
  if (!producer.ring_->push_all(std::span<const RenderDiagnosticRecord>(&queued, 1))) {
    if (producer.dropped_ == kAllOnes) {
      producer.exhausted_ = true;
      shared.dropped.store(kAllOnes, std::memory_order_release);
      health = kExhaustedAfterFault;
    } else {
      ++producer.dropped_;
      shared.dropped.store(producer.dropped_, std::memory_order_release);
    }
  }
  shared.health.store(health, std::memory_order_release);
}

RenderDiagnosticHealth render_diagnostic_health_read(
    const RenderDiagnosticShared& shared) noexcept {
  // Health is loaded first. A push stores the dropped count before the health word, so the count
  // read next is at least as new as this word.
  const std::uint64_t word = shared.health.load(std::memory_order_acquire);
  const std::uint64_t dropped = shared.dropped.load(std::memory_order_acquire);
  const bool exhausted = word == kExhaustedAfterClean || word == kExhaustedAfterFault;
  return RenderDiagnosticHealth{exhausted ? 0 : word >> 1, (word & 1) != 0, dropped, exhausted};
}

}  // namespace veltrane::synth_host
