// Linked bus dynamics: an inline kind of nine values (the compressor switch,
// its six settings, the ceiling and the guard's release). The update
// compares them as binary32 with the ones applied last, so the per-frame
// call costs nothing while they hold.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/dynamics/bus_dynamics.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::LinkedBusDynamics>
    : HeldUnitBinding<LinkedBusDynamics, EffectProcessorLayoutKind::LinkedBusDynamics> {
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    return build_linked_bus_dynamics(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    update_linked_bus_dynamics(std::get<LinkedBusDynamics>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return linked_bus_dynamics_process(std::get<LinkedBusDynamics>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    linked_bus_dynamics_reset(std::get<LinkedBusDynamics>(unit));
  }
  static bool silent(const EffectUnit&) noexcept { return true; }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    linked_bus_dynamics_process_block(std::get<LinkedBusDynamics>(node.unit),
                                      block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::LinkedBusDynamics) == kLinkedBusValueCount);

}  // namespace veltrane::fx
