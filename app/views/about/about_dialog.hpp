// The about dialog, which the settings sheet opens while the settings' about
// flag is set, and the version row of the settings sheet's about section.
#pragma once

#include <string>
#include <string_view>

#include "app/state/app_records.hpp"
#include "app/views/common/view_text.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr std::string_view kProgramVersion = "0.1.7";

// The icon of every way to the about dialog: the Help menu's row and the
// settings sheet's about section.
inline constexpr kit::KitIcon kAboutIcon = kit::KitIcon::Info;
// The badge of the dialog itself.
inline constexpr kit::KitIcon kAboutDialogIcon = kit::KitIcon::SlidersVertical;

// "Version {version}" with the program version.
std::string about_version_text(kit::Language language);
// The version row around the caller's control.
void about_body_show(ui::Ui& ui, kit::Language language, const ViewContent& control);

// The kit's about dialog in `language`; clears `settings.overlay_second`
// in the frame in which it closes.
void about_dialog_show(ui::Context& context, AppSettings& settings, kit::Language language);

}  // namespace veltrane::app
