/*
 * Runs a program in a virtual X server of its own, sends it pointer and key input through the X
 * Test extension and reads back captures and frame dumps. RealWindow::start makes the folder, the
 * server, the connection and the program in that order, as each needs the one before. Waits for a
 * process to start or stop go through wait_for_process, which lengthens its bound by the time the
 * processes were kept from a CPU. move_pointer notes where it sent the pointer, and settle waits
 * for a frame that saw it there before it compares captures.
 */
#include "tests/support/real_window/real_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

// The C library's list of "NAME=value" entries, ended by a null pointer.
extern char** environ;

namespace veltrane::test::real_window {
namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

std::string system_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The pointers lead into texts, which must stay alive and unchanged as long as they are used. The
// null at the end is how execve finds the end of the list.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The environment of this process with `names` replaced by `settings`
// ("NAME=value" each).
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& setting : settings) {
      // Names are compared up to the equals sign: a setting "DISPLAY=:5" drops an inherited
      // "DISPLAY=:0", so the child does not get both.
      if (std::string_view(setting).substr(0, setting.find('=')) == name) replaced = true;
    }
    if (!replaced) result.emplace_back(text);
  }
  result.insert(result.end(), settings.begin(), settings.end());
  return result;
}

void pause_for(Clock::duration duration) { std::this_thread::sleep_for(duration); }

// Windows come and go while they are looked at (a dialog closing, the
// program ending): a request about a window that is gone fails and the
// caller sees the failed result, where Xlib's own handler would end the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// ---- processes ------------------------------------------------------------------

