#include "app/plugin/controller/controller_core.hpp"

#include <bit>
#include <cmath>

#include "app/plugin/bridge/codec/client_codec.hpp"
#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/controller/controller_texts.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/processor/processor_core.hpp"
#include "core/sound/factory/initial_sound.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {
namespace {

ControllerError refusal(std::string_view text) { return ControllerError::of(text); }

SharedComponentHandler current_handler(ControllerCore& core) {
  auto lock = core.handler_lock.lock();
  return core.component_handler;
}

bool is_integral(double value) noexcept { return std::trunc(value) == value; }

// Whether the editor's physical value is one the binding's descriptor holds.
bool physical_in_domain(const synth_host::LiveControl& control, double value) {
  if (!std::isfinite(value)) return false;
  if (control.global != nullptr) return synth::control_descriptor_accepts(*control.global, value);
  if (control.parameter != nullptr) {
    const auto& d = *control.parameter;
    const double maximum = synth::parameter_effective_maximum(d, 384000.0f);
    const bool integral = d.scale == synth::ParameterScale::Integer;
    if (!control.parameter_binary64 && static_cast<double>(static_cast<float>(value)) != value) {
      return false;
    }
    return value >= d.minimum && value <= maximum && (!integral || is_integral(value));
  }
  if (control.effect) {
    const auto& d = *control.effect;
    return value >= d.minimum && value <= d.maximum && (!d.integer || is_integral(value));
  }
  return value >= 0.0 && value <= 1.0;
}

const synth_host::LiveControl* binding_of(const ControllerModel& model,
                                          const synth_host::Target& target) {
  for (const auto& slot : model.bindings.slots) {
    if (slot && slot->target == target) return &*slot;
  }
  return nullptr;
}

// Whether two binding tables present differently to the host: a target, a
// title or a law changed, or a slot became reserved or free.
bool bindings_differ(const ControllerModel& model, const synth_host::State& state,
                     const synth_host::ControlRegistry& bindings) {
  if (model.state.bindings != state.bindings) return true;
  if (model.bindings.slots.size() != bindings.slots.size()) return true;
  for (std::size_t slot = 0; slot < bindings.slots.size(); ++slot) {
    const auto& a = model.bindings.slots[slot];
    const auto& b = bindings.slots[slot];
    if (a.has_value() != b.has_value()) return true;
    if (a && (a->label != b->label || !(synth_host::live_control_value_shape(*a) ==
                                        synth_host::live_control_value_shape(*b)))) {
      return true;
    }
  }
  if (model.state.retired_bindings.size() != state.retired_bindings.size()) return true;
  for (std::size_t i = 0; i < state.retired_bindings.size(); ++i) {
    if (model.state.retired_bindings[i].slot != state.retired_bindings[i].slot) return true;
  }
  return false;
}

bool values_differ(const synth_host::State& a, const synth_host::State& b) {
  return a.normalized_bits != b.normalized_bits || a.channels != b.channels || a.pedals != b.pedals;
}

std::optional<std::uint64_t> latency_of(const synth_host::State& state) {
  auto latency = synth_host::host_state_output_latency(state);
  if (!latency) return std::nullopt;
  return *latency;
}

void restart(const SharedComponentHandler& handler, std::int32_t flags) {
  if (flags != 0 && handler) handler->get().restartComponent(flags);
}

}  // namespace

ControllerCore::ControllerCore()
    : model_lock(texts::kControllerLockPoisoned), handler_lock(texts::kHandlerLockPoisoned) {}

ControllerCore::~ControllerCore() { controller_teardown(*this); }

std::shared_ptr<ControllerCore> controller_core_create() {
  auto budget = storage::new_synthesis_budget({kInstanceBudgetBytes, kInstanceBudgetAllocations});
  if (!budget) return nullptr;
  auto sound = sound::build_initial_sound(budget);
  if (!sound) return nullptr;
  auto initial = synth_host::initial_host_state_automatic(sound::program_patch(*sound->patch()));
  if (!initial) return nullptr;
  auto core = std::make_shared<ControllerCore>();
  core->bridge =
      bridge::bridge_endpoint_create(bridge::Role::client, budget, bridge::editor_client_codec());
  if (!core->bridge) return nullptr;
  core->budget = std::move(budget);
  core->model.document = std::make_shared<const synth_host::State>(initial->state);
  core->model.state = std::move(initial->state);
  core->model.bindings = std::move(initial->bank);
  core->model.gestures = gesture_registry_new();
  core->editor = std::make_shared<ControllerEditorHost>(*core);
  return core;
}

