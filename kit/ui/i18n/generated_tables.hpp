// Tables written at build time from the TSV files under data/.
#pragma once

#include <array>
#include <span>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/dialog_texts.hpp"

namespace veltrane::kit::generated {

extern const std::span<const CatalogueEntry> kKitCatalogueEnglish;
extern const std::span<const LanguageTable> kKitCatalogueLanguages;
extern const std::array<DialogTexts, kLanguageCount> kDialogTexts;

}  // namespace veltrane::kit::generated
