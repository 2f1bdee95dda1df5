// The table written at build time from update_texts.tsv.
#pragma once

#include <array>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/update/ui/update_texts.hpp"

namespace veltrane::update::generated {

extern const std::array<UpdateTextRows, kit::kLanguageCount> kUpdateTextRows;

}  // namespace veltrane::update::generated
