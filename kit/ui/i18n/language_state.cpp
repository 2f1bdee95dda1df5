/*
 * Keeps a context's interface language in its GUI memory and gives widgets the matching catalogue
 * and dialog texts. A change writes the language and its code together, while the readers here
 * look at the language alone and take English when there is none.
 */
#include "kit/ui/i18n/language_state.hpp"

#include <string>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit {
namespace {

ui::Id active_id() { return ui::Id::make(kActiveLanguageId); }
ui::Id selection_id() { return ui::Id::make(kLanguageSelectionId); }

LanguageSelectionStorage selection_storage(const ui::Context& context) {
  return context.memory()
      .get_temp<LanguageSelectionStorage>(selection_id())
      .value_or(LanguageSelectionStorage::Persisted);
}

}  // namespace

void set_language_selection_storage(ui::Context& context, LanguageSelectionStorage storage) {
  context.memory().insert_temp(selection_id(), storage);
}

std::optional<Language> active_language_from_memory(const ui::Context& context) {
  auto stored = context.memory().get_temp<Language>(active_id());
  // A number past the last language counts as none, so callers fall back to English instead of
  // selecting tables with it.
  if (stored && static_cast<std::size_t>(*stored) >= kLanguageCount) return std::nullopt;
  return stored;
}

bool store_language_selection(ui::Context& context, Language language) {
  // Read before the update, because selection_storage goes to the same memory that the callback
  // below holds locked.
  const bool persisted = selection_storage(context) == LanguageSelectionStorage::Persisted;
  const std::string code(language_code(language));
  return context.memory().update([&](ui::GuiMemory::Locked& memory) {
    // Compared before the inserts below overwrite the old values.
    const bool changed = memory.get<std::string>(selection_id()) != code ||
                         memory.get<Language>(active_id()) != language;
    if (persisted) {
      memory.insert_persisted(selection_id(), code);
    } else {
      memory.insert_temp(selection_id(), code);
    }
    // Temporary in both modes; the storage choice affects just the code.
    memory.insert_temp(active_id(), language);
    return changed;
  });
}

void set_kit_language(ui::Context& context, Language language) {
  if (store_language_selection(context, language)) context.request_repaint();
}

Catalogue kit_catalogue(const ui::Context& context) {
  Catalogue catalogue = kit_catalogue_tables();
  catalogue.active = active_language_from_memory(context).value_or(Language::English);
  return catalogue;
}

const DialogTexts& kit_dialog_texts(const ui::Context& context) {
  return dialog_texts_for(active_language_from_memory(context).value_or(Language::English));
}

}  // namespace veltrane::kit
