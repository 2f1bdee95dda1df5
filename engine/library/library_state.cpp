/*
 * Ties each scan to the folder choice it was started for: a new folder raises the generation and
 * drops the old scan, and a scan is installed only if it brings back the current generation.
 */
#include "engine/library/library_state.hpp"

#include <limits>
#include <utility>

namespace veltrane::library {

LibraryResult<void> set_library_folder(LibraryState& state, LibraryFolder folder) {
  if (!folder.path.is_absolute()) return tl::unexpected(std::string(kChooseAbsoluteFolder));
  // Checked before anything changes, so a refused folder leaves the state as it was. A wrapped
  // counter could match a scan from an early generation again.
  if (state.generation == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(std::string(kIdentitiesExhausted));
  }
  ++state.generation;
  state.folder = std::move(folder);
  state.scan.reset();
  return {};
}

bool accept_library_scan(LibraryState& state, std::uint64_t generation, LibraryScan scan) {
  if (generation != state.generation) return false;
  // A new object is installed each time, so holders of the previous snapshot keep it unchanged.
  state.scan = std::make_shared<const LibraryScan>(std::move(scan));
  return true;
}

LibraryResult<LibraryEntry> find_library_preset(const LibraryState& state,
                                                const PresetIdentity& identity) {
  if (state.scan) {
    for (const LibraryEntry& entry : state.scan->entries) {
      if (entry.identity == identity) return entry;
    }
  }
  return tl::unexpected(std::string(kChooseExistingPreset));
}

LibraryResult<LibraryFolder> library_folder_or_error(const LibraryState& state) {
  if (!state.folder) return tl::unexpected(std::string(kChooseFolderFirst));
  return *state.folder;
}

}  // namespace veltrane::library
