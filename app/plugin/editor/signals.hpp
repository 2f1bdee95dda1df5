// The hosted editor's Live signals client: it keeps one live-signal request
// at a time outstanding for the selection the controller holds, checks each
// answer against that selection, keeps the last 256 packets for the window
// and says in the window why nothing is shown. Its failures stay in the
// window; only an answer that the design is not accepted yet makes the
// coordinator ask for a snapshot. Also the Watch panes' requests. UI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/editor/watch.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

struct EditorCoordinator;
class CoordinatorServices;

inline constexpr std::size_t kLiveSignalsRingPackets = 256;

inline constexpr std::string_view kOneSynthesisTrackText = "Hosted Watch has one synthesis track";
inline constexpr std::string_view kWaitingForSourceText = "Waiting for the host signal source";
inline constexpr std::string_view kSignalsMismatchText =
    "Live signals response does not match its selected source";
inline constexpr std::string_view kSignalsStoppedText = "Live signal source has stopped";

// The window's statuses; below 12 packets are shown.
inline constexpr std::uint8_t kSignalsShowing = 0;
inline constexpr std::uint8_t kSignalsAudioStopped = 12;
inline constexpr std::uint8_t kSignalsOff = 13;
inline constexpr std::uint8_t kSignalsAwaitingDesign = 14;
inline constexpr std::uint8_t kSignalsAwaitingBlock = 15;
inline constexpr std::uint8_t kSignalsFailed = 18;
inline constexpr std::uint8_t kSignalsStopping = 19;

inline constexpr std::string_view kAudioStoppedText =
    "Audio is stopped. Start audio and play a note to observe it.";
inline constexpr std::string_view kObservationOffText = "Observation is off.";
inline constexpr std::string_view kAwaitingDesignText =
    "Waiting for the design to be accepted by the audio engine.";
inline constexpr std::string_view kAwaitingBlockText = "Waiting for a completed source block.";
inline constexpr std::string_view kSignalsUnavailableText =
    "Live signals are unavailable from this host.";
inline constexpr std::string_view kAwaitingStopText = "Waiting for the host to stop observations.";

// The controller's selection kinds: a voice by newest, slot or identified
// note; the voice-less session selection (observing off); none.
inline constexpr std::uint8_t kSelectionNewest = 0;
inline constexpr std::uint8_t kSelectionSlot = 1;
inline constexpr std::uint8_t kSelectionNote = 2;
inline constexpr std::uint8_t kSelectionSession = 3;
inline constexpr std::uint8_t kSelectionNone = 4;

// A copy of what the controller asks the processor to observe.
struct ControllerSelection {
  std::uint8_t kind = kSelectionNone;
  std::optional<bridge::ObservationProbe> probe;
  // The words the selection was made for: view and source.
  std::array<std::uint64_t, 2> source{};
  std::uint64_t identity = 0;
  // Same kind, taps and source; the identity aside.
  bool same_target(const ControllerSelection& other) const noexcept {
    return kind == other.kind && probe == other.probe && source == other.source;
  }
  friend bool operator==(const ControllerSelection&, const ControllerSelection&) = default;
};

// The kind of a voice choice.
std::uint8_t observation_voice_kind(const bridge::ObservedVoice& voice) noexcept;

// What polling the outstanding Live signals request gave.
struct LiveSignalsPoll {
  enum class Kind : std::uint8_t {
    pending,
    // The host refused the request: `refusal` says how.
    refused,
    // The host observes nothing for editors.
    unavailable,
    answer,
    // The bridge went on to a later request: this one's answer is gone, and
    // the request is dropped rather than reported.
    superseded,
  };
  Kind kind = Kind::pending;
  bridge::EditorRefusal refusal = bridge::EditorRefusal::unsupported;
  std::string message;
  std::shared_ptr<const bridge::ObservationSnapshot> snapshot;
};

// The Live signals request on its way.
struct LiveSignalsRequest {
  std::chrono::steady_clock::time_point sent_at;
  bridge::RequestTicket ticket;
  std::array<std::uint64_t, 2> source{};
  // The selection identity it was sent for.
  std::uint64_t sequence = 0;
};

// Where the stream stood at the last accepted answer.
struct LiveSignalsCursor {
  synth_host::SessionRevision stream;
  synth_host::SessionRevision latest_admitted;
  std::uint64_t token = 0;
  std::uint32_t rate = 0;
};

using LiveSignalsRing = std::vector<bridge::ObservedPacket>;

struct LiveSignalsClient {
  ControllerSelection selection;
  bool observed = false;
  std::uint64_t observed_identity = 0;
  std::optional<LiveSignalsCursor> cursor;
  // Oldest first, at most 256; shared with the window's snapshot, replaced
  // (never changed in place) when packets arrive.
  std::shared_ptr<const LiveSignalsRing> ring;
  std::shared_ptr<const bridge::ObservationSnapshot> source;
  std::uint8_t status = kSignalsAudioStopped;
  std::string status_text;
  std::optional<LiveSignalsRequest> request;
  std::optional<std::chrono::steady_clock::time_point> last_request_at;
  // The selection identity last sent as an observe; reads follow it.
  std::uint64_t last_observed_sequence = 0;
  bool held = false;
  bool sound_changed = false;
};

// What the window draws this frame.
struct LiveSignalsView {
  std::uint8_t status = kSignalsAudioStopped;
  std::string_view status_text;
  std::shared_ptr<const bridge::ObservationSnapshot> source;
  ControllerSelection selection;
  std::shared_ptr<const LiveSignalsRing> ring;
  const WatchClients* panes = nullptr;
};

// Status 18 with `text`; the ring empties and the request goes.
void live_signals_fail(LiveSignalsClient& client, std::string_view text);
// Gives up the outstanding request of a voice selection; dropped when the
// controller gave it up.
void live_signals_cancel(LiveSignalsClient& client, CoordinatorServices& services);
// A new host connection: back to audio stopped.
void live_signals_reset(LiveSignalsClient& client);
LiveSignalsView live_signals_view(const EditorCoordinator& coordinator,
                                  CoordinatorServices& services);

// Meets the controller's request for a pass, drops a private gesture whose
// pane went, keeps only the live panes' Watch clients and hands the
// controller a changed selection. The live panes.
editor::SessionResult<std::vector<std::uint64_t>> live_signals_sync(EditorCoordinator& coordinator,
                                                                    CoordinatorServices& services);
editor::SessionResult<void> watch_request(EditorCoordinator& coordinator,
                                          CoordinatorServices& services,
                                          const WatchRequest& request);
// The Watch clients' taps checked against the session's document and the
// selection handed to the controller (pump step 7).
editor::SessionResult<void> watch_deliver(EditorCoordinator& coordinator,
                                          CoordinatorServices& services);
// The sub-pump of one coordinator pass: follows the controller's selection,
// takes an answer or re-sends after 0.5 s, and sends the next request at
// most every 33 ms while nothing else is outstanding.
void live_signals_pump(EditorCoordinator& coordinator, CoordinatorServices& services,
                       std::chrono::steady_clock::time_point now, bool coordinator_busy);

}  // namespace veltrane::plugin
