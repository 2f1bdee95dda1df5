// The program without a window: the application state exactly as the editor
// builds it, a GUI context, a frame clock and a screen size. Frames run the
// same `render_app_frame` the window runs (the updater is neither polled nor
// drawn), with synthetic input; the kit's headless driver finds, clicks,
// types into and drags widgets through `ui`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "engine/service/engine_service.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {

struct HeadlessApp {
  // Declared first, so the state (and the engine worker that may call the
  // context's repaint) is released before the context.
  ui::HeadlessUi ui;
  std::unique_ptr<AppState> state;
};

// A fresh application (engine service on `output`, else the default audio
// host) around a new headless context.
HeadlessApp acceptance_headless_app_new(
    std::optional<engine::EngineOutputChoice> output = std::nullopt);
// A new context (clock 0, screen 1280 x 820) that drives `state`.
HeadlessApp acceptance_headless_context_new(std::unique_ptr<AppState> state);

// The clock advances 0.1 s, then one frame of the application runs.
void acceptance_run_frame(HeadlessApp& headless, std::vector<ui::InputEvent> events,
                          ui::Modifiers modifiers);
// The modifiers are those of the first key event, or none.
void acceptance_run_frame_with_input(HeadlessApp& headless, std::vector<ui::InputEvent> events);
// Three frames without events.
void acceptance_settle_frames(HeadlessApp& headless);

inline constexpr std::string_view kAuthoringTimedOutText = "authoring worker timed out";

// Clicks the graph canvas's node `node` ("graph-node:" and its number).
ui::DriverResult acceptance_click_graph_node(HeadlessApp& headless, std::uint32_t node);
// Settles, opens the graph from the View menu, then clicks the node; the
// first failure is returned.
ui::DriverResult acceptance_open_graph_and_click_node(HeadlessApp& headless, std::uint32_t node);
// While a background authoring job is pending: polls for its result every
// millisecond (no frame runs), failing after 30 s of waiting; then settles.
ui::DriverResult wait_for_authoring_job(HeadlessApp& headless);

}  // namespace veltrane::app
