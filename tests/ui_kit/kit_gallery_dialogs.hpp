// The gallery's pages of the window chrome and the dialogs: the title bar
// with a brand and the window controls, the status strip and a toast stack
// under one of the modal dialog, a sheet with a header, or the about dialog.
#pragma once

#include <string_view>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit::gallery {

// `dialog` is "modal", "sheet" or "about".
void show_dialogs_page(ui::Context& context, std::string_view dialog);

}  // namespace veltrane::kit::gallery
