// Writing rendered audio to a file the way every export and preview does:
// a 32-bit float WAV built in a temporary file beside the target and moved
// over it once whole.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <tl/expected.hpp>
#include <variant>

#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/pcm_buffer.hpp"

namespace veltrane::engine {

// Successive random names tried for the temporary file before giving up.
inline constexpr int kWavTemporaryNameAttempts = 65536;
inline constexpr std::string_view kTooManyTemporaryFilesText = "too many temporary files exist";

struct WavFileError {
  // A step on disk that failed, with the system's error (or, once every
  // temporary name tried was taken, `text`) and the path it concerns.
  struct Io {
    std::error_code code;
    std::string text;
    std::filesystem::path path;
  };
  // The float WAV writer's own error.
  std::variant<pcm::AudioCodecError, Io> kind;
};

// An `Io` shows the system's text, " at path " and the path in double
// quotes; a writer's error shows its own text.
std::string fmt_wav_file_error(const WavFileError& error);

// The folder of `path` (the current folder when it names none) receives a
// new temporary file; the PCM is written into it with its own channel
// count, flushed to disk and renamed over `path`. Any failure leaves an
// existing file at `path` as it was and removes the temporary file.
tl::expected<void, WavFileError> write_wav_file_atomically(const std::filesystem::path& path,
                                                           const pcm::PcmBuffer& pcm);

}  // namespace veltrane::engine
