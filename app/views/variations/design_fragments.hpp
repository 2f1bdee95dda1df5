// Two fragments of the design windows: the polyline the wavetable source
// list draws for one frame, and the variation ranges read from the texts
// the user typed into the variation form's rows. Pure functions. GUI thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/views/variations/variation_targets.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::app {

// Points i of `first..=last` (the sources view passes 0 to 512) across the
// plot: point i reads sample ⌊i × n / 512⌋ (at most the last), a sample of
// 0 lies on the centre line and ±4 touch the top and bottom edges. `frame`
// must not be empty.
std::vector<ui::Vec2> wavetable_frame_preview_points(std::span<const float> frame, ui::Rect plot,
                                                     std::size_t first, std::size_t last);

// One selected row's target and bounds.
struct VariationRange {
  synth::NodeId node = 0;
  synth::ParameterId key;
  float minimum = 0.0f;
  float maximum = 0.0f;
  friend bool operator==(const VariationRange&, const VariationRange&) = default;
};

// A decimal number in single precision after trimming white space, read
// directly as binary32 (the words for infinity and not-a-number included);
// none when the text is not one.
std::optional<float> parse_physical_number(std::string_view text);

// The selected rows' ranges in row order, or the first complaint:
// "{label}: minimum must be a physical number", then the same for the
// maximum. Unselected rows are not read.
tl::expected<std::vector<VariationRange>, std::string> parse_variation_ranges(
    std::span<const VariationTargetRow> rows);

}  // namespace veltrane::app
