// The workbench catalogue's tables, written from text/data/workbench_texts.tsv:
// the English text is the key and the only translation is simplified
// Chinese. The kind labels are not among them: each kind's row carries its own.
// Beside them, the interface texts' tables that the kit's are searched with,
// written from text/data/shell_menu_texts.tsv and hosted_panel_texts.tsv.
#pragma once

#include <array>
#include <span>

#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::workbench::generated {

extern const std::span<const kit::CatalogueEntry> kWorkbenchTextsEnglish;
extern const std::span<const kit::LanguageTable> kWorkbenchTextsLanguages;
// The program shell's menus, settings, windows and about texts, searched
// after the kit's.
extern const std::span<const kit::CatalogueEntry> kShellMenuTextsEnglish;
extern const std::span<const kit::LanguageTable> kShellMenuTextsLanguages;
// The plug-in editor's own panels, searched last.
extern const std::span<const kit::CatalogueEntry> kHostedPanelTextsEnglish;
extern const std::span<const kit::LanguageTable> kHostedPanelTextsLanguages;

}  // namespace veltrane::workbench::generated
