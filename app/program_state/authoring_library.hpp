// The sound library the authoring jobs' results are installed in, as the
// application state keeps it.
#pragma once

#include <memory>
#include <optional>

#include "engine/library/library_state.hpp"

namespace veltrane::app {

class LibraryVariationSource;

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
