// A simulated MIDI input port for the acceptance harness: it stands where a
// platform port would, offers one port, and lets its holder push packets
// with times of its own choosing into the input it connected last.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "engine/midi/midi_intake.hpp"
#include "engine/session/midi_records.hpp"

namespace veltrane::engine {

inline constexpr std::string_view kFixturePortId = "simulated";
inline constexpr std::string_view kFixturePortName = "Simulated packets";
inline constexpr std::string_view kUnknownFixturePort = "Unknown fixture port";

// Shared by the harness and the harness form of the input session.
class MidiFixtureDevice {
 public:
  // Every input ever connected, in order; never shortened.
  std::vector<std::shared_ptr<MidiInputShared>> inputs() const;

 private:
  friend tl::expected<MidiPortInfo, std::string> fixture_connect(
      MidiFixtureDevice& device, std::string_view port_id, std::shared_ptr<MidiInputShared> shared);
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<MidiInputShared>> inputs_;
};

std::shared_ptr<MidiFixtureDevice> new_midi_fixture();
std::string_view fixture_port_id() noexcept;
std::vector<MidiPortInfo> fixture_list_ports(const MidiFixtureDevice& device);
// Only the port's id connects; anything else is "Unknown fixture port".
tl::expected<MidiPortInfo, std::string> fixture_connect(MidiFixtureDevice& device,
                                                        std::string_view port_id,
                                                        std::shared_ptr<MidiInputShared> shared);
std::size_t fixture_connection_count(const MidiFixtureDevice& device);
// The input connected last; asking a device never connected is a fault.
std::shared_ptr<MidiInputShared> fixture_connected_input(const MidiFixtureDevice& device);

}  // namespace veltrane::engine
