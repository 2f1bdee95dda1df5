#include "kit/ui/toolkit/key_value_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <span>
#include <system_error>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/paths/xdg_paths.hpp"

namespace veltrane::ui {
namespace {

enum class ReadOutcome { Missing, Read, Unreadable };

// Nothing on this path throws or waits: a FIFO, a folder, a link loop or a
// file the user may not read is judged unreadable like malformed text.
ReadOutcome read_entries(const std::filesystem::path& file,
                         std::map<std::string, std::string, std::less<>>& entries) {
  auto opened = platform::ReadOnlyFile::open(file, platform::FinalLink::Follow);
  if (!opened) {
    const int error = opened.error().error_number;
    if (error != ENOENT && error != ENOTDIR) return ReadOutcome::Unreadable;
    // A link whose target is gone is the user's file, not a missing one.
    return platform::read_file_attributes(file, platform::LinkRule::DoNotFollow)
               ? ReadOutcome::Unreadable
               : ReadOutcome::Missing;
  }
  // The size is checked before anything is read into memory, and one byte
  // more than the limit shows a file that grew since it was opened.
  if (opened->size() > KeyValueStore::kMaxFileBytes) return ReadOutcome::Unreadable;
  std::string text(static_cast<std::size_t>(opened->size()) + 1, '\0');
  std::size_t total = 0;
  for (;;) {
    const std::span<std::byte> room(reinterpret_cast<std::byte*>(text.data()) + total,
                                    text.size() - total);
    auto got = opened->read_at(total, room);
    if (!got) return ReadOutcome::Unreadable;
    total += *got;
    if (*got < room.size() || total > KeyValueStore::kMaxFileBytes) break;
    text.resize(std::min(text.size() * 2, KeyValueStore::kMaxFileBytes + 1));
  }
  if (total > KeyValueStore::kMaxFileBytes) return ReadOutcome::Unreadable;
  text.resize(total);
  auto value = json::parse_value(text);
  if (!value || value->type() != json::Value::Type::Object) return ReadOutcome::Unreadable;
  for (const json::Member& member : value->members()) {
    if (member.value.type() != json::Value::Type::String) return ReadOutcome::Unreadable;
  }
  for (const json::Member& member : value->members()) {
    entries.insert_or_assign(std::string(member.key.as_string()),
                             std::string(member.value.as_string()));
  }
  return ReadOutcome::Read;
}

}  // namespace

KeyValueStore KeyValueStore::open(std::string_view name) {
  return open_file(paths::config_home() / std::string(name) / std::string(kFileName));
}

KeyValueStore KeyValueStore::open_file(std::filesystem::path file) {
  KeyValueStore store;
  store.file_ = std::move(file);
  // A writer killed in the middle of a save leaves its temporary file, and
  // only on a file system without unnamed files; one still being written
  // by another process is younger than this.
  std::filesystem::path folder = store.file_.parent_path();
  if (folder.empty()) folder = ".";
  fs::remove_stale_temporary_files(folder, kStaleTemporaryAge);
  if (read_entries(store.file_, store.entries_) == ReadOutcome::Unreadable) {
    store.entries_.clear();
    // The link itself is moved, never what it points to, and an earlier
    // moved-aside file keeps its name.
    auto aside = platform::move_aside(store.file_, kUnreadableSuffix);
    if (aside) {
      std::fprintf(stderr, "storage: %s is unreadable; moved to %s, starting empty\n",
                   store.file_.string().c_str(), aside->string().c_str());
    } else {
      std::fprintf(stderr,
                   "storage: %s is unreadable and cannot be moved aside (%s); starting empty\n",
                   store.file_.string().c_str(), aside.error().text.c_str());
    }
  }
  return store;
}

std::optional<std::string> KeyValueStore::get(std::string_view key) const {
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void KeyValueStore::set(std::string_view key, std::string value) {
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    if (found->second == value) return;
    found->second = std::move(value);
  } else {
    entries_.emplace(std::string(key), std::move(value));
  }
  dirty_ = true;
}

void KeyValueStore::remove(std::string_view key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  entries_.erase(found);
  dirty_ = true;
}

tl::expected<void, std::string> KeyValueStore::flush() {
  if (!dirty_ || file_.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) {
    return tl::unexpected("cannot create " + file_.parent_path().string() + ": " + error.message());
  }
  std::vector<json::Member> members;
  members.reserve(entries_.size());
  for (const auto& [key, value] : entries_) {
    members.push_back(json::Member{json::Value::string(key), json::Value::string(value)});
  }
  auto written =
      fs::replace_file_atomically(file_, json::write_value(json::Value::object(members)));
  if (!written) return written;
  dirty_ = false;
  return {};
}

}  // namespace veltrane::ui
