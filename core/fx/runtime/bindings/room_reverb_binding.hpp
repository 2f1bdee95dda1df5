// Room reverb: a studio unit built from the room layout's eighteen lines. It
// stores the thirteen smoothed values every frame and redesigns its decay at
// its own control interval. For a hand-over it reports its rate and line
// lengths, so a room planned for another rate never takes the old lines.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/reverb/room_reverb.hpp"

namespace veltrane::fx {

// Both room kinds: the unit's flag must be the layout's kind.
inline bool room_matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout,
                                bool acoustic) noexcept {
  const auto* room = std::get_if<RoomReverb>(&unit);
  const auto kind =
      acoustic ? EffectProcessorLayoutKind::AcousticRoom : EffectProcessorLayoutKind::Room;
  return room != nullptr && room->acoustic == acoustic && layout.kind == kind &&
         layout.delay_lines.has_value() && room_reverb_matches_layout(*room, *layout.delay_lines);
}

template <>
struct EffectBinding<EffectKindId::RoomReverb> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Room, values.size());
    return room_reverb_new(*node.layout.delay_lines, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    room_reverb_set_values(std::get<RoomReverb>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return room_reverb_process(std::get<RoomReverb>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { room_reverb_reset(std::get<RoomReverb>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return room_reverb_is_silent(std::get<RoomReverb>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return room_matches_layout(unit, layout, false);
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
static_assert(kind_parameter_count(EffectKindId::RoomReverb) == kRoomReverbValueCount);

}  // namespace veltrane::fx
