// A program in a real window: its own virtual X server (a display number
// the server picks), the program started there with temporary XDG folders,
// its top-level window found by name, real input sent through the X Test
// extension and the window's pixels captured. Test code only; the X
// server's types stay in the source file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "tests/support/real_window/frame_dump.hpp"
#include "tests/support/real_window/image.hpp"

namespace veltrane::test::real_window {

using Clock = std::chrono::steady_clock;

// The file a command name runs: a name with a slash as it is, else the
// first match on PATH.
std::optional<std::filesystem::path> find_executable(const std::string& name);

// A child process started with an argument vector and an environment, its
// output in files, in a process group of its own. Dropping it ends the group
// with SIGKILL (the child and what it started); the child alone ends when
// the test process does, even when no destructor runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // `keep_descriptor`, when not negative, is inherited as descriptor 3.
  static tl::expected<ChildProcess, std::string> spawn(const std::vector<std::string>& arguments,
                                                       const std::vector<std::string>& environment,
                                                       const std::filesystem::path& output,
                                                       int keep_descriptor = -1);

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number) const;
  // The wait status once it ended within `bound`; none while it runs.
  std::optional<int> wait_exit(Clock::duration bound);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A process of the machine: its id, name and parent.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
};
// The processes whose parent is `parent`.
std::vector<ProcessEntry> child_processes(pid_t parent);
// Those and theirs, all the way down.
std::vector<ProcessEntry> descendant_processes(pid_t root);
// Whether the process still runs (not ended, not a zombie) under its name.
bool process_running(const ProcessEntry& process);

// How long a thread of a process waited for a CPU (the scheduler's run
// queue delay) since the first sample, the longest of its threads' waits:
// a late answer that this wait explains is the machine's load, not the
// program's slowness. The threads' waits are not added up: several threads
// wait at once. A thread that ends keeps what its last sample saw.
class RunQueueWait {
 public:
  void sample(pid_t pid);
  Clock::duration total() const;

 private:
  struct Thread {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };
  bool sampled_ = false;
  std::map<pid_t, Thread> threads_;
};

// Polls `done` until it holds, true; false once `bound` has passed beyond
// the time the threads of `pid` (and of its children) waited for a CPU
// meanwhile: a loaded machine only makes the answer later, while a process
// that hangs, blocked or busy, ends the wait.
bool wait_for_process(pid_t pid, Clock::duration bound, const std::function<bool()>& done);

// A top-level window of the screen.
struct TopLevel {
  unsigned long id = 0;
  std::string name;
  std::string class_name;  // the first part of WM_CLASS
  PixelRect rect;          // on the screen
  bool viewable = false;
};

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// One connection to a virtual X server.
class XDesktop {
 public:
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;
  ~XDesktop();

  // Errors: the server cannot be reached or lacks the X Test extension.
  static tl::expected<std::unique_ptr<XDesktop>, std::string> connect(const std::string& display);

  std::vector<TopLevel> top_levels();
  std::optional<TopLevel> find_top_level(std::string_view name);
  // Gives the keyboard to `window`, as a window manager does for the
  // window the user chose.
  void focus(unsigned long window);
  // Sets the window's size, as a window manager does when the user drags
  // its edge.
  void resize(unsigned long window, int width, int height);

  // Screen coordinates.
  void move_pointer(int x, int y);
  void button(unsigned number, bool pressed);
  // Errors: the key name is no key of the server's keyboard map.
  tl::expected<void, std::string> key(std::string_view key_name, bool pressed);
  void modifiers(const KeyModifiers& held, bool pressed);

  // The window's pixels as the server holds them. Errors: the window is gone.
  tl::expected<Image, std::string> capture(unsigned long window);

 private:
  explicit XDesktop(void* display) : display_(display) {}
  void* display_;
};

// A virtual X server of its own, ended when dropped.
class VirtualScreen {
 public:
  static tl::expected<std::unique_ptr<VirtualScreen>, std::string> start(
      int width, int height, const std::filesystem::path& folder);
  const std::string& display() const { return display_; }

 private:
  VirtualScreen() = default;
  ChildProcess server_;
  std::string display_;
};

struct RealWindowOptions {
  std::filesystem::path program;
  // The window probe writes its frame dump where the session says.
  bool frame_dump = false;
  std::vector<std::string> arguments;
  // "NAME=value" settings the program starts with beside the XDG folders
  // (HOME, PATH), replacing this process's.
  std::vector<std::string> environment;
  // Emptied first; holds the XDG folders, the program's output and the dump.
  std::filesystem::path folder;
  // Runs once the folders are made, before the program first starts: the
  // files a case puts in place (a settings file the program reads).
  std::function<void(const std::filesystem::path& folder)> prepare;
  std::string window_name = "Veltrane";
  int screen_width = 1600;
  int screen_height = 1000;
  Clock::duration window_bound = std::chrono::seconds(30);
};

// The program running in its window on its own screen.
class RealWindow {
 public:
  // Starts the screen and the program and waits until the window is
  // viewable (and, with a frame dump, has drawn its first frame).
  static tl::expected<std::unique_ptr<RealWindow>, std::string> start(
      const RealWindowOptions& options);
  ~RealWindow();

  XDesktop& desktop() { return *desktop_; }
  ChildProcess& process() { return program_; }
  const TopLevel& window() const { return window_; }
  const std::filesystem::path& folder() const { return options_.folder; }
  std::filesystem::path config_folder() const { return options_.folder / "config"; }

  // Real input at window points (the screen has one pixel per point).
  void move_pointer(float x, float y);
  void click(unsigned button = 1);
  tl::expected<void, std::string> key(std::string_view key_name, bool pressed,
                                      const KeyModifiers& held = {});
  tl::expected<void, std::string> tap_key(std::string_view key_name, const KeyModifiers& held = {});

  tl::expected<Image, std::string> capture();
  // The latest frame dump; an error without a probe or before its first frame.
  tl::expected<FrameDump, std::string> dump() const;
  // Ends the program with SIGTERM (it saves what it keeps) and starts it
  // again on the same screen with the same folders, as a user reopens it.
  tl::expected<void, std::string> restart();

  // With a frame dump, first waits until a frame has read the pointer where
  // it was last moved: on a busy machine the program may not run for
  // longer than any interval, and captures alike then only show that it
  // has not drawn yet. Then captures until two taken `interval` apart are
  // alike, at most `bound`; the last capture either way. Errors: the
  // window is gone, the program ended, or it drew no frame for
  // `kNoFrameBound` while the pointer was still unread.
  tl::expected<Image, std::string> settle(Clock::duration interval = std::chrono::milliseconds(150),
                                          Clock::duration bound = std::chrono::seconds(3));
  // A program that draws nothing for this long while input waits is hung,
  // not slow.
  static constexpr Clock::duration kNoFrameBound = std::chrono::seconds(60);

 private:
  RealWindow() = default;
  // Starts the program and waits for its window (and first frame dump).
  tl::expected<void, std::string> launch();
  // Until a frame dump reports the pointer at `pointer_sent_`.
  tl::expected<void, std::string> wait_pointer_read();
  RealWindowOptions options_;
  std::unique_ptr<VirtualScreen> screen_;
  std::unique_ptr<XDesktop> desktop_;
  ChildProcess program_;
  TopLevel window_;
  // Where the pointer was last moved, in whole window points; none since
  // the program started, whose first frames see it wherever it lies.
  std::optional<std::pair<int, int>> pointer_sent_;
};

}  // namespace veltrane::test::real_window
