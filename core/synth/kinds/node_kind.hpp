// What a node of a patch is: the 38 node kinds and their payloads (over the
// option enumerations and kind numbers of node_kind_tag.hpp), the structural
// count check and equality of kinds.
//
// Every operation here allocates nothing and may run on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/base/variant_of_rest.hpp"
#include "core/synth/kinds/node_kind_payloads.inc"
#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

// A node's kind: the kind number (the payload's index) and, for the kinds
// that have one, the payload fields in declaration order. A plain value.
struct NodeKind {
  // The payload of each kind, from the kind's folder (<kind>/<kind>_payload.hpp).
#define VT_NODE_KIND_PAYLOAD(name) using name = name##Payload;
  VT_NODE_KINDS(VT_NODE_KIND_PAYLOAD)
#undef VT_NODE_KIND_PAYLOAD

  // Alternatives stand in kind-number order: `payload.index()` is the kind
  // number.
#define VT_NODE_KIND_ALTERNATIVE(name) , name
  using Payload = typename base::VariantOfRest<void VT_NODE_KINDS(VT_NODE_KIND_ALTERNATIVE)>::type;
#undef VT_NODE_KIND_ALTERNATIVE

  Payload payload;

  NodeKindTag tag() const noexcept { return static_cast<NodeKindTag>(payload.index()); }
  std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(payload.index()); }

  friend bool operator==(const NodeKind&, const NodeKind&) = default;
};

static_assert(std::variant_size_v<NodeKind::Payload> == kNodeKindCount);

// The kind's JSON tag ("sync_oscillator").
std::string_view node_kind_tag_name(NodeKindTag tag) noexcept;
// The variant name used in reader messages ("SyncOscillator").
std::string_view node_kind_variant_name(NodeKindTag tag) noexcept;
// The kind number of a JSON tag; exact, case-sensitive match.
std::optional<NodeKindTag> node_kind_tag_from_name(std::string_view name) noexcept;
// A `NodeKind` of the tag with every payload field at zero / option 0.
NodeKind default_node_kind(NodeKindTag tag) noexcept;

// Whether the kind has no payload (bare kinds).
bool is_bare_node_kind(NodeKindTag tag) noexcept;
// Whether the kind carries a payload without fields (`multi_wave_oscillator`,
// `wavefolder`).
bool is_empty_node_kind(NodeKindTag tag) noexcept;

// The kind's primary field as the catalogues read it (a count, or an option's
// position); 0 for the kinds without a primary field.
std::uint8_t node_kind_primary_field(const NodeKind& kind) noexcept;

// Structural check before compiling: the first violated rule's message
// (comb frequency range, count limits, then catalogue consistency). The texts
// are static.
tl::expected<void, std::string_view> validate_node_counts(const NodeKind& kind) noexcept;

// Equal kind numbers and equal payload fields.
bool node_kind_equals(const NodeKind& a, const NodeKind& b) noexcept;

}  // namespace veltrane::synth
