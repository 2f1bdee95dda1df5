/*
 * Stands in for a platform MIDI port by collecting the shared inputs that get connected to it. A
 * successful connect appends to one list under the device's mutex, and every reader works on a
 * copy taken under that mutex. The caller then uses the copy without holding the lock.
 */
#include "engine/midi/midi_fixture.hpp"

#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::engine {

std::vector<std::shared_ptr<MidiInputShared>> MidiFixtureDevice::inputs() const {
  std::lock_guard<std::mutex> held(lock_);
  return inputs_;
}

std::shared_ptr<MidiFixtureDevice> new_midi_fixture() {
  return std::make_shared<MidiFixtureDevice>();
}

std::string_view fixture_port_id() noexcept { return kFixturePortId; }

std::vector<MidiPortInfo> fixture_list_ports(const MidiFixtureDevice&) {
  return {MidiPortInfo{std::string(kFixturePortId), std::string(kFixturePortName)}};
}

tl::expected<MidiPortInfo, std::string> fixture_connect(MidiFixtureDevice& device,
                                                        std::string_view port_id,
                                                        std::shared_ptr<MidiInputShared> shared) {
  // The id is checked before the lock is taken, so a refused connect leaves the list as it was.
  if (port_id != kFixturePortId) return tl::unexpected(std::string(kUnknownFixturePort));
  {
    std::lock_guard<std::mutex> held(device.lock_);
    device.inputs_.push_back(std::move(shared));
  }
  return MidiPortInfo{std::string(kFixturePortId), std::string(kFixturePortName)};
}

std::size_t fixture_connection_count(const MidiFixtureDevice& device) {
  return device.inputs().size();
}

std::shared_ptr<MidiInputShared> fixture_connected_input(const MidiFixtureDevice& device) {
  // One copy serves both the check and back(), so a connect on another thread cannot come between
  // them.
  auto inputs = device.inputs();
  base::ensure(!inputs.empty(), "fixture device connected before sending");
  return inputs.back();
}

}  // namespace veltrane::engine
