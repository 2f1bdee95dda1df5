/*
 * Wraps the generated workbench translations in a catalogue for one language.
 */
#include "kit/ui/i18n/workbench_texts.hpp"

namespace veltrane::kit {

Catalogue workbench_text_catalogue(Language active) {
  return Catalogue{{}, generated::kWorkbenchTextsLanguages, active};
}

}  // namespace veltrane::kit
