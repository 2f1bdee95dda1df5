// Starting the program's state with its own engine service and with the
// shell's workspace installed: what the program and the acceptance harness
// call, apart from the state's header so that the units that only read the
// state do not see the service's output choice.
#pragma once

#include <memory>
#include <optional>

#include "app/program_state/app_state.hpp"
#include "engine/service/engine_service.hpp"

namespace veltrane::app {

// Every field at its initial value around the given budget and engine
// handles, the sound workspace installed.
std::unique_ptr<AppState> build_app_state(std::shared_ptr<storage::SynthesisBudget> budget,
                                          engine::EngineServiceHandles handles);

// The only constructor the program and the acceptance harness call: a new
// budget of 512 MiB and 1000000 items, the engine service started on it
// (on the given output, else the system's default host and device) and the
// state built around them. The engine worker runs from here on.
std::unique_ptr<AppState> create_app_with_engine_service(
    std::optional<engine::EngineOutputChoice> output = std::nullopt);

}  // namespace veltrane::app
