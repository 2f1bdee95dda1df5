// The options of the settings window's language popup: each language's own
// name, in the order given.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::app {

// The languages the stored preferences can hold, as the popup offers them.
inline constexpr std::array<kit::Language, 2> kOfferedLanguages{kit::Language::English,
                                                                kit::Language::SimplifiedChinese};

// "English", "简体中文", "繁體中文", ... for the ten kit languages.
std::string_view language_own_name(kit::Language language);
std::vector<kit::KitSelectOption> language_option_labels(std::span<const kit::Language> languages);

}  // namespace veltrane::app