std::optional<std::filesystem::path> find_executable(const std::string& name) {
  // As in a shell, a name with a slash is a path and PATH is not searched.
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The old child moves into dropped, whose destructor kills and reaps it at the end of this
    // block; without it the old process would run on with no owner.
    ChildProcess dropped(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // An object that was moved from, or never started, holds no child. The test also matters for the
  // kill below: with -1 the negated id would name process 1, and with 0 the test's own group.
  if (pid_ <= 0) return;
  // The whole group: what the child started itself (the save dialog's
  // zenity) ends with it. The child is not reaped before this, so its id
  // cannot name another group yet.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  // Takes the exit status that wait_exit left in place, so no zombie stays behind; a signal that
  // interrupts the call only repeats it.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts arguments[0], so the list must not be empty. The call returns only once the new program
// has been loaded or has failed to load, which tells a program that cannot start from one that
// starts and ends early. Output goes to two files named after `output`, and keep_descriptor,
// unless negative, becomes descriptor 3 in the child.
tl::expected<ChildProcess, std::string> ChildProcess::spawn(
    const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::filesystem::path& output, int keep_descriptor) {
  const std::optional<std::filesystem::path> executable = find_executable(arguments[0]);
  if (!executable) return tl::unexpected(arguments[0] + " is not installed");
  const std::string path = executable->string();
  const std::string out = output.string() + ".stdout.txt";
  const std::string err = output.string() + ".stderr.txt";
  // All strings and pointer lists are built before the fork: the child must not allocate, as
  // another thread may have held the allocator's lock at that moment. envp leads into env, which
  // therefore has to outlive the exec.
  const std::vector<std::string> env = environment_with(environment);
  std::vector<char*> argv = c_strings(arguments);
  std::vector<char*> envp = c_strings(env);
  // The child writes why it could not start into this pipe; it closes
  // unread when the program starts.
  int failure[2];
  // Close-on-exec carries the good news: a successful exec closes the child's write end, and the
  // parent reads the end of the pipe instead of an error number.
  if (::pipe2(failure, O_CLOEXEC) != 0) return tl::unexpected(system_text("no pipe", errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, because the close calls may change errno.
    const int error = errno;
    ::close(failure[0]);
    ::close(failure[1]);
    return tl::unexpected(system_text("cannot start " + arguments[0], error));
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec. The child ends with
    // the test process, even when the test runner kills that at its time
    // limit and no destructor runs.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test process ended between the fork and the prctl call, no death signal will come any
    // more; the changed parent id shows that.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    // A program that reads its standard input gets the end of the file at once and cannot wait on
    // the test's terminal.
    const int in = ::open("/dev/null", O_RDONLY);
    const int to_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int to_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Copying descriptor 3 onto itself would leave its close-on-exec flag set, so the flag is
    // cleared by hand. In the other case the copy dup2 makes does not have the flag.
    if (keep_descriptor == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else if (keep_descriptor >= 0) {
      ::dup2(keep_descriptor, 3);
    }
    if (in < 0 || to_out < 0 || to_err < 0 || ::dup2(in, 0) < 0 || ::dup2(to_out, 1) < 0 ||
        ::dup2(to_err, 2) < 0) {
      const int error = errno;
      (void)!::write(failure[1], &error, sizeof error);
      ::_exit(127);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    // execve comes back only when it failed; its error number goes to the parent through the pipe.
    const int error = errno;
    (void)!::write(failure[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(failure[1]);
  ChildProcess child;
  child.pid_ = pid;
  int error = 0;
  ssize_t got = 0;
  // Blocks until the child's exec or exit. The parent has closed its own write end by now; with
  // that open the read would never see the end of the pipe. The child has also set up its own
  // process group by then, which the destructor's kill relies on.
  do {
    got = ::read(failure[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(failure[0]);
  // Bytes in the pipe mean the child never became the program. It is about to exit, and the
  // destructor of child reaps it.
  if (got > 0) {
    (void)child.wait_exit(std::chrono::seconds(5));
    return tl::unexpected(system_text("cannot start " + arguments[0], error));
  }
  return child;
}

// A bound of zero makes wait_exit look once and return without a pause.
bool ChildProcess::running() { return !wait_exit(Clock::duration::zero()).has_value(); }

// Reaches the child alone, not its group as the destructor does, and sends nothing once the child
// was seen to end.
void ChildProcess::signal(int number) const {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

// Gives the status in the packed form of waitpid: exit code 3 comes back as 0x300, death by
// SIGKILL as 9. The status is kept, so later calls return it at once.
std::optional<int> ChildProcess::wait_exit(Clock::duration bound) {
  if (status_ || pid_ <= 0) return status_;
  const Clock::time_point end = Clock::now() + bound;
  for (;;) {
    // Seen ended but left unreaped until the destructor (see there).
    siginfo_t info{};
    // With WNOHANG the call also succeeds when nothing has ended and then leaves si_pid at 0, so
    // the process id has to be compared as well.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      // The wait status as waitpid would give it.
      status_ = info.si_code == CLD_EXITED
                    ? (info.si_status & 0xFF) << 8
                    : (info.si_status & 0x7F) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
      return status_;
    }
    // The time is checked after the look, so even a bound of zero looks once.
    if (Clock::now() >= end) return std::nullopt;
    pause_for(std::chrono::milliseconds(5));
  }
}

std::vector<ProcessEntry> child_processes(pid_t parent) {
  std::vector<ProcessEntry> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the folders named by a number are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses.
    const std::size_t open = line.find('(');
    // The search from the right finds the end of the name: in "42 (a) b) S 7" it stops at the
    // second closing parenthesis, which gives the name "a) b" and, after the state S, the parent
    // 7.
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(name));
    process.name = line.substr(open + 1, close - open - 1);
    const std::string rest = line.substr(close + 2);
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos) continue;
    process.parent = static_cast<pid_t>(std::stol(rest.substr(space + 1)));
    if (process.parent == parent) found.push_back(std::move(process));
  }
  return found;
}

// Walks the tree level by level: the list grows while the loop runs over it, so each process added
// is asked for its own children in turn. It goes by index because push_back may move the elements.
// A process whose parent has ended has been given another parent and is not found.
std::vector<ProcessEntry> descendant_processes(pid_t root) {
  std::vector<ProcessEntry> found = child_processes(root);
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (ProcessEntry& child : child_processes(found[i].pid)) found.push_back(std::move(child));
  }
  return found;
}

bool process_running(const ProcessEntry& process) {
  std::ifstream stat("/proc/" + std::to_string(process.pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) {
    return false;
  }
  const char state = line[close + 2];
  // The name is compared because the id may meanwhile belong to another program. A zombie (Z) or
  // dead (X) entry is still listed but no longer runs.
  return line.substr(open + 1, close - open - 1) == process.name && state != 'Z' && state != 'X';
}

// Notes each thread's wait so far. What a thread had waited by the first sample is its starting
// point: one that stood at 40 ms then and stands at 100 ms now has waited 60 ms.
void RunQueueWait::sample(pid_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const bool first = !sampled_;
  sampled_ = true;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    // Nanoseconds on a CPU, nanoseconds waiting for one, time slices.
    std::ifstream stat(entry.path() / "schedstat");
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    // A thread that ended meanwhile cannot be read and keeps the figure of its last sample.
    if (!(stat >> running >> waiting)) continue;
    const auto tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    auto [thread, added] = threads_.try_emplace(tid);
    // A thread started after the first sample waited all of its wait since.
    if (added && first) thread->second.first = waiting;
    // The figure never goes down, even if a new thread with a smaller count gets the same id.
    thread->second.last = std::max(thread->second.last, waiting);
  }
}

Clock::duration RunQueueWait::total() const {
  std::uint64_t waited = 0;
  for (const auto& [tid, thread] : threads_) {
    // Takes the longest wait of one thread, not the sum: threads that wait side by side lose the
    // same stretch of time. Waits of 30 ms and 50 ms give 50 ms, not 80.
    if (thread.last > thread.first) waited = std::max(waited, thread.last - thread.first);
  }
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(waited));
}

// Calls done about every 5 ms until it holds or the time is up. The time is the bound plus the
// longest wait for a CPU: with a bound of 30 s and 4 s of waiting it gives up after 34 s. A busy
// machine thus does not fail a test by itself. done may be called many times, and once more at the
// very end.
bool wait_for_process(pid_t pid, Clock::duration bound, const std::function<bool()>& done) {
  const Clock::time_point start = Clock::now();
  RunQueueWait waited;
  // The children are looked up now and then only: it reads all of /proc. One
  // first seen late counts all of its wait.
  const auto sample = [&](bool children) {
    waited.sample(pid);
    if (!children) return;
    for (const ProcessEntry& child : descendant_processes(pid)) waited.sample(child.pid);
  };
  // This first sample sets the starting point, so that waiting done before this call does not
  // lengthen the bound.
  sample(true);
  for (int round = 1;; ++round) {
    if (done()) return true;
    // Every twentieth round is about every 100 ms.
    sample(round % 20 == 0);
    if (Clock::now() - start > bound + waited.total()) {
      // The children's figures may be up to twenty rounds old, so they are read again before
      // giving up; the new total may allow more time.
      sample(true);
      if (Clock::now() - start > bound + waited.total()) return done();
    }
    pause_for(std::chrono::milliseconds(5));
  }
}

// ---- the X server ---------------------------------------------------------------

XDesktop::~XDesktop() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

tl::expected<std::unique_ptr<XDesktop>, std::string> XDesktop::connect(const std::string& display) {
  // The handler holds for the whole process, not for this connection alone.
  XSetErrorHandler(ignore_x_error);
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr)
    return tl::unexpected<std::string>("cannot open the X display " + display);
  // Owns the connection from here on, so the error return below closes it.
  std::unique_ptr<XDesktop> desktop(new XDesktop(connection));
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) {
    return tl::unexpected<std::string>("the X server " + display + " lacks the X Test extension");
  }
  return desktop;
}

std::vector<TopLevel> XDesktop::top_levels() {
  Display* display = as_display(display_);
  std::vector<TopLevel> result;
  Window root = DefaultRootWindow(display);
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return result;
  for (unsigned int i = 0; i < count; ++i) {
    TopLevel window;
    window.id = children[i];
    XWindowAttributes attributes;
    // A window may close after the listing; the request then fails and the window is skipped.
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    window.viewable = attributes.map_state == IsViewable;
    // The position is relative to the parent, here the root window, so these are screen
    // coordinates: a window of 800 by 600 at 100, 50 gives 100, 50, 900, 650.
    window.rect = {attributes.x, attributes.y, attributes.x + attributes.width,
                   attributes.y + attributes.height};
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      window.name = name;
      XFree(name);
    }
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, children[i], &hint)) {
      // class_name takes the first of the two names in the hint, not the class that follows it.
      if (hint.res_name != nullptr) window.class_name = hint.res_name;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    result.push_back(std::move(window));
  }
  if (children != nullptr) XFree(children);
  return result;
}

std::optional<TopLevel> XDesktop::find_top_level(std::string_view name) {
  // The server lists windows from the bottom of the stack up, so of two with the same name the
  // lower one is returned.
  for (TopLevel& window : top_levels()) {
    if (window.viewable && window.name == name) return window;
  }
  return std::nullopt;
}

void XDesktop::focus(unsigned long window) {
  Display* display = as_display(display_);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  // XSync sends what Xlib has buffered and waits until the server has dealt with it, so the next
  // step finds it done. It does not wait for the program to react.
  XSync(display, False);
}

void XDesktop::resize(unsigned long window, int width, int height) {
  Display* display = as_display(display_);
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
}

// Takes screen coordinates; RealWindow::move_pointer adds the window's corner.
void XDesktop::move_pointer(int x, int y) {
  Display* display = as_display(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XSync(display, False);
}

// A pressed button stays down until a second call releases it.
void XDesktop::button(unsigned number, bool pressed) {
  Display* display = as_display(display_);
  XTestFakeButtonEvent(display, number, pressed ? True : False, CurrentTime);
  XSync(display, False);
}

tl::expected<void, std::string> XDesktop::key(std::string_view key_name, bool pressed) {
  Display* display = as_display(display_);
  const KeySym symbol = XStringToKeysym(std::string(key_name).c_str());
  // Finds the key that carries the symbol, but presses no Shift for it: "A" and "a" give the same
  // key, and the caller asks for Shift through the modifiers.
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  if (code == 0)
    return tl::unexpected<std::string>("no key " + std::string(key_name) + " on the keyboard");
  XTestFakeKeyEvent(display, code, pressed ? True : False, CurrentTime);
  XSync(display, False);
  return {};
}

// Failures are dropped: a keyboard without one of these keys sends the main key without it.
void XDesktop::modifiers(const KeyModifiers& held, bool pressed) {
  if (held.ctrl) (void)key("Control_L", pressed);
  if (held.shift) (void)key("Shift_L", pressed);
  if (held.alt) (void)key("Alt_L", pressed);
}

tl::expected<Image, std::string> XDesktop::capture(unsigned long window) {
  Display* display = as_display(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    return tl::unexpected<std::string>("the window is gone");
  }
  XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  // The server refuses the request when the window is not shown or reaches beyond the screen.
  if (shot == nullptr) return tl::unexpected<std::string>("the window's pixels cannot be read");
  Image image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height));
  // Tells whether the shot holds 32-bit pixels with red, green and blue in the same bits as Image.
  // Rows can then be copied whole, which is much faster than a call for each pixel.
  const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst &&
                      shot->red_mask == 0xFF0000u && shot->green_mask == 0xFF00u &&
                      shot->blue_mask == 0xFFu;
  for (int y = 0; y < image.height; ++y) {
    std::uint32_t* row =
        image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    if (direct) {
      // Rows are stepped by bytes_per_line, since the server may pad them beyond width times four
      // bytes.
      const char* source = shot->data + static_cast<std::ptrdiff_t>(y) * shot->bytes_per_line;
      std::memcpy(row, source, static_cast<std::size_t>(image.width) * 4);
      // The fourth byte carries no colour and may hold anything; Image promises 0xRRGGBB.
      for (int x = 0; x < image.width; ++x) row[x] &= 0xFFFFFFu;
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      row[x] = static_cast<std::uint32_t>(XGetPixel(shot, x, y) & 0xFFFFFFu);
    }
  }
  XDestroyImage(shot);
  return image;
}

// Lets Xvfb choose a free display number itself, so that tests running side by side do not clash.
// The server writes the number to descriptor 3, which is the write end of the pipe made here.
tl::expected<std::unique_ptr<VirtualScreen>, std::string> VirtualScreen::start(
    int width, int height, const std::filesystem::path& folder) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return tl::unexpected(system_text("no pipe", errno));
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  auto server =
      ChildProcess::spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"},
                          {}, folder / "xvfb", report[1]);
  ::close(report[1]);
  if (!server) {
    ::close(report[0]);
    return tl::unexpected(server.error() + " (scripts/setup installs Xvfb)");
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  // The write end is closed in this process by now, so a server that ends early shows as the end
  // of the pipe and stops the wait before its 30 s are over.
  bool closed = false;
  (void)wait_for_process(server->pid(), std::chrono::seconds(30), [&] {
    pollfd wait{report[0], POLLIN, 0};
    // The short poll keeps the read from blocking, so wait_for_process can go on checking the
    // time.
    if (::poll(&wait, 1, 5) <= 0) return false;
    char buffer[32];
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    if (got <= 0) closed = true;
    if (got > 0) number.append(buffer, static_cast<std::size_t>(got));
    return closed || number.find('\n') != std::string::npos;
  });
  ::close(report[0]);
  // The line break proves that the number is whole: a lone "1" might be the start of "12". On
  // failure, leaving the function ends the server.
  if (number.empty() || number.find('\n') == std::string::npos) {
    return tl::unexpected<std::string>("the virtual X server did not start (see " +
                                       (folder / "xvfb.stderr.txt").string() + ")");
  }
  std::unique_ptr<VirtualScreen> result(new VirtualScreen());
  result->server_ = std::move(*server);
  // The text "5" and a line break become the display ":5".
  result->display_ = ":" + number.substr(0, number.find('\n'));
  return result;
}

