/*
 * Builds the service, moves its receivers into a newly spawned worker and returns the handles with
 * that worker stored in them.
 */
#include "engine/worker/service_start.hpp"

#include <utility>

#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/worker/engine_worker.hpp"

namespace veltrane::engine {

EngineServiceHandles start_engine_service(std::shared_ptr<storage::SynthesisBudget> budget,
                                          EngineOutputChoice output) {
  BuiltEngineService built = build_engine_service(std::move(budget), std::move(output));
  // `shared` is passed without a move because the handles returned below still carry it.
  built.handles.worker = spawn_engine_worker(std::move(built.receivers), built.handles.shared);
  return std::move(built.handles);
}

}  // namespace veltrane::engine
