// GUI memory: values keyed by (id, type), so one id holds one value of each
// type. Temporary entries live as long as the context; persisted entries are
// also written to the key/value store (under one key) and read back at the
// next start. Every read is a copy; the lock is held only inside each call,
// so a caller never holds it while drawing.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "core/json/binding.hpp"
#include "kit/ui/toolkit/id.hpp"

namespace veltrane::ui {

// The fixed tag a persisted type is saved under. A type is persisted only
// when it has a tag; a tag never changes once entries were saved under it.
template <class T>
struct PersistedTag;
template <>
struct PersistedTag<bool> {
  static constexpr std::string_view kTag = "bool";
};
template <>
struct PersistedTag<float> {
  static constexpr std::string_view kTag = "f32";
};
template <>
struct PersistedTag<double> {
  static constexpr std::string_view kTag = "f64";
};
template <>
struct PersistedTag<std::int64_t> {
  static constexpr std::string_view kTag = "i64";
};
template <>
struct PersistedTag<std::uint64_t> {
  static constexpr std::string_view kTag = "u64";
};
template <>
struct PersistedTag<std::string> {
  static constexpr std::string_view kTag = "string";
};

class GuiMemory {
 public:
  // The key of the key/value store that holds the persisted entries.
  static constexpr std::string_view kStoreKey = "veltrane.gui-memory";

  template <class T>
  std::optional<T> get_temp(Id id) const {
    std::lock_guard lock(mutex_);
    const std::any* value = find_locked(id, typeid(T));
    if (value == nullptr) return std::nullopt;
    return std::any_cast<T>(*value);
  }

  template <class T>
  void insert_temp(Id id, T value) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[Key{id, typeid(T)}];
    store_value(entry.value, std::move(value));
    entry.persisted = nullptr;
  }

  // A persisted value, read from the saved entries on first use; an entry
  // that does not read as T is dropped.
  template <class T>
  std::optional<T> get_persisted(Id id) {
    std::lock_guard lock(mutex_);
    if (const std::any* value = find_locked(id, typeid(T))) return std::any_cast<T>(*value);
    auto saved = take_saved_locked(id, PersistedTag<T>::kTag);
    if (!saved) return std::nullopt;
    auto read = json::read_document<T>(*saved);
    if (!read) return std::nullopt;
    entries_[Key{id, typeid(T)}] = Entry{*read, &persisted_codec<T>};
    return std::move(*read);
  }

  template <class T>
  void insert_persisted(Id id, T value) {
    std::lock_guard lock(mutex_);
    take_saved_locked(id, PersistedTag<T>::kTag);
    entries_[Key{id, typeid(T)}] = Entry{std::move(value), &persisted_codec<T>};
  }

  // Reads and writes made through it happen under one hold of the lock, so
  // a reader sees all of them or none.
  class Locked {
   public:
    template <class T>
    std::optional<T> get(Id id) const {
      const std::any* value = memory_->find_locked(id, typeid(T));
      if (value == nullptr) return std::nullopt;
      return std::any_cast<T>(*value);
    }
    template <class T>
    void insert_temp(Id id, T value) {
      Entry& entry = memory_->entries_[Key{id, typeid(T)}];
      store_value(entry.value, std::move(value));
      entry.persisted = nullptr;
    }
    template <class T>
    void insert_persisted(Id id, T value) {
      memory_->take_saved_locked(id, PersistedTag<T>::kTag);
      memory_->entries_[Key{id, typeid(T)}] = Entry{std::move(value), &persisted_codec<T>};
    }

   private:
    friend class GuiMemory;
    explicit Locked(GuiMemory& memory) : memory_(&memory) {}
    GuiMemory* memory_;
  };
  template <class Edit>
  decltype(auto) update(Edit&& edit) {
    std::lock_guard lock(mutex_);
    Locked locked(*this);
    return edit(locked);
  }

  template <class T>
  void remove(Id id) {
    std::lock_guard lock(mutex_);
    entries_.erase(Key{id, typeid(T)});
  }

  void clear();
  std::size_t size() const;

  // The persisted entries as one JSON object (entries saved earlier and not
  // read since are kept as they were).
  std::string save_text() const;
  // Replaces the saved entries with those of `text`; a text that is not an
  // object is ignored, a member whose key is malformed is dropped.
  void load_text(std::string_view text);

 private:
  // An entry that already holds a T takes the new value in place, so a
  // value stored again every frame is allocated once.
  template <class T>
  static void store_value(std::any& slot, T&& value) {
    using Value = std::decay_t<T>;
    if constexpr (std::is_move_assignable_v<Value>) {
      if (Value* held = std::any_cast<Value>(&slot)) {
        *held = std::forward<T>(value);
        return;
      }
    }
    slot = std::forward<T>(value);
  }
  struct Key {
    Id id;
    std::type_index type;
    friend bool operator<(const Key& a, const Key& b) {
      if (a.id != b.id) return a.id < b.id;
      return a.type < b.type;
    }
  };
  struct Codec {
    std::string_view tag;
    std::string (*write)(const std::any&);
  };
  struct Entry {
    std::any value;
    const Codec* persisted = nullptr;
  };

  template <class T>
  static std::string write_persisted(const std::any& value) {
    auto text = json::write_document(std::any_cast<const T&>(value));
    return text ? std::move(*text) : std::string("null");
  }
  template <class T>
  static constexpr Codec persisted_codec{PersistedTag<T>::kTag, &write_persisted<T>};

  const std::any* find_locked(Id id, std::type_index type) const;
  std::optional<std::string> take_saved_locked(Id id, std::string_view tag);

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  // Persisted entries read from the store and not yet asked for, by (id, tag).
  std::map<std::pair<std::uint64_t, std::string>, std::string> saved_;
};

}  // namespace veltrane::ui
