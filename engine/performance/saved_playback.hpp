// The engine service as a saved update meets it: the published session, the
// saved-control requests of the engine client and the preparation of a
// revision for a plan of the replay's buffered control channel.
//
// Threads: the handles on the interface thread; the preparation on the
// "saved-controls" worker, where it reads only the plan and what the
// channel fixed when it opened.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "engine/performance/saved_update.hpp"
#include "engine/service/engine_client.hpp"

namespace veltrane::engine {

// Prepares revisions of a buffered replay's saved controls: the plan's
// control state names the document the replay plays, its channel the block
// frames it renders in.
class BufferedSavedControlPreparation final : public SavedControlPreparation {
 public:
  SharedPerformanceProject plan_document(const SavedControlPlan& plan) const override;
  std::uint64_t plan_limit(const SavedControlPlan& plan) const override;
  // The boundary is the replay's control revision from which the saved
  // audio plays the update.
  tl::expected<PreparedSavedRevision, synth::ControlRevisionError> prepare(
      const SavedControlPlan& plan, SharedPerformanceProject target,
      const synth::ControlRevisionRequest& limits) const override;
};

// One saved replay's handles. The owner identity starts as the one the
// replay was loaded with; a submission proposes its target document as the
// next one, which the handles present from the moment the published session
// shows the owner at the revision that submission leads to (the owner
// advances its revision exactly when it takes the new identity).
class EngineSavedPlayback final : public SavedPlaybackHandles {
 public:
  EngineSavedPlayback(EngineClient client, SavedControlIdentity owner);

  PlaybackSessionState snapshot_playback_session_state() const override;
  tl::expected<SavedControlReservation, std::string> request_saved_control_plan(
      std::uint64_t identity, std::uint64_t revision) override;
  tl::expected<SavedControlSubmitted, std::string> submit_saved_control_plan(
      SavedControlRevision revision, std::uint64_t echo) override;
  void request_release() override;
  std::shared_ptr<const SavedControlPreparation> saved_control_preparation() const override;

  // The identity the next command presents.
  const SavedControlIdentity& owner_identity() const noexcept { return owner_; }

 private:
  struct Proposed {
    SavedControlIdentity identity;
    std::uint64_t document = 0;
    std::uint64_t revision = 0;
    std::uint64_t stream = 0;
  };
  void adopt_applied_identity(const PlaybackSessionState& playback);

  EngineClient client_;
  SavedControlIdentity owner_;
  std::optional<Proposed> proposed_;
  std::shared_ptr<const SavedControlPreparation> preparation_;
};

}  // namespace veltrane::engine
