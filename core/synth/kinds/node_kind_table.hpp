// The node kind rows, one per kind in kind-number order. Internal: the rest
// of the system reads a row through `node_kind_info`; only the kind module
// itself, and the JSON declaration that needs the names at compile time,
// include this.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/kinds/node_kind_list.hpp"
#include "core/synth/kinds/node_kind_lists.inc"
#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {

// Internal linkage, so that the tables export no symbols; node_kind.cpp
// alone emits them, through `kNodeKindRows`.
namespace {

template <class Alternative, class Variant>
struct AlternativeIndex;
template <class Alternative, class... Alternatives>
struct AlternativeIndex<Alternative, std::variant<Alternatives...>> {
  static constexpr std::size_t value = [] {
    constexpr bool kMatches[] = {std::is_same_v<Alternative, Alternatives>...};
    std::size_t index = 0;
    while (!kMatches[index]) ++index;
    return index;
  }();
};
// The kind number of a payload alternative.
template <class Payload>
constexpr std::size_t kAlternativeIndex = AlternativeIndex<Payload, NodeKind::Payload>::value;

// The variant names of reader messages, by kind number: the kinds' own names.
constexpr std::array<std::string_view, kNodeKindCount> kVariantNames = [] {
  std::array<std::string_view, kNodeKindCount> names{};
  for (std::size_t i = 0; i < kNodeKindCount; ++i) names[i] = kNodeKindDescriptors[i].name;
  return names;
}();

// The port and parameter lists and the primary field of each kind, from its
// folder; its names, payload shape and schema gate come from its descriptor
// (`with_descriptors`).
constexpr std::array<NodeKindInfo, kNodeKindCount> kListRows{{
#define VT_NODE_KIND_LISTS(name) k##name##Lists,
    VT_NODE_KINDS(VT_NODE_KIND_LISTS)
#undef VT_NODE_KIND_LISTS
}};

// The rows: the lists above with each kind's descriptor.
constexpr std::array<NodeKindInfo, kNodeKindCount> with_descriptors(
    const std::array<NodeKindInfo, kNodeKindCount>& lists) {
  std::array<NodeKindInfo, kNodeKindCount> rows = lists;
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKindDescriptor& kind = kNodeKindDescriptors[i];
    rows[i].tag_name = kind.tag_name;
    rows[i].payload = kind.payload;
    rows[i].schema = kind.schema;
  }
  return rows;
}

constexpr std::array<NodeKindInfo, kNodeKindCount> kRows = with_descriptors(kListRows);

// The row read for a kind number beyond the last kind.
constexpr NodeKindInfo kUnknownRow{.tag = static_cast<NodeKindTag>(kNodeKindCount),
                                   .schema = {.since = std::numeric_limits<std::uint32_t>::max()}};

template <class Entry>
constexpr bool list_fits(const ListSpec<Entry>& spec, const PrimaryField& primary) {
  switch (spec.form) {
    case ListForm::Fixed:
      return spec.other_mode.empty();
    case ListForm::ByMode:
      return primary.meaning == PrimaryMeaning::Option;
    case ListForm::Prefix:
    case ListForm::PerCount:
      return primary.meaning == PrimaryMeaning::Count && spec.lanes.per_lane > 0 &&
             spec.list.size() == spec.stored_size(primary.limit);
  }
  return false;
}

template <std::size_t... Index>
constexpr bool payload_shapes_fit(std::index_sequence<Index...>) {
  return ((std::is_empty_v<std::variant_alternative_t<Index, NodeKind::Payload>> ==
           (kRows[Index].payload != PayloadShape::Fields)) &&
          ...);
}

// The rows and, after them, `kUnknownRow`.
constexpr std::array<NodeKindInfo, kNodeKindCount + 1> rows_and_unknown() {
  std::array<NodeKindInfo, kNodeKindCount + 1> rows{};
  std::copy(kRows.begin(), kRows.end(), rows.begin());
  rows.back() = kUnknownRow;
  return rows;
}

// Rows stand at their kind number, count-sized lists are stored for exactly
// the kind's count range, and only the kinds with fields have a payload.
// (That a kind has a primary reader exactly when its primary means something
// is checked by the kinds tests: GCC cannot compare function addresses in a
// constant expression under the sanitizers.)
constexpr bool rows_are_consistent() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const NodeKindInfo& row = kRows[i];
    if (static_cast<std::size_t>(row.tag) != i || row.tag_name.empty()) return false;
    if (!list_fits(row.inputs, row.primary) || !list_fits(row.outputs, row.primary) ||
        !list_fits(row.parameters, row.primary)) {
      return false;
    }
  }
  return payload_shapes_fit(std::make_index_sequence<kNodeKindCount>());
}
static_assert(rows_are_consistent());

}  // namespace
}  // namespace veltrane::synth::node_kind_table
