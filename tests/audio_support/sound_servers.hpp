// Private sound servers for checks on real audio paths: a PulseAudio server
// with one null sink, PipeWire's PulseAudio service with the same sink, and a
// JACK server on its dummy driver, each started and ended by the caller, plus the programs that
// record what reached them (parec on the sink's monitor, jack_rec on the program's ports). Servers
// and recorders are child processes with their own environment; the
// program under test finds them through PULSE_SERVER and
// JACK_DEFAULT_SERVER, which `claim_sound_server_environment` sets once,
// before any thread starts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::test {

// Where this process's servers live: a folder of its own (named after the
// process id) and a JACK server name.
struct SoundServerPlaces {
  std::string folder;
  std::string pulse_socket;
  std::string jack_name;
};

// Makes the folder (removed when the process exits) and sets PULSE_SERVER and
// JACK_DEFAULT_SERVER for this process; call it before any thread starts (a
// static initialiser does).
const SoundServerPlaces& claim_sound_server_environment();

// A child program; ending it sends SIGTERM, then SIGKILL after the grace.
class ChildProgram {
 public:
  // `environment` entries ("NAME=value") are added to the caller's; a bare
  // "NAME" removes that variable.
  static tl::expected<ChildProgram, std::string> start(const std::vector<std::string>& arguments,
                                                       const std::vector<std::string>& environment,
                                                       const std::string& output_path);
  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&& other) noexcept;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram();

  bool running();
  // Waits for the program to end by itself; its exit status, or none when
  // it still runs after `limit` (or a signal ended it).
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Ends it; true when it ended on SIGTERM within the grace.
  bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  explicit ChildProgram(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end and returns what it printed, or why it could not.
tl::expected<std::string, std::string> run_program(const std::vector<std::string>& arguments,
                                                   const std::vector<std::string>& environment,
                                                   std::chrono::milliseconds limit);

inline constexpr std::uint32_t kServerRate = 48000;
inline constexpr const char* kPulseSinkName = "vt_sink";

// A PulseAudio server with one null sink at 48 kHz, on this process's socket.
class PulseServer {
 public:
  // Fails with the reason when the server cannot start on this machine.
  static tl::expected<PulseServer, std::string> start();
  // What a client program needs to find the server.
  std::vector<std::string> client_environment() const;
  ChildProgram& process() { return server_; }

 private:
  explicit PulseServer(ChildProgram server) : server_(std::move(server)) {}
  ChildProgram server_;
};

// PipeWire with its session manager and its PulseAudio service, on a session
// bus of their own, serving the PulseAudio socket of this process with one
// null sink at 48 kHz as the default sink. Four child programs: the bus,
// pipewire, wireplumber and pipewire-pulse.
class PipeWireServer {
 public:
  // Fails with the reason when the services cannot start on this machine.
  static tl::expected<PipeWireServer, std::string> start();
  PipeWireServer(PipeWireServer&&) noexcept = default;
  PipeWireServer& operator=(PipeWireServer&&) noexcept = default;
  ~PipeWireServer();
  std::vector<std::string> client_environment() const;
  // Every one of the four still runs.
  bool running();
  // Ends them, the PulseAudio service first and the bus last; true when each
  // ended on SIGTERM within the grace.
  bool stop();

 private:
  PipeWireServer() = default;
  std::vector<ChildProgram> programs_;
};

// An exclusive lock on a file, held by this process until it is destroyed
// (or the process ends); the descriptor is not inherited by children.
class MachineLock {
 public:
  // Waits for the lock on `path`, made when missing.
  static tl::expected<MachineLock, std::string> acquire(const std::string& path);
  MachineLock(MachineLock&& other) noexcept;
  MachineLock& operator=(MachineLock&& other) noexcept;
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;
  ~MachineLock();

 private:
  explicit MachineLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A JACK server on the dummy driver at 48 kHz with `period` frames.
//
// A JACK client's notification socket is named after the client and the
// user only, not the server, and the probes and tools keep fixed names
// (RtAudio's "RtApiJackCount" and "RtApiJackInfo", jack_lsp's, jack_rec's):
// two servers of one user, each with such a client, answer each other's
// clients, which then fail to open. So a server holds a lock of the user's
// for its whole life, taken before it starts, and the servers of every
// process of the user run one at a time.
class JackServer {
 public:
  static tl::expected<JackServer, std::string> start(std::uint32_t period);
  std::vector<std::string> client_environment() const;
  // Cycles in which a client did not finish in time, as the server logged them.
  std::size_t xruns() const;
  ChildProgram& process() { return server_; }

 private:
  JackServer(MachineLock lock, ChildProgram server)
      : lock_(std::move(lock)), server_(std::move(server)) {}
  // Declared first: released only once the server has ended.
  MachineLock lock_;
  ChildProgram server_;
};

// Interleaved stereo binary32 at the server's rate.
struct RecordedSound {
  std::vector<float> left;
  std::vector<float> right;
  std::uint32_t sample_rate = kServerRate;
};

// parec on the null sink's monitor, into a file read back once it stops.
class PulseRecording {
 public:
  static tl::expected<PulseRecording, std::string> start(const PulseServer& server);
  static tl::expected<PulseRecording, std::string> start(const PipeWireServer& server);
  tl::expected<RecordedSound, std::string> finish();

 private:
  static tl::expected<PulseRecording, std::string> start(
      const std::vector<std::string>& client_environment);
  PulseRecording(ChildProgram recorder, std::string path)
      : recorder_(std::move(recorder)), path_(std::move(path)) {}
  ChildProgram recorder_;
  std::string path_;
};

// jack_rec on the given ports for `seconds`, into a WAV file; it ends by
// itself. Returns once the ports are connected.
class JackRecording {
 public:
  static tl::expected<JackRecording, std::string> start(const JackServer& server,
                                                        const std::vector<std::string>& ports,
                                                        double seconds);
  // Waits for it to end; the WAV file's path.
  tl::expected<std::string, std::string> finish();

 private:
  JackRecording(ChildProgram recorder, std::string path)
      : recorder_(std::move(recorder)), path_(std::move(path)) {}
  ChildProgram recorder_;
  std::string path_;
};

}  // namespace veltrane::test
