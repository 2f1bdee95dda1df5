// What one edit controller's methods, its private editor interface and its
// editor views share: the mirror of the processor's host state with its
// exposed bindings, the gesture registry and relay to the host's component
// handler, and the controller's end of the editor bridge. Runs on the host
// UI thread; host methods are never called with a lock of the core held, and
// the handler lock is taken before the controller lock when both are needed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/plugin/bridge/transport/endpoint.hpp"
#include "app/plugin/com/poison_mutex.hpp"
#include "app/plugin/controller/component_handler.hpp"
#include "app/plugin/controller/gesture_registry.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth_host/host_state/live_control.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "platform/vst3/message.hpp"

namespace veltrane::plugin {

using SessionPair = std::pair<std::uint64_t, std::uint64_t>;

class ControllerEditorHost;
namespace view {
class EditorView;
}

struct ControllerModel {
  // The processor's state as last mirrored; its `normalized_bits`,
  // `channels` and `pedals` are the host parameters' values.
  synth_host::State state;
  std::optional<SessionPair> session;
  // The exposed binding of each slot, resolved against `state`'s document.
  synth_host::ControlRegistry bindings;
  // Slots whose value the host accepted from an editor gesture since the
  // model was last replaced.
  std::array<bool, synth_host::kHostSlotCount> host_written{};
  ParameterGestureRegistry gestures;
  // The editor's copy of the document the state was mirrored from.
  std::shared_ptr<const synth_host::State> document;
};

struct ControllerCore {
  ControllerCore();
  ~ControllerCore();
  ControllerCore(const ControllerCore&) = delete;
  ControllerCore& operator=(const ControllerCore&) = delete;

  PoisonMutex model_lock;
  ControllerModel model;  // under `model_lock`
  PoisonMutex handler_lock;
  SharedComponentHandler component_handler;  // under `handler_lock`
  // Host calls into the controller in progress; a gesture starts only at 0.
  std::atomic<std::uint64_t> host_calls{0};
  // Advanced whenever the mirrored values or the model are replaced.
  std::atomic<std::uint64_t> generation{0};
  // The client end of the editor bridge, with the controller's own budget.
  std::unique_ptr<bridge::BridgeEndpoint> bridge;
  std::atomic<bool> initialized{false};
  std::atomic<std::int32_t> selected_unit{0};
  std::shared_ptr<storage::SynthesisBudget> budget;
  // What the editor wants observed and who wants it.
  PoisonMutex observation_lock{kObservationLockPoisonedText};
  ObservationState observation;  // under `observation_lock`
  // Set by the view pump; cleared once the Watch clients were re-read.
  std::atomic<bool> intents_dirty{false};
  // An editor answer arrived that could not be read; the retained session
  // reports it on its next pass.
  std::atomic<bool> answer_unreadable{false};
  // The retained editor session with its pump, from creation on.
  std::shared_ptr<ControllerEditorHost> editor;
  // The live editor views (at most eight), and the views the host released
  // while they still held work for the UI thread; a later service call
  // cleans those up.
  PoisonMutex views_lock{"controller lock poisoned"};
  std::vector<std::weak_ptr<view::EditorView>> views;
  // The live views' serials, which name their Watch panes and gestures.
  std::vector<std::pair<std::uint64_t, std::weak_ptr<view::EditorView>>> view_serials;
  std::vector<std::shared_ptr<view::EditorView>> retired_views;
};

// The core of a new controller: its own budget, the initial sound and the
// initial host state mirrored; none when any of them cannot be built.
std::shared_ptr<ControllerCore> controller_core_create();

// Counts one host call for its lifetime.
class CountedHostCall {
 public:
  explicit CountedHostCall(ControllerCore& core) noexcept : calls_(&core.host_calls) {
    calls_->fetch_add(1, std::memory_order_seq_cst);
  }
  ~CountedHostCall() { calls_->fetch_sub(1, std::memory_order_seq_cst); }
  CountedHostCall(const CountedHostCall&) = delete;
  CountedHostCall& operator=(const CountedHostCall&) = delete;

 private:
  std::atomic<std::uint64_t>* calls_;
};

// Holds the host-call counter alone for one gesture operation or one
// private editor submission; released on every path.
class ExclusiveHostCall {
 public:
  explicit ExclusiveHostCall(std::atomic<std::uint64_t>& calls) noexcept : calls_(&calls) {}
  ExclusiveHostCall(ExclusiveHostCall&& other) noexcept : calls_(other.calls_) {
    other.calls_ = nullptr;
  }
  ExclusiveHostCall& operator=(ExclusiveHostCall&&) = delete;
  ~ExclusiveHostCall() {
    if (calls_ != nullptr) calls_->fetch_sub(1, std::memory_order_seq_cst);
  }

 private:
  std::atomic<std::uint64_t>* calls_;
};

// Lock sound and the host UI thread, then the counter moved from 0 to 1;
// refused while any other host call into the controller is in progress.
ControllerResult<ExclusiveHostCall> controller_enter_host_call(ControllerCore& core);

// The controller lock, or `poisoned_text` as an error.
ControllerResult<PoisonMutex::Guard> controller_lock(
    ControllerCore& core, std::string_view poisoned_text = "controller lock poisoned");

// IPluginBase: bind the bridge and the gesture thread; undo both.
bool controller_initialize(ControllerCore& core, vst3::FUnknown* context);
void controller_teardown(ControllerCore& core);

// Swaps the component handler (null clears it); gestures begun through the
// old one are ended through it. False on a poisoned lock.
bool controller_set_component_handler(ControllerCore& core, vst3::IComponentHandler* handler);

// Replaces the whole mirror from a state the processor handed over: every
// gesture ends, host-written marks clear, and the host is told to reread
// values and titles (and latency when it changed). False on a poisoned lock.
bool controller_install_component_state(ControllerCore& core, synth_host::State state,
                                        synth_host::ControlRegistry bindings,
                                        std::uint64_t latency);

// A processor update: installs its state, ends gestures only when the
// bindings or session changed, and raises the restart flags of what changed.
ControllerStatus controller_model_update(ControllerCore& core, const synth_host::State& state,
                                         std::optional<SessionPair> session = std::nullopt);

// IConnectionPoint of the controller: the bridge's client end. A delivered
// answer that carries a document updates the model.
vst3::tresult controller_connect(ControllerCore& core, vst3::IConnectionPoint* other);
vst3::tresult controller_disconnect(ControllerCore& core, vst3::IConnectionPoint* other);
vst3::tresult controller_notify(ControllerCore& core, vst3::IMessage* message);

// Initialized, lock sound, and called on the host UI thread.
ControllerStatus controller_services_access(ControllerCore& core);

// The gesture relay for the editor.
ControllerResult<GestureToken> controller_begin_edit(ControllerCore& core,
                                                     const synth_host::Target& target);
// The normalized value sent to the host for a physical value.
ControllerResult<double> controller_perform_edit(ControllerCore& core, const GestureToken& token,
                                                 double physical);
ControllerStatus controller_end_edit(ControllerCore& core, const GestureToken& token);
void controller_abandon_gestures(ControllerCore& core, const std::vector<GestureToken>& tokens);
bool controller_target_bound(ControllerCore& core, const synth_host::Target& target);
// (registry owner, registry generation); none on a poisoned lock or an
// exhausted generation.
std::optional<SessionPair> controller_gesture_scope(ControllerCore& core);

// Restart flags for a model change.
std::int32_t controller_restart_flags(bool bindings_changed, bool values_changed,
                                      bool latency_changed) noexcept;

}  // namespace veltrane::plugin