// ---- the program in its window ------------------------------------------------

RealWindow::~RealWindow() = default;

tl::expected<std::unique_ptr<RealWindow>, std::string> RealWindow::start(
    const RealWindowOptions& options) {
  std::unique_ptr<RealWindow> run(new RealWindow());
  run->options_ = options;
  std::error_code error;
  // Deletes all that the folder holds, so that no settings or dumps of an earlier run reach this
  // one. It must be a folder the test may lose.
  std::filesystem::remove_all(options.folder, error);
  std::filesystem::create_directories(options.folder, error);
  if (error) return tl::unexpected<std::string>("cannot make " + options.folder.string());
  for (const char* name : {"config", "data", "state", "cache"}) {
    std::filesystem::create_directories(options.folder / name, error);
  }
  // Runs after the folders exist and before the program starts, so files put there are found on
  // the first launch.
  if (options.prepare) options.prepare(options.folder);

  auto screen = VirtualScreen::start(options.screen_width, options.screen_height, options.folder);
  if (!screen) return tl::unexpected(screen.error());
  run->screen_ = std::move(*screen);
  auto desktop = XDesktop::connect(run->screen_->display());
  if (!desktop) return tl::unexpected(desktop.error());
  run->desktop_ = std::move(*desktop);

  if (auto launched = run->launch(); !launched) return tl::unexpected(launched.error());
  return run;
}

