// What the runtime shares with the studio units: the closed set of studio
// processors with their shape checks and value counts (the parameter counts
// of their kinds), which kinds may hand
// state to each other and the zeroed delay-line sets the units are built
// from. The compressor detector and the lookahead ring live with the units
// that run them and are reached through here too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/kinds/effect_processor_kind.hpp"
#include "core/fx/units/common/lookahead_ring.hpp"
#include "core/fx/units/dynamics/compressor_detector.hpp"

namespace veltrane::fx {

// The values a unit is built from, and the text the program stops with when
// it is given any other count (compilation always passes the full set).
std::size_t studio_processor_value_count(EffectProcessorLayoutKind kind) noexcept;
void check_studio_processor_values(EffectProcessorLayoutKind kind, std::size_t count);

// Whether a node of kind `a` may hand its state to one of kind `b`.
bool effect_kinds_compatible(const EffectKind& a, const EffectKind& b) noexcept;

// Zeroed binary32 lines of the given lengths, for the units' constructors.
using ZeroedLine = std::vector<float>;
std::array<ZeroedLine, 4> alloc_delay_line_quad(std::span<const std::uint64_t, 4> lengths);

}  // namespace veltrane::fx
