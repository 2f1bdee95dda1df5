// The retained editor session: the one record that keeps the hosted editor
// consistent with the processor of the same instance. It holds the local
// session built from the host's snapshots, the single outstanding bridge
// request, the edits and control values waiting to go, and the status line.
// It outlives the editor window in the controller's owner slot and is moved
// out for each operation. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/delivery.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/editor/signals.hpp"
#include "app/plugin/editor/watch.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

using Instant = std::chrono::steady_clock::time_point;

enum class RequestKind : std::uint8_t {
  kSnapshot = 0,
  kFencedSnapshot = 1,
  kRenderStatus = 2,
  kStatus = 3,
  kEdit = 4,
  kPhysicalControls = 5,
  kObservation = 6,
  kRenderDiagnostics = 7,
};

// The one outstanding bridge request; none outstanding while `sent_at` is empty.
struct PendingRequest {
  std::optional<Instant> sent_at;
  bridge::RequestTicket ticket{};
  RequestKind kind = RequestKind::kSnapshot;
};

// A document edit waiting to be prepared, with what its preparation needs.
struct QueuedEdit {
  // The import dialog's choice, made against one picture of the host.
  struct SoundImport {
    sound::AuthoringResult transaction;
    std::vector<synth_host::Target> selection;
    synth_host::NewTargetPolicy policy = synth_host::NewTargetPolicy::Automatic;
    std::uint64_t connection_generation = 0;
    synth_host::SessionRevision document;
    synth_host::AuthoringRevision authoring;
  };
  // A finished transaction of the sound, or a change of bindings alone.
  struct SoundEdit {
    sound::AuthoringResult transaction;
    editor::BindingsRequest bindings;
  };
  struct GlobalAuthoring {
    std::string label;
    synth::GlobalControlState state;
    std::vector<synth::GlobalControlId> selection;
  };
  struct SetControl {
    std::vector<editor::PhysicalControl> values;
    std::string label;
  };
  struct Undo {};
  struct Redo {};
  struct ExposureChange {
    std::vector<synth_host::Target> selection;
    std::optional<synth_host::NewTargetPolicy> policy;
  };
  struct ExposureUndo {};
  struct ExposureRedo {};
  std::variant<Undo, Redo, SoundImport, SoundEdit, GlobalAuthoring, SetControl, ExposureChange,
               ExposureUndo, ExposureRedo>
      kind;
};

// The picture of the host a private gesture or control value was made
// against.
struct ControlBaseline {
  std::uint64_t connection_generation = 0;
  synth_host::AuthoringRevision authoring;
  synth_host::SessionRevision document;
  std::uint64_t sound_revision = 0;
  friend bool operator==(const ControlBaseline&, const ControlBaseline&) = default;
};

// The private parameter gesture in progress: a drag on a control that no
// host parameter owns.
struct PrivateGesture {
  sound::SoundEditTransaction transaction;
  std::uint64_t token = 0;
  synth_host::Target target;
  ControlBaseline baseline;
  std::optional<editor::PhysicalControl> last_value;
  // The user let go of the control.
  bool finished = false;
};

// The last value a gesture queued, kept until a snapshot shows the host
// holding it.
struct PrivateControlMarker {
  ControlBaseline baseline;
  synth_host::Target target;
  editor::PhysicalControl value;
};

// The host's answer to an observation request.
struct ObservationAnswer {
  bool unavailable = false;
  std::shared_ptr<const void> snapshot;
  // The bridge went on to a later request before the answer was taken: it
  // is gone, and nothing was observed.
  bool superseded = false;
};

inline constexpr std::string_view kFirstSessionText =
    "Edit the circuit or refine a module. Audio is controlled by your host.";
inline constexpr std::string_view kHostChangedText =
    "Host connection changed. Reload from host to reconcile the uncertain edit; no rollback is "
    "implied.";
inline constexpr std::string_view kReconcileText =
    "Reload from host to reconcile the uncertain edit; no rollback is implied.";
inline constexpr std::string_view kReloadedText =
    "Reloaded the actual host state. Local history was reset; no host edit was rolled back.";
inline constexpr std::string_view kDifferentSoundText =
    "The host loaded a different sound. The editor and Live signals now follow it; local history "
    "was reset.";
