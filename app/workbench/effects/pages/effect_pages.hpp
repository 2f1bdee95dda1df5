// Enters the dedicated effect pages in the dispatcher's table by kind.
#pragma once

#include <array>

#include "app/workbench/effects/effect_page.hpp"

namespace veltrane::workbench {

void install_effect_detail_pages(std::array<EffectKindPage, fx::kEffectKindCount>& pages);

}  // namespace veltrane::workbench