ControllerResult<ExclusiveHostCall> controller_enter_host_call(ControllerCore& core) {
  {
    auto lock = controller_lock(core);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    if (auto thread = gesture_require_ui_thread(core.model.gestures); !thread) {
      return tl::unexpected(std::move(thread.error()));
    }
  }
  std::uint64_t idle = 0;
  if (!core.host_calls.compare_exchange_strong(idle, 1, std::memory_order_seq_cst)) {
    return tl::unexpected(refusal(texts::kHostCallInProgress));
  }
  return ExclusiveHostCall(core.host_calls);
}

ControllerResult<PoisonMutex::Guard> controller_lock(ControllerCore& core,
                                                     std::string_view poisoned_text) {
  if (core.model_lock.poisoned()) return tl::unexpected(refusal(poisoned_text));
  return core.model_lock.lock();
}

bool controller_initialize(ControllerCore& core, vst3::FUnknown* context) {
  if (!core.bridge->initialize(context)) return false;
  bool bound = false;
  if (!core.model_lock.poisoned()) {
    auto lock = core.model_lock.lock();
    bound = gesture_bind_ui_thread(core.model.gestures);
  }
  if (!bound) {
    core.bridge->reset();
    return false;
  }
  core.initialized.store(true);
  return true;
}

void controller_teardown(ControllerCore& core) {
  CountedHostCall call(core);
  core.initialized.store(false);
  // Views kept for a later cleanup hold the core: they go with it.
  std::vector<std::shared_ptr<view::EditorView>> retired_views;
  if (!core.views_lock.poisoned()) {
    auto views = core.views_lock.lock();
    retired_views.swap(core.retired_views);
  }
  retired_views.clear();
  if (core.editor) controller_pump_stop(*core.editor);
  if (core.editor) controller_editor_stop_worker(*core.editor);
  if (core.bridge) core.bridge->reset();
  std::vector<ParameterGesture> drained;
  if (!core.model_lock.poisoned()) {
    auto lock = core.model_lock.lock();
    core.model.gestures.ui_thread = 0;
    drained = gesture_drain_all(core.model.gestures);
  }
  SharedComponentHandler handler;
  if (!core.handler_lock.poisoned()) {
    auto lock = core.handler_lock.lock();
    handler = std::move(core.component_handler);
  }
  gesture_end_host_edits(core.host_calls, std::move(drained));
}

bool controller_set_component_handler(ControllerCore& core, vst3::IComponentHandler* handler) {
  SharedComponentHandler next;
  if (handler != nullptr) next = std::make_shared<HostComponentHandler>(*handler);
  if (core.handler_lock.poisoned() || core.model_lock.poisoned()) return false;
  SharedComponentHandler previous;
  std::vector<ParameterGesture> drained;
  {
    auto handler_guard = core.handler_lock.lock();
    auto model_guard = core.model_lock.lock();
    drained = gesture_drain_all(core.model.gestures);
    previous = std::exchange(core.component_handler, std::move(next));
  }
  gesture_end_host_edits(core.host_calls, std::move(drained));
  return true;
}

std::int32_t controller_restart_flags(bool bindings_changed, bool values_changed,
                                      bool latency_changed) noexcept {
  std::int32_t flags = latency_changed ? vst3::kLatencyChanged : 0;
  if (bindings_changed) {
    flags |= vst3::kParamTitlesChanged | vst3::kParamValuesChanged;
  } else if (values_changed) {
    flags |= vst3::kParamValuesChanged;
  }
  return flags;
}

bool controller_install_component_state(ControllerCore& core, synth_host::State state,
                                        synth_host::ControlRegistry bindings,
                                        std::uint64_t latency) {
  auto document = std::make_shared<const synth_host::State>(state);
  std::vector<ParameterGesture> drained;
  bool latency_changed = false;
  {
    auto lock = controller_lock(core);
    if (!lock) return false;
    ControllerModel& model = core.model;
    drained = gesture_drain_all(model.gestures);
    latency_changed = latency_of(model.state) != std::optional(latency);
    model.state = std::move(state);
    model.host_written.fill(false);
    model.bindings = std::move(bindings);
    model.document = std::move(document);
    model.session.reset();
    core.generation.fetch_add(1);
  }
  gesture_end_host_edits(core.host_calls, std::move(drained));
  restart(current_handler(core), controller_restart_flags(true, true, latency_changed));
  return true;
}

