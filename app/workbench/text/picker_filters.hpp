// The match rules the workbench's pickers share: an entry is found by its
// English label, by its translation in the interface language or by its
// identifier. Queries arrive lower-cased; entry texts are lower-cased with
// the full Unicode mapping.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::workbench {

struct ParameterEntry {
  std::string_view label;  // English
  synth::ParameterDescriptor descriptor;
};

struct FactorySoundEntry {
  std::string_view identifier;
  std::string_view display_name;  // English
  std::uint8_t category = 0;      // 0..5
};

inline constexpr std::uint8_t kAllFactoryCategories = 6;
inline constexpr std::size_t kFactorySoundCount = 28;
extern const std::array<FactorySoundEntry, kFactorySoundCount> kFactorySoundEntries;

// Full Unicode lower-case mapping; malformed bytes become U+FFFD.
std::string lower_case_text(std::string_view text);
// The query split at Unicode white space, empty pieces skipped.
std::vector<std::string_view> query_words(std::string_view query);

bool matches_parameter_query(std::string_view query, const kit::Catalogue& catalogue,
                             const ParameterEntry& entry);
bool matches_parameter_query_untranslated(std::string_view query, const ParameterEntry& entry);
// `category` 6 keeps every category.
bool matches_factory_sound_query(std::uint8_t category, std::string_view query,
                                 const kit::Catalogue& catalogue, const FactorySoundEntry& sound);
bool matches_all_query_words(std::string_view query, const kit::Catalogue& catalogue,
                             const ParameterEntry& entry);
bool matches_all_words_in_text(std::string_view query, std::string_view prepared_text);

// Another key of the same node: the entry names `node` but not the key `key`.
struct NodeParameterEntry {
  synth::NodeId node = 0;
  synth::ParameterId parameter;
};
bool is_other_key_of_node(synth::NodeId node, const synth::ParameterKey& key,
                          const NodeParameterEntry& entry) noexcept;

}  // namespace veltrane::workbench
