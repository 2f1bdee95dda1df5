// Publishing a prepared replacement into the engine's single-value hand-off
// slot, which the audio thread takes from at a block boundary. A newer
// publication displaces a replacement the audio thread has not taken yet;
// the displaced one comes back marked superseded so that its owner learns
// why it never played. Once the audio side has closed the slot every
// publication is refused and the replacement is handed back untouched.
//
// The slot's pending value and its closed state share one atomic word (see
// core/sync/owned_mailbox.hpp), so a publication racing the close either
// lands before it (and is dropped with the slot) or is refused; it never
// lands in a closed slot where nobody would take it.
#pragma once

#include <concepts>
#include <memory>
#include <utility>

#include "core/sync/owned_mailbox.hpp"

namespace veltrane::synth {

// A replacement that can learn it was displaced: every per-track entry's
// outcome and its own become "superseded by a newer pending replacement",
// except that a replacement without an engine-level part keeps its own.
template <class R>
concept SupersedableReplacement = requires(R& replacement) {
  { replacement.mark_superseded() } -> std::same_as<void>;
};

template <class R>
struct HandoffExchange {
  // False when the slot was closed: `returned` is then the replacement
  // offered, unmarked.
  bool accepted = false;
  // When accepted: the earlier, untaken replacement (marked superseded), or
  // nothing.
  std::unique_ptr<R> returned;
};

template <SupersedableReplacement R>
HandoffExchange<R> exchange_shared_handoff_slot(sync::OwnedMailboxProducer<R>& slot,
                                                std::unique_ptr<R> replacement) {
  sync::PublishResult<R> published = slot.publish(std::move(replacement));
  if (!published.accepted) return {false, std::move(published.returned)};
  // Never seen by the audio thread, so it can be marked without further
  // synchronisation.
  if (published.returned != nullptr) published.returned->mark_superseded();
  return {true, std::move(published.returned)};
}

}  // namespace veltrane::synth
