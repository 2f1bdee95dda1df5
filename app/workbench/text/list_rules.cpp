/*
 * Rules behind the workbench's lists and search fields, written as free functions that keep no
 * state between calls. Text is scanned one UTF-8 code point at a time through
 * `list_text_code_point`, and one white space test decides where words end, what is trimmed and
 * which lines count as blank. The target picker's list applies the eligibility rule first and the
 * search second. Other functions drop watched entries that a patch no longer supports, compare
 * control states, build a frequency grid and pick placement seeds. Some results point into the
 * caller's data, so that data must outlive them.
 */
#include "app/workbench/text/list_rules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::workbench {
namespace {

// The code point that starts at `at` and the offset after it; a malformed
// sequence reads as one code point that is not white space.
std::pair<UChar32, std::int32_t> list_text_code_point(std::string_view text, std::int32_t at) {
  UChar32 c = 0;
  // U8_NEXT moves `at` forward by at least one byte even on malformed input, which is why the
  // scanning loops end. It reads before testing the length, so `at` must be below the size.
  U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
  return {c, at};
}

// True for empty text as well.
bool white_space_only(std::string_view text) {
  std::int32_t at = 0;
  while (at < static_cast<std::int32_t>(text.size())) {
    const auto [c, next] = list_text_code_point(text, at);
    if (!is_unicode_white_space(static_cast<char32_t>(c))) return false;
    at = next;
  }
  return true;
}

}  // namespace

bool parameter_is_target_eligible(const synth::ParameterDescriptor& descriptor) {
  // The integer scale rules a parameter out whatever its kind; past this test, a kind missing from
  // the switch is eligible.
  if (descriptor.scale == synth::ParameterScale::Integer) return false;
  using K = synth::ParameterKind;
  switch (descriptor.key.kind) {
    case K::Phase:
    case K::SampleOffset:
    case K::UnisonPhaseSpread:
    case K::InitialValue:
    case K::FollowerPhase:
    case K::SyncClockPhase:
    case K::UnisonPhase:
      return false;
    default:
      return true;
  }
}

bool target_picker_search_matches(const TargetPickerSearch& search, const ParameterEntry& row) {
  return matches_all_query_words(lower_case_text(search.query), search.catalogue, row);
}

// Keeps the order of `rows` and returns pointers into it, so they dangle once that storage goes or
// moves.
std::vector<const ParameterEntry*> target_picker_eligible(std::span<const ParameterEntry> rows,
                                                          const TargetPickerSearch& search) {
  std::vector<const ParameterEntry*> eligible;
  for (const ParameterEntry& row : rows) {
    if (!parameter_is_target_eligible(row.descriptor)) continue;
    if (!target_picker_search_matches(search, row)) continue;
    eligible.push_back(&row);
  }
  return eligible;
}

void prune_watched_parameters(std::vector<WatchedParameter>& watched, const synth::Patch& patch) {
  std::erase_if(watched, [&](const WatchedParameter& entry) {
    for (const synth::NodeSpec& node : patch.nodes) {
      if (node.id != entry.node) continue;
      // The first node with the entry's id decides: the entry goes when that node's kind has no
      // descriptor for the key. An entry whose node is not found goes too.
      return synth::parameter_descriptor_for(node.kind, entry.key) == nullptr;
    }
    return true;
  });
}

void prune_watched_ports(std::vector<std::uint8_t>& ports, const synth::NodeSpec& node) {
  const std::size_t count = synth::node_output_ports(node.kind).size();
  // Ports are indexes from 0: with two outputs, 0 and 1 stay and 2 is dropped.
  std::erase_if(ports, [count](std::uint8_t port) { return port >= count; });
}

void retain_in_range(std::vector<float>& values, float lower, float upper) {
  // Both bounds are inclusive. The negated test also removes NaN, which fails every comparison;
  // `value < lower || value > upper` would keep it.
  std::erase_if(values, [=](float value) { return !(lower <= value && value <= upper); });
}

std::vector<synth::GlobalControlId> changed_global_controls(
    std::span<const synth::GlobalControlId> ids, const synth::GlobalControlState& before,
    const synth::GlobalControlState& after) {
  std::vector<synth::GlobalControlId> changed;
  for (const synth::GlobalControlId id : ids) {
    // Comparing bits makes 0.0 and -0.0 differ, while a NaN with unchanged bits counts as
    // unchanged.
    const auto a = std::bit_cast<std::uint64_t>(synth::global_control_value(before, id));
    const auto b = std::bit_cast<std::uint64_t>(synth::global_control_value(after, id));
    if (a != b) changed.push_back(id);
  }
  return changed;
}

