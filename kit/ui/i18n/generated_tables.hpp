// Tables written at build time from the TSV files under data/.
#pragma once

#include <array>
#include <span>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/dialog_texts.hpp"

namespace veltrane::kit::generated {

extern const std::span<const CatalogueEntry> kKitCatalogueEnglish;
extern const std::span<const LanguageTable> kKitCatalogueLanguages;
// The program shell's menus, settings and about texts, searched after the kit's.
extern const std::span<const CatalogueEntry> kShellMenuTextsEnglish;
extern const std::span<const LanguageTable> kShellMenuTextsLanguages;
// The plug-in editor's own panels, searched last.
extern const std::span<const CatalogueEntry> kHostedPanelTextsEnglish;
extern const std::span<const LanguageTable> kHostedPanelTextsLanguages;
extern const std::array<DialogTexts, kLanguageCount> kDialogTexts;

}  // namespace veltrane::kit::generated