// Used by both start and restart; screen_ and desktop_ must be set. Succeeds once the window is
// viewable and, where the program writes dumps, a first one can be read.
tl::expected<void, std::string> RealWindow::launch() {
  const RealWindowOptions& options = options_;
  std::vector<std::string> arguments{options.program.string()};
  if (options.frame_dump) {
    arguments.push_back("--frame-dump");
    arguments.push_back((options.folder / "frame-dump.txt").string());
  }
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  const std::filesystem::path& f = options.folder;
  std::vector<std::string> environment{
      "DISPLAY=" + screen_->display(), "XDG_CONFIG_HOME=" + (f / "config").string(),
      "XDG_DATA_HOME=" + (f / "data").string(), "XDG_STATE_HOME=" + (f / "state").string(),
      "XDG_CACHE_HOME=" + (f / "cache").string()};
  // The caller's settings come after the ones above.
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  auto program = ChildProcess::spawn(arguments, environment, f / "program");
  if (!program) return tl::unexpected(program.error());
  // On a restart this assignment also reaps the earlier program and kills what is left of its
  // group.
  program_ = std::move(*program);
  // A position sent to an earlier program says nothing about this one; wait_pointer_read would
  // otherwise wait for a frame that need not come.
  pointer_sent_.reset();

  bool ended = false;
  const bool shown = wait_for_process(program_.pid(), options.window_bound, [&] {
    if (auto window = desktop_->find_top_level(options.window_name)) {
      // The rectangle is kept as it was at this moment, and move_pointer counts from its corner.
      window_ = *window;
      if (!options.frame_dump || dump()) return true;
    }
    ended = !program_.running();
    return ended;
  });
  // Asked before `shown`, because the wait also reports success when the program has ended.
  if (ended) {
    return tl::unexpected<std::string>("the program ended before its window showed (see " +
                                       (f / "program.stderr.txt").string() + ")");
  }
  if (!shown) {
    return tl::unexpected<std::string>("no window named " + options.window_name +
                                       " drew a frame in time");
  }
  // No window manager runs here: the window gets the keyboard as one would
  // give it when the window appears.
  desktop_->focus(window_.id);
  return {};
}

