// Live sound edit admission on the user interface thread: decides whether
// the running engine follows the next document by value changes alone and,
// when it cannot, prepares the replacements for the worker to publish.
//
// Compiling a large patch takes long, and the worker's stop path empties
// the prepared-edit slot: the preparation therefore runs without the slot's
// lock, and its result is stored only when the session it was prepared for
// is still the current one.
#include <limits>
#include <utility>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/engine_refusal.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/live_edit.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {
namespace {

constexpr std::size_t kOpeningEffectTracks = 3;

bool request_identities_exhausted(const EngineServiceShared& shared) {
  return shared.request_identity.load(std::memory_order_acquire) ==
         std::numeric_limits<std::uint64_t>::max();
}

// Both channels lead to one running engine: the same track mailbox and the
// same effect stream.
bool live_edit_same_engine(const AcceptedAudioSound& prepared_for,
                           const AcceptedAudioSound* current) {
  return current != nullptr &&
         current->engine.track_mailbox.handle == prepared_for.engine.track_mailbox.handle &&
         current->effect_channel.stream == prepared_for.effect_channel.stream;
}

}  // namespace

tl::expected<void, std::string> admit_live_sound_edit(EngineServiceShared& shared,
                                                      const sound::SealedSoundDocument& previous,
                                                      const sound::SealedSoundDocument& next,
                                                      const std::function<void()>& preparing) {
  PlaybackSessionState state;
  std::uint64_t generation = 0;
  {
    auto session = shared.session.lock();
    state = *session;
    generation = shared.session_generation.load(std::memory_order_acquire);
  }
  if (!(state.audio_running || state.transition_pending) || state.replay_active) return {};

  const std::shared_ptr<const AcceptedAudioSound> channel = shared.live_channel.copy();
  if (channel == nullptr) {
    if (!state.transition_pending) {
      return tl::unexpected(std::string("Live sound editing channel is unavailable"));
    }
    if (request_identities_exhausted(shared)) {
      return tl::unexpected(std::string(kRequestIdentitiesExhaustedText));
    }
    // While the session opens nothing is prepared; the effects must only be
    // playable on the engine it opens.
    const fx::EffectsSetup setup = fx::effects_setup_from_master_document(*next.effects());
    auto checked = fx::prepare_effects_setup(setup, static_cast<float>(state.sample_rate),
                                             kOpeningEffectTracks);
    if (!checked) return tl::unexpected(fx::fmt_effect_graph_error(checked.error()));
    return {};
  }
  if (auto usable = check_live_edit_channel(*channel, next); !usable) return usable;

  std::shared_ptr<PreparedLiveEdit> dropped;
  {
    auto slot = shared.prepared_edit.lock();
    if (*slot != nullptr && prepared_live_edit_fits(**slot, *channel, next)) return {};
    dropped = std::move(*slot);
    slot->reset();
  }
  dropped.reset();

  const LiveEditRevisions revisions{
      shared.highest_program_revision.load(std::memory_order_acquire),
      shared.highest_effects_revision.load(std::memory_order_acquire)};
  const LiveEditPlan plan = plan_live_sound_edit(*channel, previous, next, revisions);
  if (!plan.replace_program && !plan.replace_effects) {
    if (request_identities_exhausted(shared)) {
      return tl::unexpected(std::string(kRequestIdentitiesExhaustedText));
    }
    return {};
  }

  auto prepared = prepare_live_sound_edit(*channel, next, plan);
  if (preparing) preparing();
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  const std::optional<std::uint64_t> request_id = take_request_identity(shared);
  if (!request_id) return tl::unexpected(std::string(kRequestIdentitiesExhaustedText));
  auto edit =
      std::make_shared<PreparedLiveEdit>(seal_live_edit(std::move(*prepared), *request_id, next));
  // A session that stopped or was replaced meanwhile took its engine with
  // it: the preparation is of no use any more. The interface withdraws a
  // session by a new generation; the worker, when it stops one on its own
  // (a failed device), by emptying the live channel before the
  // prepared-edit slot, so a channel still seen here is emptied, and the
  // slot with it, after the store below.
  const bool same_engine = live_edit_same_engine(*channel, shared.live_channel.copy().get());
  {
    auto slot = shared.prepared_edit.lock();
    if (same_engine && shared.session_generation.load(std::memory_order_acquire) == generation) {
      dropped = std::exchange(*slot, std::move(edit));
    }
  }
  return {};
}

tl::expected<void, std::string> EngineClient::admit_live_sound_edit(
    const sound::SealedSoundDocument& previous, const sound::SealedSoundDocument& next) const {
  return engine::admit_live_sound_edit(shared(), previous, next, {});
}

}  // namespace veltrane::engine
