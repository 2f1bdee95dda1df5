/*
 * Turns GUI memory into one JSON object and back, and holds the lookups that the header's
 * templates share. Loaded entries wait in saved_ as compact JSON text until a typed call claims
 * them, since only the template knows which C++ type to read. The two _locked functions expect the
 * caller to hold mutex_. The other members take it themselves, and it is not recursive, so none of
 * those may be called from inside update().
 */
#include "kit/ui/toolkit/memory.hpp"

#include <charconv>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace veltrane::ui {
namespace {

// A saved entry's key: the type tag, a blank and the id in 16 hex digits.
std::string entry_key(std::string_view tag, std::uint64_t id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(tag);
  key += ' ';
  for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(id >> shift) & 0xf];
  return key;
}

// Splits at the last blank, so a tag may contain blanks but may not be empty. "f32
// 00000000000000ff" gives tag "f32" and id 255; fewer than 16 digits or a stray character is
// refused.
bool parse_entry_key(std::string_view key, std::string& tag, std::uint64_t& id) {
  std::size_t blank = key.rfind(' ');
  if (blank == std::string_view::npos || blank == 0 || key.size() - blank - 1 != 16) return false;
  std::string_view hex = key.substr(blank + 1);
  auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
  if (error != std::errc() || end != hex.data() + hex.size()) return false;
  tag.assign(key.substr(0, blank));
  return true;
}

}  // namespace

const std::any* GuiMemory::find_locked(Id id, std::type_index type) const {
  auto found = entries_.find(Key{id, type});
  return found == entries_.end() ? nullptr : &found->second.value;
}

// The text is gone from saved_ even when the caller then fails to read it as its type.
std::optional<std::string> GuiMemory::take_saved_locked(Id id, std::string_view tag) {
  auto found = saved_.find({id.value(), std::string(tag)});
  if (found == saved_.end()) return std::nullopt;
  std::string text = std::move(found->second);
  saved_.erase(found);
  return text;
}

void GuiMemory::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  saved_.clear();
}

std::size_t GuiMemory::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size() + saved_.size();
}

std::string GuiMemory::save_text() const {
  // Ordered by key text, so the same entries always give the same bytes.
  std::map<std::string, std::string> texts;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_) {
      if (entry.persisted == nullptr) continue;
      texts[entry_key(entry.persisted->tag, key.id.value())] = entry.persisted->write(entry.value);
    }
    // emplace leaves an existing key alone, so a live entry wins over saved text for the same id
    // and tag.
    for (const auto& [key, text] : saved_) texts.emplace(entry_key(key.second, key.first), text);
  }
  std::vector<json::Member> members;
  members.reserve(texts.size());
  for (const auto& [key, text] : texts) {
    auto value = json::parse_value(text);
    if (!value) continue;
    members.push_back(json::Member{json::Value::string(key), std::move(*value)});
  }
  json::WriterOptions compact;
  compact.compact = true;
  return json::write_value(json::Value::object(members), compact);
}

void GuiMemory::load_text(std::string_view text) {
  auto parsed = json::parse_value(text);
  std::map<std::pair<std::uint64_t, std::string>, std::string> saved;
  if (parsed && parsed->type() == json::Value::Type::Object) {
    for (const json::Member& member : parsed->members()) {
      std::string tag;
      std::uint64_t id = 0;
      if (!parse_entry_key(member.key.as_string(), tag, id)) continue;
      json::WriterOptions compact;
      compact.compact = true;
      // Two keys that differ only in hex case name the same entry; the later one stays.
      saved[{id, std::move(tag)}] = json::write_value(member.value, compact);
    }
  }
  std::lock_guard lock(mutex_);
  saved_ = std::move(saved);
}

}  // namespace veltrane::ui
