#include "engine/session/observation_records.hpp"

namespace veltrane::engine {

ObservationSnapshot idle_observation_snapshot() { return ObservationSnapshot{}; }

}  // namespace veltrane::engine
