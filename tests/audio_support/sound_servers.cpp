/*
 * Runs private PulseAudio, PipeWire and JACK servers for tests and records what is played to them.
 * All of it rests on `claim_sound_server_environment`, which picks one folder and one set of names
 * per process and points the process's own sound clients there. `ChildProgram` owns each spawned
 * process and stops it on destruction, so a `start` that gives up halfway leaves no program
 * behind. A server's `start` returns only after a client tool got an answer from it, and a
 * recording is started on a running server and then finished. Output and log files have fixed
 * names in the folder, so two runs of the same kind must not overlap.
 */
#include "tests/audio_support/sound_servers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace veltrane::test {
namespace {

using Clock = std::chrono::steady_clock;
// One deadline for a whole start, not for each of its waits; JACK gets a new one for its second
// try.
constexpr std::chrono::milliseconds kServerStart{8000};
constexpr std::chrono::milliseconds kPoll{20};

// A file that cannot be opened reads as empty text, so the error messages built from logs need no
// check of their own.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cuts by bytes, not at line ends: a text of 1000 bytes is returned from byte 400 on, perhaps in
// the middle of a line.
std::string last_lines(const std::string& text) {
  const std::size_t cut = text.size() > 600 ? text.size() - 600 : 0;
  return text.substr(cut);
}

}  // namespace

// The first call makes the folder and changes this process's environment; later ones only return
// the places. `setenv` must not run while another thread reads the environment, so the first call
// belongs before such threads and before a sound client looks up its server.
const SoundServerPlaces& claim_sound_server_environment() {
  // Never destroyed: the exit handler that removes the folder runs after
  // the destructors of statics made before it.
  static const SoundServerPlaces& places = *[] {
    auto* made_at = new SoundServerPlaces;
    SoundServerPlaces& made = *made_at;
    // The process id keeps test programs that run at the same time apart.
    const std::string id = std::to_string(::getpid());
    made.folder = "/tmp/vt-sound-servers-" + id;
    ::mkdir(made.folder.c_str(), 0700);
    made.pulse_socket = made.folder + "/pulse-native";
    made.jack_name = "vt-sound-server-" + id;
    ::setenv("PULSE_SERVER", ("unix:" + made.pulse_socket).c_str(), 1);
    ::setenv("JACK_DEFAULT_SERVER", made.jack_name.c_str(), 1);
    // The dummy driver needs no sound card to reserve.
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // `atexit` takes a plain function, so the lambda cannot capture the folder and asks for it
    // again. The error code keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(claim_sound_server_environment().folder, ignored);
    });
    return made_at;
  }();
  return places;
}

// Starts `arguments[0]`, looked up in PATH, with this process's environment changed by
// `environment`: "NAME=value" sets a variable and a bare "NAME" removes it. Standard output goes
// to `output_path`, standard error to the same path with ".log" added, which is where the error
// messages take their text from. `arguments` must not be empty.
tl::expected<ChildProgram, std::string> ChildProgram::start(
    const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::string& output_path) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  for (const std::string& added : environment) {
    const bool removed = added.find('=') == std::string::npos;
    // The name keeps its equals sign, so that removing "PULSE_SERVER" does not also remove a
    // longer name that begins the same way.
    const std::string name = removed ? added + "=" : added.substr(0, added.find('=') + 1);
    // The inherited entry goes in both cases; left in place, it would be a second value for the
    // same name.
    std::erase_if(variables, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    if (!removed) variables.push_back(added);
  }
  // These arrays only point into the strings of `arguments` and `variables`, which must stay
  // unchanged until the spawn is done.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty input, so that a program which reads it gets end of file instead of waiting on the
  // test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, (output_path + ".log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The spawn functions return the error number instead of setting `errno`.
  if (failed != 0) return tl::unexpected(arguments[0] + ": " + std::strerror(failed));
  return ChildProgram(pid);
}

// The source is left with -1, which makes its destructor do nothing; otherwise both objects would
// stop the same process.
ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

