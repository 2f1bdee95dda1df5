// Loading a compiled performance for the engine worker to replay.
#include <utility>

#include "core/storage/storage_error.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/service/pending_replay.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

// Playback may go ahead when this returns nothing, which happens without a pool, because then
// there is nothing to check against, or when the check answers SameGeneration. Every other match
// result gives the same unadmitted-assets text.
std::optional<std::string> unadmitted_performance_assets(
    const synth::PerformanceProject& performance,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!pool) return std::nullopt;
  const synth::PreparedAssetMatch match = synth::verify_scene_assets_admitted(performance, pool);
  if (match == synth::PreparedAssetMatch::SameGeneration) return std::nullopt;
  return std::string(
      storage::error_text(storage::SynthesisStorageError(storage::UnadmittedAssets{})));
}

bool EngineClient::load_performance_into_session(
    std::shared_ptr<const synth::PerformanceProject> performance, ReplayOptions options) const {
  EngineServiceShared& shared = this->shared();
  if (!performance) return false;
  auto session = shared.session.lock();
  if (session->audio_running || session->transition_pending) return false;
  // Checked before an identity is taken, so a refusal spends none and changes only the status
  // text.
  if (auto refused = unadmitted_performance_assets(*performance, shared.budget)) {
    session->status_text = "Performance could not start: " + *refused;
    return false;
  }
  const std::optional<std::uint64_t> request_id = take_request_identity(shared);
  if (!request_id) {
    session->status_text = kRequestIdentitiesExhaustedText;
    return false;
  }
  // Each slot is looked at under its own lock, one after the other.
  bool keep_observation = shared.observation_source.lock()->has_value();
  if (!keep_observation) keep_observation = shared.observed_output.lock()->has_value();
  // Nothing below can refuse. The session lock is still held from the test of transition_pending,
  // so two calls cannot both pass that test.
  shared.session_generation.fetch_add(1, std::memory_order_acq_rel);
  session->transition_pending = true;
  session->replay_active = true;
  session->status_text = "Opening performance output";
  // With the request cleared, publish_session_state drops any publication that would start audio,
  // and emptying the slot removes one already waiting there.
  shared.audio_requested.store(false, std::memory_order_release);
  shared.published_document.store(std::nullopt);
  auto pending = std::make_shared<PendingReplay>(
      PendingReplay{options, std::move(performance), *request_id, keep_observation});
  // Stored last and under the session lock, so whoever takes the replay and then locks the session
  // finds it already marked as in transition.
  shared.pending_replay.store(std::move(pending));
  return true;
}

}  // namespace veltrane::engine
