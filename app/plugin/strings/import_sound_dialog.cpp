/*
 * Fills in the request for the sound import's open-file dialog (parent window, title and one
 * filter with two extensions) and runs it through the desktop helper, passing on the cancel flag
 * and the helper's result unchanged.
 */
#include "app/plugin/strings/import_sound_dialog.hpp"

namespace veltrane::plugin {

desktop::OpenDialogRequest import_sound_dialog_request(std::uint64_t parent) {
  desktop::OpenDialogRequest request;
  request.parent_window = parent;
  request.filters.push_back({std::string(kImportSoundFilterName), {"kzpreset", "kzpatch"}});
  request.title.assign(kImportSoundDialogTitle);
  return request;
}

tl::expected<std::optional<std::filesystem::path>, std::string> import_sound_dialog(
    const std::atomic<bool>& cancel, std::uint64_t parent, std::string_view program) {
  return desktop::run_zenity_open_dialog_until(import_sound_dialog_request(parent), cancel,
                                               program);
}

}  // namespace veltrane::plugin
