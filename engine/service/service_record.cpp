/*
 * Builds the record shared by the service's handles and its worker, along with the three bounded
 * channels between them. The sending ends and the record go into the handles, while the receiving
 * ends are returned separately for whoever does the worker's part. The harness opener uses the
 * same construction and keeps both sides in one object. No thread is started here.
 */
#include <new>
#include <utility>

#include "core/base/internal_error.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"
#include "platform/audio/audio_device.hpp"

namespace veltrane::engine {
namespace {

// The enumerator's position is the lock rank: `Session` is 0, so it can be locked only while the
// thread holds no other slot, and `MidiStatus`, 2, may follow it.
std::uint8_t rank(SlotRank slot) { return static_cast<std::uint8_t>(slot); }

// Fills in a host only when the caller chose none; the rest of the choice passes through
// unchanged.
EngineOutputChoice with_default_host(EngineOutputChoice output) {
  if (!output.host) output.host = audio::default_audio_host();
  return output;
}

}  // namespace

// Gives every slot an allocated value, since locking dereferences it without a null check. Session
// and observation start from their own idle values; optional and pointer slots start empty, and
// the MIDI routing bytes start as zeros, which is mode 0, disabled.
EngineServiceShared::EngineServiceShared(std::shared_ptr<storage::SynthesisBudget> budget,
                                         EngineOutputChoice output)
    : wake(std::make_shared<EngineWakeCallback>()),
      budget(std::move(budget)),
      output(std::move(output)),
      clock_settings(rank(SlotRank::ClockSettings), std::make_unique<SessionMusicalClock>()),
      published_document(rank(SlotRank::PublishedDocument),
                         std::make_unique<std::optional<PublishedSession>>()),
      session(rank(SlotRank::Session),
              std::make_unique<PlaybackSessionState>(default_playback_session_state())),
      notice(rank(SlotRank::Notice), std::make_unique<SessionNotice>()),
      pending_replay(rank(SlotRank::PendingReplay),
                     std::make_unique<std::shared_ptr<PendingReplay>>()),
      midi_status(rank(SlotRank::MidiStatus), std::make_unique<MidiInputStatus>()),
      observation_source(rank(SlotRank::ObservationSource),
                         std::make_unique<std::optional<ObservationTarget>>()),
      observed_output(rank(SlotRank::ObservedOutput),
                      std::make_unique<std::optional<ObservedOutput>>()),
      observation(rank(SlotRank::Observation),
                  std::make_unique<ObservationSnapshot>(idle_observation_snapshot())),
      live_channel(rank(SlotRank::LiveChannel),
                   std::make_unique<std::shared_ptr<const AcceptedAudioSound>>()),
      prepared_edit(rank(SlotRank::PreparedEdit),
                    std::make_unique<std::shared_ptr<PreparedLiveEdit>>()),
      midi_routing(rank(SlotRank::MidiRouting), std::make_unique<MidiRoutingBytes>()) {}

// Defined here because destroying the slots needs the complete types, which the header only
// declares.
EngineServiceShared::~EngineServiceShared() = default;

BuiltEngineService build_engine_service(std::shared_ptr<storage::SynthesisBudget> budget,
                                        EngineOutputChoice output) {
  try {
    auto live = make_bounded_channel<synth::EngineCommand>(kLiveCommandCapacity);
    auto midi = make_bounded_channel<MidiPortRequest>(kMidiRequestCapacity);
    auto saved = make_bounded_channel<SavedControlCommand>(kSavedControlCapacity);
    auto shared = std::make_shared<EngineServiceShared>(std::move(budget),
                                                        with_default_host(std::move(output)));
    BuiltEngineService built;
    built.handles.live_command_sender = std::move(live.sender);
    built.handles.midi_request_sender = std::move(midi.sender);
    built.handles.saved_control_sender = std::move(saved.sender);
    built.handles.shared = std::move(shared);
    built.receivers = EngineServiceReceivers{std::move(live.receiver), std::move(midi.receiver),
                                             std::move(saved.receiver)};
    return built;
  } catch (const std::bad_alloc& error) {
    base::abort_with(error);
  }
}

EngineHarnessSession open_engine_service_for_harness(
    std::shared_ptr<storage::SynthesisBudget> budget, EngineOutputChoice output) {
  BuiltEngineService built = build_engine_service(std::move(budget), std::move(output));
  EngineHarnessSession harness;
  // Copied before the handles are moved out on the next line, which would leave this pointer null.
  // The harness and its handles then own the same record together.
  harness.shared = built.handles.shared;
  harness.handles = std::move(built.handles);
  harness.receivers = std::move(built.receivers);
  return harness;
}

}  // namespace veltrane::engine