ChildProgram& ChildProgram::operator=(ChildProgram&& other) noexcept {
  if (this != &other) {
    // The process owned so far is stopped first, since its id is about to be overwritten.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

ChildProgram::~ChildProgram() { stop(); }

// Also collects the exit status, and does so once: after that the system may give the id to
// another process, so a known status answers without asking again.
bool ChildProgram::running() {
  if (pid_ < 0 || status_) return false;
  int status = 0;
  // With WNOHANG the call returns 0 while the child still runs, and its id once it has ended.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

// Gives the exit code only for a normal exit. A child that is still running at the limit and one
// ended by a signal both give none, and a running one is left running.
std::optional<int> ChildProgram::wait(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (running() && Clock::now() < until) std::this_thread::sleep_for(kPoll);
  if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

// True if the child ended by itself or within `grace` after SIGTERM, false if it had to be killed.
// In every case it is collected and forgotten, so a second call returns true at once.
bool ChildProgram::stop(std::chrono::milliseconds grace) {
  if (pid_ < 0) return true;
  // An ended child was collected by `running`, so no signal may go to its id any more.
  if (!running()) {
    pid_ = -1;
    return true;
  }
  ::kill(pid_, SIGTERM);
  const auto until = Clock::now() + grace;
  while (running() && Clock::now() < until) std::this_thread::sleep_for(kPoll);
  const bool ended = !running();
  if (!ended) {
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no limit; it also keeps the child from staying
    // behind as a zombie.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return ended;
}

// Returns what the program printed, or an error if it did not start, did not finish in time or
// ended with a nonzero status. The polling loops below use it as a yes-or-no question to a server.
tl::expected<std::string, std::string> run_program(const std::vector<std::string>& arguments,
                                                   const std::vector<std::string>& environment,
                                                   std::chrono::milliseconds limit) {
  const std::string path = claim_sound_server_environment().folder + "/run-output";
  auto child = ChildProgram::start(arguments, environment, path);
  if (!child) return tl::unexpected(child.error());
  const std::optional<int> status = child->wait(limit);
  // `child` goes out of scope here, and its destructor stops a program that is still running.
  if (!status) return tl::unexpected(arguments[0] + " did not finish");
  if (*status != 0) {
    return tl::unexpected(arguments[0] + " ended with status " + std::to_string(*status) + ": " +
                          last_lines(read_file(path + ".log")));
  }
  return read_file(path);
}

tl::expected<PulseServer, std::string> PulseServer::start() {
  const SoundServerPlaces& places = claim_sound_server_environment();
  const std::string runtime = places.folder + "/pulse-runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::unlink(places.pulse_socket.c_str());
  // Root runs it as a per-user server (it warns, and runs); its runtime and
  // home are this process's folder, so nothing of the machine's is touched.
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime,
                                                "PULSE_SERVER="};
  // `-n` skips the default script, so only the two modules named here are loaded. Without
  // daemonizing, the server stays the direct child that `ChildProgram` watches and stops, and an
  // idle time of -1 keeps it from leaving while nothing plays.
  auto server = ChildProgram::start(
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
       "--disallow-module-loading=no", "--log-target=stderr",
       "--load=module-null-sink sink_name=" + std::string(kPulseSinkName) + " rate=48000",
       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + places.pulse_socket},
      environment, places.folder + "/pulseaudio.out");
  if (!server) return tl::unexpected("PulseAudio could not be started: " + server.error());
  const auto until = Clock::now() + kServerStart;
  struct stat info {};
  // The path was cleared above, so a socket found here was made by this server.
  while (::stat(places.pulse_socket.c_str(), &info) != 0) {
    // A server that has already ended is reported at once instead of at the deadline.
    if (!server->running() || Clock::now() >= until) {
      server->stop();
      return tl::unexpected("PulseAudio did not come up: " +
                            last_lines(read_file(places.folder + "/pulseaudio.out.log")));
    }
    std::this_thread::sleep_for(kPoll);
  }
  // From here `started` owns the process, so the error return below stops it as well.
  PulseServer started(std::move(*server));
  // The socket exists before the modules are loaded; the sink's monitor
  // answers once the server serves.
  while (!run_program({"pactl", "list", "short", "sinks"}, started.client_environment(),
                      std::chrono::milliseconds(2000))) {
    if (!started.server_.running() || Clock::now() >= until) {
      return tl::unexpected(std::string("PulseAudio does not answer pactl"));
    }
    std::this_thread::sleep_for(kPoll);
  }
  return started;
}

std::vector<std::string> PulseServer::client_environment() const {
  return {"PULSE_SERVER=unix:" + claim_sound_server_environment().pulse_socket};
}

namespace {

// Waits for the socket at `path` while `program` runs; the program's log
// tail when it does not come.
std::optional<std::string> wait_for_socket(ChildProgram& program, const std::string& path,
                                           const std::string& log, Clock::time_point until) {
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0) {
    // An empty log still gives a value, so the caller sees a failure even when the program said
    // nothing.
    if (!program.running() || Clock::now() >= until) return last_lines(read_file(log));
    std::this_thread::sleep_for(kPoll);
  }
  return std::nullopt;
}

}  // namespace

// Brings up a bus, the PipeWire daemon, its session manager and the PulseAudio service as four
// children, then makes a null sink the default. The service is linked to the path where
// `PulseServer` puts its socket, so the two servers cannot be used at the same time in one
// process.
tl::expected<PipeWireServer, std::string> PipeWireServer::start() {
  const SoundServerPlaces& places = claim_sound_server_environment();
  const std::string runtime = places.folder + "/pipewire-runtime";
  std::error_code ignored;
  // Leftovers of an earlier start must go: an old socket file would make a program look ready
  // before it is, and the session manager would find its old state.
  std::filesystem::remove_all(runtime, ignored);
  ::mkdir(runtime.c_str(), 0700);
  ::unlink(places.pulse_socket.c_str());
  // Its own session bus, runtime, home, configuration and state: the
  // session manager keeps its choices there, and nothing of the machine's
  // session is touched.
  const std::string bus = runtime + "/bus";
  // The last three have no value and are therefore removed: this process's own settings, such as
  // the PULSE_SERVER claimed above, must not reach the servers.
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime,
                                                "HOME=" + runtime,
                                                "XDG_CONFIG_HOME=" + runtime + "/config",
                                                "XDG_STATE_HOME=" + runtime + "/state",
                                                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
                                                "PULSE_SERVER",
                                                "PIPEWIRE_REMOTE",
                                                "PIPEWIRE_RUNTIME_DIR"};
  // Made before the first program starts, so that any early return stops those already running.
  PipeWireServer server;
  const auto until = Clock::now() + kServerStart;
  // Each program, and the socket that says it serves.
  const struct {
    std::vector<std::string> arguments;
    std::string socket;
  } programs[] = {
      {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, bus},
      {{"pipewire"}, runtime + "/pipewire-0"},
      {{"wireplumber"}, ""},
      {{"pipewire-pulse"}, runtime + "/pulse/native"},
  };
  // The order of the list counts: each program relies on ones before it, so the next is started
  // only after the socket of the last has appeared.
  for (const auto& program : programs) {
    const std::string output = places.folder + "/" + program.arguments[0] + ".out";
    auto started = ChildProgram::start(program.arguments, environment, output);
    if (!started) return tl::unexpected("PipeWire could not be started: " + started.error());
    server.programs_.push_back(std::move(*started));
    // The session manager has no socket to wait for; the loop that sets the default sink below
    // shows whether it works.
    if (program.socket.empty()) continue;
    if (auto failed =
            wait_for_socket(server.programs_.back(), program.socket, output + ".log", until)) {
      return tl::unexpected(program.arguments[0] + " did not come up: " + *failed);
    }
  }
  // Clients of this process find the service where they find PulseAudio.
  if (::symlink((runtime + "/pulse/native").c_str(), places.pulse_socket.c_str()) != 0) {
    return tl::unexpected("the PulseAudio socket could not be linked: " +
                          std::string(std::strerror(errno)));
  }
  const std::vector<std::string> client = server.client_environment();
  // Takes the arguments by value because it puts the program's name in front of them.
  const auto pactl = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "pactl");
    return run_program(arguments, client, std::chrono::milliseconds(2000));
  };
  while (!pactl({"list", "short", "sinks"})) {
    if (!server.running() || Clock::now() >= until) {
      return tl::unexpected(std::string("PipeWire's PulseAudio service does not answer pactl"));
    }
    std::this_thread::sleep_for(kPoll);
  }
  // The sink has the same name as in `PulseServer`, so `PulseRecording` finds its monitor on
  // either server.
  auto loaded = pactl({"load-module", "module-null-sink",
                       "sink_name=" + std::string(kPulseSinkName), "rate=48000"});
  if (!loaded) return tl::unexpected("the null sink could not be loaded: " + loaded.error());
  // The default is the session manager's to set: once it names the sink,
  // wireplumber serves the graph and links what plays to it.
  for (;;) {
    // Compares only the beginning, since the printed name ends with a line break. As long as
    // another sink is named, the request is sent again: one made before the session manager is
    // ready may have no effect.
    if (auto named = pactl({"get-default-sink"}); named && named->rfind(kPulseSinkName, 0) == 0) {
      break;
    }
    (void)pactl({"set-default-sink", kPulseSinkName});
    if (!server.running() || Clock::now() >= until) {
      return tl::unexpected("wireplumber did not make the null sink the default: " +
                            last_lines(read_file(places.folder + "/wireplumber.out.log")));
    }
    std::this_thread::sleep_for(kPoll);
  }
  return server;
}

