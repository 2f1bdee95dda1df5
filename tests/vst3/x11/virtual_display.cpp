/*
 * Gives tests a private X server and the means to drive it. The first call that needs a display
 * starts Xvfb, and later calls in the process share it through one cached display string until an
 * exit handler stops it. External tools run as child processes pointed at that display, while
 * HostWindow opens its own XCB connection to it. Window queries return empty vectors when the
 * server gives no reply, and changes made through HostWindow end in a round trip.
 */
#include "tests/vst3/x11/virtual_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace veltrane::test {
namespace {

// Holds the server's pid, or -1 when there is nothing to stop.
pid_t g_server = -1;

void end_server() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    // Reaps the child, so the server has really ended before the process finishes exiting.
    waitpid(g_server, nullptr, 0);
    g_server = -1;
  }
}

std::string start_server() {
  int report[2];
  if (pipe(report) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 3 in the child must match the "-displayfd" argument below, as the server writes its
  // chosen number there.
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                   "1600x1000x24", "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a server that dies early causes end of file on the pipe
  // instead of a full wait for the timeout.
  close(report[1]);
  if (spawned != 0) {
    close(report[0]);
    return {};
  }
  // Recorded before the server is ready, so the exit handler also stops one that never reports a
  // number.
  g_server = pid;
  std::atexit(end_server);
  std::string number;
  char c = 0;
  // The 30-second limit applies to each byte. Reading '9', '9', newline gives ":99".
  pollfd watched{report[0], POLLIN, 0};
  // The server writes its number once it accepts connections.
  while (poll(&watched, 1, 30000) > 0 && read(report[0], &c, 1) == 1 && c != '\n') {
    number.push_back(c);
  }
  close(report[0]);
  if (number.empty()) return {};
  return ":" + number;
}

}  // namespace

const std::string& virtual_display() {
  // Initialised once, even with concurrent callers. A failed start is cached too: the empty string
  // stays and no retry happens.
  static const std::string display = start_server();
  return display;
}

ToolRun run_tool(const std::vector<std::string>& args, const std::string& input,
                 bool capture_output) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (capture_output) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Without capture this leaves no writer once the parent closes its own copy, so the read loop
  // ends at once and waitpid does the waiting.
  posix_spawn_file_actions_addclose(&actions, out[1]);
  // The tool sees only these two variables, nothing inherited. This call may also be what starts
  // the server.
  std::vector<std::string> environment = {"DISPLAY=" + virtual_display(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  ToolRun run;
  if (spawned == 0) {
    if (!input.empty()) {
      [[maybe_unused]] const ssize_t written = write(in[1], input.data(), input.size());
    }
    // Gives the tool end of file on stdin; one that reads to the end would otherwise never finish.
    close(in[1]);
    char buffer[4096];
    ssize_t got = 0;
    // Drained before waitpid, because a tool blocked on a full pipe could not exit.
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 3 gives 3; death by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    close(in[1]);
  }
  close(out[0]);
  return run;
}

HostWindow::HostWindow(std::uint16_t width, std::uint16_t height) {
  connection_ = xcb_connect(virtual_display().c_str(), nullptr);
  // xcb_connect never returns null, so failure shows only through this check.
  if (const int failed = xcb_connection_has_error(connection_); failed != 0) {
    throw std::runtime_error("no X connection: " + std::to_string(failed));
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  const std::uint32_t values[] = {0x404040};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width, height,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                    values);
  xcb_map_window(connection_, window_);
  sync();
}

HostWindow::~HostWindow() {
  xcb_destroy_window(connection_, window_);
  xcb_disconnect(connection_);
}

std::vector<xcb_window_t> window_children(xcb_connection_t* connection, xcb_window_t window) {
  std::vector<xcb_window_t> found;
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  if (tree == nullptr) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  // The ids live inside the reply, so they are copied before it is freed.
  found.assign(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return found;
}

std::vector<std::uint32_t> window_pixels(xcb_connection_t* connection, xcb_window_t target,
                                         std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint32_t> out;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0, 0, width, height, ~0u),
      nullptr);
  if (image == nullptr) return out;
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
  // Length is in bytes at four per pixel: a 10x10 area gives 400 bytes, so 100 entries.
  const auto count = static_cast<std::size_t>(xcb_get_image_data_length(image)) / 4;
  out.assign(data, data + count);
  // Drops the top byte, which carries no colour at depth 24, so pixels compare as plain 0xRRGGBB.
  for (std::uint32_t& pixel : out) pixel &= 0xffffff;
  std::free(image);
  return out;
}

std::vector<xcb_window_t> HostWindow::children() const {
  return window_children(connection_, window_);
}

std::vector<std::uint32_t> HostWindow::pixels(xcb_window_t target, std::uint16_t width,
                                              std::uint16_t height) const {
  return window_pixels(connection_, target, width, height);
}

void HostWindow::send(xcb_window_t target, const void* event, std::uint32_t mask) const {
  char bytes[32] = {};
  // X events are 32 bytes on the wire, so the caller must pass at least that many readable bytes.
  std::memcpy(bytes, event, 32);
  xcb_send_event(connection_, 0, target, mask, bytes);
  sync();
}

void HostWindow::sync() const {
  // The server handles a connection's requests in order, so this reply proves the earlier ones
  // were processed. The focus itself is discarded.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace veltrane::test
