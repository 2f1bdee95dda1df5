// The effect document: a small graph of effect nodes, each of one effect
// kind with its parameter values and weighted inputs, and the node whose
// output leaves the graph. Documents are plain values, copied and compared
// by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/variant_of_rest.hpp"
#include "core/fx/kinds/effect_kind_list.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"

namespace veltrane::fx {

// The alternatives follow `EffectKindId`, so a kind's index is its id.
#define VT_EFFECT_KIND_ALTERNATIVE(id) , typename EffectKindSettings<EffectKindId::id>::type
using EffectKindPayload =
    typename base::VariantOfRest<void VT_EFFECT_KINDS(VT_EFFECT_KIND_ALTERNATIVE)>::type;
#undef VT_EFFECT_KIND_ALTERNATIVE

struct EffectKind {
  EffectKindPayload payload;

  EffectKindId id() const noexcept { return static_cast<EffectKindId>(payload.index()); }
  friend bool operator==(const EffectKind&, const EffectKind&) = default;
};

// The kind with default settings (peak, cubic, off, no capacity, no stages).
EffectKind effect_kind(EffectKindId id);
// The kind as a new node takes it: the settings its folder names for a new
// node (`kNew`), else the default settings.
EffectKind new_effect_kind(EffectKindId id);
// The kind's name in documents ("stereo_width").
std::string_view effect_kind_name(EffectKindId id) noexcept;
std::span<const std::string_view> effect_kind_names() noexcept;

// A node's parameter values, visited in key order.
using EffectParameters = std::map<EffectParameterId, double>;

struct EffectConnection {
  std::uint32_t source = 0;
  double gain = 0;
  friend bool operator==(const EffectConnection&, const EffectConnection&) = default;
};

struct EffectNodeSpec {
  std::uint32_t id = 0;
  EffectKind kind;
  EffectParameters parameters;
  std::vector<EffectConnection> inputs;
  // Float fields compare as floats: a NaN equals nothing.
  friend bool operator==(const EffectNodeSpec&, const EffectNodeSpec&) = default;
};

struct EffectDocument {
  std::uint32_t schema_version = 0;
  std::vector<EffectNodeSpec> nodes;
  std::uint32_t output = 0;
  friend bool operator==(const EffectDocument&, const EffectDocument&) = default;
};

// Schema version 1, one input node 0 without parameters or inputs, output 0.
EffectDocument effect_document_passthrough();

// Element-wise equality of two node lists; lists of unequal length differ.
bool effect_nodes_equal(std::span<const EffectNodeSpec> a, std::span<const EffectNodeSpec> b);

// The lowest schema version that can hold the kind, a parameter of it, and
// a node (its kind and every parameter it sets).
std::uint32_t effect_kind_minimal_schema_version(EffectKindId kind) noexcept;
std::uint32_t effect_parameter_minimal_schema_version(EffectKindId kind,
                                                      EffectParameterId key) noexcept;
std::uint32_t effect_node_minimal_schema_version(const EffectNodeSpec& node) noexcept;
// The lowest schema version that holds every node of the document.
std::uint32_t effect_document_minimal_schema_version(const EffectDocument& document) noexcept;

// Sets parameter `key` of the node at `position` and raises the document's
// schema version to one that holds it: every writer of a parameter goes
// through here, so a saved document never names a version too low for
// what it holds.
void effect_document_set_parameter(EffectDocument& document, std::size_t position,
                                   EffectParameterId key, double value);

// Editing helpers: the node with one more input, or with one parameter set
// (inserted or replaced).
EffectNodeSpec effect_node_with_input(EffectNodeSpec node, std::uint32_t source, double gain);
EffectNodeSpec effect_node_with_parameter(EffectNodeSpec node, EffectParameterId key, double value);

}  // namespace veltrane::fx
