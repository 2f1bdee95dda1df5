// The application's key/value storage: one JSON object of strings in
// "storage.json" under $XDG_CONFIG_HOME/<name>/. A file that cannot be used
// is moved aside (never deleted) and the store starts empty.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::ui {

class KeyValueStore {
 public:
  static constexpr std::string_view kFileName = "storage.json";
  static constexpr std::size_t kMaxFileBytes = 4u << 20;
  static constexpr std::string_view kUnreadableSuffix = ".unreadable";
  // Temporary files of the store's folder at least this old are left over
  // from a killed save and removed when the store is opened.
  static constexpr std::chrono::seconds kStaleTemporaryAge{600};

  // An empty store that is never written.
  KeyValueStore() = default;
  // The store of application `name` in the user's configuration folder.
  static KeyValueStore open(std::string_view name);
  // The store kept in `file`. A file over kMaxFileBytes or that is not a
  // JSON object whose values are all strings, and anything at `file` that
  // cannot be read as a regular file (a folder, a FIFO, a link loop or a
  // dangling link, a file the user may not read), is renamed to the same
  // name with kUnreadableSuffix (a counter added when an earlier one holds
  // that name), with one line on standard error.
  static KeyValueStore open_file(std::filesystem::path file);

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  void remove(std::string_view key);
  const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

  // Writes the store if it changed since it was read or last flushed; the
  // folder is created when missing. The file is replaced atomically.
  tl::expected<void, std::string> flush();
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool dirty_ = false;
};

}  // namespace veltrane::ui
