// Node kind names, the structural count check and equality of kinds, all
// read from the node kind rows.
#include "core/synth/kinds/node_kind.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/kinds/node_kind_table.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::synth {
namespace {

using node_kind_table::kRows;

// Expands to one element per variant index, so element i holds alternative i. The in-place
// construction takes no arguments and value-initialises the payload, which leaves fields without
// initialisers at zero.
template <std::size_t... Index>
constexpr std::array<NodeKind, kNodeKindCount> make_default_kinds(
    std::index_sequence<Index...>) noexcept {
  return {NodeKind{NodeKind::Payload(std::in_place_index<Index>)}...};
}

constexpr std::array<NodeKind, kNodeKindCount> kDefaultKinds =
    make_default_kinds(std::make_index_sequence<kNodeKindCount>());

// The bounds in this text are written by hand and do not follow the constants that
// validate_node_counts compares against. The error returned is a view of this literal, so it stays
// valid after the call.
constexpr std::string_view kCombRangeMessage =
    "comb construction: comb construction minimum must be in 20..=1000 Hz";
constexpr std::string_view kCatalogueMessage =
    "node catalog has an unaddressable port or forward input fallback";

// Every list addressable by a one-byte port, and every forwarding input
// reading an input that stands before it.
bool catalogue_is_consistent(const NodeKind& kind) noexcept {
  const auto inputs = node_input_ports(kind);
  const auto outputs = node_output_ports(kind);
  if (inputs.size() > kMaxPortsPerList || outputs.size() > kMaxPortsPerList) return false;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Forwarding must point strictly backwards: input 2 may read input 0 or 1, but not 2 or 3, and
    // input 0 can forward nowhere. This rules out cycles and lets one pass in list order resolve
    // every fallback.
    if (inputs[i].unwired == PortFallback::Input && inputs[i].fallback_input >= i) return false;
  }
  return true;
}

}  // namespace

constinit const std::string_view kParameterLabelText(catalogue_tables::kLabelText.data(),
                                                     catalogue_tables::kLabelText.size());

// Holds one row more than there are kinds; node_kind_info clamps any larger number to that last
// row. constinit forces compile-time initialisation, so static initialisers elsewhere can already
// read the rows.
constinit const std::array<NodeKindInfo, kNodeKindCount + 1> kNodeKindRows =
    node_kind_table::rows_and_unknown();

std::string_view node_kind_tag_name(NodeKindTag tag) noexcept {
  return node_kind_info(tag).tag_name;
}

std::string_view node_kind_variant_name(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  return index < kNodeKindCount ? node_kind_table::kVariantNames[index] : std::string_view();
}

std::optional<NodeKindTag> node_kind_tag_from_name(std::string_view name) noexcept {
  // Stops before the extra row, whose empty tag name would otherwise match an empty `name`.
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    if (kNodeKindRows[i].tag_name == name) return kNodeKindRows[i].tag;
  }
  return std::nullopt;
}

NodeKind default_node_kind(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  // A tag beyond the last kind yields NodeKind{}, which holds the first alternative.
  return index < kNodeKindCount ? kDefaultKinds[index] : NodeKind{};
}

bool is_bare_node_kind(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  // Bare is the default payload shape of a row, so the range check makes an unknown tag answer
  // false whatever the extra row holds.
  return index < kNodeKindCount && kNodeKindRows[index].payload == PayloadShape::Bare;
}

bool is_empty_node_kind(NodeKindTag tag) noexcept {
  return node_kind_info(tag).payload == PayloadShape::Empty;
}

std::uint8_t node_kind_primary_field(const NodeKind& kind) noexcept {
  // Each alternative's reader is a constant here, so the visit calls it
  // directly.
  return std::visit(
      [&kind](const auto& payload) -> std::uint8_t {
        using Payload = std::decay_t<decltype(payload)>;
        constexpr auto kRead = kRows[node_kind_table::kAlternativeIndex<Payload>].primary.read;
        // A kind without a primary field has a null reader; the compile-time branch discards the
        // call for it.
        if constexpr (kRead == nullptr) {
          return 0;
        } else {
          return kRead(kind.payload);
        }
      },
      kind.payload);
}

tl::expected<void, std::string_view> validate_node_counts(const NodeKind& kind) noexcept {
  if (const auto* comb = std::get_if<NodeKind::CombResonator>(&kind.payload)) {
    if (comb->minimum_frequency_hz < kCombMinimumFrequencyLowHz ||
        comb->minimum_frequency_hz > kCombMinimumFrequencyHighHz) {
      return tl::make_unexpected(kCombRangeMessage);
    }
  }
  const PrimaryField& primary = node_kind_info(kind.tag()).primary;
  // The meaning test must come first, because `read` is null for kinds without a primary field.
  // With a limit of 8, counts 1 to 8 pass while 0 and 9 return the row's message.
  if (primary.meaning == PrimaryMeaning::Count &&
      !primary.count_in_range(primary.read(kind.payload))) {
    return tl::make_unexpected(primary.count_message);
  }
  if (!catalogue_is_consistent(kind)) return tl::make_unexpected(kCatalogueMessage);
  return {};
}

// Variant equality compares the alternative index first and the payload fields only when the
// indices match.
bool node_kind_equals(const NodeKind& a, const NodeKind& b) noexcept { return a == b; }

}  // namespace veltrane::synth
