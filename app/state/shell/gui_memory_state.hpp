// What the shell keeps in the GUI context's memory instead of in the
// application state: the audio-live flag, the interface language of the run,
// the shared factory sound names, the scope's progress start, pointer hold
// latches and the plain values of kit modals and toggles. Every entry is
// temporary: it lives as long as the window and is gone after a restart.
// Each accessor holds the memory's lock only inside the call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

inline constexpr std::string_view kAudioLiveKey = "veltrane-audio-live";
inline constexpr std::string_view kInterfaceLanguageKey = "veltrane.interface-language";
inline constexpr std::string_view kFactoryDocumentNamesKey = "vt-factory-document-names";
inline constexpr std::string_view kScopeProgressKey = "scope-progress";

// Whether sound flows out of the running output (cable pulses and the output
// meter move): stored by the shell's frame every frame; absent reads as false.
void store_audio_live(ui::Context& context, bool live);
bool audio_live_from_memory(const ui::Context& context);

// The new value is false unless all three hold conditions are true; then it
// is the stored value, or `start` when none is stored. It is stored and returned.
bool pointer_hold_latch(ui::Context& context, ui::Id id, bool hold_a, bool hold_b, bool hold_c,
                        bool start);

// The language a stored language byte stands for, the one place a byte
// becomes a language: simplified Chinese for 1 (kLanguageSimplifiedChinese),
// English for any other byte, kit::kNoLanguage and unknown values included.
kit::Language interface_language(std::uint8_t language) noexcept;

void store_interface_language(ui::Context& context, kit::Language language);
// The stored language byte, or kit::kNoLanguage (10) when none is stored;
// `interface_language` reads it.
std::uint8_t interface_language_from_memory(const ui::Context& context);

using FactoryDocumentNames = std::shared_ptr<const std::vector<std::string>>;
void store_factory_document_names(ui::Context& context, ui::Id id, FactoryDocumentNames names);
// The same shared list that was stored, or none.
FactoryDocumentNames factory_document_names_from_memory(const ui::Context& context, ui::Id id);

struct ScopeProgressRecord {
  std::optional<std::array<std::uint64_t, 3>> signature;
  double since = 0.0;
};
// The time to show the scope's progress from: fixed while the signature
// stays the same, restarted at `now` when it changes.
double scope_progress_since(ui::Context& context, ui::Id scope_id,
                            std::optional<std::array<std::uint64_t, 3>> signature, double now);

}  // namespace veltrane::app