// Only the program is replaced: the X server and the folder with its settings and data stay, so a
// test can see what the program kept.
tl::expected<void, std::string> RealWindow::restart() {
  program_.signal(SIGTERM);
  if (!wait_for_process(program_.pid(), std::chrono::seconds(20),
                        [this] { return !program_.running(); })) {
    return tl::unexpected<std::string>("the program did not end within 20 s of SIGTERM");
  }
  std::error_code error;
  // The next frame dump must be the new program's.
  std::filesystem::remove(options_.folder / "frame-dump.txt", error);
  return launch();
}

void RealWindow::move_pointer(float x, float y) {
  // Fractions are cut off, as the server moves the pointer by whole pixels: 10.7 in a window whose
  // left edge is at 100 goes to 110. The cut values are kept, since they are what the frame dump
  // will show.
  const std::pair<int, int> point{static_cast<int>(x), static_cast<int>(y)};
  desktop_->move_pointer(window_.rect.x0 + point.first, window_.rect.y0 + point.second);
  pointer_sent_ = point;
}

void RealWindow::click(unsigned button) {
  // Both events go out at once, where the pointer is now, with no frame awaited between them.
  desktop_->button(button, true);
  desktop_->button(button, false);
}

tl::expected<void, std::string> RealWindow::key(std::string_view key_name, bool pressed,
                                                const KeyModifiers& held) {
  // Modifiers go down before the key and come up after it, and stay down between the two calls.
  // The release must therefore be given the same `held` as the press.
  if (pressed) desktop_->modifiers(held, true);
  auto sent = desktop_->key(key_name, pressed);
  if (!pressed) desktop_->modifiers(held, false);
  return sent;
}

