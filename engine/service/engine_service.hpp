// The program's audio service as the program owns it: the handle set that
// keeps the engine worker and its request channels alive for the program's
// whole life, and where live sessions play. The program talks to the service
// through `EngineClient` (engine/service/engine_client.hpp); the record the
// handles share with the worker is private to the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/synth/engine/commands/engine_command.hpp"
#include "engine/service/bounded_channel.hpp"

namespace veltrane::audio {
class AudioHost;
}

namespace veltrane::engine {

struct EngineServiceShared;
struct MidiPortRequest;
struct SavedControlCommand;

// Where live sessions play: the audio host and a device name (none: the
// host's default output device).
struct EngineOutputChoice {
  std::shared_ptr<audio::AudioHost> host;
  std::optional<std::string> device_name;
};

// Owned by the application state; moving it moves the service. Releasing it
// stops the worker: running is cleared and the worker joined before the
// shared record and then the senders are released.
class EngineServiceHandles {
 public:
  EngineServiceHandles() = default;
  EngineServiceHandles(EngineServiceHandles&&) noexcept = default;
  EngineServiceHandles& operator=(EngineServiceHandles&& other) noexcept;
  ~EngineServiceHandles();

  BoundedSender<synth::EngineCommand> live_command_sender;
  BoundedSender<MidiPortRequest> midi_request_sender;
  BoundedSender<SavedControlCommand> saved_control_sender;
  std::shared_ptr<EngineServiceShared> shared;
  std::optional<std::thread> worker;
};

// Clears running and joins the worker when there is one; a second call only
// clears the already clear flag.
void shutdown_engine_worker(EngineServiceHandles& handles) noexcept;

}  // namespace veltrane::engine
