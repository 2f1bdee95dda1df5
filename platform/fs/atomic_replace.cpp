/*
 * Draws and recognises temporary names, and replaces a file in one call through AtomicFileWriter.
 * The suffixes drawn here use the same letters and digits that is_temporary_file_name accepts, so
 * a cleanup by name can find such files.
 */
#include <random>
#include <string>
#include <string_view>

#include "platform/fs/atomic_file.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane {
namespace {

bool letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

namespace platform {

std::string random_temporary_suffix() {
  static constexpr char kSymbols[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded on its first use, so threads draw without a lock.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  // 62 symbols and the closing NUL make 63 bytes, so the last index to draw is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kSymbols) - 2);
  std::string suffix(6, 'A');
  for (char& symbol : suffix) symbol = kSymbols[pick(generator)];
  return suffix;
}

}  // namespace platform

namespace fs {

tl::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                        std::string_view bytes,
                                                        ErrorWording wording) {
  auto writer = AtomicFileWriter::create(path, wording);
  if (!writer) return tl::unexpected(writer.error());
  // On this early return the writer's destructor drops the unfinished file.
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
}

bool is_temporary_file_name(std::string_view name, std::string_view prefix) {
  // With ".tmp" the name must have 4 + 6 = 10 characters, such as ".tmpA1b2C3".
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!letter_or_digit(c)) return false;
  }
  return true;
}

}  // namespace fs
}  // namespace veltrane
