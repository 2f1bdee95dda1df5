// The closed set of node processors. Every node of a compiled program runs
// exactly one of them; the number is the processor's position in the kind
// list, and every table indexed by processor kind (dispatch, construction,
// reset, note start, checkpoint copy, storage rows) uses this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

// The processors in the order the node kinds bring them (`VT_PROCESSOR_KINDS`
// of the kind list): their number, their count, their names and the switch
// of `visit_processor_kind` are made from that list.
enum class ProcessorKind : std::uint8_t {
#define VT_PROCESSOR_KIND_ENUMERATOR(name) name,
  VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_ENUMERATOR)
#undef VT_PROCESSOR_KIND_ENUMERATOR
};

#define VT_PROCESSOR_KIND_ONE(name) +1
inline constexpr std::size_t kProcessorKindCount = 0 VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_ONE);
#undef VT_PROCESSOR_KIND_ONE

constexpr std::size_t processor_kind_index(ProcessorKind kind) noexcept {
  return static_cast<std::size_t>(kind);
}

// The enumerator's name ("SampleHold").
std::string_view processor_kind_name(ProcessorKind kind) noexcept;

}  // namespace veltrane::synth
