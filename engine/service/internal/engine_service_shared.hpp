// The record that the engine service's handles share with the engine worker:
// one locked slot per published value, the request counters and flags, and
// the three bounded request channels' receiving ends. Only engine/ and the
// tests of its internals include this header; the program goes through
// `EngineClient`.
//
// Every slot has its own lock; `SlotRank` is the order in which a thread may
// hold several.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tl/expected.hpp>

#include "core/fx/graph/effect_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "engine/saved_controls/saved_control_command.hpp"
#include "engine/service/bounded_channel.hpp"
#include "engine/service/engine_service.hpp"
#include "engine/service/locked_slot.hpp"
#include "engine/service/wake_callback.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::engine {

// Completed by engine/session/live_edit.hpp.
struct PreparedEffectReplacement;
struct PreparedTrackReplacement;
struct PreparedLiveEdit;

// Completed by the session records (state, notices, musical time, MIDI
// status and requests, observation).
struct PlaybackSessionState;
struct SessionNotice;
struct SessionMusicalClock;
struct MidiInputStatus;
struct MidiPortRequest;
struct ObservationTarget;
struct ObservationSnapshot;
// The running sound that live editing builds on.
struct AcceptedAudioSound;

// Contents that arrive with performance replay, saved controls and live
// editing; the service only creates, replaces and takes them whole.
struct PendingReplay;
struct ObservedOutput;

inline constexpr std::size_t kLiveCommandCapacity = 64;
inline constexpr std::size_t kMidiRequestCapacity = 8;
inline constexpr std::size_t kSavedControlCapacity = 1;

// The newest sound document the application published for the worker.
struct PublishedSession {
  fx::EffectDocument effects_setup;
  synth::SharedProgram patch;
  std::uint64_t revision = 0;
  std::uint64_t request_id = 0;
  // Prepared by live edit admission for this very document; the worker
  // takes them over when it applies the document.
  std::shared_ptr<PreparedEffectReplacement> effect_replacement;
  std::shared_ptr<PreparedTrackReplacement> track_replacement;
  bool start_audio = false;
};

// Mode byte (0 disabled, 1 one channel, 2 MPE) and two data bytes.
using MidiRoutingBytes = std::array<std::uint8_t, 3>;

// Operations that need a second slot while holding the session slot take the
// session slot first; the worker holds one slot lock at a time except where
// its summary needs several (session, then MIDI status and notice). Slots
// that are never held together rank after those that are.
enum class SlotRank : std::uint8_t {
  Session,
  ClockSettings,
  MidiStatus,
  Notice,
  LiveChannel,
  PreparedEdit,
  ObservedOutput,
  PublishedDocument,
  PendingReplay,
  ObservationSource,
  Observation,
  MidiRouting,
};

// Cuts the engine worker's rest between passes short: a key sent on the live
// channel reaches the engine at once instead of after the rest, so its
// sound is late by the output's latency alone.
class WorkerPassWake {
 public:
  void notify() {
    {
      std::lock_guard guard(lock_);
      pending_ = true;
    }
    woken_.notify_one();
  }
  // Rests at most `rest`, less when notified (or notified before).
  void rest(std::chrono::milliseconds rest) {
    std::unique_lock guard(lock_);
    woken_.wait_for(guard, rest, [&] { return pending_; });
    pending_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool pending_ = false;
};

struct EngineServiceShared {
  EngineServiceShared(std::shared_ptr<storage::SynthesisBudget> budget, EngineOutputChoice output);
  EngineServiceShared(const EngineServiceShared&) = delete;
  EngineServiceShared& operator=(const EngineServiceShared&) = delete;
  ~EngineServiceShared();

  // Shared with the background job slots; outlives the service when they
  // still hold it.
  std::shared_ptr<EngineWakeCallback> wake;
  // The resource pool; none for a service without one.
  std::shared_ptr<storage::SynthesisBudget> budget;
  // Fixed at construction.
  const EngineOutputChoice output;
  LockedSlot<SessionMusicalClock> clock_settings;
  // The published generation is written and read under this slot's lock.
  LockedSlot<std::optional<PublishedSession>> published_document;
  LockedSlot<PlaybackSessionState> session;
  std::atomic<std::uint64_t> request_identity{1};
  std::atomic<std::uint64_t> session_generation{0};
  std::atomic<std::uint64_t> published_generation{0};
  std::atomic<std::uint64_t> highest_program_revision{0};
  std::atomic<std::uint64_t> highest_effects_revision{0};
  LockedSlot<SessionNotice> notice;
  LockedSlot<std::shared_ptr<PendingReplay>> pending_replay;
  LockedSlot<MidiInputStatus> midi_status;
  LockedSlot<std::optional<ObservationTarget>> observation_source;
  LockedSlot<std::optional<ObservedOutput>> observed_output;
  LockedSlot<ObservationSnapshot> observation;
  LockedSlot<std::shared_ptr<const AcceptedAudioSound>> live_channel;
  LockedSlot<std::shared_ptr<PreparedLiveEdit>> prepared_edit;
  std::atomic<bool> release_requested{false};
  std::atomic<bool> running{true};
  std::atomic<bool> audio_requested{false};
  std::atomic<bool> record_requested{false};
  LockedSlot<MidiRoutingBytes> midi_routing;
  WorkerPassWake pass_wake;
  // The last observation stream a harness of this service numbered.
  std::atomic<std::uint64_t> harness_streams{0};
};

struct EngineServiceReceivers {
  BoundedReceiver<synth::EngineCommand> live_commands;
  BoundedReceiver<MidiPortRequest> midi_requests;
  BoundedReceiver<SavedControlCommand> saved_controls;
};

// The harness plays the worker's part itself: the same objects, no thread.
struct EngineHarnessSession {
  EngineServiceHandles handles;
  EngineServiceReceivers receivers;
  std::shared_ptr<EngineServiceShared> shared;
};

struct BuiltEngineService {
  EngineServiceHandles handles;
  EngineServiceReceivers receivers;
};

// Without an output choice the service plays through the system's default
// audio host and device.
BuiltEngineService build_engine_service(std::shared_ptr<storage::SynthesisBudget> budget,
                                        EngineOutputChoice output = {});
EngineHarnessSession open_engine_service_for_harness(
    std::shared_ptr<storage::SynthesisBudget> budget, EngineOutputChoice output = {});
// The current identity, advancing the counter; none once it is exhausted.
std::optional<std::uint64_t> take_request_identity(EngineServiceShared& shared);

// Live edit admission; `preparing`, when set, runs once the replacements are
// compiled and before they are stored, with no slot lock held.
tl::expected<void, std::string> admit_live_sound_edit(EngineServiceShared& shared,
                                                      const sound::SealedSoundDocument& previous,
                                                      const sound::SealedSoundDocument& next,
                                                      const std::function<void()>& preparing);

}  // namespace veltrane::engine
