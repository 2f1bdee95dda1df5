/*
 * Builds the library snapshot by listing the folder and then its trash, checking each file name,
 * and reading each preset once so that its summary and its digest come from the same bytes. An
 * unusable file becomes a problem line and the scan goes on, while a folder that cannot be listed,
 * or too many files, fails the whole scan. One file count runs across both folders. The entries
 * are sorted only after both folders are read. A caller that already holds the library lock passes
 * it in; `scan_library_locked` takes one just for the scan.
 */
#include "engine/library/library_scan.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/sound/preset/sound_preset.hpp"
#include "engine/library/utf8.hpp"

namespace veltrane::library {
namespace {

// Title "Pad", description "Warm" and tags "A" and "B" give "pad warm a b". Without tags the text
// still ends in the space after the description.
std::string build_search_text(const sound::Metadata& metadata) {
  std::string text = metadata.title + " " + metadata.description + " ";
  for (std::size_t i = 0; i < metadata.tags.size(); ++i) {
    if (i > 0) text += ' ';
    text += metadata.tags[i];
  }
  return lower_case_text(text);
}

struct ScanFolder {
  std::filesystem::path path;
  bool in_trash = false;
};

// Adds the folder's presets and problem lines to `scan`; an error fails the
// whole scan.
LibraryResult<void> scan_one_folder(const ScanFolder& folder, std::size_t& counted,
                                    LibraryScan& scan) {
  using platform::LinkRule;
  // No trash yet (or no folder at all) is an empty folder.
  if (!platform::read_file_attributes(folder.path, LinkRule::Follow)) return {};
  // The look above followed links and only told whether something is there. This one does not, so
  // a symbolic link to a directory shows its own kind and is refused below.
  auto own = platform::read_file_attributes(folder.path, LinkRule::DoNotFollow);
  if (!own) return tl::unexpected(own.error().text);
  if (own->kind != platform::FileKind::Directory) {
    return tl::unexpected(std::string(kFolderNotReal));
  }
  auto names = platform::list_folder(folder.path);
  if (!names) return tl::unexpected(names.error().text);
  for (std::string& name : *names) {
    if (name.size() <= kPresetSuffix.size() || !name.ends_with(kPresetSuffix) ||
        !is_well_formed_utf8(name)) {
      continue;
    }
    // Counted before the name is validated or the file read, so broken presets use up the limit
    // too: 4000 files in the library and 97 in the trash fail the scan at the last one.
    if (++counted > kLibraryFileLimit) return tl::unexpected(std::string(kTooManyPresets));
    const auto problem = [&](std::string_view reason) {
      scan.problems.push_back(name + ": " + std::string(reason));
    };
    // The name is copied, not moved, because `problem` holds it by reference and may still need it
    // in the steps below.
    PresetIdentity identity{name, folder.in_trash};
    if (auto valid = validate_preset_file_identity(identity); !valid) {
      problem(valid.error());
      continue;
    }
    auto bytes = read_library_preset_bytes(folder.path / name);
    if (!bytes) {
      problem(bytes.error());
      continue;
    }
    auto summary = sound::read_sound_preset_summary(*bytes);
    if (!summary) {
      problem(sound::fmt_sound_design_error(summary.error()));
      continue;
    }
    LibraryEntry entry;
    entry.identity = std::move(identity);
    // Must come before the next line, which moves the metadata out of the summary.
    entry.search_text = build_search_text(summary->metadata);
    entry.metadata = std::move(summary->metadata);
    entry.digest = digest::sha256(std::string_view(*bytes));
    entry.has_variation_recipe = summary->recipe == sound::PresetRecipeKind::Variation;
    scan.entries.push_back(std::move(entry));
  }
  return {};
}

}  // namespace

// Any ICU failure returns the text unchanged instead of an error. Lower case can need more bytes
// than the input: U+023A takes two bytes in UTF-8 and its lower case U+2C65 three, so the first
// attempt overflows, reports 3, and the second runs with a buffer of that size.
std::string lower_case_text(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  const auto length = static_cast<std::int32_t>(text.size());
  std::string lower(text.size(), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU calls return at once when the status already holds a failure, so the overflow of the
    // first attempt must be cleared before the second.
    status = U_ZERO_ERROR;
    const std::int32_t needed =
        ucasemap_utf8ToLower(map.get(), lower.data(), static_cast<std::int32_t>(lower.size()),
                             text.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    // The result may be shorter than the buffer. One that fills it exactly only sets a warning
    // about the missing terminator, which `U_FAILURE` does not count.
    lower.resize(static_cast<std::size_t>(needed));
    return lower;
  }
  return std::string(text);
}

LibraryResult<LibraryScan> scan_preset_library(const PresetLibraryLock& lock) {
  LibraryScan scan;
  scan.folder = lock.folder;
  std::size_t counted = 0;
  const ScanFolder folders[] = {{lock.folder, false}, {lock.folder / kTrashFolderName, true}};
  for (const ScanFolder& folder : folders) {
    if (auto scanned = scan_one_folder(folder, counted, scan); !scanned) {
      return tl::unexpected(std::move(scanned.error()));
    }
  }
  // Lower-cased titles, computed once per entry.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(scan.entries.size());
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    keys.emplace_back(lower_case_text(scan.entries[i].metadata.title), i);
  }
  // Titles compare byte by byte, which for UTF-8 is code point order and not a language's
  // alphabet: "Zebra" comes before "Äpfel".
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const LibraryEntry& left = scan.entries[a.second];
    const LibraryEntry& right = scan.entries[b.second];
    if (left.identity.in_trash != right.identity.in_trash) return !left.identity.in_trash;
    if (a.first != b.first) return a.first < b.first;
    return left.identity.name < right.identity.name;
  });
  std::vector<LibraryEntry> sorted;
  sorted.reserve(scan.entries.size());
  // Moving waits until the sort is over because the comparison reads `scan.entries`. Each index
  // occurs once in `keys`, so no entry is moved twice.
  for (const auto& key : keys) sorted.push_back(std::move(scan.entries[key.second]));
  scan.entries = std::move(sorted);
  return scan;
}

LibraryResult<LibraryScan> scan_library_locked(const std::filesystem::path& folder) {
  auto lock = lock_preset_library(folder, false);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  // An empty optional means the folder does not exist. The empty scan then carries the path as
  // given, while a real scan carries the lock's folder.
  if (!*lock) {
    LibraryScan empty;
    empty.folder = folder;
    return empty;
  }
  return scan_preset_library(**lock);
}

}  // namespace veltrane::library
