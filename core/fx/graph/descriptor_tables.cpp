// The effect kind rows, one per kind, built from the kinds' descriptors.
#include <array>
#include <utility>
#include <variant>

#include "core/fx/graph/effect_kind_row.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/fx/kinds/effect_kind_list.hpp"

namespace veltrane::fx {
namespace {

// Settings compare by value, field by field.
template <EffectKindId kId>
bool same_settings(const EffectKind& a, const EffectKind& b) noexcept {
  // Throws if a payload holds another kind, which under noexcept ends the program, so the ids must
  // match before this is called.
  constexpr auto kIndex = static_cast<std::size_t>(kId);
  return std::get<kIndex>(a.payload) == std::get<kIndex>(b.payload);
}

// Expands to one row per index, in index order, so a row's position equals its id.
template <std::size_t... kIndex>
constexpr std::array<EffectKindRow, kEffectKindCount> rows_of_descriptors(
    std::index_sequence<kIndex...>) {
  return {{EffectKindRow{static_cast<EffectKindId>(kIndex), kEffectKindDescriptors[kIndex].since,
                         kEffectKindDescriptors[kIndex].parameters,
                         same_settings<static_cast<EffectKindId>(kIndex)>, nullptr, 0,
                         kEffectKindDescriptors[kIndex].document_name}...}};
}

constexpr std::array<EffectKindRow, kEffectKindCount> kRows =
    rows_of_descriptors(std::make_index_sequence<kEffectKindCount>{});

// effect_kind_row indexes by id without searching, so a row out of place would answer for the
// wrong kind; an empty name is refused as well.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].id) != i || kRows[i].name.empty()) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());
// The payload's index serves as the kind id, so a variant longer than the table would index past
// its end.
static_assert(std::variant_size_v<EffectKindPayload> == kEffectKindCount);

// Gathers the names into an array of their own because a span needs them side by side, not spread
// through the rows.
constexpr std::array<std::string_view, kEffectKindCount> kNames = [] {
  std::array<std::string_view, kEffectKindCount> names{};
  for (std::size_t i = 0; i < kRows.size(); ++i) names[i] = kRows[i].name;
  return names;
}();

}  // namespace

std::span<const EffectKindRow> effect_kind_rows() noexcept { return kRows; }

// The index is unchecked: an id at or above kEffectKindCount reads outside the table.
const EffectKindRow& effect_kind_row(EffectKindId id) noexcept {
  return kRows[static_cast<std::size_t>(id)];
}

// The id test comes first and short-circuits, so settings_equal only sees two payloads of the same
// kind.
bool effect_kind_settings_equal(const EffectKind& a, const EffectKind& b) noexcept {
  return a.id() == b.id() && effect_kind_row(a.id()).settings_equal(a, b);
}

std::string_view effect_kind_name(EffectKindId id) noexcept { return effect_kind_row(id).name; }

std::span<const std::string_view> effect_kind_names() noexcept { return kNames; }

std::uint32_t effect_kind_minimal_schema_version(EffectKindId kind) noexcept {
  return effect_kind_row(kind).since;
}

std::span<const EffectParameterDescriptor> effect_kind_descriptor_table(
    EffectKindId kind) noexcept {
  return effect_kind_row(kind).parameters;
}

}  // namespace veltrane::fx
