#include "kit/ui/toolkit/key_value_store.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/paths/xdg_paths.hpp"

namespace veltrane::ui {
namespace {

enum class ReadOutcome { Missing, Read, Unreadable };

ReadOutcome read_entries(const std::filesystem::path& file,
                         std::map<std::string, std::string, std::less<>>& entries) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error) return std::filesystem::exists(file) ? ReadOutcome::Unreadable : ReadOutcome::Missing;
  // The size is checked before anything is read into memory.
  if (size > KeyValueStore::kMaxFileBytes) return ReadOutcome::Unreadable;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ReadOutcome::Unreadable;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > KeyValueStore::kMaxFileBytes) return ReadOutcome::Unreadable;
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
  if (read_entries(store.file_, store.entries_) == ReadOutcome::Unreadable) {
    store.entries_.clear();
    std::filesystem::path aside = store.file_;
    aside += std::string(kUnreadableSuffix);
    std::error_code error;
    std::filesystem::rename(store.file_, aside, error);
    std::fprintf(stderr, "storage: %s is unreadable; moved to %s, starting empty\n",
                 store.file_.c_str(), aside.c_str());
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
