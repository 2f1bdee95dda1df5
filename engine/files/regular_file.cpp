#include "engine/files/regular_file.hpp"

#include <utility>

#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::engine {
namespace {

PresetFileError io_error(const platform::FileError& error) {
  return {PresetFileError::Io{error.text}};
}

}  // namespace

tl::expected<void, PresetFileError> write_file_atomically(const std::filesystem::path& path,
                                                          std::string_view bytes) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  auto temporary = platform::TemporaryFile::create(folder, ".tmp");
  if (!temporary) return tl::unexpected(io_error(temporary.error()));
  // A failed step drops the temporary file, which removes it.
  if (auto written = temporary->write_and_sync(bytes); !written) {
    return tl::unexpected(io_error(written.error()));
  }
  if (auto renamed = temporary->rename_replacing(path); !renamed) {
    return tl::unexpected(io_error(renamed.error()));
  }
  return {};
}

}  // namespace veltrane::engine
