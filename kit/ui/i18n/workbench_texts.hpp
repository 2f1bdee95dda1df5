// The workbench's text-keyed catalogue: the English text is the key and the
// only translation is simplified Chinese; every other language shows the
// English text.
#pragma once

#include <span>

#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::kit {

namespace generated {
extern const std::span<const CatalogueEntry> kWorkbenchTextsEnglish;
extern const std::span<const LanguageTable> kWorkbenchTextsLanguages;
}  // namespace generated

// With an empty English table, so a key without a translation reads as
// itself; `active` other than simplified Chinese finds no table.
Catalogue workbench_text_catalogue(Language active);

}  // namespace veltrane::kit
