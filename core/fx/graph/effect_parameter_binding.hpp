// One node parameter of a document bound for the effect pages: its range at
// the rate (lowered where another parameter of the node limits it), the
// authored value and the value the graph would use.
#pragma once

#include <cstdint>
#include <optional>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::fx {

// Nothing for a node or key the document does not have.
EffectResult<std::optional<BoundEffectParameter>> resolve_effect_parameter_binding(
    const EffectDocument& document, std::uint32_t node, EffectParameterId key, float sample_rate);

}  // namespace veltrane::fx
