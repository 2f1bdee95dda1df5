// The CJK font: found once per process beside the program (or the plug-in's
// library), else the compressed copy built into the program, else the
// system's Noto CJK collection. The search is silent; every candidate is
// size-capped and must open as a font, so a bad file only costs a skip.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace veltrane::kit {

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Where the loader looks, in order; tests give their own.
struct CjkFontSearch {
  // The module's folder, then the executable's (duplicates are skipped).
  std::vector<std::filesystem::path> bases;
  // The Brotli-compressed copy built into the program; empty when absent.
  std::span<const std::uint8_t> built_in;
  // Font collections of the system, tried last.
  std::vector<std::filesystem::path> system_files;
  // Larger files are skipped unread; larger decompressed output is refused.
  std::size_t max_bytes = std::size_t{64} << 20;
};

// The compressed copy a program built in, given once while the program
// starts (by the library that holds it, before `main`).
void set_built_in_cjk_font(std::span<const std::uint8_t> compressed) noexcept;

// The search of this process: the folders of the loaded module and of the
// executable, the built-in copy when the program links it, and Debian's
// collection under each XDG data folder.
CjkFontSearch default_cjk_font_search();

// Runs the search; empty when nothing was accepted.
std::vector<std::uint8_t> load_cjk_font(const CjkFontSearch& search);

// The member of a collection to register: "Noto Sans CJK SC" if present,
// else 0; 0 for a single font.
long cjk_font_face_index(const std::vector<std::uint8_t>& bytes);

// Loads once, on the first `get` from any thread; later calls share it.
class CjkFontOnce {
 public:
  explicit CjkFontOnce(std::function<CjkFontSearch()> search) : search_(std::move(search)) {}
  const FontBytes& get();
  int loads() const { return loads_.load(); }

 private:
  std::function<CjkFontSearch()> search_;
  std::once_flag once_;
  FontBytes bytes_;
  std::atomic<int> loads_{0};
};

// The process's CJK font bytes, loaded on first call (thread-safe) and kept
// for the life of the process; empty when none was found.
const FontBytes& kit_cjk_font_data();

}  // namespace veltrane::kit
