// The Live signals window's snapshot of the hosted editor: the client's
// status, its newest packet with the eight taps' values (base and target
// where the processor reports them) and the packet history, read in place
// from the client's ring. UI thread.
#pragma once

#include <memory>

#include "app/plugin/editor/signals.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::plugin {

// The ring as the window's plots read it; it keeps the ring alive.
class RingSignalHistory final : public app::SignalHistory {
 public:
  explicit RingSignalHistory(std::shared_ptr<const LiveSignalsRing> ring) noexcept
      : ring_(std::move(ring)) {}
  std::size_t size() const noexcept override { return ring_ ? ring_->size() : 0; }
  app::SignalHistoryEntry at(std::size_t index) const noexcept override;

 private:
  std::shared_ptr<const LiveSignalsRing> ring_;
};

// `document` is the observed sound (the session's), which names the taps.
app::LiveSignalsSnapshot live_signals_snapshot(
    const LiveSignalsView& view, std::shared_ptr<const sound::SealedSoundDocument> document);

}  // namespace veltrane::plugin
