// The entry of the program `veltrane`: the command line decides between the
// editor and the acceptance mode; the editor builds the application state
// (and so starts the engine worker) before any window exists, then hands
// the state to the native loop, whose creator finishes the set-up that needs
// the GUI context. Main thread, which becomes the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "kit/ui/native/native_loop.hpp"

namespace veltrane::app {

class ShellApp;

inline constexpr std::string_view kProgramName = "Veltrane";
inline constexpr std::string_view kApplicationId = "com.ostrimsoftware.veltrane";
inline constexpr std::string_view kNoAudioDeviceText =
    "No audio output device found; audio plays into the silent null output";

// The PNG bytes of the window icon, built into the program.
std::span<const std::uint8_t> program_icon_png();

// The window's fixed options with the icon decoded; the decoder's text when
// the icon cannot be read.
tl::expected<ui::NativeOptions, std::string> program_native_options();

// The library folder under the user's data folder: Veltrane/data/presets.
std::string default_library_folder();

// Hands the shell's application object to the native loop as it is or
// wrapped: a test program runs the same shell in a real window and watches
// its frames through a wrapper.
using ShellAppWrapper = std::function<std::unique_ptr<ui::NativeApp>(std::unique_ptr<ShellApp>)>;

// `arguments` without the program name; the process's exit status. Errors
// are written to the standard error stream. The program itself passes no
// wrapper.
int program_main(const std::vector<std::string>& arguments, const ShellAppWrapper& wrap = {});

}  // namespace veltrane::app
