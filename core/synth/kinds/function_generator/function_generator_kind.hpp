// The `function_generator` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

inline constexpr NodeKindDescriptor kFunctionGeneratorDescriptor{
    .name = "FunctionGenerator",
    .tag_name = "function_generator",
    .payload = PayloadShape::Fields,
    .schema = {.since = 15, .binary64_function = true},
    .processing = {.processor = "FunctionGenerator",
                   .alternative = "native_function",
                   .precision_class = 10,
                   .primary = PrimaryUse::CheckedCount,
                   .mode = "function_mode"},
    .work = {counted_work("EnvelopeSteps")},
    .module_template = {.label = "Multi-segment function",
                        .place = 12,
                        .kind =
                            NodeKind{NodeKind::FunctionGenerator{6, FunctionGeneratorMode::Gated}}},
    .defaults = {.wide_numerics = "function"},
    .workbench = {.accent = "modulator",
                  .palette = "modulator",
                  .caption =
                      "Function generator \u00b7 configured curve requires a known host rate",
                  .glyph = "function"},
};

}  // namespace veltrane::synth
