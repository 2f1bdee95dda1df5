// The preview replayer: renders a short compiled performance offline, on the
// calling thread and without a device, into interleaved stereo samples. It
// plays the project through its graph replay (saved replacements, controls
// and output effects included) in blocks of the real-time path, so the
// result is what the device would have heard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::engine {

inline constexpr std::string_view kPreviewReplayTooLongText =
    "preview replay exceeds its four-second limit";
// The longest preview, in seconds of the project's rate.
inline constexpr std::uint64_t kPreviewReplaySeconds = 4;

struct PreviewPcm {
  // Left and right interleaved, two per frame.
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

struct PreviewReplayError {
  std::string text;
};

// A project longer than four seconds is refused before anything is built;
// every other failure carries the graph replay's text. Nothing is kept on
// failure.
tl::expected<PreviewPcm, PreviewReplayError> replay_preview_pcm(
    const synth::PerformanceProject& project);

}  // namespace veltrane::engine
