// The workbench catalogue's tables, written from text/data/workbench_texts.tsv:
// the English text is the key and the only translation is simplified
// Chinese. The kind labels are not among them: each kind's row carries its own.
#pragma once

#include <array>
#include <span>

#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::workbench::generated {

extern const std::span<const kit::CatalogueEntry> kWorkbenchTextsEnglish;
extern const std::span<const kit::LanguageTable> kWorkbenchTextsLanguages;

}  // namespace veltrane::workbench::generated
