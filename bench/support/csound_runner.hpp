// Runs csound as the reference of a benchmark: finds the program on PATH and
// times one render of an orchestra and a score without audio output, by the
// clock and by the processor time csound itself used.
// scripts/bench installs csound; without it a program says so and prints no
// ratio.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace veltrane::bench {

inline std::optional<std::string> find_csound() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    const std::filesystem::path candidate = std::filesystem::path(folder) / "csound";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

struct CsoundTimes {
  double wall_seconds = 0.0;
  // User and system time of the csound process: what it costs on a core,
  // whatever else shares the machine.
  double cpu_seconds = 0.0;
};

// The times csound takes to render `orchestra` (the instrument section, with
// its header) playing `score`; nothing when it could not run or failed.
inline std::optional<CsoundTimes> run_csound(const std::string& csound,
                                             const std::string& orchestra,
                                             const std::string& score) {
  char folder_template[] = "/tmp/vt_csound_bench_XXXXXX";
  const char* folder = ::mkdtemp(folder_template);
  if (folder == nullptr) return std::nullopt;
  const std::filesystem::path document = std::filesystem::path(folder) / "reference.csd";
  {
    std::ofstream file(document);
    file << "<CsoundSynthesizer>\n<CsOptions>\n</CsOptions>\n<CsInstruments>\n"
         << orchestra << "</CsInstruments>\n<CsScore>\n"
         << score << "</CsScore>\n</CsoundSynthesizer>\n";
  }
  std::vector<std::string> args{csound,           "-n", "-d", "--nodisplays", "-O", "null",
                                document.string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::filesystem::remove_all(folder);
    return std::nullopt;
  }
  int status = 0;
  struct rusage usage {};
  const pid_t waited = ::wait4(pid, &status, 0, &usage);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  std::filesystem::remove_all(folder);
  if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return CsoundTimes{std::chrono::duration<double>(elapsed).count(),
                     seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Seconds by the clock csound takes to render `orchestra` playing `score`.
inline std::optional<double> time_csound(const std::string& csound, const std::string& orchestra,
                                         const std::string& score) {
  const auto times = run_csound(csound, orchestra, score);
  if (!times) return std::nullopt;
  return times->wall_seconds;
}

}  // namespace veltrane::bench
