// The entry of the program `veltrane`: the command line decides between the
// editor and the acceptance mode; the editor builds the application state
// (and so starts the engine worker) before any window exists, then hands
// the state to the native loop, whose creator finishes the set-up that needs
// the GUI context. Main thread, which becomes the GUI thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "kit/ui/native/native_loop.hpp"

namespace veltrane::app {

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

// `arguments` without the program name; the process's exit status. Errors
// are written to the standard error stream.
int program_main(const std::vector<std::string>& arguments);

}  // namespace veltrane::app
