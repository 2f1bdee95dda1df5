// The MIDI records that cross between the user interface and the engine
// worker: port requests and the published state of MIDI input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/session/musical_time.hpp"

namespace veltrane::engine {

struct MidiPortInfo {
  // The platform's identity of the port.
  std::string id;
  std::string name;
  friend bool operator==(const MidiPortInfo&, const MidiPortInfo&) = default;
};

struct MidiPortRequest {
  struct Refresh {};
  struct Connect {
    std::string port_id;
  };
  struct Disconnect {};
  std::variant<Refresh, Connect, Disconnect> request;
};

struct MidiInputStatus {
  MidiRouting routing;
  std::vector<MidiPortInfo> ports;
  std::optional<MidiPortInfo> connected_port;
  std::uint64_t connection_identity = 0;
  std::string status;
  std::optional<std::uint64_t> scheduling_delay_us;
  bool release_pending = false;
  std::uint64_t delivered = 0;
  std::optional<std::uint64_t> last_scheduled_frame;
};

// The routing slot's three bytes; a mode byte of no known mode reads as
// disabled.
MidiRouting midi_routing_from_bytes(const std::array<std::uint8_t, 3>& bytes) noexcept;
std::array<std::uint8_t, 3> midi_routing_bytes(const MidiRouting& routing) noexcept;

}  // namespace veltrane::engine
