// What the application state keeps of the background authoring work: the
// running job's lane handle, and the library its results are installed
// into. The job's outcome is only named here (engine/lanes/lane_jobs.hpp
// defines it), so the state's header does not pull in the jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/lanes/background_lane.hpp"
#include "engine/library/library_state.hpp"

namespace veltrane::engine {
struct LibraryLaneOutcome;
}

namespace veltrane::app {

class LibraryVariationSource;

// A running job: the lane handle with what the poll needs to read its
// outcome.
struct AuthoringJob {
  engine::BackgroundJobHandle<engine::LibraryLaneOutcome> handle;
  // Set for library jobs: the library generation the request was made for.
  std::optional<std::uint64_t> library_generation;
  // The file a library export or preview job writes, shown once it is done.
  std::filesystem::path written;
};

// The library folder with its latest scan, the browser's selected entry and
// whether the selected entry's metadata holds unsaved edits.
struct AuthoringLibrary {
  library::LibraryState state;
  std::optional<library::LibraryEntry> selected;
  bool metadata_unsaved = false;
  // The variations' side of kinds 7 and 11 (library_variations.hpp); none
  // while no variation state is kept.
  std::shared_ptr<LibraryVariationSource> variations;
};

}  // namespace veltrane::app
