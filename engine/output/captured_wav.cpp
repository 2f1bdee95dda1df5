/*
 * Wraps a capture's samples, channel count and rate as interleaved PCM, and passes that buffer to
 * the float WAV writer.
 */
#include "engine/output/captured_wav.hpp"

namespace veltrane::engine::output {

pcm::PcmBuffer captured_pcm(const audio::CapturedAudio& captured) {
  return pcm::PcmBuffer{pcm::layout_for_channels(captured.channels), captured.samples,
                        captured.sample_rate, pcm::SampleArrangement::Interleaved};
}

tl::expected<void, pcm::AudioCodecError> write_captured_wav(const std::filesystem::path& path,
                                                            const audio::CapturedAudio& captured) {
  // A codec error reaches the caller unchanged.
  return pcm::write_float_wav(path, captured_pcm(captured));
}

}  // namespace veltrane::engine::output
