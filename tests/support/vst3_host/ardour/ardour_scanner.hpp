// Runs a headless Ardour 7.3 on a copy of a bundle, the outside check that a
// real host can read, play, save and restore the module: its VST3 scanner,
// and its Lua session runner on a script. Everything they write (cache,
// settings, sessions, exports) stays in a temporary folder that is removed
// afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace veltrane::test::vst3_host {

inline constexpr const char* kArdourScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
// Ardour's Lua session runner, with its environment set up by this wrapper.
inline constexpr const char* kArdourLua = "/usr/bin/ardour7-lua";
// Ardour's own libraries, which the scanner needs on LD_LIBRARY_PATH.
inline constexpr const char* kArdourLibraries = "/usr/lib/ardour7";

struct ScanRun {
  int exit_status;  // the exit code, or 128 + signal
  std::string standard_output;
  std::string standard_error;
  // The plug-in cache files the scan left (<cache>/ardour7/vst/*.v3i), by
  // file name.
  std::vector<std::pair<std::string, std::string>> cache_files;
};

// A temporary VST3 folder holding a copy of the bundle (its library dated a
// minute back: the scanner stamps its cache with the scan time only for a
// module older than the scan), with HOME and the XDG folders beside it.
class ArdourWorkspace {
 public:
  // An error when a program is missing or the copy cannot be made.
  static tl::expected<ArdourWorkspace, std::string> make(const std::filesystem::path& bundle);
  ArdourWorkspace(ArdourWorkspace&& other) noexcept : root_(std::exchange(other.root_, {})) {}
  ArdourWorkspace& operator=(ArdourWorkspace&&) = delete;
  ~ArdourWorkspace();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path vst3_folder() const { return root_ / "vst3"; }
  // <config>/ardour7/scripts: where Ardour finds Lua DSP scripts.
  std::filesystem::path scripts_folder() const { return root_ / "config" / "ardour7" / "scripts"; }

  // `ardour-vst3-scanner -v -f <copy>`: fills the cache the Lua runner reads.
  tl::expected<ScanRun, std::string> scan() const;
  // `ardour7-lua <script>` with VST3_PATH at the copy's folder, the same
  // HOME and XDG folders, and `environment` ("NAME=value") added.
  tl::expected<ScanRun, std::string> run_lua(const std::filesystem::path& script,
                                             const std::vector<std::string>& environment) const;

 private:
  explicit ArdourWorkspace(std::filesystem::path root) : root_(std::move(root)) {}
  tl::expected<ScanRun, std::string> run(std::vector<std::string> arguments,
                                         std::vector<std::string> environment) const;

  std::filesystem::path root_;
};

// A workspace and its scan.
tl::expected<ScanRun, std::string> run_ardour_scanner(const std::filesystem::path& bundle);

}  // namespace veltrane::test::vst3_host
