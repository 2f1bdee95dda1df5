// Starting the program's engine service: the shared record, its request
// channels and the engine worker thread that serves them.
#pragma once

#include <memory>

#include "engine/service/engine_service.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::engine {

// Without an output choice the service plays through the system's default
// audio host and device.
EngineServiceHandles start_engine_service(std::shared_ptr<storage::SynthesisBudget> budget,
                                          EngineOutputChoice output = {});

}  // namespace veltrane::engine
