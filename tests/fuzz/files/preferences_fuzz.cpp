// Feeds arbitrary bytes to the stored preferences reader and to the load and
// save around it. No input may crash or leak; a text read successfully must
// be one the writer gives back for the same pair; a load never fails, and a
// save right after a load of the same text writes exactly when the text was
// usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/files/preferences_store.hpp"
#include "engine/files/stored_preferences.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::engine;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_stored_preferences(text);
  if (decoded) {
    auto encoded = encode_stored_preferences(decoded->first, decoded->second);
    if (!encoded) std::abort();
    auto again = decode_stored_preferences(*encoded);
    if (!again || *again != *decoded) std::abort();
  }
  PreferencesLoad load = load_stored_preferences(text);
  if (!load.state.has_digest || load.state.replace_confirmed) std::abort();
  if (decoded.has_value() != (load.state.status == PreferencesStatus::InSync)) std::abort();
  PreferencesSave save = save_stored_preferences(load.state, text, load.language, load.appearance);
  if (save.text.has_value() != decoded.has_value()) std::abort();
  if (sha256_hex(text).size() != 64) std::abort();
  return 0;
}
