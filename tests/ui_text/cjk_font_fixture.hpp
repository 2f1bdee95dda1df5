// A temporary folder tree for the CJK font search, and fixture fonts in
// plain and Brotli-compressed form.
#pragma once

#include <brotli/encode.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veltrane::kit::testing {

// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// size itself.
inline std::vector<std::uint8_t> read_fixture_font(const std::string& name) {
  std::ifstream in(std::filesystem::path(VT_FONT_FIXTURES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& input,
                                                 int quality = 5) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::vector<std::uint8_t> out(size);
  // `size` goes in as the capacity of `out` and comes back as the number of bytes written, hence
  // the resize below.
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                            input.data(), &size, out.data()) != BROTLI_TRUE) {
    // Empty means the encoder failed: even an empty input compresses to at least one byte.
    return {};
  }
  out.resize(size);
  return out;
}

class CjkFontTree {
 public:
  // The process id keeps test processes that run at once apart. Within one process, trees alive
  // together need different names, since the constructor deletes whatever stands at its path.
  explicit CjkFontTree(const std::string& name)
      : root_(std::filesystem::temp_directory_path() /
              ("vt-cjk-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~CjkFontTree() { std::filesystem::remove_all(root_); }
  // A copy's destructor would delete the folder while the other tree still uses it.
  CjkFontTree(const CjkFontTree&) = delete;
  CjkFontTree& operator=(const CjkFontTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder(const std::string& relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path write(const std::string& relative,
                              const std::vector<std::uint8_t>& bytes) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // Opening truncates, so a test can replace a font between two searches.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace veltrane::kit::testing
