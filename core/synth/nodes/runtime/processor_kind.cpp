/*
 * Turns a processor kind into its name through a table expanded from the same list as the enum, so
 * position and name stay in step.
 */
#include "core/synth/nodes/runtime/processor_kind.hpp"

#include <array>

namespace veltrane::synth {

namespace {

constexpr std::array<std::string_view, kProcessorKindCount> kNames{
#define VT_PROCESSOR_KIND_NAME(name) #name,
    VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_NAME)
#undef VT_PROCESSOR_KIND_NAME
};

}  // namespace

std::string_view processor_kind_name(ProcessorKind kind) noexcept {
  const std::size_t index = processor_kind_index(kind);
  // A number cast from outside the list yields "?" rather than an out-of-range read.
  return index < kNames.size() ? kNames[index] : std::string_view("?");
}

}  // namespace veltrane::synth
