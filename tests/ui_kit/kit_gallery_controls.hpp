// The gallery's page of kit controls: every button variant and size,
// selected and disabled, icon buttons, toggles, badges, palette rows,
// progress bars, fader handles with value texts, a settings row and
// callouts, in the installed theme.
#pragma once

#include <array>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit::gallery {

// The values the page's toggles edit.
struct ControlsPageState {
  std::array<bool, 6> toggles{false, true, false, true, false, true};
  bool setting = true;
};

void show_controls_page(ui::Context& context, ControlsPageState& state);

}  // namespace veltrane::kit::gallery
