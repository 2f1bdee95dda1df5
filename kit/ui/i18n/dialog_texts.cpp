/*
 * Picks a dialog text table by the language's number, using English, row 0, for a number outside
 * the ten languages.
 */
#include "kit/ui/i18n/dialog_texts.hpp"

#include "kit/ui/i18n/generated_tables.hpp"

namespace veltrane::kit {

const DialogTexts& dialog_texts_for(Language language) {
  const auto index = static_cast<std::size_t>(language);
  return generated::kDialogTexts[index < kLanguageCount ? index : 0];
}

}  // namespace veltrane::kit