tl::expected<void, std::string> RealWindow::tap_key(std::string_view key_name,
                                                    const KeyModifiers& held) {
  desktop_->modifiers(held, true);
  auto sent = desktop_->key(key_name, true);
  // A key that could not be pressed is not released either, but the modifiers come up in both
  // cases.
  if (sent) sent = desktop_->key(key_name, false);
  desktop_->modifiers(held, false);
  return sent;
}

tl::expected<Image, std::string> RealWindow::capture() { return desktop_->capture(window_.id); }

tl::expected<FrameDump, std::string> RealWindow::dump() const {
  if (!options_.frame_dump) return tl::unexpected<std::string>("this program writes no frame dump");
  return read_frame_dump(options_.folder / "frame-dump.txt");
}

// Returns once a frame has seen the pointer where move_pointer last put it, or at once when there
// are no dumps or no move to wait for.
tl::expected<void, std::string> RealWindow::wait_pointer_read() {
  if (!options_.frame_dump || !pointer_sent_) return {};
  const auto [x, y] = *pointer_sent_;
  // The half point allows for rounding; the next whole point is already too far.
  const auto at = [x = x, y = y](const FrameDump& dump) {
    return dump.pointer && std::abs(dump.pointer->x - static_cast<float>(x)) <= 0.5f &&
           std::abs(dump.pointer->y - static_cast<float>(y)) <= 0.5f;
  };
  // The bound restarts with every frame drawn: a slow program gets on, a
  // hung one draws nothing.
  std::optional<std::uint64_t> frame;
  Clock::time_point progress = Clock::now();
  for (;;) {
    auto seen = dump();
    if (seen && at(*seen)) return {};
    // An empty `frame` differs from each number, so the first dump read counts as progress too.
    if (seen && seen->frame != frame) {
      frame = seen->frame;
      progress = Clock::now();
    }
    // Asked after the dump was read, so a last frame written just before the end still counts.
    if (!program_.running()) {
      return tl::unexpected<std::string>("the program ended before it read the pointer (see " +
                                         (options_.folder / "program.stderr.txt").string() + ")");
    }
    if (Clock::now() - progress > kNoFrameBound) {
      std::string where = "outside the window";
      if (seen && seen->pointer)
        where = fmt::format("at {} {}", seen->pointer->x, seen->pointer->y);
      return tl::unexpected(fmt::format(
          "the program drew no frame for {} s with the pointer moved to {} {}; its last frame "
          "saw it {}",
          std::chrono::duration_cast<std::chrono::seconds>(kNoFrameBound).count(), x, y, where));
    }
    pause_for(std::chrono::milliseconds(5));
  }
}

tl::expected<Image, std::string> RealWindow::settle(Clock::duration interval,
                                                    Clock::duration bound) {
  // Without this, two equal captures taken before the program had read the pointer would pass for
  // a settled window.
  if (auto read = wait_pointer_read(); !read) return tl::unexpected(read.error());
  const Clock::time_point end = Clock::now() + bound;
  auto last = capture();
  // When the bound runs out the last capture is returned as it is, without an error, even if the
  // window still changes. The bound does not include the wait for the pointer above.
  while (last && Clock::now() < end) {
    pause_for(interval);
    auto next = capture();
    if (!next) return next;
    // Alike within kPixelTolerance, so tiny differences in colour do not keep the loop going.
    const bool still = same_image(*last, *next);
    last = std::move(next);
    if (still) break;
  }
  return last;
}

}  // namespace veltrane::test::real_window
