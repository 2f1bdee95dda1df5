// The `input` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

// Sets no `.parameters`, so that member keeps its default. With `None` for both processor and
// plan, the node has no storage.
inline constexpr EffectKindDescriptor kInputDescriptor{
    .name = "Input",
    .document_name = "input",
    .since = 1,
    .processor = EffectProcessorLayoutKind::None,
    .plan = {.form = EffectPlanForm::None},
    .workbench = {.icon = "plug", .accent = {120, 132, 150}},
};

}  // namespace veltrane::fx
