/*
 * Runs the program's frame without a window. An application state is paired with a headless GUI
 * context whose callback renders that state, and the acceptance functions step the pair with the
 * events they are given.
 */
#include "app/program/shell/headless_app.hpp"

#include <utility>

#include "app/program/shell/program_theme.hpp"
#include "app/program/shell/render_frame.hpp"
#include "app/program/state/app_start.hpp"
#include "engine/service/engine_service.hpp"

namespace veltrane::app {

HeadlessApp acceptance_headless_app_new(std::optional<engine::EngineOutputChoice> output) {
  return acceptance_headless_context_new(create_app_with_engine_service(std::move(output)));
}

HeadlessApp acceptance_headless_context_new(std::unique_ptr<AppState> state) {
  // Taken before the ownership moves into the HeadlessApp. The state keeps its heap address
  // through that move, so the frame callback's pointer holds for as long as the HeadlessApp owns
  // the state.
  AppState* target = state.get();
  // A run without a window has no desktop to ask: its save dialogs are
  // cancelled unless the run answers them itself.
  target->save_dialog = [](const desktop::SaveDialogRequest&) {
    return desktop::SaveDialogAnswer{std::optional<std::filesystem::path>{}};
  };
  HeadlessApp headless{ui::acceptance_headless_context_new(
                           [target](ui::Context& context) { render_app_frame(*target, context); }),
                       std::move(state)};
  // The theme needs the finished context, and it is set before the caller can run a frame.
  install_program_theme(*headless.ui.context);
  return headless;
}

void acceptance_run_frame(HeadlessApp& headless, std::vector<ui::InputEvent> events,
                          ui::Modifiers modifiers) {
  ui::acceptance_run_frame(headless.ui, std::move(events), modifiers);
}

void acceptance_run_frame_with_input(HeadlessApp& headless, std::vector<ui::InputEvent> events) {
  ui::acceptance_run_frame_with_input(headless.ui, std::move(events));
}

void acceptance_settle_frames(HeadlessApp& headless) { ui::acceptance_settle_frames(headless.ui); }

}  // namespace veltrane::app
