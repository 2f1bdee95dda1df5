// What the application state keeps of the running background authoring
// job: the lane handle with what the poll needs. The job's outcome is only
// named here (engine/lanes/lane_jobs.hpp defines it), so the state's header
// does not pull in the jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/lanes/background_lane.hpp"

namespace veltrane::engine {
struct LibraryLaneOutcome;
}

namespace veltrane::app {

// A running job: the lane handle with what the poll needs to read its
// outcome.
struct AuthoringJob {
  engine::BackgroundJobHandle<engine::LibraryLaneOutcome> handle;
  // Set for library jobs: the library generation the request was made for.
  std::optional<std::uint64_t> library_generation;
  // The file a library export or preview job writes, shown once it is done.
  std::filesystem::path written;
};

}  // namespace veltrane::app
