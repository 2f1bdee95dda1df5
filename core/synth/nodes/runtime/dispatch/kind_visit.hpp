// Turns a processor kind number into a compile-time kind: `visitor` is
// called with std::integral_constant<ProcessorKind, kind>. Every table of the
// runtime is one such switch, so a kind's binding is named in one place.
#pragma once

#include <type_traits>

#include "core/base/internal_error.hpp"
#include "core/synth/nodes/runtime/processor_kind.hpp"

namespace veltrane::synth {

template <ProcessorKind Kind>
using ProcessorKindConstant = std::integral_constant<ProcessorKind, Kind>;

template <class Visitor>
decltype(auto) visit_processor_kind(ProcessorKind kind, Visitor&& visitor) {
#define VT_PROCESSOR_KIND_CASE(name) \
  case ProcessorKind::name:          \
    return visitor(ProcessorKindConstant<ProcessorKind::name>{});
  switch (kind) { VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_CASE) }
#undef VT_PROCESSOR_KIND_CASE
  base::internal_error("internal error: entered unreachable code: processor kind");
}

}  // namespace veltrane::synth
