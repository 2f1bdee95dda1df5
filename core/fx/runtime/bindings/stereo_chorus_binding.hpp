// Stereo chorus: a studio unit built from its two-line plan. Its voice count
// reaches it clamped to 0..255 without fraction; it takes the graph's tempo
// before each frame and all fifteen values every frame (smoothing them
// itself).
#pragma once

#include <algorithm>
#include <array>

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/delay/stereo_chorus.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::StereoChorus> {
  static constexpr bool kHasUnit = true;
  // The values with the voice count as the unit takes it.
  static std::array<double, kStereoChorusValueCount> with_voice_count(
      std::span<const double> values) noexcept {
    std::array<double, kStereoChorusValueCount> all{};
    std::copy_n(values.begin(), std::min(values.size(), all.size()), all.begin());
    all[0] = stereo_chorus_voice_value(all[0]);
    return all;
  }
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::StereoChorus, values.size());
    return stereo_chorus_new(*node.layout.delay_lines, with_voice_count(values));
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    if (values.size() != kStereoChorusValueCount) return;
    stereo_chorus_set_parameters(std::get<StereoChorus>(unit), with_voice_count(values));
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double tempo) noexcept {
    auto& chorus = std::get<StereoChorus>(node.unit);
    stereo_chorus_set_tempo(chorus, tempo);
    return stereo_chorus_process(chorus, in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    stereo_chorus_reset(std::get<StereoChorus>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return stereo_chorus_is_silent(std::get<StereoChorus>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return stereo_lines_match_layout<StereoChorus>(unit, layout,
                                                   EffectProcessorLayoutKind::StereoChorus);
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return delay_line_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double tempo) noexcept {
    StereoChorus& chorus = std::get<StereoChorus>(node.unit);
    stereo_chorus_set_tempo(chorus, tempo);
    stereo_chorus_process_block(chorus, block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::StereoChorus) == kStereoChorusValueCount);

}  // namespace veltrane::fx
