// The controller's side of the retained editor session: it serves the pump
// and the coordinator through the controller's services and bridge end.
// Made with the controller and kept while it lives; its timers hold it weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/owner.hpp"
#include "app/plugin/strings/import_sound_dialog.hpp"

namespace veltrane::plugin {

struct ControllerCore;

class ControllerEditorHost final : public EditorHost, public CoordinatorServices {
 public:
  explicit ControllerEditorHost(ControllerCore& core) noexcept : core_(&core) {}

  EditorOwner& editor_owner() override { return owner_; }
  editor::SessionResult<void> services_access() override;
  bool initialized() override;
  std::uint64_t connection_generation() override;
  bool refresh_pending() override;
  void deliver_pending_intent() override;
  bool flush_observation_intents() override;
  bool observation_intent_queued() override;
  editor::SessionResult<bool> pump_step(Instant now) override;
  Instant now() override;
  void suspend(EditorCoordinator& coordinator) override;

  editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire& request,
                                                      bridge::RetainedStorage storage) override;
  editor::SessionResult<std::optional<bridge::EditorOutcome>> take_response(
      const bridge::RequestTicket& ticket) override;
  editor::SessionResult<void> retransmit(const bridge::RequestTicket& ticket) override;
  editor::SessionResult<bridge::RequestTicket> send_observation_request() override;
  editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket& ticket) override;
  void abandon(const bridge::RequestTicket& ticket) override;
  bool cancel(const bridge::RequestTicket& ticket) override;
  void refresh_host_parameters() override;
  editor::ResourceHandle resources() override;
  void clear_editor_pass_request() override;
  std::optional<std::vector<std::uint64_t>> live_panes() override;
  bool gesture_token_listed(std::uint64_t token) override;
  editor::SessionResult<void> set_watch_clients(std::uint8_t count) override;
  editor::SessionResult<void> submit_observation_intent(
      std::array<std::uint64_t, 2> words,
      const std::optional<bridge::ObservationProbe>& probe) override;
  ControllerSelection observation_selection() override;
  bool observation_winddown() override;
  bool observation_stop_pending() override;
  editor::SessionResult<bridge::RequestTicket> live_signals_send(
      const bridge::ObservationIntent& intent) override;
  editor::SessionResult<LiveSignalsPoll> live_signals_poll(
      const bridge::RequestTicket& ticket) override;

  // The system dialog, above the host window of the editor attached last;
  // a test's dialog when one was set.
  ImportFileDialog import_file_dialog() override;
  // The host window an attached editor sits in; 0 when it went.
  void set_dialog_parent(std::uint64_t window) noexcept { dialog_parent_ = window; }
  std::uint64_t dialog_parent() const noexcept { return dialog_parent_.load(); }
  bool render_diagnostics_wanted() override;
  editor::SessionResult<bridge::RequestTicket> send_render_diagnostics_request() override;
  editor::SessionResult<std::optional<RenderDiagnosticsAnswer>> take_render_diagnostics(
      const bridge::RequestTicket& ticket) override;

  // Replaces the clock, for tests that drive the pump with the host's.
  void set_clock(std::function<Instant()> clock) { clock_ = std::move(clock); }
  // Replaces the import's file dialog, for tests.
  void set_import_dialog(ImportFileDialog dialog) { dialog_ = std::move(dialog); }

 private:
  ControllerCore* core_;
  EditorOwner owner_;
  std::function<Instant()> clock_ = [] { return std::chrono::steady_clock::now(); };
  ImportFileDialog dialog_;
  std::atomic<std::uint64_t> dialog_parent_{0};
};

// The retained session's import worker is stopped and waited for: the
// controller is terminated or released, and the library may go next.
void controller_editor_stop_worker(ControllerEditorHost& host);

// Asks the host to mark its project dirty (IComponentHandler2::setDirty);
// nothing without a handler that answers it.
void controller_mark_host_dirty(ControllerCore& core);

}  // namespace veltrane::plugin