void response_frequency_grid(double lo, double hi, std::size_t first, std::size_t last,
                             std::span<const double> extra, std::vector<double>& frequencies) {
  // Clearing keeps the capacity, so a reused vector need not allocate again. `extra` must not view
  // `frequencies`, since it is read after this.
  frequencies.clear();
  if (last >= first) {
    for (std::size_t n = first;; ++n) {
      const double t = static_cast<double>(n) / 96.0;
      // `lo` and `hi` are natural logarithms, so equal steps of n give equal frequency ratios.
      // With ln 20 and ln 20000, n = 0 gives 20, n = 48 about 632.5 and n = 96 gives 20000.
      frequencies.push_back(std::exp(lo * (1.0 - t) + hi * t));
      // Testing after the push includes `last` and stops before n could wrap past the largest
      // size_t.
      if (n == last) break;
    }
  }
  // The extra frequencies go at the end unsorted, so the whole result need not ascend.
  frequencies.insert(frequencies.end(), extra.begin(), extra.end());
}

std::vector<double> response_frequency_grid(double lo, double hi, std::size_t first,
                                            std::size_t last, std::span<const double> extra) {
  std::vector<double> frequencies;
  // Without the guard, `last - first` would wrap to a huge reservation for an empty range.
  if (last >= first) frequencies.reserve(last - first + 1 + extra.size());
  response_frequency_grid(lo, hi, first, last, extra, frequencies);
  return frequencies;
}

bool is_unicode_white_space(char32_t c) noexcept {
  // ICU reports a malformed sequence as a negative number, which the callers' cast turns into a
  // value above 0x10FFFF (-1 becomes 0xFFFFFFFF), so it is never white space.
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < size) {
    const auto [c, next] = list_text_code_point(text, begin);
    if (!is_unicode_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = size;
  // Stepping back stops at `begin`; text of white space alone skips this loop and yields an empty
  // view.
  while (end > begin) {
    std::int32_t at = end;
    UChar32 c = 0;
    U8_PREV(text.data(), begin, at, c);
    if (!is_unicode_white_space(static_cast<char32_t>(c))) break;
    end = at;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string> search_words(std::string_view query) {
  std::vector<std::string> words;
  const auto size = static_cast<std::int32_t>(query.size());
  std::int32_t start = 0;
  std::int32_t at = 0;
  while (at < size) {
    const auto [c, next] = list_text_code_point(query, at);
    if (is_unicode_white_space(static_cast<char32_t>(c))) {
      // Equal offsets mean leading or repeated white space, which adds no word. " Low  Pass" cuts
      // bytes 1 to 3 here, skips the second space at 5, and leaves bytes 6 to 9 to the push after
      // the loop.
      if (at > start) {
        words.push_back(lower_case_text(
            query.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start))));
      }
      start = next;
    }
    at = next;
  }
  if (size > start) words.push_back(lower_case_text(query.substr(static_cast<std::size_t>(start))));
  return words;
}

std::vector<std::string> non_blank_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    // Only a '\r' right before '\n' is removed; a last line without '\n' keeps its own.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty() && !white_space_only(line)) lines.emplace_back(line);
    start = next;
  }
  return lines;
}

// Only the title is lowered here, so `search` must arrive in lower case to match it; the detail is
// compared as it stands.
bool sound_list_entry_kept(std::string_view search, std::string_view title,
                           std::string_view detail) {
  if (search.empty()) return true;
  if (lower_case_text(title).find(search) != std::string::npos) return true;
  return detail.find(search) != std::string_view::npos;
}

std::vector<std::pair<std::uint32_t, std::size_t>> placement_seeds(
    std::span<const std::vector<std::uint32_t>> groups, std::size_t start,
    std::span<const std::uint32_t> counts) {
  std::vector<std::pair<std::uint32_t, std::size_t>> seeds;
  for (std::size_t index = start; index < groups.size(); ++index) {
    // Both checks run before the count is looked at, so an empty group is an error even when its
    // count is not zero.
    if (index >= counts.size()) base::internal_error("placement group without a count");
    if (groups[index].empty()) base::internal_error("placement group without a module");
    if (counts[index] != 0) continue;
    // With start 1, groups {4}, {7, 8}, {9} and counts 0, 0, 3, the only seed is (7, 1).
    seeds.emplace_back(groups[index].front(), index);
  }
  return seeds;
}

std::vector<ViewportNamedRecord> viewport_named_records(
    std::span<const ui::NamedWidgetRecord> records) {
  std::vector<ViewportNamedRecord> viewports;
  for (const ui::NamedWidgetRecord& record : records) {
    if (record.name.find("viewport") == std::string::npos) continue;
    // The pointer refers to the caller's record, while both rectangles are stored beside it.
    viewports.push_back({&record, record.rect, record.interact_rect});
  }
  return viewports;
}

}  // namespace veltrane::workbench
