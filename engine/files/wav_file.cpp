#include "engine/files/wav_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "core/base/overloaded.hpp"
#include "core/pcm/float_wav.hpp"

namespace veltrane::engine {
namespace {

WavFileError io_failure(int error, std::filesystem::path path) {
  return WavFileError{
      WavFileError::Io{std::error_code(error, std::system_category()), {}, std::move(path)}};
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint64_t rest = generator();
  std::string suffix;
  for (int i = 0; i < 8; ++i, rest /= 36) suffix += kDigits[rest % 36];
  return suffix;
}

// Creates a file under a name no other file in `folder` has; the name is
// taken by creating it.
tl::expected<std::filesystem::path, WavFileError> create_temporary_file(
    const std::filesystem::path& folder, const std::filesystem::path& target) {
  const std::string stem = "." + target.filename().string() + ".";
  for (int attempt = 0; attempt < kWavTemporaryNameAttempts; ++attempt) {
    std::filesystem::path name = folder / (stem + random_suffix());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return tl::unexpected(io_failure(errno, std::move(name)));
  }
  return tl::unexpected(
      WavFileError{WavFileError::Io{std::make_error_code(std::errc::file_exists),
                                    std::string(kTooManyTemporaryFilesText), folder}});
}

}  // namespace

std::string fmt_wav_file_error(const WavFileError& error) {
  return std::visit(base::Overloaded{
                        [](const pcm::AudioCodecError& e) { return pcm::fmt_audio_codec_error(e); },
                        [](const WavFileError::Io& e) {
                          std::string text = e.text.empty() ? e.code.message() : e.text;
                          text += " at path \"";
                          text += e.path.string();
                          text += "\"";
                          return text;
                        },
                    },
                    error.kind);
}

tl::expected<void, WavFileError> write_wav_file_atomically(const std::filesystem::path& path,
                                                           const pcm::PcmBuffer& pcm) {
  auto temporary = create_temporary_file(folder_of(path), path);
  if (!temporary) return tl::unexpected(std::move(temporary.error()));
  // The float WAV writer flushes the file to disk before it names it.
  if (auto written = pcm::write_float_wav(*temporary, pcm); !written) {
    ::unlink(temporary->c_str());
    return tl::unexpected(WavFileError{std::move(written.error())});
  }
  if (std::rename(temporary->c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary->c_str());
    return tl::unexpected(io_failure(error, path));
  }
  return {};
}

}  // namespace veltrane::engine
