// Flanger: a studio unit built from its two-line plan; it takes all eight
// smoothed values every frame.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/delay/flanger.hpp"

namespace veltrane::fx {

// Connects the runtime's node calls to the flanger. The unit is made once from the layout's delay
// lines; after that, new values, single frames and settled blocks all go to that same unit inside
// the node's variant. The variant must hold a Flanger by then, because std::get throws on another
// type and a throw out of a noexcept function ends the program.
template <>
struct EffectBinding<EffectKindId::Flanger> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Flanger, values.size());
    // The layout must carry its delay lines here, as they are dereferenced without a test.
    return flanger_new(*node.layout.delay_lines, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    flanger_set_parameters(std::get<Flanger>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return flanger_process(std::get<Flanger>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { flanger_reset(std::get<Flanger>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return flanger_is_silent(std::get<Flanger>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return stereo_lines_match_layout<Flanger>(unit, layout, EffectProcessorLayoutKind::Flanger);
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return delay_line_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    flanger_process_block(std::get<Flanger>(node.unit), block_kernels::floats(rest), count);
  }
};
// Stops the compile if the kind's parameter count and the unit's value count drift apart.
static_assert(kind_parameter_count(EffectKindId::Flanger) == kFlangerValueCount);

}  // namespace veltrane::fx
