#include "platform/desktop/save_dialog.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace veltrane::desktop {
namespace {

constexpr int kZenityCancelled = 1;

std::string system_reason(std::string_view what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// The child's standard output until it closes, or the read's error.
tl::expected<std::string, int> read_until_closed(int descriptor) {
  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got > 0) {
      output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return output;
    } else if (errno != EINTR) {
      return tl::unexpected(errno);
    }
  }
}

tl::expected<int, int> wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(errno);
  }
  return status;
}

// Waits until `descriptor` can be read (or closed); false once `cancel` is
// set first.
bool wait_readable_unless(int descriptor, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel.load(std::memory_order_acquire)) return false;
    pollfd watched{descriptor, POLLIN, 0};
    const int ready = ::poll(&watched, 1, 50);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

// Closes the descriptors of one pipe when the dialog is done with them.
struct PipeEnds {
  int read = -1;
  int write = -1;
  ~PipeEnds() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

}  // namespace

namespace {

void add_filters(std::vector<std::string>& arguments, const std::vector<FileTypeFilter>& filters) {
  for (const FileTypeFilter& filter : filters) {
    std::string text = "--file-filter=" + filter.name + " |";
    for (const std::string& extension : filter.extensions) text += " *." + extension;
    arguments.push_back(std::move(text));
  }
}

// zenity starts in the folder of --filename; a trailing separator names the
// folder alone.
std::string start_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

void add_title(std::vector<std::string>& arguments, const std::string& title) {
  if (!title.empty()) arguments.push_back("--title=" + title);
}

SaveDialogAnswer run_zenity(std::string_view program, std::vector<std::string> arguments,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace

std::vector<std::string> zenity_save_arguments(const SaveDialogRequest& request) {
  std::vector<std::string> arguments{"--file-selection", "--save", "--confirm-overwrite"};
  add_title(arguments, request.title);
  if (!request.start_folder.empty()) {
    arguments.push_back("--filename=" + start_path(request.start_folder, request.proposed_name));
  } else if (!request.proposed_name.empty()) {
    arguments.push_back("--filename=" + request.proposed_name);
  }
  add_filters(arguments, request.filters);
  return arguments;
}

std::vector<std::string> zenity_open_arguments(const OpenDialogRequest& request) {
  std::vector<std::string> arguments{"--file-selection"};
  add_title(arguments, request.title);
  if (request.parent_window != 0) {
    arguments.push_back("--modal");
    arguments.push_back("--attach=" + std::to_string(request.parent_window));
  }
  if (!request.start_folder.empty()) {
    arguments.push_back("--filename=" + start_path(request.start_folder, ""));
  }
  add_filters(arguments, request.filters);
  return arguments;
}

std::vector<std::string> zenity_folder_arguments(const FolderDialogRequest& request) {
  std::vector<std::string> arguments{"--file-selection", "--directory"};
  add_title(arguments, request.title);
  if (!request.start_folder.empty()) {
    arguments.push_back("--filename=" + start_path(request.start_folder, ""));
  }
  return arguments;
}

SaveDialogAnswer zenity_save_answer(int exit_status, std::string_view output) {
  if (exit_status == kZenityCancelled) return std::optional<std::filesystem::path>{};
  if (exit_status != 0)
    return tl::unexpected("zenity ended with status " + std::to_string(exit_status));
  if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  if (output.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::filesystem::path(std::string(output))};
}

SaveDialogAnswer run_zenity_save_dialog(const SaveDialogRequest& request,
                                        std::string_view program) {
  return run_zenity(program, zenity_save_arguments(request));
}

OpenDialogAnswer run_zenity_open_dialog_until(const OpenDialogRequest& request,
                                              const std::atomic<bool>& cancel,
                                              std::string_view program) {
  return run_zenity(program, zenity_open_arguments(request), &cancel);
}

OpenDialogAnswer run_zenity_open_dialog(const OpenDialogRequest& request,
                                        std::string_view program) {
  return run_zenity(program, zenity_open_arguments(request));
}

FolderDialogAnswer run_zenity_folder_dialog(const FolderDialogRequest& request,
                                            std::string_view program) {
  return run_zenity(program, zenity_folder_arguments(request));
}

namespace {

SaveDialogAnswer run_zenity(std::string_view program, std::vector<std::string> arguments,
                            const std::atomic<bool>* cancel) {
  std::string name(program);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(name.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  PipeEnds pipe;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return tl::unexpected(system_reason("no pipe for zenity's answer", errno));
  }
  pipe.read = ends[0];
  pipe.write = ends[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
  pid_t child = 0;
  const int started = ::posix_spawnp(&child, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return tl::unexpected(system_reason(name + " could not be started", started));
  // Only the child writes now, so the read ends when it closes its output.
  ::close(pipe.write);
  pipe.write = -1;

  if (cancel != nullptr && !wait_readable_unless(pipe.read, *cancel)) {
    // Given up: the dialog goes, and nothing was chosen.
    ::kill(child, SIGTERM);
    (void)wait_for(child);
    return std::optional<std::filesystem::path>();
  }
  auto output = read_until_closed(pipe.read);
  auto status = wait_for(child);
  if (!status)
    return tl::unexpected(system_reason("zenity could not be waited for", status.error()));
  if (!output)
    return tl::unexpected(system_reason("zenity's answer could not be read", output.error()));
  if (WIFSIGNALED(*status)) {
    return tl::unexpected("zenity was ended by signal " + std::to_string(WTERMSIG(*status)));
  }
  return zenity_save_answer(WEXITSTATUS(*status), *output);
}

}  // namespace

}  // namespace veltrane::desktop