PipeWireServer::~PipeWireServer() { stop(); }

std::vector<std::string> PipeWireServer::client_environment() const {
  return {"PULSE_SERVER=unix:" + claim_sound_server_environment().pulse_socket};
}

// One ended program is enough to count as not running, and so does a server that was stopped and
// has none.
bool PipeWireServer::running() {
  if (programs_.empty()) return false;
  for (ChildProgram& program : programs_) {
    if (!program.running()) return false;
  }
  return true;
}

bool PipeWireServer::stop() {
  bool ended = true;
  while (!programs_.empty()) {
    // `stop` stands on the left so that it runs even after an earlier program had to be killed.
    // The last one started goes first, so none loses a program it relies on while it still runs.
    ended = programs_.back().stop() && ended;
    programs_.pop_back();
  }
  return ended;
}

// Waits without limit until no other holder has the file locked. The lock belongs to the open file
// and goes when that is closed, also when the process dies; the file itself stays, since a waiter
// on a deleted one would not exclude a newcomer. O_CLOEXEC matters here: a spawned server that
// inherited the descriptor would keep the lock after its owner let go.
tl::expected<MachineLock, std::string> MachineLock::acquire(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return tl::unexpected(path + ": " + std::strerror(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved because `close` may change `errno`.
    const int failed = errno;
    ::close(fd);
    return tl::unexpected(path + ": " + std::strerror(failed));
  }
  return MachineLock(fd);
}

MachineLock::MachineLock(MachineLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MachineLock& MachineLock::operator=(MachineLock&& other) noexcept {
  if (this != &other) {
    // Closing releases the lock held so far before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Holds a lock for as long as the server lives, so test programs of the same user run their JACK
// servers one after another. `period` is the number of frames per cycle handed to the dummy
// driver.
tl::expected<JackServer, std::string> JackServer::start(std::uint32_t period) {
  const SoundServerPlaces& places = claim_sound_server_environment();
  std::string lock_path("/tmp/vt-jack-clients-");
  // The user id is part of the name because the file is made with mode 0600, which another user
  // could not open.
  lock_path.append(std::to_string(::getuid())).append(".lock");
  auto lock = MachineLock::acquire(lock_path);
  if (!lock) return tl::unexpected("the JACK client names could not be claimed: " + lock.error());
  const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + places.jack_name,
                                                "JACK_NO_AUDIO_RESERVATION=1"};
  std::string failures;
  // Real-time scheduling keeps the cycles on time on a busy machine; where
  // the system refuses it, the server runs without.
  for (const bool realtime : {true, false}) {
    std::vector<std::string> arguments = {"jackd"};
    // Must come before `-d`: what follows the driver's name is read as options of the driver.
    if (!realtime) arguments.push_back("--no-realtime");
    for (const std::string& argument :
         {std::string("-n"), places.jack_name, std::string("-d"), std::string("dummy"),
          std::string("-r"), std::to_string(kServerRate), std::string("-p"),
          std::to_string(period)}) {
      arguments.push_back(argument);
    }
    auto server = ChildProgram::start(arguments, environment, places.folder + "/jackd.out");
    if (!server) return tl::unexpected("JACK could not be started: " + server.error());
    // The lock moves into the server object, so it is released only when that object goes.
    JackServer started(std::move(*lock), std::move(*server));
    const auto until = Clock::now() + kServerStart;
    bool up = false;
    // `jack_lsp` exits with an error while it cannot reach the server, so its first success means
    // that clients can connect.
    while (!(up = static_cast<bool>(run_program({"jack_lsp"}, started.client_environment(),
                                                std::chrono::milliseconds(2000))))) {
      if (!started.server_.running() || Clock::now() >= until) break;
      std::this_thread::sleep_for(kPoll);
    }
    if (up) return started;
    // The second try uses the same server name, so the first must be gone. The lock is then taken
    // back from the failed object, which would release it at the end of this pass.
    started.server_.stop();
    *lock = std::move(started.lock_);
    // Read now, because the next try empties the same log file.
    failures += last_lines(read_file(places.folder + "/jackd.out.log"));
  }
  return tl::unexpected("JACK did not come up: " + failures);
}

// Counts from the server's log, which each start empties, so the number covers the latest server
// up to this moment. Compare two readings to judge a stretch of time.
std::size_t JackServer::xruns() const {
  const std::string log = read_file(claim_sound_server_environment().folder + "/jackd.out.log");
  // The dummy driver's own late wake-ups lose nothing; a client that did not
  // finish a cycle does.
  const std::string missed = "JackEngine::XRun";
  std::size_t count = 0;
  for (std::size_t at = log.find(missed); at != std::string::npos; at = log.find(missed, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> JackServer::client_environment() const {
  return {"JACK_DEFAULT_SERVER=" + claim_sound_server_environment().jack_name,
          "JACK_NO_AUDIO_RESERVATION=1"};
}

tl::expected<PulseRecording, std::string> PulseRecording::start(const PulseServer& server) {
  return start(server.client_environment());
}

tl::expected<PulseRecording, std::string> PulseRecording::start(const PipeWireServer& server) {
  return start(server.client_environment());
}

// Records the sink's monitor, which carries what is played to the null sink, until `finish` is
// called. The samples arrive as raw 32-bit floats, two per frame, with no header in the file.
tl::expected<PulseRecording, std::string> PulseRecording::start(
    const std::vector<std::string>& client_environment) {
  const std::string path = claim_sound_server_environment().folder + "/monitor.raw";
  auto recorder = ChildProgram::start(
      {"parec", "--latency-msec=20", "-d", std::string(kPulseSinkName) + ".monitor",
       "--rate=" + std::to_string(kServerRate), "--channels=2", "--format=float32le", "--raw"},
      client_environment, path);
  if (!recorder) return tl::unexpected("parec could not be started: " + recorder.error());
  return PulseRecording(std::move(*recorder), path);
}

tl::expected<RecordedSound, std::string> PulseRecording::finish() {
  // `parec` records until it is told to stop, so one that has already ended has failed.
  if (!recorder_.running()) {
    return tl::unexpected("parec ended early: " + last_lines(read_file(path_ + ".log")));
  }
  // Stopped before reading, so that the file no longer grows.
  recorder_.stop();
  const std::string bytes = read_file(path_);
  RecordedSound sound;
  // A frame is 8 bytes. The division drops a frame cut off by the stop: 8004 bytes give 1000
  // frames.
  const std::size_t frames = bytes.size() / (2 * sizeof(float));
  sound.left.resize(frames);
  sound.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Left comes first in each frame and right 4 bytes later. The bytes are copied because a
    // character buffer must not be read through a float pointer.
    std::memcpy(&sound.left[i], bytes.data() + i * 8, sizeof(float));
    std::memcpy(&sound.right[i], bytes.data() + i * 8 + 4, sizeof(float));
  }
  return sound;
}

// Starts `jack_rec` for a set length and returns once all of `ports` are connected to it, so sound
// played after this call is recorded. The length counts from the recorder's own start, so
// `seconds` must leave room for connecting.
tl::expected<JackRecording, std::string> JackRecording::start(const JackServer& server,
                                                              const std::vector<std::string>& ports,
                                                              double seconds) {
  const std::string path = claim_sound_server_environment().folder + "/capture.wav";
  ::unlink(path.c_str());
  std::vector<std::string> arguments = {"jack_rec", "-f", path, "-d", std::to_string(seconds),
                                        "-b",       "32"};
  arguments.insert(arguments.end(), ports.begin(), ports.end());
  auto recorder = ChildProgram::start(arguments, server.client_environment(), path + ".out");
  if (!recorder) return tl::unexpected("jack_rec could not be started: " + recorder.error());
  // It connects the ports as it starts; the recording counts once every one is.
  const auto until = Clock::now() + kServerStart;
  for (;;) {
    // Set anew on every pass: one pass has to find all ports connected.
    bool connected = true;
    for (const std::string& port : ports) {
      auto listed = run_program({"jack_lsp", "-c", port}, server.client_environment(),
                                std::chrono::milliseconds(2000));
      // `-c` lists the connections under each port, where the recorder shows up by its client
      // name.
      if (!listed || listed->find("jackrec:") == std::string::npos) connected = false;
    }
    if (connected) break;
    if (!recorder->running() || Clock::now() >= until) {
      // Leaving here destroys `recorder`, which stops the program.
      return tl::unexpected("jack_rec did not connect: " +
                            last_lines(read_file(path + ".out.log")));
    }
    std::this_thread::sleep_for(kPoll);
  }
  return JackRecording(std::move(*recorder), path);
}

// Waits for the recorder to reach its set length instead of stopping it. No more than 15 seconds
// of the recording may be left when this is called, or it is stopped and reported as failed.
tl::expected<std::string, std::string> JackRecording::finish() {
  if (!recorder_.wait(std::chrono::milliseconds(15000))) {
    recorder_.stop();
    return tl::unexpected(std::string("jack_rec did not end by itself"));
  }
  return path_;
}

}  // namespace veltrane::test
