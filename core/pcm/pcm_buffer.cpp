/*
 * Converts between a channel layout and its channel count; counts other than 1 and 2, including 0,
 * become Multichannel.
 */
#include "core/pcm/pcm_buffer.hpp"

namespace veltrane::pcm {

std::uint64_t channel_count(const ChannelLayout& layout) noexcept {
  if (std::holds_alternative<Mono>(layout)) return 1;
  if (std::holds_alternative<Stereo>(layout)) return 2;
  return std::get<Multichannel>(layout).channels;
}

ChannelLayout layout_for_channels(std::uint64_t channels) noexcept {
  if (channels == 1) return Mono{};
  if (channels == 2) return Stereo{};
  return Multichannel{channels};
}

}  // namespace veltrane::pcm
