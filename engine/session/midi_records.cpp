/*
 * Converts a MIDI routing to and from three bytes, ordered mode, first, second.
 */
#include "engine/session/midi_records.hpp"

namespace veltrane::engine {

MidiRouting midi_routing_from_bytes(const std::array<std::uint8_t, 3>& bytes) noexcept {
  // Only the mode is checked; midi_routing_error judges the other two bytes.
  if (bytes[0] > static_cast<std::uint8_t>(MidiRoutingMode::Mpe)) return MidiRouting{};
  return MidiRouting{static_cast<MidiRoutingMode>(bytes[0]), bytes[1], bytes[2]};
}

std::array<std::uint8_t, 3> midi_routing_bytes(const MidiRouting& routing) noexcept {
  return {static_cast<std::uint8_t>(routing.mode), routing.first, routing.second};
}

}  // namespace veltrane::engine
