// A virtual X server of the test program's own, started once and ended at
// exit, and a top-level window on it standing in for a host's editor window.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

// Starts Xvfb once (it picks its display number itself); empty when it could
// not start.
const std::string& virtual_display();

// Runs a program with DISPLAY set to the virtual display and returns its
// exit status and standard output; `input` goes to its standard input. A
// program that leaves a process behind (xclip -i) must not capture output,
// or the read waits for that process.
struct ToolRun {
  int status = -1;
  std::string output;
};
ToolRun run_tool(const std::vector<std::string>& argv, const std::string& input = {},
                 bool capture_output = true);

// The children of `window`, asked on `connection`.
std::vector<xcb_window_t> window_children(xcb_connection_t* connection, xcb_window_t window);
// The pixels (0x00RRGGBB) of `target`, width × height from its origin, asked
// on `connection`.
std::vector<std::uint32_t> window_pixels(xcb_connection_t* connection, xcb_window_t target,
                                         std::uint16_t width, std::uint16_t height);

// A host's window: its own connection and a mapped top-level window.
class HostWindow {
 public:
  HostWindow(std::uint16_t width, std::uint16_t height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t window() const { return window_; }
  // The children of the window.
  std::vector<xcb_window_t> children() const;
  // The window's pixels (0x00RRGGBB), width × height from (x, y) of `target`.
  std::vector<std::uint32_t> pixels(xcb_window_t target, std::uint16_t width,
                                    std::uint16_t height) const;
  // Sends `event` (32 bytes) to `target` as the server would.
  void send(xcb_window_t target, const void* event, std::uint32_t mask) const;
  void sync() const;

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
};

}  // namespace veltrane::test
