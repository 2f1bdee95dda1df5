#include "engine/files/wav_file.hpp"

#include "core/pcm/float_wav.hpp"

namespace veltrane::engine {

tl::expected<void, pcm::AudioCodecError> write_wav_file_atomically(
    const std::filesystem::path& path, const pcm::PcmBuffer& pcm) {
  // The float WAV writer already builds the file in a temporary beside the
  // target and commits it with a flush and a rename.
  return pcm::write_float_wav(path, pcm);
}

}  // namespace veltrane::engine
