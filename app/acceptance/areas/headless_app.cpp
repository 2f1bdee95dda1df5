/*
 * Builds the program around a headless GUI context and drives it with synthetic input. The frame
 * callback draws through a pointer to the application state, which the returned object owns beside
 * the context, so the two must live together. Clicks and frames pass through to the driver in
 * `ui`, while background authoring work is collected by a polling loop that works on the state
 * directly.
 */
#include "app/acceptance/areas/headless_app.hpp"

#include <fmt/core.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_shell/program_theme.hpp"
#include "app/program_shell/render_frame.hpp"
#include "app/program_state/authoring.hpp"
#include "engine/service/engine_service.hpp"

namespace veltrane::app {

HeadlessApp acceptance_headless_app_new(std::optional<engine::EngineOutputChoice> output) {
  return acceptance_headless_context_new(create_app_with_engine_service(std::move(output)));
}

HeadlessApp acceptance_headless_context_new(std::unique_ptr<AppState> state) {
  // Taken before `state` is moved below. Moving the unique_ptr does not move the object it owns,
  // so the frame callback's pointer stays valid when the HeadlessApp itself is moved.
  AppState* target = state.get();
  // A run without a window has no desktop to ask: its dialogs are
  // cancelled unless the run answers them itself.
  target->save_dialog = [](const desktop::SaveDialogRequest&) {
    // An empty path inside the answer is what stands for a cancelled dialog.
    return desktop::SaveDialogAnswer{std::optional<std::filesystem::path>{}};
  };
  target->open_dialog = [](const desktop::OpenDialogRequest&) {
    return desktop::OpenDialogAnswer{std::optional<std::filesystem::path>{}};
  };
  target->folder_dialog = [](const desktop::FolderDialogRequest&) {
    return desktop::FolderDialogAnswer{std::optional<std::filesystem::path>{}};
  };
  HeadlessApp headless{ui::acceptance_headless_context_new(
                           [target](ui::Context& context) { render_app_frame(*target, context); }),
                       std::move(state)};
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

ui::DriverResult acceptance_click_graph_node(HeadlessApp& headless, std::uint32_t node) {
  return ui::acceptance_click_widget_center(headless.ui, fmt::format("graph-node:{}", node));
}

ui::DriverResult acceptance_open_graph_and_click_node(HeadlessApp& headless, std::uint32_t node) {
  acceptance_settle_frames(headless);
  // The order matters: the menu has to be open before its graph entry can be clicked.
  for (const std::string_view name : {"menu-view", "graph-open"}) {
    if (auto clicked = ui::acceptance_click_widget_center(headless.ui, name); !clicked) {
      return clicked;
    }
  }
  return acceptance_click_graph_node(headless, node);
}

ui::DriverResult wait_for_authoring_job(HeadlessApp& headless) {
  constexpr auto kLimit = std::chrono::seconds(30);
  const acceptance::AcceptanceDeadline deadline = acceptance::acceptance_deadline(kLimit);
  // With no job pending the loop is skipped and only the settling frames run. A timeout returns
  // before them, with the job still pending.
  while (headless.state->authoring_job) {
    if (deadline.passed()) {
      return tl::unexpected(std::string(kAuthoringTimedOutText));
    }
    poll_authoring_job_result(*headless.state);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  acceptance_settle_frames(headless);
  return {};
}

}  // namespace veltrane::app
