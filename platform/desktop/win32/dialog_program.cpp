#include "platform/desktop/dialog_program.hpp"

namespace veltrane::desktop {

// The desktop's file dialogs are zenity's, which Windows does not have;
// the Windows dialogs are not built yet. The caller shows the reason.
SaveDialogAnswer run_zenity(std::string_view, std::vector<std::string>, const std::atomic<bool>*) {
  return tl::unexpected(
      std::string("file dialogs are not available in this build for Windows yet"));
}

}  // namespace veltrane::desktop
