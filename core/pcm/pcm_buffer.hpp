// 32-bit float PCM in memory: what decoding produces and what the float WAV
// writer takes.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace veltrane::pcm {

struct Mono {
  friend bool operator==(Mono, Mono) = default;
};
struct Stereo {
  friend bool operator==(Stereo, Stereo) = default;
};
struct Multichannel {
  std::uint64_t channels = 0;
  friend bool operator==(Multichannel, Multichannel) = default;
};
using ChannelLayout = std::variant<Mono, Stereo, Multichannel>;

// 1 for mono, 2 for stereo, the carried count otherwise.
std::uint64_t channel_count(const ChannelLayout& layout) noexcept;

// The layout that names a count: mono for 1, stereo for 2.
ChannelLayout layout_for_channels(std::uint64_t channels) noexcept;

enum class SampleArrangement : std::uint8_t {
  // Frame after frame; channel 0 first within a frame.
  Interleaved,
  // All frames of channel 0, then all of channel 1, and so on.
  Planar,
};

struct PcmBuffer {
  ChannelLayout layout = Stereo{};
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  SampleArrangement arrangement = SampleArrangement::Interleaved;
};

}  // namespace veltrane::pcm
