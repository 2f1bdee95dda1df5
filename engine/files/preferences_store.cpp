/*
 * Guards the stored preferences with a digest of the text last seen. Loading records that digest
 * and a status; saving compares it with what is stored now, and returns text to store only when
 * both agree. The caller does the storing and keeps the state between calls.
 */
#include "engine/files/preferences_store.hpp"

#include "core/digest/sha256.hpp"

namespace veltrane::engine {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return digest::to_hex(digest::sha256(bytes));
}

std::string sha256_hex(std::string_view bytes) { return digest::to_hex(digest::sha256(bytes)); }

PreferencesLoad load_stored_preferences(const std::optional<std::string>& stored) {
  PreferencesLoad load;
  if (!stored) return load;
  load.state.has_digest = true;
  // Taken before decoding, so even an unusable text counts as seen and a confirmed replacement can
  // pass the change test.
  load.state.digest = digest::sha256(std::string_view(*stored));
  auto decoded = decode_stored_preferences(std::string_view(*stored));
  if (decoded) {
    load.language = decoded->first;
    load.appearance = decoded->second;
  } else {
    load.state.status = static_cast<PreferencesStatus>(decoded.error());
  }
  return load;
}

PreferencesSave save_stored_preferences(PreferencesStoreState& state,
                                        const std::optional<std::string>& stored,
                                        PreferredLanguage language, Appearance appearance) {
  if (state.status != PreferencesStatus::InSync && !state.replace_confirmed) {
    return PreferencesSave{std::nullopt, state.status};
  }
  const bool changed = stored.has_value() != state.has_digest ||
                       (stored && digest::sha256(std::string_view(*stored)) != state.digest);
  // Adopts the new text's digest but withdraws the confirmation, which was given for a different
  // text. The next save is refused until it is confirmed again.
  if (changed) {
    state.has_digest = stored.has_value();
    state.digest = stored ? digest::sha256(std::string_view(*stored)) : digest::Sha256Digest{};
    state.replace_confirmed = false;
    state.status = PreferencesStatus::ChangedElsewhere;
    return PreferencesSave{std::nullopt, PreferencesStatus::ChangedElsewhere};
  }
  auto text = encode_stored_preferences(language, appearance);
  if (!text) return PreferencesSave{std::nullopt, state.status};
  // The digest already describes the returned text, so the caller must store it before saving
  // again.
  state.has_digest = true;
  state.digest = digest::sha256(std::string_view(*text));
  state.replace_confirmed = false;
  state.status = PreferencesStatus::InSync;
  return PreferencesSave{std::move(text), PreferencesStatus::InSync};
}

std::string_view saved_performance_older_document_text() noexcept {
  return "Saved performance belongs to an older document";
}

}  // namespace veltrane::engine
