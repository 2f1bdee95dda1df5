// veltrane-update-launcher: started by the program when the user installs
// an update. It waits for the program to end (its standard input is a pipe
// whose only write end the program holds, so reading it to the end waits
// exactly that long), checks the saved installer once more and runs it.
// The installer's path and digest come from the environment; nothing
// passes through a shell. Any failure exits with 1 and runs nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/digest/sha256.hpp"

extern char** environ;

namespace {

constexpr std::size_t kPiece = 65536;

bool wait_for_program_end() {
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

// The digest of the open file as 64 lower-case hexadecimal digits.
bool file_digest(int descriptor, std::string& out) {
  veltrane::digest::Sha256 hash;
  std::uint8_t buffer[kPiece];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    hash.update(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
  }
  out = veltrane::digest::to_hex(hash.finish());
  return true;
}

int run() {
  if (!wait_for_program_end()) return 1;
  const char* installer = std::getenv("OSTRIM_UPDATE_INSTALLER");
  const char* expected = std::getenv("OSTRIM_UPDATE_SHA");
  if (installer == nullptr || expected == nullptr || installer[0] == '\0') return 1;
  // The file is judged through one descriptor opened without following a
  // final link, so what was checked is what gets its mode.
  const int descriptor = ::open(installer, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return 1;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 1;
  std::string digest;
  if (!file_digest(descriptor, digest) || digest != expected) return 1;
  if (::fchmod(descriptor, 0700) != 0) return 1;
  ::close(descriptor);
  std::string path(installer);
  char* argv[] = {path.data(), nullptr};
  ::execve(path.c_str(), argv, environ);
  return 1;
}

}  // namespace

int main() { return run(); }
