/*
 * Gives preset files their rules on disk: which names are allowed, how an identity becomes a path,
 * how bytes are read within a size limit, and how new files are placed. Work on a library begins
 * by taking its lock, which also clears leftovers of interrupted saves and yields the canonical
 * folder. The functions that read, compare or create presets do not lock by themselves, so the
 * caller has to keep the lock for as long as their answers must hold. Failures come back as texts,
 * not exceptions of their own.
 */
#include "engine/library/preset_library.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <utility>

#include "engine/library/utf8.hpp"
#include "platform/fs/atomic_file.hpp"

namespace veltrane::library {
namespace {

std::string text_of(std::string_view text) { return std::string(text); }

std::string system_text(const platform::FileError& error) { return error.text; }

// A new preset is "preset-", six letters or digits and the suffix; older
// versions built it under the name without the suffix first.
constexpr std::string_view kNewPresetPrefix = "preset-";

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Refuses the control characters and those Windows does not allow in file names. Refusing both
// slashes also keeps a name from leading into another folder.
bool is_forbidden_character(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

// Names Windows keeps for devices, whatever follows the first dot.
bool is_reserved_on_windows(std::string_view name) {
  // Only the part before the first dot counts, without trailing spaces and dots: "con .a.b" is cut
  // to "con " and becomes "CON", which is reserved. "COM10" has five characters and is allowed.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// ENOTDIR means that a part of the path is not a directory, so the folder cannot exist below it
// either.
bool is_missing_folder_error(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR;
}

}  // namespace

// Decodes one character and moves `at` past it; on failure `at` stays where it was. The caller
// must make sure that `at` is inside the text. The bytes E2 82 AC start with the value 2, which
// becomes 0x82 after the second byte and 0x20AC after the third.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects values written with more bytes than they need, surrogates, and values beyond Unicode.
  // C0 AF, for example, decodes to 0x2F, a slash, but is below the two-byte minimum of 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!next_code_point(text, at)) return false;
  }
  return true;
}

// Checks the name alone and never touches the disk. A name that is nothing but the suffix is
// refused, and the length limit counts bytes, not characters.
LibraryResult<void> validate_preset_file_identity(const PresetIdentity& identity) {
  const std::string_view name = identity.name;
  const auto invalid = [] { return tl::unexpected(text_of(kInvalidIdentity)); };
  if (name.size() <= kPresetSuffix.size() || !name.ends_with(kPresetSuffix) ||
      name.size() > kPresetNameBytesLimit) {
    return invalid();
  }
  if (name.front() == '.') return invalid();
  std::optional<char32_t> first;
  char32_t last = 0;
  // Each successful decode moves `at` forward, so the loop ends; a malformed sequence makes the
  // whole name invalid.
  for (std::size_t at = 0; at < name.size();) {
    const std::optional<char32_t> c = next_code_point(name, at);
    if (!c || is_forbidden_character(*c)) return invalid();
    if (!first) first = c;
    last = *c;
  }
  // `first` is set here because the length check above has ruled out an empty name.
  if (is_white_space(*first) || is_white_space(last)) return invalid();
  if (is_reserved_on_windows(name)) return tl::unexpected(text_of(kReservedIdentity));
  return {};
}

// The name is validated before it is joined, so the result lies directly in the folder or its
// trash. Whether the preset itself exists is left to the caller's read.
LibraryResult<std::filesystem::path> resolve_preset_path(const std::filesystem::path& folder,
                                                         const PresetIdentity& identity) {
  if (auto valid = validate_preset_file_identity(identity); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  if (!identity.in_trash) return folder / identity.name;
  const std::filesystem::path trash = folder / kTrashFolderName;
  // Links are not followed, so a symbolic link in the place of the trash is refused instead of
  // leading elsewhere. A missing trash is an error here, unlike in the scan.
  auto attributes = platform::read_file_attributes(trash, platform::LinkRule::DoNotFollow);
  if (!attributes) return tl::unexpected(system_text(attributes.error()));
  if (attributes->kind != platform::FileKind::Directory) {
    return tl::unexpected(text_of(kTrashNotReal));
  }
  return trash / identity.name;
}

LibraryResult<std::string> read_library_preset_bytes(const std::filesystem::path& path) {
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Refuse);
  if (!file) {
    if (file.error().not_regular_file) return tl::unexpected(text_of(kNotRegularPreset));
    return tl::unexpected(system_text(file.error()));
  }
  // Refuses a file that is already too large before any buffer is allocated. Growth after this
  // point is caught while reading.
  if (file->size() > kLibraryPresetBytesLimit) return tl::unexpected(text_of(kNotRegularPreset));
  return read_opened_library_preset(*file);
}

LibraryResult<std::string> read_opened_library_preset(const platform::ReadOnlyFile& file) {
  // One byte past the limit is enough to see that the file grew beyond it.
  constexpr std::uint64_t kReadLimit = kLibraryPresetBytesLimit + 1;
  // The spare byte lets the end be found without enlarging the buffer: for a 1000-byte file the
  // buffer has 1001 bytes, and once 1000 are read the next read has room for one and returns 0.
  std::string bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kLibraryPresetBytesLimit) + 1),
      '\0');
  std::size_t total = 0;
  for (;;) {
    if (total == bytes.size()) {
      // A full buffer of this size already proves that the file is over the limit, so reading
      // stops and the check after the loop reports it.
      if (bytes.size() >= kReadLimit) break;
      // The file grew after its size was taken. A full buffer of 1001 bytes goes to 65536 and then
      // doubles, capped at the read limit.
      bytes.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(kReadLimit, std::max<std::uint64_t>(bytes.size() * 2, 65536))));
    }
    std::span<std::byte> room(reinterpret_cast<std::byte*>(bytes.data()) + total,
                              bytes.size() - total);
    auto got = file.read_at(total, room);
    if (!got) return tl::unexpected(system_text(got.error()));
    if (*got == 0) break;
    // A read may return less than the room offered; the next one continues at the new total.
    total += *got;
  }
  if (total > kLibraryPresetBytesLimit) return tl::unexpected(text_of(kPresetGrew));
  bytes.resize(total);
  return bytes;
}

