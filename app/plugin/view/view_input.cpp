/*
 * Carries the workbench's requests from a frame to the controller in two stages. First the intents
 * are turned, in order, into view inputs, with a tracker deciding whether a value belongs to an
 * open gesture or is a document edit of its own. Then each input is applied: a control bound to
 * the host goes through a controller gesture token, others go to the editor session's history. The
 * live tokens sit in the view's locked state, and the controller and history functions are called
 * with that lock released.
 */
#include "app/plugin/view/view_input.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/frame_pass.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::plugin::view {

namespace {

using editor::EditorSessionError;

// Only these kinds open a private gesture in the session. For an output effect that is not bound
// to the host, begin and end do nothing, while its values are still sent one by one.
bool is_private_kind(const synth_host::Target& target) noexcept {
  return std::holds_alternative<synth_host::Target::Parameter>(target.kind) ||
         std::holds_alternative<synth_host::Target::Macro>(target.kind);
}

std::uint8_t target_mode(const synth_host::Target& target) noexcept {
  // The mode is the position of the alternative in the target's variant, so reordering those
  // alternatives changes what the history receives.
  return static_cast<std::uint8_t>(target.kind.index());
}

sound::DesignEdit control_value_edit(const app::ControlValue& value) {
  if (value.kind == app::kControlEffectParameter) {
    return sound::DesignEdit{
        sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetParameter{
            value.effect_node, static_cast<fx::EffectParameterId>(value.parameter), value.value}}}};
  }
  // Every kind but an effect parameter is taken as a macro here. Only a 64-bit macro keeps the
  // double; the rest are narrowed to float.
  return sound::DesignEdit{sound::DesignEdit::MacroValue{
      value.index, value.kind == app::kControlMacro64
                       ? synth::MappingValue::binary64(value.value)
                       : synth::MappingValue::binary32(static_cast<float>(value.value))}};
}

ViewInput design(std::uint64_t revision, std::string label, std::vector<sound::DesignEdit> edits) {
  return ViewInput{ViewInput::Edit{
      DocumentEdit{DocumentEdit::Design{revision, std::move(label), std::move(edits)}}}};
}

double widened(const editor::PhysicalControl& value) {
  // The controller takes a double, and widening a float to double is exact, so one path serves
  // both precisions.
  return std::visit([](const auto& update) { return static_cast<double>(update.value); },
                    value.kind);
}

EditorSessionError controller_error(const ControllerError& error) {
  return EditorSessionError::fixed(error.text);
}

}  // namespace

void hosted_parameter_gesture_begin(HostedGestureTracker& tracker, std::vector<ViewInput>& inputs,
                                    const synth_host::Target& target) {
  // A repeated begin for the open target adds nothing. With A open, a begin for B queues end A,
  // then begin B, so the host sees no overlapping gestures from one tracker.
  if (tracker.open && *tracker.open == target) return;
  if (tracker.open) inputs.push_back(ViewInput{ViewInput::EndGesture{*tracker.open}});
  tracker.open = target;
  inputs.push_back(ViewInput{ViewInput::BeginGesture{target}});
}

void hosted_parameter_gesture_end(HostedGestureTracker& tracker, std::vector<ViewInput>& inputs,
                                  const synth_host::Target& target) {
  // An end for a target that is not the open one is dropped: its gesture was already closed when
  // another control began or a document edit came in.
  if (!tracker.open || !(*tracker.open == target)) return;
  tracker.open.reset();
  inputs.push_back(ViewInput{ViewInput::EndGesture{target}});
}

std::optional<synth_host::Target> hosted_gesture_target(const workbench::GestureTarget& target) {
  using Kind = workbench::GestureTarget::Kind;
  switch (target.kind) {
    case Kind::NodeParameter:
      return synth_host::Target{synth_host::Target::Parameter{target.parameter}};
    case Kind::Macro:
      return synth_host::Target{synth_host::Target::Macro{target.index}};
    case Kind::EffectParameter:
      return synth_host::Target{synth_host::Target::OutputEffect{fx::EffectParameterKey{
          target.effect_node, static_cast<fx::EffectParameterId>(target.effect_parameter)}}};
    // These have no host target; the caller then skips their gesture intents, so later values
    // become document edits.
    case Kind::Named:
    case Kind::None:
      break;
  }
  return std::nullopt;
}

std::optional<editor::PhysicalControl> hosted_control_value(const app::ControlValue& value) {
  using Update = synth_host::PrivateControlUpdate;
  switch (value.kind) {
    case app::kControlMacro32:
      return Update{Update::Macro{value.index, static_cast<float>(value.value)}};
    case app::kControlMacro64:
      return Update{Update::Macro64{value.index, value.value}};
    case app::kControlEffectParameter:
      return Update{Update::OutputEffect{
          fx::EffectParameterKey{value.effect_node,
                                 static_cast<fx::EffectParameterId>(value.parameter)},
          value.value}};
    // An unknown kind gives no value, and the caller drops the whole adjustment.
    default:
      return std::nullopt;
  }
}

