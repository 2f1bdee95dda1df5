// The audio thread's account of every host block it could not render to the
// end: one record per fault event into a small ring that the processor
// drains under its own lock, and two shared words (health and dropped count)
// that any thread reads without one. Fault events are numbered from 1; an
// event that finds the ring full still uses up its number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/transport.hpp"

namespace veltrane::synth_host {

struct RenderDiagnosticRecord {
  std::optional<synth::RenderFault> fault;  // none: rendered without a fault
  synth::RenderWork work;
  std::uint64_t completed = 0;  // frames rendered before the block stopped
  std::uint64_t committed_commands = 0;
  std::uint64_t ordinal = 0;  // set by the producer
  SessionRevision scope;
  std::uint64_t requested = 0;  // frames the host asked for
  friend bool operator==(const RenderDiagnosticRecord&, const RenderDiagnosticRecord&) = default;
};

struct RenderDiagnosticHealth {
  std::uint64_t ordinal = 0;  // latest numbered fault event; 0 when exhausted
  bool active = false;        // the latest registered event was a fault
  std::uint64_t dropped = 0;
  bool exhausted = false;
  friend bool operator==(const RenderDiagnosticHealth&, const RenderDiagnosticHealth&) = default;
};

// Written by the producer with single stores, read by anyone.
struct RenderDiagnosticShared {
  std::atomic<std::uint64_t> health{0};
  std::atomic<std::uint64_t> dropped{0};
};

using RenderDiagnosticRing = sync::SpscRing<RenderDiagnosticRecord>;

inline constexpr std::uint64_t kRenderDiagnosticCapacity = 8;
inline constexpr std::uint64_t kRenderDiagnosticMaxCapacity = 64;

class RenderDiagnosticProducer {
 public:
  // `issued`: fault events already numbered on these words (0 for a new
  // channel); the next one gets `issued` + 1.
  RenderDiagnosticProducer(std::shared_ptr<RenderDiagnosticRing> ring,
                           std::shared_ptr<RenderDiagnosticShared> shared,
                           std::uint64_t issued = 0) noexcept
      : ring_(std::move(ring)), shared_(std::move(shared)), issued_(issued) {}

  const std::shared_ptr<RenderDiagnosticRing>& ring() const noexcept { return ring_; }
  const std::shared_ptr<RenderDiagnosticShared>& shared() const noexcept { return shared_; }
  std::uint64_t issued() const noexcept { return issued_; }
  std::uint64_t dropped() const noexcept { return dropped_; }
  bool exhausted() const noexcept { return exhausted_; }

 private:
  friend void render_diagnostic_push(RenderDiagnosticProducer& producer, SessionRevision scope,
                                     std::uint64_t requested,
                                     const RenderDiagnosticRecord& record) noexcept;

  std::shared_ptr<RenderDiagnosticRing> ring_;
  std::shared_ptr<RenderDiagnosticShared> shared_;
  std::uint64_t issued_ = 0;
  std::uint64_t dropped_ = 0;
  bool exhausted_ = false;
};

// Control side: the producer with a new ring of `capacity` records (1..=64)
// and new shared words; the consumer keeps the ring and words it returns.
HostResult<RenderDiagnosticProducer> render_diagnostic_producer_create(
    std::uint64_t capacity = kRenderDiagnosticCapacity);

// Audio thread, once for every processed block. Never blocks or allocates.
void render_diagnostic_push(RenderDiagnosticProducer& producer, SessionRevision scope,
                            std::uint64_t requested, const RenderDiagnosticRecord& record) noexcept;

// Any thread; the two words may come from two different pushes.
RenderDiagnosticHealth render_diagnostic_health_read(const RenderDiagnosticShared& shared) noexcept;

}  // namespace veltrane::synth_host
