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
#define VT_PROCESSOR_KIND_CASE(n)     \
  case static_cast<ProcessorKind>(n): \
    return visitor(ProcessorKindConstant<static_cast<ProcessorKind>(n)>{});
  switch (kind) {
    VT_PROCESSOR_KIND_CASE(0)
    VT_PROCESSOR_KIND_CASE(1)
    VT_PROCESSOR_KIND_CASE(2)
    VT_PROCESSOR_KIND_CASE(3)
    VT_PROCESSOR_KIND_CASE(4)
    VT_PROCESSOR_KIND_CASE(5)
    VT_PROCESSOR_KIND_CASE(6)
    VT_PROCESSOR_KIND_CASE(7)
    VT_PROCESSOR_KIND_CASE(8)
    VT_PROCESSOR_KIND_CASE(9)
    VT_PROCESSOR_KIND_CASE(10)
    VT_PROCESSOR_KIND_CASE(11)
    VT_PROCESSOR_KIND_CASE(12)
    VT_PROCESSOR_KIND_CASE(13)
    VT_PROCESSOR_KIND_CASE(14)
    VT_PROCESSOR_KIND_CASE(15)
    VT_PROCESSOR_KIND_CASE(16)
    VT_PROCESSOR_KIND_CASE(17)
    VT_PROCESSOR_KIND_CASE(18)
    VT_PROCESSOR_KIND_CASE(19)
    VT_PROCESSOR_KIND_CASE(20)
    VT_PROCESSOR_KIND_CASE(21)
    VT_PROCESSOR_KIND_CASE(22)
    VT_PROCESSOR_KIND_CASE(23)
    VT_PROCESSOR_KIND_CASE(24)
    VT_PROCESSOR_KIND_CASE(25)
    VT_PROCESSOR_KIND_CASE(26)
    VT_PROCESSOR_KIND_CASE(27)
    VT_PROCESSOR_KIND_CASE(28)
    VT_PROCESSOR_KIND_CASE(29)
    VT_PROCESSOR_KIND_CASE(30)
    VT_PROCESSOR_KIND_CASE(31)
    VT_PROCESSOR_KIND_CASE(32)
    VT_PROCESSOR_KIND_CASE(33)
    VT_PROCESSOR_KIND_CASE(34)
    VT_PROCESSOR_KIND_CASE(35)
    VT_PROCESSOR_KIND_CASE(36)
  }
#undef VT_PROCESSOR_KIND_CASE
  base::internal_error("internal error: entered unreachable code: processor kind");
}

}  // namespace veltrane::synth