std::vector<ViewInput> hosted_view_inputs(std::vector<workbench::WorkbenchIntent> intents,
                                          HostedGestureTracker& tracker,
                                          const sound::SoundEditSession* session) {
  using Intent = workbench::WorkbenchIntent;
  std::vector<ViewInput> inputs;
  // Used for edits that carry no base revision of their own; 0 stands in when there is no session.
  const std::uint64_t revision = session != nullptr ? session->revision : 0;
  // A document edit ends the open gesture first, as the view ends the
  // host's gestures before it queues the edit.
  const auto edit = [&](ViewInput input) {
    if (tracker.open) hosted_parameter_gesture_end(tracker, inputs, *tracker.open);
    inputs.push_back(std::move(input));
  };
  for (Intent& intent : intents) {
    if (auto* begin = std::get_if<Intent::GestureBegin>(&intent.kind)) {
      if (auto target = hosted_gesture_target(begin->target)) {
        hosted_parameter_gesture_begin(tracker, inputs, *target);
      }
    } else if (auto* end = std::get_if<Intent::GestureEnd>(&intent.kind)) {
      if (auto target = hosted_gesture_target(end->target)) {
        hosted_parameter_gesture_end(tracker, inputs, *target);
      }
    } else if (auto* adjust = std::get_if<Intent::ControlAdjust>(&intent.kind)) {
      const std::optional<editor::PhysicalControl> value = hosted_control_value(adjust->value);
      if (!value) continue;
      // While macro 3 is held, its adjustments become values inside the open gesture. The same
      // adjustment with no gesture open, or with macro 4's open, takes the branch below.
      if (tracker.open && *tracker.open == synth_host::private_update_target(*value)) {
        inputs.push_back(ViewInput{ViewInput::SetValue{*value}});
      } else {
        // Outside its gesture: one step of the sound's history.
        edit(design(revision, std::string(workbench::kAdjustSoundControlLabel),
                    {control_value_edit(adjust->value)}));
      }
    } else if (auto* batch = std::get_if<Intent::ControlBatch>(&intent.kind)) {
      std::vector<sound::DesignEdit> edits;
      for (const app::ControlValue& value : batch->values) {
        edits.push_back(control_value_edit(value));
      }
      // The batch's own base revision is used, not the session's. An empty batch queues no edit
      // and so leaves an open gesture alone.
      if (!edits.empty()) edit(design(batch->base_revision, batch->label, std::move(edits)));
    } else if (auto* labelled = std::get_if<Intent::LabelledEdit>(&intent.kind)) {
      // A guarded edit keeps the revision its guard names, which may be older than the session's
      // current one.
      const std::uint64_t base = labelled->guard ? labelled->guard->base_revision : revision;
      edit(design(base, std::move(labelled->label), std::move(labelled->edits)));
    } else if (auto* authored = std::get_if<Intent::AuthoredEdit>(&intent.kind)) {
      edit(design(authored->base_revision, std::move(authored->label), std::move(authored->edits)));
    } else if (auto* globals = std::get_if<Intent::GlobalControls>(&intent.kind)) {
      edit(design(globals->base_revision, std::move(globals->label), {std::move(globals->edit)}));
    } else if (std::holds_alternative<Intent::Undo>(intent.kind)) {
      edit(ViewInput{ViewInput::Edit{DocumentEdit{QueuedEdit::Undo{}}}});
    } else if (std::holds_alternative<Intent::Redo>(intent.kind)) {
      edit(ViewInput{ViewInput::Edit{DocumentEdit{QueuedEdit::Redo{}}}});
    } else if (auto* exposure = std::get_if<Intent::ApplyExposure>(&intent.kind)) {
      edit(ViewInput{ViewInput::Edit{DocumentEdit{DocumentEdit::ExposureChange{
          exposure->identity, std::move(exposure->targets), exposure->policy}}}});
    } else if (auto* undo = std::get_if<Intent::UndoExposure>(&intent.kind)) {
      edit(ViewInput{ViewInput::Edit{DocumentEdit{DocumentEdit::ExposureUndo{undo->identity}}}});
    } else if (auto* redo = std::get_if<Intent::RedoExposure>(&intent.kind)) {
      edit(ViewInput{ViewInput::Edit{DocumentEdit{DocumentEdit::ExposureRedo{redo->identity}}}});
    }
  }
  return inputs;
}

// --- the view's side -------------------------------------------------------------

