// List rules that the graph canvas, the workbench panels and pages, the
// library and save views and the acceptance driver share: which parameters
// the parameter-target picker offers, which watched parameters and ports
// survive a patch edit, the frequency grid of response plots, how a search
// query and a multi-line field are split, the seeds of module placement and
// the sound list filter. Each is a filter, a map or an in-place pruning over
// a list the caller owns; pruning keeps the survivors' order, shortens the
// list and never reallocates. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/workbench/text/picker_filters.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {

// ---- parameter-target picker ---------------------------------------------------

// What the picker's search field holds: the query as typed and the
// interface language the labels are matched in.
struct TargetPickerSearch {
  std::string_view query;
  const kit::Catalogue& catalogue;
};
// Whether cables and modulations may target the parameter: not integer
// scaled and not one of the phase-like keys.
bool parameter_is_target_eligible(const synth::ParameterDescriptor& descriptor);
// Every word of the lower-cased query is in the row's English label, its
// translation or its key name.
bool target_picker_search_matches(const TargetPickerSearch& search, const ParameterEntry& row);
// The rows the picker offers, in input order: not integer scaled, not a
// phase-like key, and accepted by the search (asked last).
std::vector<const ParameterEntry*> target_picker_eligible(std::span<const ParameterEntry> rows,
                                                          const TargetPickerSearch& search);

// ---- watched signals -------------------------------------------------------------

struct WatchedParameter {
  synth::NodeId node = 0;
  synth::ParameterId key;
  friend bool operator==(const WatchedParameter&, const WatchedParameter&) = default;
};
// Keeps an entry whose node is in the patch and whose kind's catalogue has
// the key.
void prune_watched_parameters(std::vector<WatchedParameter>& watched, const synth::Patch& patch);
// Keeps the output port indexes the node's kind still has.
void prune_watched_ports(std::vector<std::uint8_t>& ports, const synth::NodeSpec& node);

// Keeps the entries whose key (`key_of(entry)`) the kind's catalogue has.
template <class Entry, class KeyOf>
void retain_cataloged_keys(std::vector<Entry>& entries, const synth::NodeKind& kind,
                           KeyOf&& key_of) {
  std::erase_if(entries, [&](const Entry& entry) {
    return synth::parameter_descriptor_for(kind, key_of(entry)) == nullptr;
  });
}
// The same for entries that start with their key (pairs and tuples).
template <class Entry>
void retain_cataloged_keys(std::vector<Entry>& entries, const synth::NodeKind& kind) {
  retain_cataloged_keys(
      entries, kind, [](const Entry& entry) -> synth::ParameterId { return std::get<0>(entry); });
}

// Keeps v with lower ≤ v ≤ upper; values that are not numbers go.
void retain_in_range(std::vector<float>& values, float lower, float upper);

// The ids of `ids`, in order, whose values differ between the states as
// 64-bit patterns (0 and −0 differ, two equal NaN patterns do not).
std::vector<synth::GlobalControlId> changed_global_controls(
    std::span<const synth::GlobalControlId> ids, const synth::GlobalControlState& before,
    const synth::GlobalControlState& after);

// ---- response plots ----------------------------------------------------------------

// For n = first..=last: exp(lo × (1 − n / 96) + hi × n / 96), then the
// values of `extra` in order. Written into `frequencies` (cleared first).
void response_frequency_grid(double lo, double hi, std::size_t first, std::size_t last,
                             std::span<const double> extra, std::vector<double>& frequencies);
std::vector<double> response_frequency_grid(double lo, double hi, std::size_t first,
                                            std::size_t last, std::span<const double> extra);

// ---- texts -------------------------------------------------------------------------

// Whether the code point is Unicode white space.
bool is_unicode_white_space(char32_t c) noexcept;
// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text) noexcept;
// The words of a query: split at runs of Unicode white space, each word
// lower-cased by the full Unicode rules.
std::vector<std::string> search_words(std::string_view query);
// The lines of a multi-line field (a line ends at LF, one CR before it is
// removed), without those that are empty or white space only; the others
// exactly as typed.
std::vector<std::string> non_blank_lines(std::string_view text);

// An entry of the sound list stays when the search is empty, when its
// lower-cased title contains the search, or when its detail text, as
// stored, contains it.
bool sound_list_entry_kept(std::string_view search, std::string_view title,
                           std::string_view detail);
// The kept entries in their order; `title_of` and `detail_of` give each
// entry's two texts.
template <class Entry, class TitleOf, class DetailOf>
std::vector<const Entry*> filter_sound_list(std::span<const Entry> entries, std::string_view search,
                                            TitleOf&& title_of, DetailOf&& detail_of) {
  std::vector<const Entry*> kept;
  for (const Entry& entry : entries) {
    if (sound_list_entry_kept(search, title_of(entry), detail_of(entry))) kept.push_back(&entry);
  }
  return kept;
}

// ---- placement and acceptance ------------------------------------------------------

// (first module of the group, group index) for each group from `start` on
// whose count is 0. Every index has a count and every group a member; a
// violation ends the program.
std::vector<std::pair<std::uint32_t, std::size_t>> placement_seeds(
    std::span<const std::vector<std::uint32_t>> groups, std::size_t start,
    std::span<const std::uint32_t> counts);

struct ViewportNamedRecord {
  const ui::NamedWidgetRecord* record = nullptr;
  ui::Rect rect;
  ui::Rect interact_rect;
};
// The records whose names contain "viewport", in frame order.
std::vector<ViewportNamedRecord> viewport_named_records(
    std::span<const ui::NamedWidgetRecord> records);

}  // namespace veltrane::workbench
