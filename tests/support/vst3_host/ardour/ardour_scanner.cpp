#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/vst3_host/module.hpp"

namespace veltrane::test::vst3_host {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "vt-ardour-scan-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

tl::expected<ScanRun, std::string> run_ardour_scanner(const fs::path& bundle) {
  if (access(kArdourScanner, X_OK) != 0) {
    return tl::unexpected(std::string("Ardour's VST3 scanner is missing (scripts/setup installs "
                                      "the ardour package): ") +
                          kArdourScanner);
  }
  TemporaryFolder folder;
  if (folder.path().empty()) return tl::unexpected(std::string("cannot make a temporary folder"));
  const fs::path root = folder.path();
  const fs::path copy = root / "vst3" / bundle.filename();
  std::error_code error;
  fs::create_directories(root / "vst3", error);
  fs::create_directories(root / "home", error);
  fs::create_directories(root / "cache", error);
  fs::create_directories(root / "config", error);
  fs::copy(bundle, copy, fs::copy_options::recursive, error);
  if (error) return tl::unexpected("cannot copy the bundle: " + error.message());
  const fs::path library = bundle_library(copy);
  fs::last_write_time(library, fs::file_time_type::clock::now() - std::chrono::minutes(1), error);
  if (error) return tl::unexpected("cannot date the library: " + error.message());

  const std::string out_path = (root / "stdout.txt").string();
  const std::string err_path = (root / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::vector<std::string> arguments = {kArdourScanner, "-v", "-f", copy.string()};
  std::vector<std::string> environment = {
      std::string("LD_LIBRARY_PATH=") + kArdourLibraries,
      "HOME=" + (root / "home").string(),
      "XDG_CACHE_HOME=" + (root / "cache").string(),
      "XDG_CONFIG_HOME=" + (root / "config").string(),
      "PATH=/usr/bin:/bin",
  };
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& string : strings) result.push_back(string.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, kArdourScanner, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return tl::unexpected(std::string("cannot start ") + kArdourScanner);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  ScanRun run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.standard_output = read_file(out_path);
  run.standard_error = read_file(err_path);
  const fs::path cache = root / "cache" / "ardour7" / "vst";
  if (fs::is_directory(cache, error)) {
    for (const auto& entry : fs::directory_iterator(cache, error)) {
      if (entry.path().extension() == ".v3i") {
        run.cache_files.emplace_back(entry.path().filename().string(), read_file(entry.path()));
      }
    }
  }
  return run;
}

}  // namespace veltrane::test::vst3_host
