/*
 * Turns the launch decision into an editor window or an acceptance run and reduces either one to
 * exit status 0 or 1. For the editor, the application state is made first, on an output host
 * picked here, and later moves into the shell object that the native loop's creator builds.
 * Failures of the icon, the loop and the acceptance command come back as values and are printed to
 * standard error here.
 */
#include "app/program/entry/program_main.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/program/entry/acceptance.hpp"
#include "app/program/entry/command_line.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_shell/program_theme.hpp"
#include "app/program_shell/shell_app.hpp"
#include "app/program_shell/updater_seam.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/preferences.hpp"
#include "engine/service/engine_service.hpp"
#include "platform/audio/audio_device.hpp"
#include "platform/audio/null_device.hpp"
#include "platform/paths/xdg_paths.hpp"
#include "platform/window/png_icon.hpp"

extern "C" {
extern const std::uint8_t veltrane_icon_png_begin[];
// Marks the byte after the last one of the image, so the difference of the two addresses is its
// length.
extern const std::uint8_t veltrane_icon_png_end[];
}

namespace veltrane::app {

std::span<const std::uint8_t> program_icon_png() {
  return {veltrane_icon_png_begin,
          static_cast<std::size_t>(veltrane_icon_png_end - veltrane_icon_png_begin)};
}

tl::expected<ui::NativeOptions, std::string> program_native_options() {
  auto icon = window::decode_png_icon(program_icon_png());
  if (!icon) return tl::unexpected(icon.error());
  ui::NativeOptions options;
  options.window.title = std::string(kProgramName);
  options.window.app_id = std::string(kApplicationId);
  options.window.icon = std::move(*icon);
  options.window.inner_size = {1440.0f, 900.0f};
  options.window.min_size = {1000.0f, 650.0f};
  // Without system decorations the shell has to draw its own title bar and report where the window
  // can be dragged.
  options.window.decorated = false;
  return options;
}

std::string default_library_folder() {
  return (paths::data_home() / "Veltrane" / "data" / "presets").string();
}

namespace {

int run_editor(const std::vector<std::string>& arguments, StartupRequest request,
               const ShellAppWrapper& wrap) {
  engine::EngineOutputChoice output;
  output.host = audio::default_audio_host();
  // The silent host is recognised by its dynamic type. This has to be read before `output` is
  // moved into the new state.
  const bool silent = std::dynamic_pointer_cast<audio::NullAudioHost>(output.host) != nullptr;
  std::unique_ptr<AppState> state = create_app_with_engine_service(std::move(output));
  if (silent) {
    state->status_message = std::string(kNoAudioDeviceText);
    std::printf("%s\n", state->status_message.c_str());
    // Flushed at once, since the loop below keeps running as long as the editor does and buffered
    // text would wait until then.
    std::fflush(stdout);
  }
  state->startup_request = std::move(request);
  install_program_updater(*state);

  auto options = program_native_options();
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().c_str());
    return 1;
  }
  const bool names_library = command_line_names_library(arguments);
  auto ran = ui::run_native_loop(
      kProgramName, *options, [&](ui::CreationContext& creation) -> std::unique_ptr<ui::NativeApp> {
        install_program_theme(creation.context);
        // Runs here and not earlier because the store comes with the creation context.
        load_saved_settings(*state, &creation.store);
        // A folder named on the command line is applied when its sound opens.
        if (!names_library) point_library_at_folder_on_start(*state, default_library_folder());
        // This move leaves the local `state` null, so whatever dereferences it has to stand above,
        // and the creator can serve a single creation only.
        auto shell = std::make_unique<ShellApp>(std::move(state));
        // An empty wrapper tests false, and the shell then goes to the loop as it is.
        if (wrap) return wrap(std::move(shell));
        return shell;
      });
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int program_main(const std::vector<std::string>& arguments, const ShellAppWrapper& wrap) {
  LaunchDecision decision = decide_launch(arguments);
  if (auto* editor = std::get_if<EditorLaunch>(&decision)) {
    return run_editor(arguments, std::move(editor->request), wrap);
  }
  auto result = run_acceptance_command(arguments);
  if (!result) {
    const std::string line = acceptance_error_line(result.error());
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace veltrane::app
