// Decoded sample buffers in any of the ten stored formats, packed or planar,
// turned into interleaved f32 and gathered under the decode limits.
#pragma once

#include <cstdint>
#include <optional>
#include <tl/expected.hpp>
#include <vector>

#include "core/codec/decode.hpp"

namespace veltrane::codec {

// 24-bit values are held in 32-bit words (unsigned or signed), low-aligned.
enum class SampleFormat : std::uint8_t { U8, U16, U24, U32, S8, S16, S24, S32, F32, F64 };

struct DecodedBuffer {
  SampleFormat format = SampleFormat::F32;
  bool planar = false;
  std::uint32_t sample_rate = 0;
  std::uint64_t channels = 0;
  std::uint64_t frames = 0;
  std::uint64_t frame_capacity = 0;
  // One plane per channel when planar, else one interleaved plane.
  const void* const* planes = nullptr;
};

// Writes frames × channels interleaved f32 values to `out`.
void convert_to_interleaved(const DecodedBuffer& buffer, float* out) noexcept;

// Gathers decoded buffers: rate and layout consistency, the per-buffer and
// running limits, and storage that grows by doubling up to the limits'
// ceiling.
class PcmAccumulator {
 public:
  explicit PcmAccumulator(const DecodeLimits& limits) noexcept : limits_(limits) {}

  // What the container declared.
  void set_known(std::optional<std::uint32_t> rate,
                 std::optional<std::uint64_t> channels) noexcept {
    rate_ = rate;
    channels_ = channels;
  }

  tl::expected<void, pcm::AudioCodecError> add(const DecodedBuffer& buffer);
  tl::expected<pcm::PcmBuffer, pcm::AudioCodecError> finish();

  std::uint64_t sample_capacity() const noexcept { return samples_.capacity(); }

 private:
  DecodeLimits limits_;
  std::optional<std::uint32_t> rate_;
  std::optional<std::uint64_t> channels_;
  std::uint64_t frames_ = 0;
  std::vector<float> samples_;
};

// The checks of a declared or decoded rate and channel count.
tl::expected<void, pcm::AudioCodecError> check_rate(std::uint32_t rate, const DecodeLimits& limits);
tl::expected<void, pcm::AudioCodecError> check_channels(std::uint64_t channels,
                                                        const DecodeLimits& limits);
// The checks of a declared frame count (total, or per packet).
tl::expected<void, pcm::AudioCodecError> check_declared_frames(
    std::uint64_t frames, std::optional<std::uint32_t> rate, std::optional<std::uint64_t> channels,
    const DecodeLimits& limits);

}  // namespace veltrane::codec
