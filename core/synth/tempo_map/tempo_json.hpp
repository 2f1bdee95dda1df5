// The canonical text of a tempo map: one compact JSON object, keys in a fixed
// order, numbers in the writer's shortest form with ".0" on whole numbers.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "core/synth/tempo_map/tempo_automation.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxTempoJsonBytes = 1048576;

// Validates first; a text over 1 MiB gives LimitExceeded.
MusicalTimeResult<std::string> encode_tempo_json(const TempoAutomation& automation);
// A validated map. Syntax and shape errors give InvalidDocument; this reader
// does not judge the spelling, which the tempo file checks by writing the
// map again.
MusicalTimeResult<TempoAutomation> decode_tempo_json(std::span<const std::uint8_t> text);

}  // namespace veltrane::synth
