// The interface language of a GUI context: a temporary entry that kit
// widgets read every frame and the user's choice as a language code, both
// in GUI memory. UI thread only.
#pragma once

#include <optional>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/dialog_texts.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::kit {

inline constexpr std::string_view kActiveLanguageId = "vevud.language.active";
inline constexpr std::string_view kLanguageSelectionId = "vevud.language.selection";

// Whether the context's selection entry outlives it: persisted in the
// program, temporary in the plug-in's editor. Persisted until set.
enum class LanguageSelectionStorage : std::uint8_t { Persisted, Temporary };
void set_language_selection_storage(ui::Context& context, LanguageSelectionStorage storage);

// None when never set or when the entry holds a value of another type.
std::optional<Language> active_language_from_memory(const ui::Context& context);
// Writes the code and the language under one lock; true when either entry
// changed.
bool store_language_selection(ui::Context& context, Language language);
// Stores the language and asks for a repaint when that changed it, so a
// frame that sets the same language again leaves the window idle.
void set_kit_language(ui::Context& context, Language language);
// The kit catalogue in the context's active language (English for none).
Catalogue kit_catalogue(const ui::Context& context);
// The dialog texts of the context's active language (English for none).
const DialogTexts& kit_dialog_texts(const ui::Context& context);

}  // namespace veltrane::kit
