// The sampled curves of two drawn icons, one point per step i of i0..i1
// (nothing for an empty range): a wave that decays over one period, drawn
// with steps 0 to 24, and a bell, drawn with steps 0 to 28.
#pragma once

#include <vector>

#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::kit {

// t = i / 24: x = left + width t, y = top + height (0.5 + 0.3 sin(-2 pi t)
// (1 - 0.35 t)).
std::vector<ui::Vec2> decaying_wave_icon_points(int i0, int i1, const ui::Rect& rect);
// t = i / 28, g = exp(-((t - 0.5) / 0.18)^2): x = left + width t,
// y = top + height (0.86 - 0.68 g).
std::vector<ui::Vec2> bell_icon_points(int i0, int i1, const ui::Rect& rect);

}  // namespace veltrane::kit
