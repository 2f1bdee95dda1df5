/*
 * Turns the effect pages' changes into intents appended to the frame's list, and keeps the editor
 * state in step with the session. Chain and control edits each carry a fresh transaction and the
 * session revision they were made against. Gestures are bracketed through the single live target
 * in the state, which both the pages and the per-frame refresh can close. The refresh also bumps
 * the draft generation whenever earlier drafts no longer fit the session.
 */
#include "app/workbench/effects/effect_edits.hpp"

#include <utility>

namespace veltrane::workbench {

const fx::EffectDocument& effect_document_of(const sound::SoundEditSession& session) {
  // Static, so the returned reference stays valid after the call when the session has no effects.
  static const fx::EffectDocument passthrough = fx::effect_document_passthrough();
  const sound::SharedEffectDocument& effects = session.current.effects();
  return effects ? *effects : passthrough;
}

std::span<const fx::EffectNodeSpec> shown_effect_nodes(const EffectPageContext& context) {
  if (context.draft_nodes) return *context.draft_nodes;
  return effect_document_of(context.session).nodes;
}

const fx::EffectNodeSpec* find_effect_node(std::span<const fx::EffectNodeSpec> nodes,
                                           std::uint32_t id) {
  for (const fx::EffectNodeSpec& node : nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

void clear_effect_drafts(EffectsEditorState& state) {
  state.parameter_drafts.drafts.clear();
  ++state.draft_generation;
}

void queue_effect_chain_edit(const sound::SoundEditSession& session, WorkbenchFrameEdits& intents,
                             std::string_view label, std::vector<sound::EffectEdit> edits) {
  std::vector<sound::DesignEdit> design;
  design.reserve(edits.size());
  for (sound::EffectEdit& edit : edits) {
    // Each edit is moved into its design wrapper in list order, leaving the caller's vector spent.
    design.push_back(sound::DesignEdit{sound::DesignEdit::Effect{std::move(edit)}});
  }
  intents.intents.push_back(WorkbenchIntent{WorkbenchIntent::AuthoredEdit{
      sound::begin_sound_edit_transaction(session, kAuthoringBaselineLabel), std::string(label),
      std::move(design), session.revision}});
}

void queue_effect_control_edit(const EffectPageContext& context, WorkbenchFrameEdits& intents,
                               std::string_view label, std::vector<ControlValue> values) {
  if (context.edits_locked || values.empty()) return;
  intents.intents.push_back(WorkbenchIntent{WorkbenchIntent::ControlBatch{
      sound::begin_sound_edit_transaction(context.session, kAuthoringBaselineLabel),
      std::string(label), std::move(values), context.session.revision}});
}

ControlValue effect_control_value(std::uint32_t effect, fx::EffectParameterId key, double value) {
  ControlValue control;
  control.kind = kControlEffectParameter;
  control.value = value;
  control.effect_node = effect;
  // The parameter travels as one byte, so ids above 255 would be cut off.
  control.parameter = static_cast<std::uint8_t>(key);
  return control;
}

void set_live_effect_gesture(EffectsEditorState& state, WorkbenchFrameEdits& intents,
                             const GestureTarget& target) {
  // A repeated call with the same target adds nothing, so a slider can call this each frame. For a
  // new target the old gesture is ended first, giving begin A, end A, begin B, never two open at
  // once.
  if (state.live_gesture == target) return;
  end_live_effect_gesture(state, intents);
  state.live_gesture = target;
  intents.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureBegin{target}});
}

void end_live_effect_gesture(EffectsEditorState& state, WorkbenchFrameEdits& intents) {
  if (state.live_gesture.is_none()) return;
  // The end intent needs the target, so it is queued before the state is cleared.
  intents.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureEnd{state.live_gesture}});
  state.live_gesture = GestureTarget::none();
}

void drop_effect_drag(EffectsEditorState& state) { state.drag_transaction.reset(); }

void refresh_effect_authoring_baseline(const EffectPageContext& context, EffectsEditorState& state,
                                       WorkbenchFrameEdits& intents, bool pointer_held) {
  const sound::SoundEditSession& session = context.session;
  if (context.edits_locked) {
    drop_effect_drag(state);
    end_live_effect_gesture(state, intents);
    // Only the first locked frame raises the generation; locked_seen holds it steady until an
    // unlocked frame resets the flag.
    if (!state.locked_seen) ++state.draft_generation;
    state.locked_seen = true;
  } else {
    state.locked_seen = false;
  }
  // The order matters: the baseline is tested for presence before it is dereferenced. With a
  // stored revision of 7 and a session at 8, this frame rebuilds and stores 8, so the next is
  // stale only if something changes again.
  const bool stale = !state.baseline_present || state.baseline_revision != session.revision ||
                     !state.authoring_baseline ||
                     !sound::sound_transaction_is_current(*state.authoring_baseline, session);
  if (stale) {
    drop_effect_drag(state);
    state.authoring_baseline =
        sound::begin_sound_edit_transaction(session, kAuthoringBaselineLabel);
    state.baseline_present = true;
    state.baseline_revision = session.revision;
    ++state.draft_generation;
    if (!pointer_held) end_live_effect_gesture(state, intents);
  }
  const std::span<const fx::EffectNodeSpec> nodes = effect_document_of(session).nodes;
  // While a reveal is pending, its effect may be missing from the document without losing
  // selection or details. Other missing ids are dropped at once.
  const bool revealing = state.reveal_pending;
  if (state.selection_present && find_effect_node(nodes, state.selected_effect) == nullptr &&
      !(revealing && state.reveal_effect == state.selected_effect)) {
    state.selection_present = false;
  }
  if (state.details_present && find_effect_node(nodes, state.details_effect) == nullptr &&
      !(revealing && state.reveal_effect == state.details_effect)) {
    state.details_present = false;
    // Closing the details ends the gesture even while the pointer is held, as the effect being
    // edited is gone.
    end_live_effect_gesture(state, intents);
  }
}

}  // namespace veltrane::workbench
