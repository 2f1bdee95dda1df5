/*
 * Checks the kind table at compile time, then answers from it at run time. A processor is named by
 * the table index of one kind, whose parameter count and check text serve the kinds that share it.
 * State hand-over compares ids and payload settings instead. No state is kept between calls.
 */
#include "core/fx/runtime/studio_processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/fx/kinds/effect_kind_list.hpp"

namespace veltrane::fx {

namespace {

// A studio processor is one whose numbering kind carries a check text.
constexpr std::string_view studio_check_of(EffectProcessorLayoutKind kind) {
  if (kind == EffectProcessorLayoutKind::None) return {};
  return kEffectKindDescriptors[static_cast<std::size_t>(kind)].studio_check;
}

// A studio processor's values are the parameters of the kind it is numbered
// by, and every kind that shares it has as many; only the numbering kind
// carries the check text.
constexpr std::size_t value_count_of(EffectProcessorLayoutKind kind) {
  return kEffectKindDescriptors[static_cast<std::size_t>(kind)].parameters.size();
}
constexpr bool studio_checks_are_consistent() {
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const EffectKindDescriptor& kind = kEffectKindDescriptors[i];
    const bool numbering = kind.processor != EffectProcessorLayoutKind::None &&
                           static_cast<std::size_t>(kind.processor) == i;
    // If kinds 5 and 6 both name processor 5, only kind 5 may carry text, and with text there both
    // need equally many parameters.
    if (!kind.studio_check.empty() && !numbering) return false;
    if (!studio_check_of(kind.processor).empty() &&
        kind.parameters.size() != value_count_of(kind.processor)) {
      return false;
    }
  }
  return true;
}
static_assert(studio_checks_are_consistent());

template <std::size_t N>
std::array<ZeroedLine, N> alloc_lines(std::span<const std::uint64_t, N> lengths) {
  std::array<ZeroedLine, N> lines;
  for (std::size_t i = 0; i < N; ++i) lines[i].assign(lengths[i], 0.0f);
  return lines;
}

}  // namespace

std::size_t studio_processor_value_count(EffectProcessorLayoutKind kind) noexcept {
  return value_count_of(kind);
}

void check_studio_processor_values(EffectProcessorLayoutKind kind, std::size_t count) {
  const std::string_view check = studio_check_of(kind);
  // The empty text has to be caught first: it covers None, which value_count_of would use as a
  // table index untested.
  if (check.empty()) base::internal_error("not a studio processor");
  if (count != value_count_of(kind)) base::internal_error(check);
}

bool effect_kinds_compatible(const EffectKind& a, const EffectKind& b) noexcept {
  const auto* echo_a = std::get_if<EchoKind>(&a.payload);
  const auto* echo_b = std::get_if<EchoKind>(&b.payload);
  // Echo payloads are settled before the ids are compared, so they match on maximum delay alone,
  // even under different ids. The comparison is on bits: 0.0 and -0.0 differ.
  if (echo_a != nullptr && echo_b != nullptr) {
    return std::bit_cast<std::uint32_t>(echo_a->maximum_delay_ms) ==
           std::bit_cast<std::uint32_t>(echo_b->maximum_delay_ms);
  }
  // The std::get calls below need equal ids to mean equal payload types; otherwise they would
  // throw out of a noexcept function and terminate the program.
  if (a.id() != b.id()) return false;
  if (const auto* eq = std::get_if<EqualizerKind>(&a.payload)) {
    return eq->mode == std::get<EqualizerKind>(b.payload).mode;
  }
  if (const auto* clipper = std::get_if<SoftClipperKind>(&a.payload)) {
    return clipper->mode == std::get<SoftClipperKind>(b.payload).mode;
  }
  if (const auto* expander = std::get_if<ExpanderKind>(&a.payload)) {
    return expander->lookahead == std::get<ExpanderKind>(b.payload).lookahead;
  }
  if (const auto* phaser = std::get_if<PhaserKind>(&a.payload)) {
    return phaser->stages == std::get<PhaserKind>(b.payload).stages;
  }
  return true;
}

std::array<ZeroedLine, 4> alloc_delay_line_quad(std::span<const std::uint64_t, 4> lengths) {
  return alloc_lines(lengths);
}

}  // namespace veltrane::fx
