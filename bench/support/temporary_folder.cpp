/*
 * Draws random names under the system's temporary folder until one can be created, at most 100
 * times.
 */
#include "bench/support/temporary_folder.hpp"

#include <random>
#include <string>
#include <system_error>

namespace veltrane::bench {

std::optional<std::filesystem::path> make_temporary_folder(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The bounds are inclusive and sizeof counts the closing null: 37 - 2 = 35 is the index of '9'.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    const std::filesystem::path folder = parent / name;
    // True only for the call that made the folder: a name taken meanwhile is
    // never shared.
    if (std::filesystem::create_directory(folder, error)) return folder;
    // False without an error means the folder already exists, so another name is tried; a real
    // error ends the search.
    if (error) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace veltrane::bench
