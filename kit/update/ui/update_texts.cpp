#include "kit/update/ui/update_texts.hpp"

#include "kit/ui/i18n/language_state.hpp"
#include "kit/update/ui/update_texts_table.hpp"

namespace veltrane::update {

UpdateDialogTexts update_dialog_texts_for(std::optional<kit::Language> language) {
  auto index = static_cast<std::size_t>(language.value_or(kit::Language::English));
  if (index >= kit::kLanguageCount) index = 0;
  const auto& r = generated::kUpdateTextRows[index].rows;
  return UpdateDialogTexts{r[0], r[1], r[2],  r[3],  r[4],  r[5],  r[6], r[7],
                           r[8], r[9], r[10], r[11], r[12], r[13], r[14]};
}

UpdateDialogTexts update_dialog_texts(const ui::Context& context) {
  return update_dialog_texts_for(kit::active_language_from_memory(context));
}

}  // namespace veltrane::update
