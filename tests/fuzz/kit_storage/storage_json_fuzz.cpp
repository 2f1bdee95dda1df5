// Any bytes as the program's "storage.json", read by the key/value store from
// a file as it is at start-up, and as the text of the GUI memory. Reading
// never crashes; a file the store cannot use is moved aside and the store
// starts empty, a file it reads stays where it was and, written back, reads
// to the same entries. The GUI memory's saved text reads back to itself, and
// a persisted value that reads as its type survives a save and a load.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "kit/ui/toolkit/key_value_store.hpp"
#include "kit/ui/toolkit/memory.hpp"

namespace {

using namespace veltrane;

// One folder for the process, removed at exit.
const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "vt-fuzz-storage-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return std::filesystem::path(name);
  }();
  return path;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) std::abort();
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The (tag, id) of each entry of a saved text, as the memory names them.
std::vector<std::pair<std::string, ui::Id>> saved_entries(const std::string& text) {
  std::vector<std::pair<std::string, ui::Id>> entries;
  auto value = json::parse_value(text);
  if (!value || value->type() != json::Value::Type::Object) std::abort();
  for (const json::Member& member : value->members()) {
    const std::string_view key = member.key.as_string();
    const std::size_t blank = key.rfind(' ');
    if (blank == std::string_view::npos) std::abort();
    entries.emplace_back(
        std::string(key.substr(0, blank)),
        ui::Id::from_value(std::stoull(std::string(key.substr(blank + 1)), nullptr, 16)));
  }
  return entries;
}

// A persisted value that reads as T reads the same after a save and a load.
// A number beyond the type's range reads as infinity, which JSON cannot
// hold: it is saved as null and dropped at the next load, never changed.
template <class T>
void check_persisted(ui::GuiMemory& memory, ui::Id id) {
  const std::optional<T> value = memory.get_persisted<T>(id);
  if (!value) return;
  ui::GuiMemory again;
  again.load_text(memory.save_text());
  const std::optional<T> reread = again.get_persisted<T>(id);
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(*value)) {
      if (reread) std::abort();
      return;
    }
  }
  if (!reread || !(*reread == *value)) std::abort();
}

void check_memory(std::string_view text) {
  ui::GuiMemory memory;
  memory.load_text(text);
  const std::string saved = memory.save_text();
  ui::GuiMemory again;
  again.load_text(saved);
  if (again.save_text() != saved || again.size() != memory.size()) std::abort();
  for (const auto& [tag, id] : saved_entries(saved)) {
    if (tag == "bool") check_persisted<bool>(memory, id);
    if (tag == "f32") check_persisted<float>(memory, id);
    if (tag == "f64") check_persisted<double>(memory, id);
    if (tag == "i64") check_persisted<std::int64_t>(memory, id);
    if (tag == "u64") check_persisted<std::uint64_t>(memory, id);
    if (tag == "string") check_persisted<std::string>(memory, id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = folder() / std::string(ui::KeyValueStore::kFileName);
  std::filesystem::path aside = file;
  aside += std::string(ui::KeyValueStore::kUnreadableSuffix);
  std::filesystem::remove(aside);
  write_file(file, bytes);

  ui::KeyValueStore store = ui::KeyValueStore::open_file(file);
  const bool moved = std::filesystem::exists(aside);
  if (moved == std::filesystem::exists(file)) std::abort();
  if (moved) {
    if (!store.entries().empty() || read_file(aside) != bytes) std::abort();
  } else {
    if (read_file(file) != bytes) std::abort();
    // Written back whole, the entries read again as they were.
    const auto entries = store.entries();
    store.set("fuzz.written", "");
    store.remove("fuzz.written");
    if (!store.flush()) std::abort();
    const ui::KeyValueStore reopened = ui::KeyValueStore::open_file(file);
    if (std::filesystem::exists(aside) || reopened.entries() != entries) std::abort();
  }

  check_memory(bytes);
  if (auto saved = store.get(ui::GuiMemory::kStoreKey)) check_memory(*saved);
  return 0;
}
