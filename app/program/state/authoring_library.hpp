// The sound library the authoring jobs' results are installed in, as the
// application state keeps it.
#pragma once

#include <optional>

#include "engine/library/library_state.hpp"

namespace veltrane::app {

// The library folder with its latest scan, the browser's selected entry and
// whether the selected entry's metadata holds unsaved edits.
struct AuthoringLibrary {
  library::LibraryState state;
  std::optional<library::LibraryEntry> selected;
  bool metadata_unsaved = false;
};

}  // namespace veltrane::app
