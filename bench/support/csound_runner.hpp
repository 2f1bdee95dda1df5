// Runs csound as the reference of a benchmark: finds the program on PATH and
// times one render of an orchestra and a score without audio output, by the
// clock and by the processor time csound itself used.
// scripts/bench installs csound; without it a program says so and prints no
// ratio.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/program_run.hpp"
#include "bench/support/temporary_folder.hpp"

namespace veltrane::bench {

inline std::optional<std::string> find_csound() { return find_program("csound"); }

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
  const auto folder = make_temporary_folder("vt_csound_bench_");
  if (!folder) return std::nullopt;
  const std::filesystem::path document = *folder / "reference.csd";
  {
    std::ofstream file(document);
    file << "<CsoundSynthesizer>\n<CsOptions>\n</CsOptions>\n<CsInstruments>\n"
         << orchestra << "</CsInstruments>\n<CsScore>\n"
         << score << "</CsScore>\n</CsoundSynthesizer>\n";
  }
  ProgramStart start;
  start.arguments = {csound, "-n", "-d", "--nodisplays", "-O", "null", document.string()};
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_program(start);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  std::filesystem::remove_all(*folder);
  if (!run || run->exit_status != 0) return std::nullopt;
  return CsoundTimes{std::chrono::duration<double>(elapsed).count(), run->cpu_seconds};
}

// Seconds by the clock csound takes to render `orchestra` playing `score`.
inline std::optional<double> time_csound(const std::string& csound, const std::string& orchestra,
                                         const std::string& score) {
  const auto times = run_csound(csound, orchestra, score);
  if (!times) return std::nullopt;
  return times->wall_seconds;
}

}  // namespace veltrane::bench