inline constexpr std::string_view kFenceOmittedText = "fenced snapshot omitted queue progress";
inline constexpr std::string_view kNoChangesText = "No changes to apply.";
inline constexpr std::string_view kAwaitingRenderText =
    "Host accepted the edit; waiting for audio to render it.";
inline constexpr std::string_view kHistorySavedText = "Host saved the allocation history.";
inline constexpr std::string_view kRenderingText = "The edited circuit is rendering.";
inline constexpr std::string_view kMismatchText = "host response does not match the editor request";
inline constexpr std::string_view kUnsupportedRequestText = "unsupported editor request";
inline constexpr std::string_view kMissingSessionText = "missing editor session";
inline constexpr std::string_view kMissingEditText = "missing prepared edit";
inline constexpr std::string_view kMissingTicketText = "missing prepared request ticket";
inline constexpr std::string_view kMissingObservationText = "missing coherent observation";

inline constexpr std::chrono::milliseconds kRetransmitAfter{500};
inline constexpr std::chrono::milliseconds kRenderStatusInterval{30};
inline constexpr std::chrono::milliseconds kObservationInterval{33};
inline constexpr std::chrono::milliseconds kSlowStatusInterval{500};
inline constexpr std::chrono::milliseconds kRenderDiagnosticsInterval{500};

// The processor's answer to a render diagnostics poll: its snapshot, or
// none when it refused.
struct RenderDiagnosticsAnswer {
  std::optional<bridge::RenderDiagnosticSnapshot> snapshot;
};

// What the coordinator asks of the controller: the controller serves it
// through its bridge endpoint.
class CoordinatorServices {
 public:
  virtual ~CoordinatorServices() = default;
  virtual std::uint64_t connection_generation() = 0;
  // Hands an editor request to the bridge, with the storage it keeps alive.
  virtual editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire& request,
                                                              bridge::RetainedStorage storage) = 0;
  // The answer to `ticket`; none while it has not come.
  virtual editor::SessionResult<std::optional<bridge::EditorOutcome>> take_response(
      const bridge::RequestTicket& ticket) = 0;
  virtual editor::SessionResult<void> retransmit(const bridge::RequestTicket& ticket) = 0;
  virtual editor::SessionResult<bridge::RequestTicket> send_observation_request() = 0;
  virtual editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket& ticket) = 0;
  // Dropping an edit the host refused abandons its bridge request.
  virtual void abandon(const bridge::RequestTicket& ticket) = 0;
  // Gives up a request that may be given up; whether it was.
  virtual bool cancel(const bridge::RequestTicket& ticket) = 0;
  // A new authoring revision: the host parameters are read again.
  virtual void refresh_host_parameters() = 0;
  // The budget every local session opens within.
  virtual editor::ResourceHandle resources() = 0;
  // The pass synchronises the views: the controller's request for one is met.
  virtual void clear_editor_pass_request() {}

  // The identities of the live editor views, which are also their Watch
  // panes; none when the controller keeps no list (nothing is dropped then).
  virtual std::optional<std::vector<std::uint64_t>> live_panes() { return std::nullopt; }
  // False once the view that a private gesture token names went.
  virtual bool gesture_token_listed(std::uint64_t /*token*/) { return true; }
  // How many Watch panes observe; the controller's own stop request follows.
  virtual editor::SessionResult<void> set_watch_clients(std::uint8_t /*count*/) { return {}; }
  // The Watch selection for the controller to observe (none: stop),
  // identified by the view and source words.
  virtual editor::SessionResult<void> submit_observation_intent(
      std::array<std::uint64_t, 2> /*words*/,
      const std::optional<bridge::ObservationProbe>& /*probe*/) {
    return {};
  }
  virtual ControllerSelection observation_selection() { return {}; }
  // The controller still winds down an earlier observation (its own stop
  // request is unanswered).
  virtual bool observation_winddown() { return false; }
  // Its own stop request waits to be sent or answered.
  virtual bool observation_stop_pending() { return false; }
  virtual editor::SessionResult<bridge::RequestTicket> live_signals_send(
      const bridge::ObservationIntent& /*intent*/) {
    return editor::refuse(kUnsupportedRequestText);
  }
  virtual editor::SessionResult<LiveSignalsPoll> live_signals_poll(
      const bridge::RequestTicket& /*ticket*/) {
    return LiveSignalsPoll{};
  }
  // The system file dialog the import's Browse runs on its worker.
  virtual ImportFileDialog import_file_dialog() { return nullptr; }
  // An editor view is attached, so the render diagnostics are polled.
  virtual bool render_diagnostics_wanted() { return false; }
  virtual editor::SessionResult<bridge::RequestTicket> send_render_diagnostics_request() {
    return editor::refuse(kUnsupportedRequestText);
  }
  // The answer to `ticket`; none while it has not come. A payload that does
  // not read as a diagnostics answer is an error.
  virtual editor::SessionResult<std::optional<RenderDiagnosticsAnswer>> take_render_diagnostics(
      const bridge::RequestTicket& /*ticket*/) {
    return editor::refuse(kUnsupportedRequestText);
  }
};

