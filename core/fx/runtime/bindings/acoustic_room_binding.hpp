// Acoustic room: the room reverb's unit with its acoustic extension, built
// from the same eighteen-line layout; it takes its eighteen smoothed values
// every frame and recomputes the ducker only when depth or recovery moved.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/bindings/room_reverb_binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/reverb/room_reverb.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::AcousticRoom> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::AcousticRoom, values.size());
    return acoustic_room_new(*node.layout.delay_lines, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    acoustic_room_update(std::get<RoomReverb>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return room_reverb_process(std::get<RoomReverb>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { room_reverb_reset(std::get<RoomReverb>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return room_reverb_is_silent(std::get<RoomReverb>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return room_matches_layout(unit, layout, true);
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return delay_line_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    room_reverb_process_block(std::get<RoomReverb>(node.unit), block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::AcousticRoom) == kAcousticRoomValueCount);

}  // namespace veltrane::fx
