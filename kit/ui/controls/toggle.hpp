// The kit's toggle switch: a rounded track with a sliding knob that edits
// the caller's bool, optionally followed by its label. UI thread only.
#pragma once

#include <string>

#include "kit/ui/controls/button.hpp"

namespace veltrane::kit {

struct KitToggle {
  std::string label;
  bool& checked;
  KitControlSize size = KitControlSize::Auto;
  // Without it the label becomes the tooltip.
  bool show_label = true;
};

// The response's changed flag is set in the frame the value flipped.
Response kit_toggle_show(ui::Ui& ui, const KitToggle& toggle);

}  // namespace veltrane::kit
