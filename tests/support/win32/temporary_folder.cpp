/*
 * Makes a new folder by filling a pattern's trailing XXXXXX with random characters, much as
 * mkdtemp does, and gives rooted test paths a drive.
 */
#include "tests/support/temporary_folder.hpp"

#include <windows.h>

#include <cstring>
#include <random>
#include <string>

#include "core/base/utf16.hpp"

namespace veltrane::test {

char* make_temporary_folder(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The array's size counts its closing null, so 37 bytes less 2 gives 35, the index of the last
  // character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[pick(random)];
    const std::u16string utf16 = base::utf16_from_utf8(pattern);
    const std::wstring wide(utf16.begin(), utf16.end());
    if (CreateDirectoryW(wide.c_str(), nullptr)) return pattern;
    // Only a name already taken is worth another draw; any other error ends the search, with the
    // pattern already overwritten.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

std::string absolute_test_path(std::string_view path) { return "C:" + std::string(path); }

}  // namespace veltrane::test
