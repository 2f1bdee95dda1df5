// Ardour's own GUI under the test program's virtual X server: its settings
// for opening a session on the Dummy engine, the running program, and the
// display's windows as a test sees them.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

namespace veltrane::test {

// Scans the workspace's bundle and has Ardour's Lua runner make `session`
// with `script`; a fatal test failure where either does not succeed.
void make_ardour_gui_session(const vst3_host::ArdourWorkspace& workspace,
                             const std::filesystem::path& script,
                             const std::filesystem::path& session);

// Ardour's settings in the workspace: past its first run, opening a session
// on its Dummy engine without asking.
void write_ardour_gui_config(const vst3_host::ArdourWorkspace& workspace);

// Ardour as a child of the test, ended with it: its own HOME, XDG folders
// and VST3_PATH in the workspace, on the virtual display, its output in
// "ardour.log" in the workspace.
class ArdourGui {
 public:
  ArdourGui(const vst3_host::ArdourWorkspace& workspace, const std::filesystem::path& session);
  ~ArdourGui();
  ArdourGui(const ArdourGui&) = delete;
  ArdourGui& operator=(const ArdourGui&) = delete;
  bool started() const { return pid_ > 0; }
  bool running() const;

 private:
  pid_t pid_ = -1;
};

// The virtual display's windows as the test sees them.
class ArdourScreen {
 public:
  ArdourScreen();
  ~ArdourScreen();
  ArdourScreen(const ArdourScreen&) = delete;
  ArdourScreen& operator=(const ArdourScreen&) = delete;
  bool usable() const;
  xcb_window_t root() const;
  std::vector<xcb_window_t> children(xcb_window_t window) const;
  std::string name(xcb_window_t window) const;
  bool viewable(xcb_window_t window) const;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> size(xcb_window_t window) const;
  // Where the window's origin is on the screen.
  std::optional<std::pair<int, int>> origin(xcb_window_t window) const;
  // The top-level window whose title starts with `prefix`.
  std::optional<xcb_window_t> top_level(const std::string& prefix) const;
  // A window below `window` made by another client than the one that made
  // `top` (X gives each client its own range of identities).
  std::optional<xcb_window_t> foreign_descendant(xcb_window_t top, xcb_window_t window) const;
  // The window's pixels (0x00RRGGBB), width × height from its origin.
  std::vector<std::uint32_t> pixels(xcb_window_t window, std::uint16_t width,
                                    std::uint16_t height) const;

 private:
  xcb_connection_t* connection_;
};

// Waits for Ardour's session window titled `title` to show, its engine
// running; skips the test where Ardour asked for an audio engine instead, and
// fails it where the window did not appear.
void wait_for_ardour_session_window(const ArdourScreen& screen,
                                    const vst3_host::ArdourWorkspace& workspace,
                                    const std::string& title);

// Asks `done` every quarter second until it holds or `limit` has passed.
bool ardour_poll_until(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit);

// Waits for `shown` to differ from `before` and settle there (the same on two
// polls in a row: a menu takes its place once it has measured itself),
// however long a loaded machine takes; false where it did not in `limit`.
bool ardour_wait_for_settled_change(const std::function<std::vector<std::uint32_t>()>& shown,
                                    const std::vector<std::uint32_t>& before,
                                    std::chrono::steady_clock::duration limit);

// Ctrl+S in Ardour's session window `main` until `done` holds or `limit` has
// passed: `done` is asked each time Ardour has written `session_file` anew,
// and a press Ardour did not act on is sent again.
bool ardour_save_until(xcb_window_t main, const std::filesystem::path& session_file,
                       const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit);

// A left click at a point of the screen (real X input), once the pointer is
// there.
void ardour_click_at(int x, int y);

// Double-clicks the instrument's entry (`entry` counts from the first) in
// the track's processor box of the mixer, in the session window at the
// origin: opens the editor, or closes it where it is open.
void ardour_double_click_processor(int entry = 0);

// Opens the instrument's editor from the mixer strip of the session window
// `main` (1348 × 713 at the origin): clicks "Mix", waits for the window to
// stop changing (the strip drawn), double-clicks the instrument's entry
// (`entry`, as above) in the track's processor box and waits for `shown`. A click that came before
// the strip was drawn is tried again, each time waiting for the window to
// stay unchanged twice as long; false where `shown` never held.
bool open_editor_from_mixer(const ArdourScreen& screen, xcb_window_t main,
                            const std::function<bool()>& shown, int entry = 0);

}  // namespace veltrane::test
