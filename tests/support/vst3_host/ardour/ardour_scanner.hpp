// Runs Ardour's VST3 scanner on a copy of a bundle, the outside check that a
// real host can read the module. Everything the scanner writes (its cache,
// its settings) stays in a temporary folder that is removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace veltrane::test::vst3_host {

inline constexpr const char* kArdourScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
// Ardour's own libraries, which the scanner needs on LD_LIBRARY_PATH.
inline constexpr const char* kArdourLibraries = "/usr/lib/ardour7";

struct ScanRun {
  int exit_status;  // the exit code, or 128 + signal
  std::string standard_output;
  std::string standard_error;
  // The plug-in cache files the scan left (<cache>/ardour7/vst/*.v3i), by
  // file name, read before the temporary folder goes.
  std::vector<std::pair<std::string, std::string>> cache_files;
};

// Copies `bundle` into a temporary VST3 folder, dates its library a minute
// back (the scanner stamps its cache with the scan time only for a module
// older than the scan), and runs `ardour-vst3-scanner -v -f <copy>` with
// HOME and the XDG folders inside the temporary folder. An error when the
// scanner is missing or cannot be started.
tl::expected<ScanRun, std::string> run_ardour_scanner(const std::filesystem::path& bundle);

}  // namespace veltrane::test::vst3_host
