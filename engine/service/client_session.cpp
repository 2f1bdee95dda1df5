// Starting, publishing and finishing live sessions, and the copies of the
// published session the interface reads every frame.
#include <limits>
#include <utility>

#include "core/sound/sealed_sound_document.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/engine_refusal.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/service/wake_callback.hpp"
#include "engine/session/live_edit.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

// Hands out the value held before the increment: a counter at 7 returns 7 and becomes 8. The
// maximum is never handed out and the counter stays there, so identities cannot wrap round and
// repeat. A failed exchange reloads `current`, which is why the limit is tested again on each
// pass.
std::optional<std::uint64_t> take_request_identity(EngineServiceShared& shared) {
  std::uint64_t current = shared.request_identity.load(std::memory_order_acquire);
  for (;;) {
    if (current == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    if (shared.request_identity.compare_exchange_weak(current, current + 1,
                                                      std::memory_order_acq_rel)) {
      return current;
    }
  }
}

namespace {

// Raises the mark and never lowers it: with 5 stored, revision 3 changes nothing and revision 8
// stores 8. A failed exchange reloads `current`, so the loop also ends once another thread has
// stored a value at least as high.
void raise_revision(std::atomic<std::uint64_t>& highest, std::uint64_t revision) {
  std::uint64_t current = highest.load(std::memory_order_acquire);
  while (current < revision &&
         !highest.compare_exchange_weak(current, revision, std::memory_order_acq_rel)) {
  }
}

}  // namespace

EngineServiceShared& EngineClient::shared() const { return *service_->shared; }

bool EngineClient::start_playback_session(sound::SealedSoundDocument document,
                                          std::uint64_t revision, bool record) const {
  EngineServiceShared& shared = this->shared();
  {
    auto session = shared.session.lock();
    if (session->audio_running || session->transition_pending) return false;
    // The notice lock is taken inside the session lock, for this test only. Code that needs both
    // together must keep this order, or two threads could block each other.
    if (!shared.notice.lock()->empty()) return false;
    // Both marks restart at zero because raise_revision only moves upwards; a high mark left by
    // the last session would hide the lower revisions of this one.
    shared.highest_program_revision.store(0, std::memory_order_release);
    shared.highest_effects_revision.store(0, std::memory_order_release);
    shared.live_channel.store(nullptr);
    shared.prepared_edit.store(nullptr);
    shared.session_generation.fetch_add(1, std::memory_order_acq_rel);
    shared.record_requested.store(record, std::memory_order_release);
    // Must be set before the publication at the end, which does nothing for a starting session
    // while this flag is clear.
    shared.audio_requested.store(true, std::memory_order_release);
    session->transition_pending = true;
    if (record) {
      session->recording.emplace();
    } else {
      session->recording.reset();
    }
    session->status_text = record ? "Opening recording session" : "Opening audio output";
  }
  // Called after the session lock is released, because publishing locks the session itself when
  // the identities are spent.
  publish_session_state(std::move(document), revision, true);
  return true;
}

void EngineClient::publish_session_state(sound::SealedSoundDocument document,
                                         std::uint64_t revision, bool start_audio) const {
  EngineServiceShared& shared = this->shared();
  if (start_audio && !shared.audio_requested.load(std::memory_order_acquire)) return;
  // A prepared edit is reused only for the very document it was prepared
  // for; any other is dropped.
  std::shared_ptr<PreparedLiveEdit> prepared = shared.prepared_edit.take();
  if (prepared != nullptr && !same_live_document(prepared->document, document)) prepared.reset();
  PublishedSession published;
  // A matching prepared edit brings the request identity it already holds, so a new one is taken
  // only in the other branch.
  if (prepared != nullptr) {
    published.request_id = prepared->request_id;
    published.effect_replacement = std::move(prepared->effect_replacement);
    published.track_replacement = std::move(prepared->track_replacement);
    prepared.reset();
    const bool tracks = published.track_replacement != nullptr;
    // A track replacement also counts as an effects change when its group carries effects or
    // controls. Publishing revision 9 with such a group raises both marks to at least 9; without a
    // group or effect replacement only the program mark rises.
    const bool effects = published.effect_replacement != nullptr ||
                         (tracks && published.track_replacement->group != nullptr &&
                          (published.track_replacement->group->effects ||
                           published.track_replacement->group->controls));
    if (tracks) raise_revision(shared.highest_program_revision, revision);
    if (effects) raise_revision(shared.highest_effects_revision, revision);
  } else {
    const std::optional<std::uint64_t> request_id = take_request_identity(shared);
    if (!request_id) {
      shared.session.lock()->status_text = kRequestIdentitiesExhaustedText;
      return;
    }
    published.request_id = *request_id;
  }
  published.effects_setup = *document.effects();
  published.patch = document.patch().clone();
  published.revision = revision;
  published.start_audio = start_audio;
  // Declared outside the lock scope so that the replaced publication is destroyed after the slot
  // lock is released, keeping its cleanup out of the locked section.
  std::optional<PublishedSession> previous;
  {
    auto slot = shared.published_document.lock();
    // Written under the slot lock, so a reader holding that lock sees the document together with
    // the generation it was published for.
    shared.published_generation.store(shared.session_generation.load(std::memory_order_acquire),
                                      std::memory_order_release);
    previous = std::move(*slot);
    *slot = std::move(published);
  }
}

void EngineClient::finish_audio_session(sound::SealedSoundDocument document,
                                        std::uint64_t revision) const {
  EngineServiceShared& shared = this->shared();
  // The request and any waiting replay are withdrawn before the session is examined, so neither
  // can start a session after this call has judged it idle.
  shared.audio_requested.store(false, std::memory_order_release);
  shared.pending_replay.store(nullptr);
  bool in_use = false;
  {
    const auto session = shared.session.lock();
    in_use = session->audio_running || session->transition_pending || session->replay_active;
    if (in_use) {
      // The generation must rise before the closing publication below, which copies it into
      // published_generation.
      shared.session_generation.fetch_add(1, std::memory_order_acq_rel);
      session->transition_pending = true;
      session->status_text = "Finishing audio session";
    } else {
      shared.record_requested.store(false, std::memory_order_release);
      shared.observed_output.store(std::nullopt);
      *session = default_playback_session_state();
    }
  }
  // The decision was copied into `in_use` so that publishing happens without the session lock,
  // which it may need to take.
  if (in_use) {
    // Without start_audio the publication makes the worker close the session.
    publish_session_state(std::move(document), revision, false);
    return;
  }
  shared.published_document.store(std::nullopt);
  invoke_engine_wake_callback(*shared.wake);
}

bool EngineClient::set_wake_callback(std::function<void()> callback) const {
  return shared().wake->set(std::move(callback));
}

std::shared_ptr<EngineWakeCallback> EngineClient::wake_callback() const { return shared().wake; }

PlaybackSessionState EngineClient::snapshot_session_state() const {
  EngineServiceShared& shared = this->shared();
  PlaybackSessionState state = shared.session.copy();
  // Never both locks at once: the clock settings are laid over afterwards.
  state.clock_settings = clone_session_musical_clock(*shared.clock_settings.lock());
  return state;
}

SessionNotice EngineClient::take_session_notice() const { return shared().notice.take(); }

// Each lock lasts for its own test only, so the two are never nested here, and the answer can be
// out of date as soon as it is returned.
bool EngineClient::session_is_busy() const {
  EngineServiceShared& shared = this->shared();
  if (shared.session.lock()->recording.has_value()) return true;
  return !shared.notice.lock()->empty();
}

}  // namespace veltrane::engine
