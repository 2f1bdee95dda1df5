/*
 * Builds popup options by looking up each language's own name in a table indexed by the enum
 * value.
 */
#include "app/state/shell/language_labels.hpp"

#include <array>

namespace veltrane::app {
namespace {

// The order must follow the enum. A name missing at the end would still compile and leave an empty
// label.
constexpr std::array<std::string_view, kit::kLanguageCount> kOwnNames{
    "English", "简体中文", "繁體中文", "日本語",    "한국어",
    "Deutsch", "Français", "Español",  "Português", "Русский"};

}  // namespace

std::string_view language_own_name(kit::Language language) {
  const auto index = static_cast<std::size_t>(language);
  // With ten names, a value of 10 is out of range and reads as English.
  return index < kOwnNames.size() ? kOwnNames[index] : kOwnNames[0];
}

std::vector<kit::KitSelectOption> language_option_labels(std::span<const kit::Language> languages) {
  std::vector<kit::KitSelectOption> options;
  options.reserve(languages.size());
  for (kit::Language language : languages) {
    kit::KitSelectOption option;
    option.label = std::string(language_own_name(language));
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace veltrane::app
