// The headless program on a harness engine: the service's objects without
// its worker, so a test reads every live command the shell sent, and sets
// the session the shell sees.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/app_state.hpp"
#include "app/state/app_action.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::app::shell_test {

// Keeps every action the shell hands to the views' layer.
struct RecordingActionLayer : AppActionLayer {
  std::vector<AppAction> applied;
  void apply(AppState&, const AppAction& action, ui::Context&) override {
    applied.push_back(action);
  }
};

struct HarnessApp {
  engine::EngineHarnessSession harness;
  HeadlessApp app;
  std::shared_ptr<RecordingActionLayer> layer = std::make_shared<RecordingActionLayer>();

  AppState& state() { return *app.state; }
  ui::Context& context() { return *app.ui.context; }

  // The live commands sent since the last call, as short texts.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    while (auto command = harness.receivers.live_commands.try_receive()) {
      const auto* note = std::get_if<synth::engine_command::Note>(&*command);
      if (note == nullptr) {
        out.push_back("other");
      } else if (const auto* on = std::get_if<synth::NoteCommand::NoteOn>(&note->command.command)) {
        out.push_back("on " + std::to_string(on->pitch));
      } else if (const auto* off =
                     std::get_if<synth::NoteCommand::NoteOff>(&note->command.command)) {
        out.push_back("off " + std::to_string(off->pitch));
      } else if (std::holds_alternative<synth::NoteCommand::AllNotesOff>(note->command.command)) {
        out.push_back("all off");
      } else {
        out.push_back("other note");
      }
    }
    return out;
  }

  // The session the shell reads, as if audio were running.
  void set_audio_running(std::uint32_t voices = 0, bool replay = false) {
    engine::PlaybackSessionState session = engine::default_playback_session_state();
    session.audio_running = true;
    session.voices = voices;
    session.replay_active = replay;
    engine::store_harness_session_state(harness, session);
    harness.shared->audio_requested.store(true);
  }

  void frame(std::vector<ui::InputEvent> events) {
    acceptance_run_frame_with_input(app, std::move(events));
  }
};

inline std::unique_ptr<HarnessApp> make_harness_app() {
  auto budget = storage::new_synthesis_budget({kAppBudgetBytes, kAppBudgetItems});
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  std::unique_ptr<AppState> state = build_app_state(budget, std::move(harness.handles));
  auto result = std::unique_ptr<HarnessApp>(
      new HarnessApp{std::move(harness), acceptance_headless_context_new(std::move(state))});
  install_app_action_layer(result->state(), result->layer);
  return result;
}

}  // namespace veltrane::app::shell_test
