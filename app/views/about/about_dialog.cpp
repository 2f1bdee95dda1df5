/*
 * Fills in the kit's about dialog and the settings sheet's version row, which share one version
 * constant. The dialog keeps no state here: the settings' flag decides whether it is shown again,
 * and the kit's result decides when that flag is cleared.
 */
#include "app/views/about/about_dialog.hpp"

#include <array>
#include <optional>

#include "app/views/common/view_frames.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/i18n/format.hpp"

namespace veltrane::app {
namespace {

constexpr float kAboutWidth = 424.0f;
constexpr std::string_view kProductId = "veltrane";

}  // namespace

std::string about_version_text(kit::Language language) {
  const std::array<kit::CatalogueValue, 1> values{{{"version", kProgramVersion}}};
  return kit::catalog_format_text(view_text(language, "about.version"), values);
}

void about_body_show(ui::Ui& ui, kit::Language language, const ViewContent& control) {
  fixed_width_body_show(ui, [&](ui::Ui& body) {
    settings_row_show(body, kit::KitIcon::Package, about_version_text(language), std::nullopt,
                      control);
  });
}

void about_dialog_show(ui::Context& context, AppSettings& settings, kit::Language language) {
  kit::AboutDialog about;
  about.icon = kAboutDialogIcon;
  const std::string_view company = view_text(language, "about.company");
  // With no company text the field keeps its default instead of being set to an empty string.
  if (!company.empty()) about.company = std::string(company);
  about.product_slug = std::string(kProductId);
  about.product_name = "Veltrane";
  about.version = std::string(kProgramVersion);
  about.description = std::string(view_text(language, "about.description"));
  // Built from fixed texts, so the dialog has the same id in every frame.
  about.id = ui::Id::make("vevud-kit-dialogs-about").with(kProductId);
  about.width = kAboutWidth;
  if (kit::kit_about_show(context, about) == 1) settings.overlay_second = 0;
}

}  // namespace veltrane::app
