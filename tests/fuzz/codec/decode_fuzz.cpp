// Any bytes decoded as an audio file snapshot under small limits: decoding
// never crashes and never stores past the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/codec/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  // The first byte picks the probe's hint, so extension-led probing is
  // explored too.
  constexpr std::string_view kHints[] = {"",    "wav", "aiff", "flac", "mp3",
                                         "m4a", "mka", "ogg",  "caf"};
  if (size == 0) return 0;
  const std::string_view hint = kHints[data[0] % std::size(kHints)];
  const codec::DecodeLimits limits{1 << 20, 2, 4, 16384, 32768, 8000, 192000};
  const auto result = codec::decode_audio_bytes(
      std::span(reinterpret_cast<const std::byte*>(data + 1), size - 1), hint, limits);
  if (result) {
    const std::uint64_t channels = pcm::channel_count(result->layout);
    if (channels == 0 || channels > limits.max_channels ||
        result->samples.size() > limits.max_samples || result->samples.size() % channels != 0 ||
        result->samples.size() / channels > limits.max_frames ||
        result->sample_rate < limits.min_sample_rate ||
        result->sample_rate > limits.max_sample_rate) {
      std::abort();
    }
  }
  return 0;
}
