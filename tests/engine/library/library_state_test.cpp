#include "engine/library/library_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace veltrane::library {
namespace {

// A folder named from the root, absolute on every system ("/music" is
// relative to the current drive on Windows).
std::filesystem::path rooted(const char* path) { return std::filesystem::absolute(path); }

LibraryScan scan_with(const std::string& name, bool in_trash) {
  LibraryScan scan;
  scan.folder = rooted("/library");
  LibraryEntry entry;
  entry.identity = {name, in_trash};
  entry.metadata.title = name;
  scan.entries.push_back(entry);
  return scan;
}

TEST(LibraryState, FolderChoiceAndGenerations) {
  LibraryState state;
  EXPECT_EQ(library_folder_or_error(state).error(), kChooseFolderFirst);
  EXPECT_EQ(set_library_folder(state, {"relative/library", true}).error(), kChooseAbsoluteFolder);
  EXPECT_EQ(state.generation, 0u);
  EXPECT_FALSE(state.folder.has_value());

  ASSERT_TRUE(set_library_folder(state, {rooted("/music/library"), true}).has_value());
  EXPECT_EQ(state.generation, 1u);
  EXPECT_EQ(library_folder_or_error(state).value(),
            (LibraryFolder{rooted("/music/library"), true}));
  EXPECT_TRUE(accept_library_scan(state, 1, scan_with("a.kzpreset", false)));
  const std::shared_ptr<const LibraryScan> kept = state.scan;

  // A refused folder leaves the previous one and its scan.
  EXPECT_EQ(set_library_folder(state, {"music", false}).error(), kChooseAbsoluteFolder);
  EXPECT_EQ(library_folder_or_error(state).value().path, rooted("/music/library"));
  EXPECT_EQ(state.scan, kept);

  // The same path chosen again is a new generation: a scan begun before it
  // is dropped, and the old scan is no longer shown.
  ASSERT_TRUE(set_library_folder(state, {rooted("/music/library"), false}).has_value());
  EXPECT_EQ(state.generation, 2u);
  EXPECT_EQ(state.scan, nullptr);
  EXPECT_FALSE(accept_library_scan(state, 1, scan_with("late.kzpreset", false)));
  EXPECT_EQ(state.scan, nullptr);
  EXPECT_EQ(kept->entries[0].identity.name, "a.kzpreset");  // a holder keeps its snapshot

  state.generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(set_library_folder(state, {rooted("/other"), false}).error(), kIdentitiesExhausted);
  EXPECT_EQ(library_folder_or_error(state).value().path, rooted("/music/library"));
}

TEST(LibraryState, PresetsAreFoundByNameAndFolder) {
  LibraryState state;
  EXPECT_EQ(find_library_preset(state, {"a.kzpreset", false}).error(), kChooseExistingPreset);
  ASSERT_TRUE(set_library_folder(state, {rooted("/library"), false}).has_value());
  LibraryScan scan = scan_with("a.kzpreset", false);
  scan.entries.push_back(scan_with("b.kzpreset", true).entries[0]);
  ASSERT_TRUE(accept_library_scan(state, state.generation, std::move(scan)));
  EXPECT_EQ(find_library_preset(state, {"a.kzpreset", false})->identity.name, "a.kzpreset");
  EXPECT_EQ(find_library_preset(state, {"b.kzpreset", true})->identity.name, "b.kzpreset");
  EXPECT_EQ(find_library_preset(state, {"a.kzpreset", true}).error(), kChooseExistingPreset);
  EXPECT_EQ(find_library_preset(state, {"A.kzpreset", false}).error(), kChooseExistingPreset);
}

}  // namespace
}  // namespace veltrane::library
