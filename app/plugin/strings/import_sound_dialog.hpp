// The file dialog of the hosted editor's sound import: the system's
// open-file dialog titled "Import sound", listing Veltrane sounds. It runs on
// the import's worker and ends early when the import is given up.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/desktop/save_dialog.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kImportSoundDialogTitle = "Import sound";
inline constexpr std::string_view kImportSoundFilterName = "Veltrane sounds";

// `parent`: the X11 window of the host the dialog belongs to (0: none).
desktop::OpenDialogRequest import_sound_dialog_request(std::uint64_t parent = 0);

// The chosen path, none when the user cancelled or `cancel` was set, or why
// no dialog could be shown. The dialog stays above the host's window
// `parent` and is modal for it.
tl::expected<std::optional<std::filesystem::path>, std::string> import_sound_dialog(
    const std::atomic<bool>& cancel, std::uint64_t parent = 0,
    std::string_view program = desktop::kZenityProgram);

}  // namespace veltrane::plugin
