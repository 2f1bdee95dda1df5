// Audio file decoding: one file on disk (or one in-memory snapshot) to
// interleaved 32-bit float PCM, checked against the caller's limits before
// and while decoding. Blocking, stateless; run on a background lane.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/pcm_buffer.hpp"

namespace veltrane::codec {

struct DecodeLimits {
  std::uint64_t max_encoded_bytes = 0;
  std::uint64_t max_channels = 0;
  std::uint64_t max_duration_seconds = 0;
  std::uint64_t max_frames = 0;
  std::uint64_t max_samples = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
};

// The program's two imports.
inline constexpr DecodeLimits kWavetableDecodeLimits{16777216, 2, 9, 65536, 131072, 8000, 384000};
inline constexpr DecodeLimits kSampleDecodeLimits{16777216, 2, 263, 2097152, 2097152, 8000, 384000};

bool decode_limits_valid(const DecodeLimits& limits) noexcept;

tl::expected<pcm::PcmBuffer, pcm::AudioCodecError> decode_audio_file(
    const std::filesystem::path& path, const DecodeLimits& limits);

// The same decoding over bytes already in memory, standing for a file of
// that size; `extension` is the probe's hint (may be empty).
tl::expected<pcm::PcmBuffer, pcm::AudioCodecError> decode_audio_bytes(
    std::span<const std::byte> bytes, std::string_view extension, const DecodeLimits& limits);

}  // namespace veltrane::codec
