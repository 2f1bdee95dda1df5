/*
 * Starts Ardour's programs on a private copy of a plug-in bundle and gathers what they print and
 * cache. A workspace is made first and owns a temporary folder; scanning and running a script both
 * go through one private run step, which builds the environment, spawns the child, enforces a time
 * limit and reads the results back into a ScanRun. The cache stays in the workspace between runs,
 * so a scan has to come before a script that relies on it. The folder goes away with the
 * workspace, while a ScanRun holds its own copies of the text.
 */
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/vst3_host/module.hpp"

namespace veltrane::test::vst3_host {

namespace fs = std::filesystem;

namespace {

// Applies to each run separately, not to a workspace as a whole.
constexpr std::chrono::seconds kRunLimit{90};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The programs are checked before anything is created, so a machine without Ardour gets an error
// that names the missing path and no folder is left behind.
tl::expected<ArdourWorkspace, std::string> ArdourWorkspace::make(const fs::path& bundle) {
  for (const char* program : {kArdourScanner, kArdourLua}) {
    if (access(program, X_OK) != 0) {
      return tl::unexpected(std::string("Ardour is missing (scripts/setup installs the ardour "
                                        "package): ") +
                            program);
    }
  }
  // mkdtemp overwrites the six X characters in place, so the pattern must be a mutable string;
  // afterwards it holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "vt-ardour-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return tl::unexpected(std::string("cannot make a temporary folder"));
  }
  // From here the workspace owns the folder, so each early return below also removes it.
  ArdourWorkspace workspace{fs::path(pattern)};
  const fs::path& root = workspace.root_;
  const fs::path copy = root / "vst3" / bundle.filename();
  std::error_code error;
  for (const fs::path& folder :
       {root / "vst3", root / "home", root / "cache", workspace.scripts_folder()}) {
    fs::create_directories(folder, error);
  }
  fs::copy(bundle, copy, fs::copy_options::recursive, error);
  if (error) return tl::unexpected("cannot copy the bundle: " + error.message());
  const fs::path library = bundle_library(copy);
  // A fresh copy would carry the current time and count as no older than the scan.
  fs::last_write_time(library, fs::file_time_type::clock::now() - std::chrono::minutes(1), error);
  if (error) return tl::unexpected("cannot date the library: " + error.message());
  return workspace;
}

ArdourWorkspace::~ArdourWorkspace() {
  std::error_code ignored;
  // A moved-from workspace has an empty root, so handing the object out of make() does not delete
  // the folder. Errors are dropped because a destructor has no way to report them.
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

// The first argument must be the program's full path, since posix_spawn does not search PATH. Both
// output files are truncated by each run, so two runs at once in one workspace would overwrite
// each other's output.
tl::expected<ScanRun, std::string> ArdourWorkspace::run(
    std::vector<std::string> arguments, std::vector<std::string> environment) const {
  const std::string out_path = (root_ / "stdout.txt").string();
  const std::string err_path = (root_ / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
  // pipe while the loop below merely waits for it to end.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The child gets the caller's entries and these, and inherits nothing else from the test's
  // environment. That keeps the user's own Ardour settings and cache out of the run.
  environment.insert(environment.end(), {
                                            "HOME=" + (root_ / "home").string(),
                                            "XDG_CACHE_HOME=" + (root_ / "cache").string(),
                                            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                            "PATH=/usr/bin:/bin",
                                        });
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& string : strings) result.push_back(string.data());
    result.push_back(nullptr);
    return result;
  };
  // The pointers lead into the strings of both vectors, so neither vector may change between here
  // and the spawn.
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  // The run has its own process group, so a run that outlives its limit
  // is ended with whatever it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id equals the child's pid, which is what lets kill(-child)
  // below reach the whole group.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, arguments[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  // Released before the result is looked at, so a failed spawn does not leak them.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return tl::unexpected("cannot start " + arguments[0]);
  // Ardour now and then hangs as it tears a session down; a run still going
  // after the limit is killed and reported as ended by SIGKILL, which callers
  // treat as they treat a crash. A run takes seconds; the limit is generous
  // for a loaded machine.
  const auto limit = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  bool killed = false;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) break;
    // The signal is sent once, but the loop goes on until waitpid has reaped the child, so no
    // zombie stays and status holds the real ending.
    if (!killed && std::chrono::steady_clock::now() > limit) {
      kill(-child, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (killed) kill(-child, SIGKILL);
  ScanRun run;
  // A run killed at the limit reports 128 + 9 = 137.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.standard_output = read_file(out_path);
  run.standard_error = read_file(err_path);
  std::error_code error;
  // This is read after script runs too, so their result also lists cache files from an earlier
  // scan. If the folder does not exist the list stays empty, which is not an error.
  const fs::path cache = root_ / "cache" / "ardour7" / "vst";
  if (fs::is_directory(cache, error)) {
    for (const auto& entry : fs::directory_iterator(cache, error)) {
      if (entry.path().extension() == ".v3i") {
        run.cache_files.emplace_back(entry.path().filename().string(), read_file(entry.path()));
      }
    }
  }
  return run;
}

tl::expected<ScanRun, std::string> ArdourWorkspace::scan() const {
  // The folder holds the one copied bundle.
  std::error_code error;
  fs::path bundle;
  for (const auto& entry : fs::directory_iterator(vst3_folder(), error)) bundle = entry.path();
  return run({kArdourScanner, "-v", "-f", bundle.string()},
             {std::string("LD_LIBRARY_PATH=") + kArdourLibraries});
}

tl::expected<ScanRun, std::string> ArdourWorkspace::run_lua(
    const fs::path& script, const std::vector<std::string>& environment) const {
  std::vector<std::string> all = environment;
  all.push_back("VST3_PATH=" + vst3_folder().string());
  return run({kArdourLua, script.string()}, std::move(all));
}

// The workspace is removed when this returns, so use ArdourWorkspace directly when a script must
// run after the scan.
tl::expected<ScanRun, std::string> run_ardour_scanner(const fs::path& bundle) {
  auto workspace = ArdourWorkspace::make(bundle);
  if (!workspace) return tl::unexpected(std::move(workspace.error()));
  return workspace->scan();
}

}  // namespace veltrane::test::vst3_host