// There are three outcomes: an error, an empty optional, or the lock with the canonical folder.
// The empty optional occurs only when the folder is missing and `create_if_missing` is false, so a
// reader can treat it as an empty library.
LibraryResult<std::optional<PresetLibraryLock>> lock_preset_library(
    const std::filesystem::path& folder, bool create_if_missing) {
  using platform::FileKind;
  using platform::LinkRule;
  auto attributes = platform::read_file_attributes(folder, LinkRule::Follow);
  if (!attributes) {
    if (create_if_missing) {
      if (auto created = platform::create_folders(folder); !created) {
        return tl::unexpected(system_text(created.error()));
      }
    } else if (is_missing_folder_error(attributes.error().error_number)) {
      return std::nullopt;
    } else {
      // A failure to look (a link loop, an I/O error) must not read as an
      // empty library.
      return tl::unexpected(system_text(attributes.error()));
    }
  }
  // Different spellings of a path, or links to the same folder, lead to one canonical path and so
  // to the same lock file.
  auto canonical = platform::canonical_path(folder);
  if (!canonical) return tl::unexpected(system_text(canonical.error()));
  // The first look accepted anything that exists, so a regular file at the chosen path is turned
  // away only here.
  auto resolved = platform::read_file_attributes(*canonical, LinkRule::Follow);
  if (!resolved) return tl::unexpected(system_text(resolved.error()));
  if (resolved->kind != FileKind::Directory) return tl::unexpected(text_of(kChooseFolder));
  const std::filesystem::path lock_path = *canonical / kLockFileName;
  // Looks at the lock path itself before it is opened. A lock file that does not exist yet fails
  // this look and goes on to `acquire`.
  if (auto own = platform::read_file_attributes(lock_path, LinkRule::DoNotFollow);
      own && (own->kind == FileKind::SymbolicLink || own->kind == FileKind::Directory)) {
    return tl::unexpected(text_of(kLockNotRegular));
  }
  auto lock = platform::ExclusiveFileLock::acquire(lock_path);
  if (!lock) {
    switch (lock.error().failure) {
      case platform::ExclusiveFileLock::Failure::Busy:
        return tl::unexpected(text_of(kLibraryBusy));
      case platform::ExclusiveFileLock::Failure::NotRegularFile:
        return tl::unexpected(text_of(kLockNotRegular));
      case platform::ExclusiveFileLock::Failure::System:
        break;
    }
    return tl::unexpected(system_text(lock.error().error));
  }
  // Every write into the library holds this lock, so a temporary file found
  // now was left by a killed save (only on a file system without unnamed
  // files, or from an older version that named them).
  for (const std::filesystem::path& place : {*canonical, *canonical / kTrashFolderName}) {
    for (std::string_view prefix : {fs::kTemporaryFilePrefix, kNewPresetPrefix}) {
      fs::remove_stale_temporary_files(place, std::chrono::seconds(0), prefix);
    }
  }
  return std::optional<PresetLibraryLock>(
      PresetLibraryLock{std::move(*canonical), std::move(*lock)});
}

