// The application state on a harness engine: the service's objects without
// its worker, so a test sets the session the application sees and reads
// every sound it published.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/program_shell/app_start.hpp"
#include "app/program_state/app_state.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "engine/lanes/lane_jobs.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::app::actions_test {

struct HarnessState {
  engine::EngineHarnessSession harness;
  std::unique_ptr<AppState> state;

  AppState& app() { return *state; }

  // Audio requested and running. Without a live channel the engine only
  // admits edits while the session is still opening; a running one refuses
  // ("Live sound editing channel is unavailable").
  void set_audio(bool opening) {
    engine::PlaybackSessionState session = engine::default_playback_session_state();
    session.audio_running = true;
    session.transition_pending = opening;
    engine::store_harness_session_state(harness, session);
    harness.shared->audio_requested.store(true);
  }

  // The revision of the newest published sound, if one was published since
  // the last call.
  std::optional<std::uint64_t> take_published_revision() {
    auto published = engine::harness_take_published_document(harness);
    if (!published) return std::nullopt;
    return published->revision;
  }
};

inline std::unique_ptr<HarnessState> make_harness_state() {
  auto budget = storage::new_synthesis_budget({kAppBudgetBytes, kAppBudgetItems});
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  std::unique_ptr<AppState> state = build_app_state(budget, std::move(harness.handles));
  return std::unique_ptr<HarnessState>(new HarnessState{std::move(harness), std::move(state)});
}

inline sound::DesignEdit rename_edit(std::string name) {
  return sound::DesignEdit{sound::DesignEdit::Rename{std::move(name)}};
}

// Names a module no patch has.
inline sound::DesignEdit remove_missing_node_edit() {
  return sound::DesignEdit{sound::DesignEdit::RemoveNode{999999}};
}

// Blocks on the job slot's own condition until the running authoring job has
// left its outcome; nothing when no job runs.
inline void wait_for_authoring_result(const AppState& state) {
  if (!state.authoring_job) return;
  const auto& slot = state.authoring_job->handle.slot();
  std::unique_lock guard(slot->lock);
  slot->ready.wait(guard, [&] { return slot->state.has_value(); });
}

inline std::string sound_name(const AppState& state) {
  return sound::program_patch(*state.sound->current.patch()).name;
}

}  // namespace veltrane::app::actions_test
