// Reads a RIFF WAVE file of integer PCM (16, 24 or 32 bits) or 32-bit float
// into planar float channels, for tests that measure what an outside program
// rendered. Every size is checked against the bytes that remain.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::test {

struct WaveAudio {
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  // One vector per channel, samples scaled to -1..1.
  std::vector<std::vector<float>> channels;
};

tl::expected<WaveAudio, std::string> read_riff_wave(std::span<const std::uint8_t> bytes);
tl::expected<WaveAudio, std::string> read_riff_wave_file(const std::string& path);

}  // namespace veltrane::test
