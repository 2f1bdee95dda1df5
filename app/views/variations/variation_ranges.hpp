// The variation ranges read from the texts the user typed into the rows of
// the variation form. Pure functions. GUI thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/views/variations/variation_targets.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::app {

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
