// The polyline the wavetable source list of the sources window draws for
// one frame. A pure function. GUI thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::app {

// Points i of `first..=last` (the sources view passes 0 to 512) across the
// plot: point i reads sample ⌊i × n / 512⌋ (at most the last), a sample of
// 0 lies on the centre line and ±4 touch the top and bottom edges. `frame`
// must not be empty.
std::vector<ui::Vec2> wavetable_frame_preview_points(std::span<const float> frame, ui::Rect plot,
                                                     std::size_t first, std::size_t last);

}  // namespace veltrane::app
