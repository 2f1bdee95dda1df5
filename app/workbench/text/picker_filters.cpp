/*
 * Decides whether a picker entry matches a query, by substring search in the entry's texts. The
 * entry side is lower-cased here through ICU, but the query is not, so callers must pass it
 * lower-cased already. There are two styles of match: the whole query as one piece, spaces
 * included, or each of its words on its own in any order. The word style rests on a small UTF-8
 * decoder that finds the white space between words.
 */
#include "app/workbench/text/picker_filters.hpp"

#include <unicode/ustring.h>

#include "app/workbench/text/workbench_text.hpp"

namespace veltrane::workbench {

// The display name doubles as the key for its translation, so changing one here also changes what
// is looked up. The array size is fixed in the header: an extra row fails to compile, and a
// missing one leaves an empty entry at the end.
const std::array<FactorySoundEntry, kFactorySoundCount> kFactorySoundEntries{{
    {"init", "Classic subtractive", 0},
    {"fm-bell", "FM bell", 0},
    {"wavetable-pad", "Wavetable pad", 3},
    {"ladder-bass", "Ladder bass", 1},
    {"filter-bank", "Filter bank", 5},
    {"state-variable", "State-variable voice", 0},
    {"additive", "Additive spectrum", 3},
    {"additive-contours", "Partial contours", 3},
    {"spectral", "Spectral morph", 3},
    {"spectral-cartesian", "Cartesian spectral morph", 3},
    {"sample-loop", "Sample loop", 3},
    {"grain-cloud", "Grain cloud", 3},
    {"unison", "Unison stack", 0},
    {"mono-lead", "Mono lead", 2},
    {"function-gated", "Gated multi-segment motion", 4},
    {"function-one-shot", "One-shot multi-segment motion", 4},
    {"colored-noise", "Colored noise", 5},
    {"physical-noise", "Physical noise", 5},
    {"slew", "Slew sequence", 4},
    {"sequential-switch", "Sequential pitch routing", 4},
    {"control-sequence", "Three-row control sequence", 4},
    {"trigger-delay", "Delayed pulse contours", 4},
    {"sample-hold-bank", "Clocked control bank", 4},
    {"sync-oscillator", "Fractional sync lead", 2},
    {"multi-wave", "Shared-phase wave blend", 0},
    {"wavefolder", "Folded sine contours", 1},
    {"parameter-modulation", "Modulated partial contours", 4},
    {"musical-sequence", "Project-synced sequence", 4},
}};

namespace {

// The white space that separates query words.
bool is_query_space(char32_t c) noexcept {
  // The range ends at U+200A, so a zero-width space, U+200B, stays part of a word.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point at `at` and its byte length; a malformed sequence reads as
// one byte that is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) noexcept {
  // `at` must lie inside the text, as the lead byte is read without a check.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text counts as malformed, which keeps the loop below
  // within bounds.
  if (at + length > text.size()) return {0xFFFD, 1};
  if (length == 1) return {lead < 0x80 ? lead : 0xFFFD, 1};
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // The bytes E3 80 80 give 3, then 0xC0, then 0x3000, the ideographic space.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    // Only the lead byte is consumed, so a space that follows a broken lead is read again and
    // still splits the words.
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

bool contains(std::string_view text, std::string_view part) noexcept {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string lower_case_text(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t wide_length = 0;
  // UTF-16 never needs more units than the UTF-8 text has bytes, so this size plus a terminator is
  // enough.
  std::u16string wide(text.size() + 1, u'\0');
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_length,
                       text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(text);
  status = U_ZERO_ERROR;
  // The first call only measures, since lower-casing can change the length: U+0130 becomes two
  // code points. The empty locale is ICU's root, so the result does not follow the system
  // language.
  const std::int32_t lower_length = u_strToLower(nullptr, 0, wide.data(), wide_length, "", &status);
  std::u16string lower(static_cast<std::size_t>(lower_length) + 1, u'\0');
  // Measuring with no buffer leaves an overflow error in status, and ICU functions return at once
  // when status already holds a failure.
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length + 1, wide.data(), wide_length, "", &status);
  status = U_ZERO_ERROR;
  std::int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), lower_length, &status);
  std::string out(static_cast<std::size_t>(bytes) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes + 1, &bytes, lower.data(), lower_length, &status);
  // Drops the extra byte that held the terminator.
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

// The words are views into `query`, so its storage must outlive them. For " low  pass" the start
// moves to 1, "low" is taken at 4, the second space only moves the start to 6, and "pass" is taken
// after the loop.
std::vector<std::string_view> query_words(std::string_view query) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < query.size()) {
    const auto [c, length] = decode_at(query, at);
    if (is_query_space(c)) {
      if (at > start) words.push_back(query.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  if (query.size() > start) words.push_back(query.substr(start));
  return words;
}

bool matches_parameter_query_untranslated(std::string_view query, const ParameterEntry& entry) {
  if (query.empty()) return true;
  if (contains(lower_case_text(entry.label), query)) return true;
  // The key name is compared as stored, without lower-casing.
  return contains(synth::parameter_name(entry.descriptor.key), query);
}

bool matches_parameter_query(std::string_view query, const kit::Catalogue& catalogue,
                             const ParameterEntry& entry) {
  if (query.empty()) return true;
  if (contains(lower_case_text(entry.label), query)) return true;
  if (contains(lower_case_text(workbench_text(catalogue, entry.label)), query)) return true;
  return contains(synth::parameter_name(entry.descriptor.key), query);
}

bool matches_factory_sound_query(std::uint8_t category, std::string_view query,
                                 const kit::Catalogue& catalogue, const FactorySoundEntry& sound) {
  // The category is tested before the empty query, so an empty search still lists just the chosen
  // category.
  if (category != kAllFactoryCategories && category != sound.category) return false;
  if (query.empty()) return true;
  return contains(lower_case_text(sound.display_name), query) ||
         contains(lower_case_text(workbench_text(catalogue, sound.display_name)), query) ||
         contains(sound.identifier, query);
}

// A query without words matches any text. The prepared text must be lower-cased by the caller.
bool matches_all_words_in_text(std::string_view query, std::string_view prepared_text) {
  for (std::string_view word : query_words(query)) {
    if (!contains(prepared_text, word)) return false;
  }
  return true;
}

bool matches_all_query_words(std::string_view query, const kit::Catalogue& catalogue,
                             const ParameterEntry& entry) {
  // Words contain no white space, so the spaces between the three texts stop a word from matching
  // across a border. Different words may match in different texts, and the key name is lower-cased
  // here along with the rest.
  std::string text(entry.label);
  text += ' ';
  text += workbench_text(catalogue, entry.label);
  text += ' ';
  text += synth::parameter_name(entry.descriptor.key);
  return matches_all_words_in_text(query, lower_case_text(text));
}

bool is_other_key_of_node(synth::NodeId node, const synth::ParameterKey& key,
                          const NodeParameterEntry& entry) noexcept {
  if (entry.node != node) return false;
  // When `key` belongs to another node, every entry of `node` passes.
  return !(entry.node == key.node && entry.parameter == key.parameter);
}

}  // namespace veltrane::workbench
