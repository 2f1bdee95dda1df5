// The control data inside editor requests: updates of controls that own no
// host slot (`ControlWire`, values as bit patterns of plain values) and the
// host-slot selection of an admitted or imported sound (`BindingsWire`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fx/kinds/effect_parameter_id.hpp"
#include "core/json/error.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"

namespace veltrane::json {
class Reader;
class Writer;
}  // namespace veltrane::json

namespace veltrane::plugin::bridge {

inline constexpr std::size_t kMaxControlUpdates = 256;
inline constexpr std::size_t kMaxSelectionTargets = 1024;

struct ControlWire {
  enum class Kind : std::uint8_t { parameter, parameter64, macro, macro64, output_effect, global };
  Kind kind = Kind::parameter;
  synth::ParameterKey parameter;  // parameter, parameter64
  std::uint32_t macro = 0;        // macro, macro64
  fx::EffectParameterKey effect;  // output_effect
  synth::GlobalControlId global = synth::GlobalControlId::Attack;
  // binary32 patterns for parameter and macro, binary64 for the others.
  std::uint64_t bits = 0;
  friend bool operator==(const ControlWire&, const ControlWire&) = default;
};

// The selection travels in the shape the host state plans slots from.
using BindingsWire = synth_host::BindingSelection;

json::Status control_wire_read(json::Reader& reader, ControlWire& out);
json::Status control_wire_write(json::Writer& writer, const ControlWire& control);
// Reading refuses any other shape.

json::Status bindings_wire_read(json::Reader& reader, BindingsWire& out);
// Refused when a list holds more than 1024 targets.
json::Status bindings_wire_write(json::Writer& writer, const BindingsWire& bindings);

// The validated update, or none ("invalid editor transport payload").
std::optional<synth_host::PrivateControlUpdate> control_update_from_wire(const ControlWire& wire);
ControlWire control_update_to_wire(const synth_host::PrivateControlUpdate& update);
// An owned copy, or none when a list exceeds 1024 targets.
std::optional<synth_host::BindingSelection> bindings_selection_from_wire(const BindingsWire& wire);

}  // namespace veltrane::plugin::bridge
