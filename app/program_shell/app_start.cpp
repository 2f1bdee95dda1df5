/*
 * Builds the complete application state in dependency order: first sound, budget, engine handles,
 * background lanes, dialogs, then the services and workspace that attach to the finished state.
 * create_app_with_engine_service makes the budget and starts the engine on it before calling
 * build_app_state, so both work against the same budget object.
 */
#include "app/program_shell/app_start.hpp"

#include <utility>

#include "app/program_shell/workspace_seam.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/worker/service_start.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::app {

std::unique_ptr<AppState> build_app_state(std::shared_ptr<storage::SynthesisBudget> budget,
                                          engine::EngineServiceHandles handles) {
  // The first sound needs the budget, so the pointer is moved into the state only after this.
  auto state = std::make_unique<AppState>(build_first_sound(budget));
  // The first sound is the rail's factory entry it was built from.
  mark_factory_sound_loaded(*state, kFirstFactorySound);
  state->budget = std::move(budget);
  *state->engine = std::move(handles);
  // The client is taken from the state's engine, so the handles must be stored first. Without a
  // shared service the lane gets a null wake callback.
  state->lanes = engine::new_background_lane(state->engine->shared ? state->client().wake_callback()
                                                                   : nullptr);
  state->save_dialog = [](const desktop::SaveDialogRequest& request) {
    return desktop::run_zenity_save_dialog(request);
  };
  state->open_dialog = [](const desktop::OpenDialogRequest& request) {
    return desktop::run_zenity_open_dialog(request);
  };
  state->folder_dialog = [](const desktop::FolderDialogRequest& request) {
    return desktop::run_zenity_folder_dialog(request);
  };
  attach_performance_service(*state);
  install_variation_actions(*state);
  install_sound_workspace(*state);
  return state;
}

std::unique_ptr<AppState> create_app_with_engine_service(
    std::optional<engine::EngineOutputChoice> output) {
  auto budget = storage::new_synthesis_budget({kAppBudgetBytes, kAppBudgetItems});
  // The budget is passed without a move here because the state takes it next. An absent output
  // becomes a default-constructed choice.
  engine::EngineServiceHandles handles = engine::start_engine_service(
      budget, output ? std::move(*output) : engine::EngineOutputChoice{});
  return build_app_state(std::move(budget), std::move(handles));
}

}  // namespace veltrane::app
