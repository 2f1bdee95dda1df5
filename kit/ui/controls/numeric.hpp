// The value text and the fader handle every fader and readout shares: the
// application draws its own tracks and asks the kit for these two.
// UI thread only; no state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::kit {

struct ValueFormat {
  std::uint16_t decimals = 0;
  std::string unit;  // after one space; empty: nothing
  bool show_plus = false;
  // When set it alone decides the text.
  std::function<std::string(double)> custom;
};

// Fixed decimals rounded from the exact stored value, "." as the point,
// "-0.00" kept, "NaN", "inf" and "-inf"; "+" only above 0.0005.
std::string kit_format_value(double value, const ValueFormat& format);

// The 18 x 17 handle centred on (value_x clamped into the track, centre_y);
// on a track narrower than the handle it centres on the track.
void kit_paint_fader_handle(ui::Painter& painter, const KitTheme& theme, ui::Rect track,
                            float centre_y, float value_x, const ui::Response& response);

}  // namespace veltrane::kit