// Used, retired, dormant and free host parameter slots, as of an
// authoring revision.
struct SlotInventory {
  std::uint32_t used = 0;
  std::uint32_t retired = 0;
  std::uint32_t dormant = 0;
  std::uint32_t free = 0;
  synth_host::AuthoringRevision authoring;
};

struct EditorCoordinator {
  std::uint64_t connection_generation = 0;
  std::optional<editor::EditorSession> session;
  std::optional<editor::HostSnapshot> coherent_observation;
  // The edit handed to the bridge, and the connection it went out on; once
  // the connection changes the host may or may not have committed it.
  std::optional<editor::PreparedTicket> in_flight_edit;
  std::uint64_t in_flight_generation = 0;
  PendingRequest pending_request;
  std::optional<Instant> last_status_at;
  // When the last render status poll went out.
  std::optional<Instant> last_render_status_at;
  std::optional<Instant> last_observation_at;
  std::optional<Instant> next_poll_not_before;
  std::optional<ObservationAnswer> observation_answer;
  bool observation_unavailable = false;
  bool observation_answered = false;
  bool status_answered = false;
  bool requests_suspended = false;
  std::optional<QueuedEdit> queued_edit;
  std::vector<editor::PhysicalControl> pending_physical_controls;
  std::optional<DeliveredBatch> physical_batch_in_flight;
  std::optional<PrivateControlMarker> last_private_control;
  std::optional<PrivateGesture> private_gesture;
  // The host parameter slots of the coherent observation, and its controls
  // as the hosted panels show them.
  std::optional<SlotInventory> slot_inventory;
  std::optional<HostControlView> control_view;
  ImportPreview import_preview;
  // The last render diagnostics that passed their checks, and whether the
  // latest poll failed (the snapshot is then the last one observed).
  std::optional<bridge::RenderDiagnosticSnapshot> render_diagnostics;
  bool render_diagnostics_unavailable = false;
  std::optional<Instant> last_render_diagnostics_at;
  LiveSignalsClient live_signals;
  WatchClients watch_clients;
  std::string status_text;
  std::uint64_t change_counter = 0;
  bool refresh_requested = false;
  bool reload_requested = false;
};

// Local session limits: the history's entry count and bytes.
inline constexpr std::uint64_t kSessionHistoryEntries = 64;
inline constexpr std::uint64_t kSessionHistoryBytes = 134217728;

// One pass: host change, the request slot (retransmission after 0.5 s, the
// answer's dispatch), then the next request. Earlier effects stay when a
// step fails.
editor::SessionResult<void> coordinator_pump(EditorCoordinator& coordinator,
                                             CoordinatorServices& services, Instant now);

// Background polling stops; the outstanding poll or snapshot is given up
// (an edit or a control batch is still awaited).
void coordinator_suspend(EditorCoordinator& coordinator, CoordinatorServices& services);

// A summary of everything the view draws from, with the frame's own inputs;
// equal fingerprints need no new frame.
std::uint64_t coordinator_fingerprint(const EditorCoordinator& coordinator,
                                      std::span<const std::uint8_t> frame_inputs);

// An edit is in flight on a connection that has since changed.
bool coordinator_edit_uncertain(const EditorCoordinator& coordinator,
                                std::uint64_t connection_generation) noexcept;

// Work a detached editor still owes the host: a request in flight, a queued
// or uncertain edit, an import pending, control values waiting, or a poll
// time recorded. The view refresh flag is the caller's to add.
bool coordinator_has_outstanding_work(const EditorCoordinator& coordinator,
                                      std::uint64_t connection_generation) noexcept;

}  // namespace veltrane::plugin
