/*
 * Answers by trying: a link is made, and a refusal arrives as an error code, not an exception.
 */
#include "tests/support/special_files.hpp"

#include <system_error>

namespace veltrane::test {

bool symbolic_links_supported(const std::filesystem::path& folder, std::string* why) {
  const std::filesystem::path probe = folder / ".vt-link-probe";
  std::error_code failed;
  // A symbolic link may dangle, so its target need not exist.
  std::filesystem::create_symlink("absent", probe, failed);
  if (failed) {
    if (why != nullptr) *why = failed.message();
    return false;
  }
  std::filesystem::remove(probe, failed);
  return true;
}

}  // namespace veltrane::test
