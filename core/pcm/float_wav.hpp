// Writes mono or stereo PCM as a RIFF/WAVE file of 32-bit IEEE float samples
// with an extensible format chunk, a 68-byte header and no 'fact' chunk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <tl/expected.hpp>

#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/pcm_buffer.hpp"

namespace veltrane::pcm {

inline constexpr std::size_t kFloatWavHeaderBytes = 68;
// The data chunk stays below 4294967168 bytes, so the RIFF size cannot wrap.
inline constexpr std::uint64_t kFloatWavSampleLimit = 0x3FFFFFE0;

inline constexpr std::string_view kFloatWavRefusal =
    "Float WAV requires finite mono/stereo PCM at a valid rate within the RIFF size limit";

// The header of a file of `channels` (1 or 2) at `sample_rate` whose data
// chunk holds `data_bytes`: the RIFF size is `data_bytes` + 60.
std::array<std::uint8_t, kFloatWavHeaderBytes> float_wav_header(std::uint16_t channels,
                                                                std::uint32_t sample_rate,
                                                                std::uint32_t data_bytes);

// Whether a buffer of this layout, sample count and rate fits the format
// (the samples' finiteness is checked separately, by `write_float_wav`).
bool float_wav_accepts(const ChannelLayout& layout, std::uint64_t sample_count,
                       std::uint32_t sample_rate) noexcept;

// Refuses a buffer that cannot be written without creating or touching the
// file; otherwise writes the file beside `path` and renames it over `path`
// once it is whole. Any failure (a full disk, a kill, a target that is a
// FIFO, device or folder) leaves an existing file at `path` untouched and no
// partial file behind; the error text names the path.
tl::expected<void, AudioCodecError> write_float_wav(const std::filesystem::path& path,
                                                    const PcmBuffer& buffer);

}  // namespace veltrane::pcm
