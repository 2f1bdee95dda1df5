/*
 * Reads and writes temporary values in the GUI context's memory, under ids made from fixed key
 * strings or passed in by the caller. Plain stores overwrite, and the matching reads turn a
 * missing entry into false, `kNoLanguage` or a null list. The hold latch and the scope's start
 * instead read and write inside one `update` call, because their new value depends on the stored
 * one.
 */
#include "app/state/shell/gui_memory_state.hpp"

#include <utility>

#include "app/state/app_records.hpp"

namespace veltrane::app {

void store_audio_live(ui::Context& context, bool live) {
  context.memory().insert_temp(ui::Id::make(kAudioLiveKey), live);
}

bool audio_live_from_memory(const ui::Context& context) {
  return context.memory().get_temp<bool>(ui::Id::make(kAudioLiveKey)).value_or(false);
}

bool pointer_hold_latch(ui::Context& context, ui::Id id, bool hold_a, bool hold_b, bool hold_c,
                        bool start) {
  return context.memory().update([&](ui::GuiMemory::Locked& memory) {
    bool value = false;
    // `start` counts only while no entry exists: a stored false is a value too and wins over a
    // true `start`.
    if (hold_a && hold_b && hold_c) value = memory.get<bool>(id).value_or(start);
    memory.insert_temp(id, value);
    return value;
  });
}

// `interface_language` compares stored bytes with the enum's values, so a renumbered enum has to
// stop the build here.
static_assert(kLanguageEnglish == static_cast<std::uint8_t>(kit::Language::English));
static_assert(kLanguageSimplifiedChinese ==
              static_cast<std::uint8_t>(kit::Language::SimplifiedChinese));

kit::Language interface_language(std::uint8_t language) noexcept {
  return language == static_cast<std::uint8_t>(kit::Language::SimplifiedChinese)
             ? kit::Language::SimplifiedChinese
             : kit::Language::English;
}

void store_interface_language(ui::Context& context, kit::Language language) {
  context.memory().insert_temp(ui::Id::make(kInterfaceLanguageKey), language);
}

std::uint8_t interface_language_from_memory(const ui::Context& context) {
  std::optional<kit::Language> stored =
      context.memory().get_temp<kit::Language>(ui::Id::make(kInterfaceLanguageKey));
  return stored ? static_cast<std::uint8_t>(*stored) : kit::kNoLanguage;
}

void store_factory_document_names(ui::Context& context, ui::Id id, FactoryDocumentNames names) {
  context.memory().insert_temp(id, std::move(names));
}

FactoryDocumentNames factory_document_names_from_memory(const ui::Context& context, ui::Id id) {
  return context.memory().get_temp<FactoryDocumentNames>(id).value_or(nullptr);
}

double scope_progress_since(ui::Context& context, ui::Id scope_id,
                            std::optional<std::array<std::uint64_t, 3>> signature, double now) {
  ui::Id id = scope_id.with(kScopeProgressKey);
  return context.memory().update([&](ui::GuiMemory::Locked& memory) {
    std::optional<ScopeProgressRecord> record = memory.get<ScopeProgressRecord>(id);
    // A first call at 5.0 stores and returns 5.0; a call at 7.5 with an equal signature still
    // returns 5.0, and one with a changed signature returns 7.5. Two absent signatures compare
    // equal, so the start also holds while there is none.
    double since = (record && record->signature == signature) ? record->since : now;
    memory.insert_temp(id, ScopeProgressRecord{signature, since});
    return since;
  });
}

}  // namespace veltrane::app
