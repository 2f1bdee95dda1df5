#include "engine/files/regular_file.hpp"

#include <utility>

#include "platform/fs/atomic_file.hpp"

namespace veltrane::engine {

tl::expected<void, PresetFileError> write_file_atomically(const std::filesystem::path& path,
                                                          std::string_view bytes) {
  // Through the shared writer: where the file system allows, the new file
  // has no name until it takes the path's place, so a kill leaves nothing.
  if (auto written = fs::replace_file_atomically(path, bytes, fs::ErrorWording::SystemOnly);
      !written) {
    return tl::unexpected(PresetFileError{PresetFileError::Io{std::move(written.error())}});
  }
  return {};
}

}  // namespace veltrane::engine