ControllerStatus controller_model_update(ControllerCore& core, const synth_host::State& state,
                                         std::optional<SessionPair> session) {
  synth_host::State next = state;
  {
    auto lock = controller_lock(core, texts::kControllerModelLockPoisoned);
    if (!lock) return tl::unexpected(std::move(lock.error()));
  }
  auto bindings = synth_host::control_registry_build(
      next.patch, synth_host::host_state_effect_document(next), next.bindings);
  if (!bindings) return tl::unexpected(refusal(synth_host::host_error_text(bindings.error())));
  const auto latency = synth_host::host_state_output_latency(next);
  if (!latency) return tl::unexpected(refusal(synth_host::host_error_text(latency.error())));
  auto document = std::make_shared<const synth_host::State>(next);

  std::vector<ParameterGesture> drained;
  bool bindings_changed = false;
  bool values_changed = false;
  bool latency_changed = false;
  {
    auto lock = controller_lock(core, texts::kControllerModelLockPoisoned);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    ControllerModel& model = core.model;
    bindings_changed = bindings_differ(model, next, *bindings);
    const bool session_changed = model.session.has_value() && session != model.session;
    values_changed = values_differ(model.state, next);
    latency_changed = latency_of(model.state) != std::optional(*latency);
    if (bindings_changed || session_changed) drained = gesture_drain_all(model.gestures);
    const std::size_t slots =
        std::min(model.state.normalized_bits.size(), next.normalized_bits.size());
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (model.state.normalized_bits[slot] != next.normalized_bits[slot]) {
        gesture_mark_superseded(model.gestures, static_cast<std::uint16_t>(slot));
      }
    }
    model.session = session;
    model.state = std::move(next);
    model.host_written.fill(false);
    model.bindings = std::move(*bindings);
    model.document = std::move(document);
    core.generation.fetch_add(1);
  }
  gesture_end_host_edits(core.host_calls, std::move(drained));
  restart(current_handler(core),
          controller_restart_flags(bindings_changed, values_changed, latency_changed));
  return {};
}

