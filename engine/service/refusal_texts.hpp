// The fixed texts with which the service refuses live sound edits and
// output-effects updates. Any other refusal carries the text of the error
// that caused it, unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::engine {

inline constexpr std::string_view kRequestIdentitiesExhaustedText =
    "Audio request identities exhausted";
inline constexpr std::string_view kLiveEffectsChannelGoneText =
    "Live output effects channel is unavailable";

// The design that was playing stays installed.
std::string design_refused_text(std::uint64_t design, std::string_view refusal);

}  // namespace veltrane::engine