// For callers that cannot work without a folder: the empty optional becomes an error.
LibraryResult<PresetLibraryLock> lock_existing_preset_library(const std::filesystem::path& folder,
                                                              bool create_if_missing) {
  auto lock = lock_preset_library(folder, create_if_missing);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  if (!*lock) return tl::unexpected(text_of(kFolderMissing));
  return std::move(**lock);
}

// Returns the very bytes that were hashed, so the caller can go on with them without a second read
// that might see other content.
LibraryResult<std::string> check_preset_unchanged_on_disk(const std::filesystem::path& folder,
                                                          const PresetIdentity& identity,
                                                          const digest::Sha256Digest& expected) {
  auto path = resolve_preset_path(folder, identity);
  if (!path) return tl::unexpected(std::move(path.error()));
  auto bytes = read_library_preset_bytes(*path);
  if (!bytes) return bytes;
  if (digest::sha256(std::string_view(*bytes)) != expected) {
    return tl::unexpected(text_of(kPresetChanged));
  }
  return bytes;
}

LibraryResult<PresetIdentity> create_library_preset_file(
    const std::filesystem::path& folder, std::string_view bytes, bool in_trash,
    const platform::TemporaryNameSource& names) {
  const std::filesystem::path target = in_trash ? folder / kTrashFolderName : folder;
  if (auto created = platform::create_folders(target); !created) {
    return tl::unexpected(system_text(created.error()));
  }
  // What now stands at the target must itself be a directory; a link to one is refused.
  auto attributes = platform::read_file_attributes(target, platform::LinkRule::DoNotFollow);
  if (!attributes) return tl::unexpected(system_text(attributes.error()));
  if (attributes->kind != platform::FileKind::Directory) {
    return tl::unexpected(text_of(kDestinationNotReal));
  }
  std::string name;
  for (std::size_t attempt = 0;; ++attempt) {
    // The name's stem is never the name of a file already there.
    name = std::string(kNewPresetPrefix) + (names ? names() : platform::random_temporary_suffix());
    // Tests the name without its suffix. A clash with an existing preset under the full name shows
    // up only at the commit below.
    if (!platform::read_file_attributes(target / name, platform::LinkRule::DoNotFollow)) break;
    if (attempt + 1 == platform::kTemporaryNameAttempts) {
      return tl::unexpected(std::string(platform::kTooManyTemporaryFiles));
    }
  }
  name += std::string(kPresetSuffix);
  // The new file has no name until it is whole, where the file system
  // allows; its one name never replaces a preset already there.
  auto writer = fs::AtomicFileWriter::create(target / name, fs::ErrorWording::SystemOnly);
  if (!writer) return tl::unexpected(std::move(writer.error()));
  if (auto written = writer->write(bytes); !written) {
    return tl::unexpected(std::move(written.error()));
  }
  auto placed = writer->commit_without_replacing(target / name);
  if (!placed) return tl::unexpected(std::move(placed.error()));
  // The commit had no error but placed nothing because the name is taken, so the system's text for
  // an existing file is returned.
  if (!*placed) return tl::unexpected(platform::system_error_text(EEXIST));
  return PresetIdentity{std::move(name), in_trash};
}

// Unlike `create_library_preset_file`, this overwrites a file already at the destination.
LibraryResult<void> replace_file_atomically(const std::filesystem::path& destination,
                                            std::string_view bytes) {
  const std::filesystem::path parent = destination.parent_path();
  // A bare file name has no parent, and a path ending in a slash has no file name; both are
  // refused before anything is written.
  if (parent.empty() || !destination.has_filename()) {
    return tl::unexpected(text_of(kDestinationNeedsParent));
  }
  return fs::replace_file_atomically(destination, bytes, fs::ErrorWording::SystemOnly);
}

}  // namespace veltrane::library