vst3::tresult controller_connect(ControllerCore& core, vst3::IConnectionPoint* other) {
  return core.bridge->connect_greet(other) ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult controller_disconnect(ControllerCore& core, vst3::IConnectionPoint* other) {
  return core.bridge->disconnect(other) ? vst3::kResultOk : vst3::kResultFalse;
}

namespace {

// An editor result that carries a document updates the model.
vst3::tresult model_follows(ControllerCore& core, const bridge::ReceiptDelivered* delivered) {
  // Only editor results carry a document; live signals are taken by ticket.
  if (delivered == nullptr || delivered->response.kind != bridge::ResponseKind::editor_result) {
    return vst3::kResultOk;
  }
  const auto& outcome = *static_cast<const bridge::EditorOutcome*>(delivered->response.value.get());
  const bridge::HostDocument* document = nullptr;
  if (const auto* snapshot = std::get_if<bridge::EditorOutcome::Snapshot>(&outcome.kind)) {
    document = &snapshot->snapshot.document;
  } else if (const auto* fenced =
                 std::get_if<bridge::EditorOutcome::SnapshotFenced>(&outcome.kind)) {
    document = &fenced->snapshot.document;
  } else if (const auto* admitted = std::get_if<bridge::EditorOutcome::Admitted>(&outcome.kind)) {
    document = &admitted->document;
  } else if (const auto* reserved = std::get_if<bridge::EditorOutcome::Reserved>(&outcome.kind)) {
    document = &reserved->document;
  }
  if (document == nullptr) return vst3::kResultOk;
  const SessionPair session{document->session.owner, document->session.number};
  return controller_model_update(core, document->state, session) ? vst3::kResultOk
                                                                 : vst3::kResultFalse;
}

}  // namespace

vst3::tresult controller_notify(ControllerCore& core, vst3::IMessage* message) {
  auto received = core.bridge->client_receive(message);
  if (!received) {
    if (received.error().kind == bridge::BridgeErrorKind::invalid ||
        received.error().kind == bridge::BridgeErrorKind::codec) {
      core.answer_unreadable.store(true);
    }
    return vst3::kInvalidArgument;
  }
  const auto* delivered = std::get_if<bridge::ReceiptDelivered>(&*received);
  const vst3::tresult result = model_follows(core, delivered);
  // A detached session waiting for this answer goes on at once.
  if (delivered != nullptr) controller_pump_answer_arrived(core.editor);
  return result;
}

ControllerStatus controller_services_access(ControllerCore& core) {
  if (!core.initialized.load()) return tl::unexpected(refusal(texts::kControllerNotInitialized));
  auto lock = controller_lock(core);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  return gesture_require_ui_thread(core.model.gestures);
}

ControllerResult<GestureToken> controller_begin_edit(ControllerCore& core,
                                                     const synth_host::Target& target) {
  auto call = controller_enter_host_call(core);
  if (!call) return tl::unexpected(std::move(call.error()));
  if (core.handler_lock.poisoned()) return tl::unexpected(refusal(texts::kHandlerLockPoisoned));
  SharedComponentHandler handler = current_handler(core);
  if (!handler) return tl::unexpected(refusal(texts::kNoComponentHandler));

  std::uint16_t slot = 0;
  GestureToken token;
  {
    auto lock = controller_lock(core);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    if (auto thread = gesture_require_ui_thread(core.model.gestures); !thread) {
      return tl::unexpected(std::move(thread.error()));
    }
    const synth_host::LiveControl* binding = binding_of(core.model, target);
    if (binding == nullptr) return tl::unexpected(refusal(texts::kTargetNotBound));
    auto gesture = gesture_begin(core.model.gestures, *binding, handler);
    if (!gesture) return tl::unexpected(std::move(gesture.error()));
    slot = gesture->binding.slot;
    token = gesture_token(*gesture);
  }
  const vst3::tresult answer = handler->get().beginEdit(slot);
  std::optional<ParameterGesture> refused;
  {
    auto lock = controller_lock(core);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    if (answer != vst3::kResultOk) {
      refused = gesture_take(core.model.gestures, token);
    } else if (auto live = gesture_find_live(core.model.gestures, token)) {
      (*live)->ready = true;
      return token;
    }
  }
  if (answer != vst3::kResultOk) return tl::unexpected(refusal(texts::kHostRejectedBegin));
  // A reset removed the gesture while the host was beginning it: the host
  // saw a begin, so it gets its end.
  handler->get().endEdit(slot);
  return tl::unexpected(refusal(texts::kStaleGesture));
}

ControllerResult<double> controller_perform_edit(ControllerCore& core, const GestureToken& token,
                                                 double physical) {
  auto call = controller_enter_host_call(core);
  if (!call) return tl::unexpected(std::move(call.error()));
  std::uint16_t slot = 0;
  double normalized = 0.0;
  SharedComponentHandler handler;
  {
    auto lock = controller_lock(core);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    auto live = gesture_find_live(core.model.gestures, token);
    if (!live) return tl::unexpected(std::move(live.error()));
    ParameterGesture& gesture = **live;
    if (!gesture.ready) return tl::unexpected(refusal(texts::kHostCallInProgress));
    if (!physical_in_domain(gesture.binding, physical)) {
      return tl::unexpected(refusal(texts::kOutsideDomain));
    }
    normalized = synth_host::live_control_normalized_value(gesture.binding, physical);
    gesture.ready = false;
    slot = gesture.binding.slot;
    handler = gesture.handler;
  }
  const vst3::tresult answer = handler->get().performEdit(slot, normalized);
  {
    auto lock = controller_lock(core);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    if (auto live = gesture_find_live(core.model.gestures, token)) {
      ParameterGesture& gesture = **live;
      gesture.ready = true;
      const bool superseded = std::exchange(gesture.superseded, false);
      if (answer != vst3::kResultOk) return tl::unexpected(refusal(texts::kHostRejectedPerform));
      ControllerModel& model = core.model;
      if (!superseded && slot < synth_host::kHostSlotCount &&
          slot < model.state.normalized_bits.size()) {
        model.state.normalized_bits[slot] = std::bit_cast<std::uint64_t>(normalized);
        model.host_written[slot] = true;
        core.generation.fetch_add(1);
      }
      return normalized;
    }
  }
  handler->get().endEdit(slot);
  return tl::unexpected(refusal(texts::kStaleGesture));
}

ControllerStatus controller_end_edit(ControllerCore& core, const GestureToken& token) {
  auto call = controller_enter_host_call(core);
  if (!call) return tl::unexpected(std::move(call.error()));
  std::optional<ParameterGesture> taken;
  {
    auto lock = controller_lock(core);
    if (!lock) return tl::unexpected(std::move(lock.error()));
    auto live = gesture_find_live(core.model.gestures, token);
    if (!live) return tl::unexpected(std::move(live.error()));
    if (!(*live)->ready) return tl::unexpected(refusal(texts::kHostCallInProgress));
    taken = gesture_take(core.model.gestures, token);
  }
  if (taken->handler->get().endEdit(taken->binding.slot) != vst3::kResultOk) {
    return tl::unexpected(refusal(texts::kHostRejectedEnd));
  }
  return {};
}

void controller_abandon_gestures(ControllerCore& core, const std::vector<GestureToken>& tokens) {
  std::vector<ParameterGesture> taken;
  {
    auto lock = controller_lock(core);
    if (!lock) return;
    for (const GestureToken& token : tokens) {
      if (auto gesture = gesture_take(core.model.gestures, token)) {
        taken.push_back(std::move(*gesture));
      }
    }
  }
  gesture_end_host_edits(core.host_calls, std::move(taken));
}

bool controller_target_bound(ControllerCore& core, const synth_host::Target& target) {
  auto lock = controller_lock(core);
  return lock && binding_of(core.model, target) != nullptr;
}

std::optional<SessionPair> controller_gesture_scope(ControllerCore& core) {
  auto lock = controller_lock(core);
  if (!lock || !core.model.gestures.generation) return std::nullopt;
  return SessionPair{core.model.gestures.owner, *core.model.gestures.generation};
}

}  // namespace veltrane::plugin
