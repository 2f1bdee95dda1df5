/*
 * Puts a PCM buffer on disk by claiming an unused name in the target's folder, letting the codec
 * fill that file and then renaming it over the target. Keeping both names in one folder lets the
 * rename stay a plain change of name instead of a copy between disks. Once the name is claimed,
 * the writing function owns the temporary file and asks for its removal when the write or the
 * rename fails. Failures travel as WavFileError values, which one formatter turns into text.
 */
#include "engine/files/wav_file.hpp"

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "core/base/overloaded.hpp"
#include "core/pcm/float_wav.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane::engine {
namespace {

// Reads the number as an errno value and leaves the text empty, so the formatter falls back to the
// system's message.
WavFileError io_failure(int error, std::filesystem::path path) {
  return WavFileError{
      WavFileError::Io{std::error_code(error, std::generic_category()), {}, std::move(path)}};
}

// "out/a.wav" gives "out"; a bare "a.wav" has an empty parent path and gives ".".
std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Takes eight base-36 digits from one 64-bit draw, lowest digit first: a draw of 37 gives
// "11000000". Each thread has its own generator, so concurrent writers share no state here.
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
  // Appended piece by piece: GCC 12 at -O3 reports "." + std::string as an
  // overlapping copy (a false positive inside the standard string).
  std::string stem = ".";
  stem += target.filename().string();
  stem += '.';
  for (int attempt = 0; attempt < kWavTemporaryNameAttempts; ++attempt) {
    std::filesystem::path name = folder / (stem + random_suffix());
    auto created = platform::create_new_file(name);
    if (created) return name;
    // Only a name already taken is worth another draw; any other error ends the loop at once.
    if (created.error().error_number != EEXIST) {
      return tl::unexpected(io_failure(created.error().error_number, std::move(name)));
    }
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
                          // The fixed text takes precedence, because the code stored beside it
                          // says only that a file exists.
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
    (void)platform::remove_file(*temporary);
    return tl::unexpected(WavFileError{std::move(written.error())});
  }
  // With an error_code the rename reports failure without throwing, so the cleanup below is
  // reached.
  std::error_code renamed;
  std::filesystem::rename(*temporary, path, renamed);
  if (renamed) {
    (void)platform::remove_file(*temporary);
    return tl::unexpected(io_failure(renamed.value(), path));
  }
  return {};
}

}  // namespace veltrane::engine
