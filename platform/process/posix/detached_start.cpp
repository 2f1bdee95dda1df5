#include "platform/process/detached_start.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace veltrane::process {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Holds the spawn's attribute and file-action records for one start.
struct SpawnRecords {
  posix_spawnattr_t attributes{};
  posix_spawn_file_actions_t actions{};
  bool have_attributes = false;
  bool have_actions = false;
  ~SpawnRecords() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attributes) posix_spawnattr_destroy(&attributes);
  }
};

int prepare(SpawnRecords& records, int standard_input) {
  if (int error = posix_spawnattr_init(&records.attributes); error != 0) return error;
  records.have_attributes = true;
  if (int error = posix_spawn_file_actions_init(&records.actions); error != 0) return error;
  records.have_actions = true;
  // A new session: no terminal signal of this program's session reaches it.
  if (int error = posix_spawnattr_setflags(&records.attributes, POSIX_SPAWN_SETSID); error != 0) {
    return error;
  }
  int error = standard_input >= 0
                  ? posix_spawn_file_actions_adddup2(&records.actions, standard_input, 0)
                  : posix_spawn_file_actions_addopen(&records.actions, 0, "/dev/null", O_RDONLY, 0);
  if (error != 0) return error;
  // Descriptors opened without close-on-exec (a library's socket) stay here.
  return posix_spawn_file_actions_addclosefrom_np(&records.actions, 3);
}

}  // namespace

tl::expected<int, std::string> start_detached(const DetachedStart& start) {
  if (start.arguments.empty() || start.arguments.front().empty()) {
    return tl::unexpected(std::string(std::strerror(ENOENT)));
  }
  std::vector<std::string> arguments = start.arguments;
  std::vector<std::string> environment = start.environment;
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  SpawnRecords records;
  if (int error = prepare(records, start.standard_input); error != 0) {
    return tl::unexpected(std::string(std::strerror(error)));
  }
  pid_t pid = 0;
  const int error = start.search_path ? posix_spawnp(&pid, argv[0], &records.actions,
                                                     &records.attributes, argv.data(), envp.data())
                                      : posix_spawn(&pid, argv[0], &records.actions,
                                                    &records.attributes, argv.data(), envp.data());
  if (error != 0) return tl::unexpected(std::string(std::strerror(error)));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

std::uint64_t current_process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace veltrane::process
