// The retained editor session: the one record that keeps the hosted editor
// consistent with the processor of the same instance. It holds the local
// session built from the host's snapshots, the single outstanding bridge
// request, the edits and control values waiting to go, and the status line.
// It outlives the editor window in the controller's owner slot and is moved
// out for each operation. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin/bridge/transport/endpoint.hpp"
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
};

// The one outstanding bridge request; none outstanding while `sent_at` is empty.
struct PendingRequest {
  std::optional<Instant> sent_at;
  bridge::RequestTicket ticket{};
  RequestKind kind = RequestKind::kSnapshot;
};

// A document edit waiting to be prepared.
struct QueuedEdit {
  enum class Kind : std::uint8_t {
    kSoundImport,
    kSoundEdit,
    kGlobalAuthoring,
    kSetControl,
    kUndo,
    kRedo,
    kExposureChange,
    kExposureUndo,
    kExposureRedo,
  };
  Kind kind = Kind::kSoundEdit;
};

// The private parameter gesture in progress.
struct PrivateGesture {
  synth_host::Target target;
  bool finished = false;
};

// The sound import preview; empty until imports are previewed.
struct ImportPreviewState {
  bool pending = false;
  bool dialog_open = false;
};

// The Live signals client; empty until live signals are shown.
struct LiveSignalsState {
  bool request_outstanding = false;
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
  std::optional<Instant> last_observation_at;
  std::optional<Instant> next_poll_not_before;
  bool observation_answered = false;
  bool status_answered = false;
  bool requests_suspended = false;
  std::optional<QueuedEdit> queued_edit;
  std::vector<editor::PhysicalControl> pending_physical_controls;
  std::optional<std::vector<editor::PhysicalControl>> physical_batch_in_flight;
  std::optional<PrivateGesture> private_gesture;
  ImportPreviewState import_preview;
  LiveSignalsState live_signals;
  std::string status_text;
  std::uint64_t change_counter = 0;
  bool refresh_requested = false;
  bool reload_requested = false;
};

// An edit is in flight on a connection that has since changed.
bool coordinator_edit_uncertain(const EditorCoordinator& coordinator,
                                std::uint64_t connection_generation) noexcept;

// Work a detached editor still owes the host: a request in flight, a queued
// or uncertain edit, an import pending, control values waiting, or a poll
// time recorded. The view refresh flag is the caller's to add.
bool coordinator_has_outstanding_work(const EditorCoordinator& coordinator,
                                      std::uint64_t connection_generation) noexcept;

}  // namespace veltrane::plugin
