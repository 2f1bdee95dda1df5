/*
 * Runs the library scan over folders that the tests fill on disk and checks what comes back. A
 * scan yields the folder it read, an entry for each usable preset and a text line for each preset
 * file it had to pass over. Trouble with a folder itself, or too many preset files, fails the
 * whole call instead. Scanning must leave the disk as it was, creating neither a missing library
 * nor its trash.
 */
#include "engine/library/library_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "tests/engine/library/library_fixture.hpp"
#include "tests/support/special_files.hpp"

namespace veltrane::library {
namespace {

using test::LibraryTest;

// Both special tags are spelled as UTF-8 bytes, so they do not depend on the encoding the source
// is read in. Neither lower-cases by ASCII rules, and U+0130 grows into two code points.
std::string tiny_preset_bytes_with_tags() {
  sound::SoundPreset preset =
      test::tiny_preset("Gro\xC3\x9F Pad", {"\xE1\xBA\x9E", "\xC4\xB0stanbul", "Warm"});
  return sound::encode_sound_preset(preset, preset.sound).value();
}

// The trash/ prefix lets one list comparison check both the order of the entries and the folder
// each came from.
std::vector<std::string> names_of(const LibraryScan& scan) {
  std::vector<std::string> names;
  for (const LibraryEntry& entry : scan.entries) {
    names.push_back((entry.identity.in_trash ? "trash/" : "") + entry.identity.name);
  }
  return names;
}

TEST_F(LibraryTest, EmptyAndMissingFolders) {
  const LibraryScan empty = must_scan();
  EXPECT_EQ(empty.folder, std::filesystem::canonical(library_));
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.problems.empty());
  EXPECT_FALSE(std::filesystem::exists(trash()));

