// How many of a smaller unit of time make one second: the conversions between
// device timestamps, clock readings, policy intervals and sample counts.
#pragma once

#include <cstdint>

namespace veltrane::base {

inline constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
inline constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
inline constexpr std::uint64_t kMillisecondsPerSecond = 1'000;

}  // namespace veltrane::base
