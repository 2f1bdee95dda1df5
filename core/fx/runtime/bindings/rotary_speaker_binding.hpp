// Rotary speaker: a studio unit whose four audio lines and four rotor
// direction lines are both laid out by the kind's four-line plan, so the
// node's storage is that plan twice. A replacement of the same plan takes
// the whole unit: rotor speeds and phases carry on.
#pragma once

#include <array>

#include "core/base/internal_error.hpp"
#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/rotary/rotary_speaker.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::RotarySpeaker> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::RotarySpeaker, values.size());
    std::array<std::uint64_t, 4> frames{};
    const auto& lines = node.layout.delay_lines;
    if (!lines || lines->lines.size() != frames.size()) {
      base::internal_error("rotary speaker descriptor shape");
    }
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = lines->lines[i].frames;
    return rotary_speaker_new(rate, frames, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    rotary_speaker_set_parameters(std::get<RotarySpeaker>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return rotary_speaker_process(std::get<RotarySpeaker>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    rotary_speaker_reset(std::get<RotarySpeaker>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return rotary_speaker_is_silent(std::get<RotarySpeaker>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* rotary = std::get_if<RotarySpeaker>(&unit);
    if (rotary == nullptr || layout.kind != EffectProcessorLayoutKind::RotarySpeaker ||
        !layout.delay_lines || layout.delay_lines->lines.size() != 4) {
      return false;
    }
    const auto& lines = layout.delay_lines->lines;
    return rotary->channels[0].low.length == lines[0].frames &&
           rotary->channels[0].high.length == lines[1].frames &&
           rotary->channels[1].low.length == lines[2].frames &&
           rotary->channels[1].high.length == lines[3].frames && rotary->rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    const storage::StorageSize plan = delay_line_storage(layout);
    return {2 * plan.bytes, 2 * plan.allocations};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    rotary_speaker_process_block(std::get<RotarySpeaker>(node.unit), block_kernels::floats(rest),
                                 count);
  }
};
static_assert(kind_parameter_count(EffectKindId::RotarySpeaker) == kRotaryValueCount);

}  // namespace veltrane::fx
