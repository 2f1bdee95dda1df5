// Running the dialog program (zenity) and reading its answer, one form per
// operating system.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/save_dialog.hpp"

namespace veltrane::desktop {

// The exit status with which the dialog program says the user cancelled.
inline constexpr int kDialogProgramCancelled = 1;

// Runs `program` with `arguments` and reads its answer as
// `zenity_save_answer` does; ends it early with a cancel once `cancel`
// (when given) is set.
SaveDialogAnswer run_zenity(std::string_view program, std::vector<std::string> arguments,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace veltrane::desktop
