// Writing rendered audio to a file the way every export and preview does:
// a 32-bit float WAV built beside the target and moved over it once whole.
#pragma once

#include <filesystem>
#include <tl/expected.hpp>

#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/pcm_buffer.hpp"

namespace veltrane::engine {

// The folder of `path` (the current folder when it names none) receives a
// temporary file; the PCM is written into it with its own channel count,
// flushed to disk and renamed over `path`. Any failure leaves an existing
// file at `path` as it was and removes the temporary file; the error's
// display text names the step and the path.
tl::expected<void, pcm::AudioCodecError> write_wav_file_atomically(
    const std::filesystem::path& path, const pcm::PcmBuffer& pcm);

}  // namespace veltrane::engine