  const auto missing = root_ / "missing";
  auto scan = scan_library_locked(missing);
  ASSERT_TRUE(scan.has_value()) << scan.error();
  // With no folder to resolve, the path comes back as it was given, not in canonical form.
  EXPECT_EQ(scan->folder, missing);
  EXPECT_TRUE(scan->entries.empty() && scan->problems.empty());
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A folder that cannot be looked at is a failure, not an empty library.
  std::error_code no_link;
  // loop-b does not exist yet, but a link may dangle when it is made. The error code overload
  // turns a system that refuses links into a skip instead of an exception.
  std::filesystem::create_symlink(root_ / "loop-b", root_ / "loop-a", no_link);
  if (no_link) GTEST_SKIP() << "this system lets the test make no link: " << no_link.message();
  std::filesystem::create_symlink(root_ / "loop-a", root_ / "loop-b");
  EXPECT_EQ(scan_library_locked(root_ / "loop-a").error(), "Too many levels of symbolic links");
}

TEST_F(LibraryTest, EntriesCarryMetadataSearchTextAndDigest) {
  const std::string bytes = tiny_preset_bytes_with_tags();
  test::write_file(library_ / "pad.kzpreset", bytes);
  const LibraryScan scan = must_scan();
  ASSERT_EQ(scan.entries.size(), 1u);
  const LibraryEntry& entry = scan.entries[0];
  EXPECT_EQ(entry.identity, (PresetIdentity{"pad.kzpreset", false}));
  EXPECT_EQ(entry.metadata.title, "Gro\xC3\x9F Pad");
  // Full lower-casing: "İ" becomes "i̇", "ẞ" becomes "ß".
  EXPECT_EQ(entry.search_text, "gro\xC3\x9F pad fixture \xC3\x9F i\xCC\x87stanbul warm");
  EXPECT_EQ(entry.digest, test::digest_of(bytes));
  EXPECT_FALSE(entry.has_variation_recipe);

  // This title sorts after the pad entry, since g comes before p, so it is entry 1.
  put(library_ / "plain.kzpreset", "Plain");
  const LibraryScan second = must_scan();
  // No tags: the text ends in a space.
  EXPECT_EQ(second.entries[1].search_text, "plain fixture ");
}

// Sorting by file name alone would give w, x, y, z. Ignoring case puts alpha before Bass, and the
// equal titles Bass and bass fall back to y before z. Aardvark would lead by title but comes last
// because it is in the trash.
TEST_F(LibraryTest, OrderIsLibraryThenTrashByTitleThenName) {
  std::filesystem::create_directory(trash());
  put(trash() / "a.kzpreset", "Aardvark");
  put(library_ / "z.kzpreset", "bass");
  put(library_ / "y.kzpreset", "Bass");
  put(library_ / "x.kzpreset", "Zither");
  put(library_ / "w.kzpreset", "alpha");
  const LibraryScan scan = must_scan();
  EXPECT_EQ(names_of(scan), (std::vector<std::string>{"w.kzpreset", "y.kzpreset", "z.kzpreset",
                                                      "x.kzpreset", "trash/a.kzpreset"}));
}

TEST_F(LibraryTest, UnusableFilesBecomeProblemLines) {
  if (!veltrane::test::make_fifo(library_ / "pipe.kzpreset")) {
    GTEST_SKIP() << "this system has no FIFOs, and a file named con is its console device";
  }
  put(library_ / "good.kzpreset", "Good");
  test::write_file(library_ / "broken.kzpreset", "{ not json");
  put(library_ / "con.kzpreset", "Reserved");
  std::filesystem::create_directory(library_ / "folder.kzpreset");
  // The link leads to a valid preset, so its refusal shows that the link itself is judged, not its
  // target.
  std::filesystem::create_symlink(library_ / "good.kzpreset", library_ / "link.kzpreset");
  // Not presets at all: not counted, not listed.
  test::write_file(library_ / "notes.txt", "x");
  test::write_file(library_ / ".kzpreset", "x");
  test::write_file(library_ / "bad\xFF.kzpreset", "x");
  const LibraryScan scan = must_scan();
  EXPECT_EQ(names_of(scan), (std::vector<std::string>{"good.kzpreset"}));
  std::vector<std::string> problems = scan.problems;
  std::sort(problems.begin(), problems.end());
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_TRUE(problems[0].starts_with("broken.kzpreset: ")) << problems[0];
  EXPECT_EQ(problems[1], "con.kzpreset: Preset file identity is reserved on Windows");
  EXPECT_EQ(problems[2], "folder.kzpreset: Preset must be a regular file within 128 MiB");
  EXPECT_EQ(problems[3], "link.kzpreset: Preset must be a regular file within 128 MiB");
  EXPECT_EQ(problems[4], "pipe.kzpreset: Preset must be a regular file within 128 MiB");
}

TEST_F(LibraryTest, FolderLevelFailuresFailTheScan) {
  std::filesystem::create_directories(root_ / "elsewhere");
  std::error_code no_link;
  std::filesystem::create_directory_symlink(root_ / "elsewhere", trash(), no_link);
  if (no_link) GTEST_SKIP() << "this system lets the test make no link: " << no_link.message();
  // The trash link leads to a real folder, yet it fails the whole scan rather than adding a
  // problem line.
  EXPECT_EQ(scan_library_locked(library_).error(), kFolderNotReal);
  std::filesystem::remove(trash());
  // A dangling trash link is no trash at all.
  std::filesystem::create_directory_symlink(root_ / "nowhere", trash());
  EXPECT_TRUE(scan_library_locked(library_).has_value());
}

TEST_F(LibraryTest, AtMost4096PresetFilesCountingInvalidOnes) {
  std::filesystem::create_directory(trash());
  const std::string bytes = test::tiny_preset_bytes("Many");
  for (int i = 0; i < 4000; ++i) {
    test::write_file(library_ / ("p" + std::to_string(i) + ".kzpreset"), bytes);
  }
  for (int i = 0; i < 95; ++i) {
    test::write_file(trash() / ("t" + std::to_string(i) + ".kzpreset"), bytes);
  }
  // Valid JSON but no preset: it becomes a problem line and still counts. That makes 4000 + 95 + 1
  // = 4096 files, exactly the limit, so one more fails the scan, even an empty one.
  test::write_file(trash() / "invalid.kzpreset", "[]");
  test::write_file(library_ / "other.json", "{}");
  const LibraryScan full = must_scan();
  EXPECT_EQ(full.entries.size(), 4095u);
  EXPECT_EQ(full.problems.size(), 1u);
  test::write_file(library_ / "one-more.kzpreset", "");
  EXPECT_EQ(scan_library_locked(library_).error(), kTooManyPresets);
}

}  // namespace
}  // namespace veltrane::library
