/*
 * Moves and ends the engine service, where order matters: a worker is stopped and joined before
 * the record it shares is let go.
 */
#include "engine/service/engine_service.hpp"

#include <utility>

#include "engine/service/internal/engine_service_shared.hpp"

namespace veltrane::engine {

EngineServiceHandles& EngineServiceHandles::operator=(EngineServiceHandles&& other) noexcept {
  if (this != &other) {
    // Assigning over a thread that is still joinable would terminate the program.
    shutdown_engine_worker(*this);
    worker = std::move(other.worker);
    other.worker.reset();
    shared = std::move(other.shared);
    saved_control_sender = std::move(other.saved_control_sender);
    midi_request_sender = std::move(other.midi_request_sender);
    live_command_sender = std::move(other.live_command_sender);
  }
  return *this;
}

EngineServiceHandles::~EngineServiceHandles() {
  shutdown_engine_worker(*this);
  // The shared record goes before the senders.
  shared.reset();
}

void shutdown_engine_worker(EngineServiceHandles& handles) noexcept {
  if (handles.shared) handles.shared->running.store(false, std::memory_order_relaxed);
  std::optional<std::thread> worker = std::move(handles.worker);
  handles.worker.reset();
  // A moved-from optional still holds an empty thread, so having a value does not prove there is
  // something to join.
  if (worker && worker->joinable()) worker->join();
}

}  // namespace veltrane::engine
