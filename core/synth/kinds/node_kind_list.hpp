// The node kinds' descriptors, gathered in kind-number order: the one list
// that every per-kind table is built from. A kind's descriptor stands in its
// own folder, which the build lists from the kind list
// (node_kind_descriptors.inc); adding a kind adds its line to that list, and
// the build checks that each descriptor stands at its kind's place.
#pragma once

#include <array>
#include <cstddef>

#include "core/synth/kinds/node_kind_descriptor.hpp"
#include "core/synth/kinds/node_kind_descriptors.inc"
#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

inline constexpr std::array<NodeKindDescriptor, kNodeKindCount> kNodeKindDescriptors{{
#define VT_NODE_KIND_DESCRIPTOR(name) k##name##Descriptor,
    VT_NODE_KINDS(VT_NODE_KIND_DESCRIPTOR)
#undef VT_NODE_KIND_DESCRIPTOR
}};

namespace node_kind_list {

constexpr std::array<std::string_view, kNodeKindCount> kListedNames{{
#define VT_NODE_KIND_LISTED_NAME(name) #name,
    VT_NODE_KINDS(VT_NODE_KIND_LISTED_NAME)
#undef VT_NODE_KIND_LISTED_NAME
}};

// Each descriptor stands at its kind number under its own name, with a tag
// name, a processor, a palette row and an add-module entry of its own kind;
// no two kinds share a tag name.
constexpr bool descriptors_are_consistent() {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKindDescriptor& kind = kNodeKindDescriptors[i];
    if (kind.name != kListedNames[i] || kind.tag_name.empty()) return false;
    if (kind.processing.processor.empty() || kind.workbench.palette.empty()) return false;
    if (kind.module_template.kind.payload.index() != i) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kNodeKindDescriptors[j].tag_name == kind.tag_name) return false;
    }
  }
  return true;
}
static_assert(kNodeKindDescriptors.size() == kNodeKindCount);
static_assert(descriptors_are_consistent());

}  // namespace node_kind_list
}  // namespace veltrane::synth
