// The body of the settings sheet's settings card: the appearance row and
// the interface-language row, around the controls the sheet hands in.
#pragma once

#include <functional>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

using RowControl = std::function<void(ui::Ui&)>;
struct SettingsBodyCaptures {
  kit::Language language = kit::Language::English;
  RowControl appearance;
  RowControl language_choice;
};
void settings_body_show(ui::Ui& ui, const SettingsBodyCaptures& captures);

}  // namespace veltrane::app
