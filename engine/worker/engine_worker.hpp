// The engine worker: the one thread that opens, drives and closes audio
// sessions. It never waits for the user interface; each pass polls the
// service's slots and channels in a fixed order, acts, publishes what the
// interface shows, and the loop sleeps 2 ms between passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/synth/engine/commands/engine_command.hpp"
#include "engine/midi/midi_input_session.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/worker/native_session.hpp"
#include "engine/worker/replay_output.hpp"

namespace veltrane::engine {

inline constexpr std::chrono::milliseconds kWorkerPassSleep{2};
inline constexpr std::chrono::milliseconds kWorkerWakeInterval{30};
inline constexpr std::size_t kWorkerCommandBatch = 64;
inline constexpr std::chrono::seconds kWorkerPortCheckInterval{1};

// What the interface is woken for when it changes.
struct WorkerSummary;

// The worker's private state; a test may drive its passes one at a time.
class EngineWorker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // With a fixture device, MIDI input is the harness form on that device.
  EngineWorker(std::shared_ptr<EngineServiceShared> shared, EngineServiceReceivers receivers,
               Clock clock = {}, std::shared_ptr<MidiFixtureDevice> midi_fixture = nullptr);
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;
  ~EngineWorker();

  // One pass without the sleep.
  void run_pass();
  // The end of the loop: closes what is open and releases the record.
  void finish();

  bool has_native_session() const { return native_ != nullptr; }
  bool has_replay_session() const { return replay_ != nullptr; }
  NativeSession* native_session() { return native_.get(); }
  const std::deque<synth::EngineCommand>& command_queue() const { return queue_; }
  std::uint64_t wakes() const { return wakes_; }
  const MidiInputSession& midi_input() const { return midi_; }

 private:
  void take_document();
  bool carry_out_held_document(std::string& failure);
  void start_audio(std::string& failure);
  void bind_midi(const MidiRouting& routing, std::string& failure);
  void serve_midi(std::string& failure);
  void publish_midi_status();
  void finish_request();
  void publish_native(std::string& failure);
  void take_pending_replay(std::string& failure);
  void serve_saved_controls();
  void publish_replay(std::string& failure);
  void fail(const std::string& text);
  void summarize_and_wake();
  void store_idle_observation();
  void reset_session_state(std::optional<std::string> status_text, bool transition_pending,
                           bool recording);

  struct HeldDocument;
  std::shared_ptr<EngineServiceShared> shared_;
  EngineServiceReceivers receivers_;
  Clock clock_;
  std::unique_ptr<HeldDocument> held_;
  NativeSessionPtr native_;
  ReplayOutputPtr replay_;
  std::deque<synth::EngineCommand> queue_;
  MidiInputSession midi_;
  std::chrono::steady_clock::time_point last_port_check_;
  std::unique_ptr<WorkerSummary> last_summary_;
  std::optional<std::chrono::steady_clock::time_point> last_wake_;
  // The newest observed packet's frame that the last wake showed.
  std::optional<std::uint64_t> observed_at_wake_;
  std::uint64_t wakes_ = 0;
  std::optional<std::uint64_t> handed_clock_request_;
  bool finished_ = false;
};

// When a release was requested: drops a pending replay and closes a
// replaying one (resetting the published state when there was either),
// discards every queued live command and queues the two silencing
// commands. False when none was requested.
bool take_release_request(EngineServiceShared& shared,
                          const BoundedReceiver<synth::EngineCommand>& live_commands,
                          std::deque<synth::EngineCommand>& queue,
                          ReplayOutputPtr* replay = nullptr);
// Tops the queue up to one batch from the channel without waiting.
void fill_command_queue(const BoundedReceiver<synth::EngineCommand>& live_commands,
                        std::deque<synth::EngineCommand>& queue);

// Empties the live-channel and prepared-edit slots, closes the session and
// settles what its clock left into the clock-settings slot.
void stop_native_session(EngineServiceShared& shared, NativeSessionPtr& native);
// Closes a replaying performance's output and empties the observed-output
// slot.
void stop_replay_session(EngineServiceShared& shared, ReplayOutputPtr& replay);

inline constexpr std::string_view kNoSavedReplayText = "There is no active bound saved replay";
inline constexpr std::string_view kSavedControlWorkerStoppedText =
    "Saved playback control worker stopped before submission";
inline constexpr std::string_view kReplayFinishedText = "Performance replay finished";
inline constexpr std::string_view kMidiReplayText = "MIDI disconnected; performance replay";

// Returns when running is cleared.
void run_engine_worker_loop(std::shared_ptr<EngineServiceShared> shared,
                            EngineServiceReceivers receivers);
// A thread running the loop; failing to start one aborts the program.
std::thread spawn_engine_worker(EngineServiceReceivers receivers,
                                std::shared_ptr<EngineServiceShared> shared);

}  // namespace veltrane::engine