ViewStatus EditorView::apply_input(ViewInput input) {
  // Each branch below returns, so exactly one kind is handled per call. A missing editor counts as
  // success with nothing done, but bound gestures and values are still served, as they need only
  // the controller.
  ControllerCore& core = *controller_;
  if (auto* begin = std::get_if<ViewInput::BeginGesture>(&input.kind)) {
    if (controller_target_bound(core, begin->target)) {
      // The token is obtained before the lock is taken, so the view may have begun to detach in
      // between. It is therefore stored only if the view is still attached, a check made under the
      // same lock as the push.
      ControllerResult<GestureToken> token = controller_begin_edit(core, begin->target);
      if (!token) return tl::unexpected(controller_error(token.error()));
      bool kept = false;
      if (!lock_.poisoned()) {
        const auto guard = lock_.lock();
        if (state_.attach == AttachState::Attached) {
          state_.host_gestures.push_back(LiveHostGesture{begin->target, *token});
          kept = true;
        }
      }
      // A begin while the view goes is ended at once: no host gesture
      // outlives the view.
      if (!kept) (void)controller_end_edit(core, *token);
      return {};
    }
    // Not bound to the host: the gesture is opened in the session instead, if this kind has one.
    if (!is_private_kind(begin->target) || !core.editor) return {};
    return history_begin_private_gesture(*core.editor, observer_, begin->target);
  }
  if (auto* set = std::get_if<ViewInput::SetValue>(&input.kind)) {
    const synth_host::Target target = synth_host::private_update_target(set->value);
    // The token is copied out under the lock, so that the controller call below runs without it.
    std::optional<GestureToken> token;
    {
      auto guard = lock_state();
      if (!guard) return tl::unexpected(std::move(guard.error()));
      for (const LiveHostGesture& gesture : state_.host_gestures) {
        if (gesture.target == target) token = gesture.token;
      }
    }
    if (token) {
      ControllerResult<double> sent = controller_perform_edit(core, *token, widened(set->value));
      if (!sent) return tl::unexpected(controller_error(sent.error()));
      return {};
    }
    // A bound control may change only within a live host gesture. Without one the value is refused
    // rather than written by the private path below.
    if (controller_target_bound(core, target)) return editor::refuse(kNeedsLiveGestureText);
    if (!core.editor) return {};
    return history_private_edit(*core.editor, target_mode(target), observer_, set->value);
  }
  if (auto* end = std::get_if<ViewInput::EndGesture>(&input.kind)) {
    std::optional<LiveHostGesture> found;
    {
      // The entry leaves the list before the controller is told, so a later end_host_gestures
      // cannot end the same token a second time.
      auto guard = lock_state();
      if (!guard) return tl::unexpected(std::move(guard.error()));
      auto& list = state_.host_gestures;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].target == end->target) {
          found = std::move(list[i]);
          // The last entry fills the gap, so the list's order is not kept: ending A in [A, B, C]
          // leaves [C, B].
          list[i] = std::move(list.back());
          list.pop_back();
          break;
        }
      }
    }
    if (found && found->token) {
      if (ControllerStatus ended = controller_end_edit(core, *found->token); !ended) {
        return tl::unexpected(controller_error(ended.error()));
      }
      return {};
    }
    // A host-automated control holds no private gesture: its host gesture
    // was already ended (focus loss, a document edit).
    if (!is_private_kind(end->target) || !core.editor ||
        controller_target_bound(core, end->target)) {
      return {};
    }
    return history_end_private_gesture(*core.editor, observer_, end->target);
  }
  if (auto* watch = std::get_if<ViewInput::Watch>(&input.kind)) {
    if (!open() || !core.editor) return {};
    bool changed = false;
    {
      auto guard = lock_state();
      if (!guard) return tl::unexpected(std::move(guard.error()));
      // The new wish is stored before pending intents are pumped and the watch is requested. The
      // pump runs only when the wish changed, while the request itself is sent each time.
      changed = state_.signals_wanted != watch->wanted;
      state_.signals_wanted = watch->wanted;
    }
    ControllerEditorHost& host = *core.editor;
    if (changed) controller_pump_pending_intents(core);
    const editor::SessionResult<void> watched = history_watch(host, host, watch->request);
    {
      // The lock was released during the request, so the runtime and its pass are looked up again
      // and may be gone. The answer is then skipped, but the caller still gets the result.
      auto guard = lock_state();
      if (guard && state_.runtime && state_.runtime->pass) {
        frame_pass_watch_answer(
            *state_.runtime->pass,
            watched ? std::string() : editor::fmt_editor_session_error(watched.error()));
      }
    }
    return watched;
  }
  // Edit is the one kind left, as the others have returned above. A new kind in the variant needs
  // its own branch before this line, or std::get throws.
  auto& edit = std::get<ViewInput::Edit>(input.kind);
  // Host gestures are closed before the edit is applied, even when there is no editor to take it.
  end_host_gestures();
  if (!core.editor) return {};
  return history_cancel_gesture_and_apply_edit(*core.editor, observer_, std::move(edit.edit));
}

void EditorView::end_host_gestures() {
  std::vector<LiveHostGesture> taken;
  if (!lock_.poisoned()) {
    const auto guard = lock_.lock();
    // Emptying the list under the lock hands each token to this call alone; a second call finds
    // nothing to end. The runtime's gesture state is reset in the same locked section, so the two
    // do not disagree.
    taken = std::exchange(state_.host_gestures, {});
    if (state_.runtime) state_.runtime->gestures = {};
  }
  for (const LiveHostGesture& gesture : taken) {
    // A failed end is ignored, so that the remaining gestures are still ended.
    if (gesture.token) (void)controller_end_edit(*controller_, *gesture.token);
  }
}

std::size_t EditorView::live_host_gestures() {
  const auto guard = lock_.lock();
  return state_.host_gestures.size();
}

}  // namespace veltrane::plugin::view
