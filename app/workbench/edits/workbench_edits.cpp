/*
 * Turns what panels collect while drawing into entries on the frame's action list, and keeps the
 * begin and end marks of continuous gestures. The queue functions wrap an edit or a set of control
 * values in an intent; those that guard it take the session's revision and a transaction at that
 * moment. `route_workbench_intents` then takes the authored edits out first and hands the rest to
 * `apply_workbench_intents`, which converts them one by one through `intent_action`. The gesture
 * functions share one active target, owned by the caller, and compare against it to decide which
 * marks to push.
 */
#include "app/workbench/edits/workbench_edits.hpp"

#include <type_traits>
#include <utility>

#include "app/state/app_action.hpp"

namespace veltrane::workbench {

// Like the other factories, sets the kind and the fields that belong to it; the remaining fields
// keep their defaults, which the comparison ignores.
GestureTarget GestureTarget::node_parameter(synth::ParameterKey key) {
  GestureTarget target;
  target.kind = Kind::NodeParameter;
  target.parameter = key;
  return target;
}

GestureTarget GestureTarget::macro(std::uint32_t index) {
  GestureTarget target;
  target.kind = Kind::Macro;
  target.index = index;
  return target;
}

GestureTarget GestureTarget::effect(std::uint32_t effect_node, std::uint8_t parameter) {
  GestureTarget target;
  target.kind = Kind::EffectParameter;
  target.effect_node = effect_node;
  target.effect_parameter = parameter;
  return target;
}

GestureTarget GestureTarget::named(std::uint8_t name) {
  GestureTarget target;
  target.kind = Kind::Named;
  target.name = name;
  return target;
}

bool operator==(const GestureTarget& a, const GestureTarget& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case GestureTarget::Kind::NodeParameter:
      return a.parameter == b.parameter;
    case GestureTarget::Kind::Macro:
      return a.index == b.index;
    case GestureTarget::Kind::EffectParameter:
      return a.effect_node == b.effect_node && a.effect_parameter == b.effect_parameter;
    case GestureTarget::Kind::Named:
      return a.name == b.name;
    case GestureTarget::Kind::None:
      return true;
  }
  // Reached only when `kind` holds a value outside the enumerators, since each named case returns.
  return false;
}

// The table is indexed by the variant's alternative order, so reordering or inserting an
// alternative means changing the table in step. `ControlAdjust` is the sixth alternative, index 5,
// and gives 8.
std::uint8_t WorkbenchIntent::kind_number() const noexcept {
  static constexpr std::uint8_t kNumbers[] = {0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  return kNumbers[kind.index()];
}

void record_named_widget(WorkbenchFrameEdits& edits, std::string_view name,
                         const ui::Response& response) {
  record_named_widget_owned(edits, std::string(name), response);
}

// Takes the name by value so that a caller with a temporary string can move it in; the other two
// overloads make their copy and end here.
void record_named_widget_owned(WorkbenchFrameEdits& edits, std::string name,
                               const ui::Response& response) {
  edits.named_widgets.push_back(
      ui::NamedWidgetRecord{std::move(name), response.id, response.rect, response.interact_rect});
}

void record_named_widget_text(WorkbenchFrameEdits& edits, const std::string& name,
                              const ui::Response& response) {
  record_named_widget_owned(edits, name, response);
}

namespace {

// The action of one intent; none for the gesture brackets and for the
// exposure kinds, which only the plug-in makes and converts.
std::optional<app::AppAction> intent_action(WorkbenchIntent intent,
                                            std::optional<std::uint64_t> merge_key) {
  using I = WorkbenchIntent;
  // The variant is visited as an rvalue and `intent` is this function's own copy, so each branch
  // may move the strings, lists and transaction out of `body`.
  return std::visit(
      [&](auto&& body) -> std::optional<app::AppAction> {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, I::GlobalControls>) {
          std::vector<sound::DesignEdit> edits;
          edits.push_back(std::move(body.edit));
          return app::guarded_edit_batch_action(app::AppActionKind::EditDesignInBackgroundGuarded,
                                                body.base_revision, std::move(body.label),
                                                std::move(edits), std::move(body.transaction));
        } else if constexpr (std::is_same_v<T, I::LabelledEdit>) {
          // The guard alone picks the action: with one, the edit carries its base revision and
          // transaction; without one, it becomes a plain batch with neither.
          if (body.guard) {
            return app::guarded_edit_batch_action(
                app::AppActionKind::EditDesignInBackgroundGuarded, body.guard->base_revision,
                std::move(body.label), std::move(body.edits), std::move(body.guard->transaction));
          }
          return app::design_edit_batch_action(std::move(body.label), std::move(body.edits));
        } else if constexpr (std::is_same_v<T, I::AuthoredEdit>) {
          // Reached when `apply_workbench_intents` is called directly; `route_workbench_intents`
          // has already removed authored edits and queued them under `EditDesignNowGuarded`.
          return app::guarded_edit_batch_action(app::AppActionKind::EditDesignInBackgroundGuarded,
                                                body.base_revision, std::move(body.label),
                                                std::move(body.edits), std::move(body.transaction));
        } else if constexpr (std::is_same_v<T, I::ControlBatch>) {
          return app::guarded_control_values_action(body.base_revision, std::move(body.label),
                                                    std::move(body.values),
                                                    std::move(body.transaction));
        } else if constexpr (std::is_same_v<T, I::ControlAdjust>) {
          // The one branch that uses `merge_key`. The label is the same for every adjustment, so
          // the key is what tells one run of adjustments from another.
          return app::control_values_action(std::string(kAdjustSoundControlLabel), {body.value},
                                            merge_key);
        } else if constexpr (std::is_same_v<T, I::Undo>) {
          return app::app_action(app::AppActionKind::Undo);
        } else if constexpr (std::is_same_v<T, I::Redo>) {
          return app::app_action(app::AppActionKind::Redo);
        } else {
          // Also catches any alternative added to the variant later: it would compile and yield no
          // action until it gets a branch of its own.
          return std::nullopt;
        }
      },
      std::move(intent.kind));
}

}  // namespace

void apply_workbench_intents(app::FrameOutput& lists, WorkbenchFrameEdits edits,
                             std::optional<std::uint64_t> merge_key) {
  for (ui::NamedWidgetRecord& widget : edits.named_widgets) {
    lists.named_widgets.push_back(std::move(widget));
  }
  for (WorkbenchIntent& intent : edits.intents) {
    if (auto action = intent_action(std::move(intent), merge_key)) {
      lists.actions.push_back(std::move(*action));
    }
  }
}

// Works in two passes, so push order holds within each group but not across them. Intents pushed
// as adjust, authored, undo leave as authored, adjust, undo.
void route_workbench_intents(app::FrameOutput& lists, WorkbenchFrameEdits edits,
                             std::uint64_t merge_key) {
  std::vector<WorkbenchIntent> kept;
  kept.reserve(edits.intents.size());
  for (WorkbenchIntent& intent : edits.intents) {
    if (auto* authored = std::get_if<WorkbenchIntent::AuthoredEdit>(&intent.kind)) {
      lists.actions.push_back(app::guarded_edit_batch_action(
          app::AppActionKind::EditDesignNowGuarded, authored->base_revision,
          std::move(authored->label), std::move(authored->edits),
          std::move(authored->transaction)));
    } else {
      kept.push_back(std::move(intent));
    }
  }
  // Replaces the list that still holds moved-from entries, while the named widgets stay in `edits`
  // and go on with the kept intents.
  edits.intents = std::move(kept);
  apply_workbench_intents(lists, std::move(edits), merge_key);
}

void action_button_queue_on_click(app::FrameOutput& lists, std::string_view name,
                                  const std::function<ui::Response()>& add_button,
                                  app::AppAction action) {
  const ui::Response response = add_button();
  // Recorded on every draw, clicked or not; only the action depends on the click.
  app::record_named_widget(lists, name, response);
  if (response.clicked) lists.actions.push_back(std::move(action));
}

// Can be called when no gesture is open, and then pushes nothing. The end mark copies the active
// target, so it has to be pushed before the reset.
void end_gesture(GestureTarget& active, WorkbenchFrameEdits& edits) {
  if (active.is_none()) return;
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureEnd{active}});
  active = GestureTarget::none();
}

// May be called on every frame of a drag: the same index again pushes nothing. Going from macro 2
// to macro 5 pushes the end of 2, then the begin of 5.
void begin_macro_gesture(GestureTarget& active, WorkbenchFrameEdits& edits, std::uint32_t index) {
  const GestureTarget target = GestureTarget::macro(index);
  if (active == target) return;
  end_gesture(active, edits);
  active = target;
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureBegin{target}});
}

void switch_gesture_target(GestureTarget& active, WorkbenchFrameEdits& edits,
                           const GestureTarget& target) {
  if (active.is_none() && target.is_none()) return;
  // With no gesture open there is nothing to close, so the begin mark goes out alone.
  if (active.is_none()) {
    active = target;
    edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureBegin{target}});
    return;
  }
  if (active == target) return;
  // Kept because `active` is overwritten before the end mark, which must name the previous target,
  // is pushed.
  const GestureTarget old = active;
  active = target;
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureEnd{old}});
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::GestureBegin{target}});
}

void queue_authored_edit(const PanelContext& context, WorkbenchFrameEdits& edits,
                         std::string_view label, sound::DesignEdit edit) {
  // Built with `push_back` because a braced initializer list would copy the edit instead of moving
  // it.
  std::vector<sound::DesignEdit> list;
  list.push_back(std::move(edit));
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::AuthoredEdit{
      sound::begin_sound_edit_transaction(context.session, kAuthoringBaselineLabel),
      std::string(label), std::move(list), context.session.revision}});
}

void queue_control_batch_owned(const PanelContext& context, WorkbenchFrameEdits& edits,
                               std::string label, std::vector<ControlValue> values) {
  // Checked before the transaction is begun, so a dropped batch opens none.
  if (context.read_only || values.empty()) return;
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::ControlBatch{
      sound::begin_sound_edit_transaction(context.session, kAuthoringBaselineLabel),
      std::move(label), std::move(values), context.session.revision}});
}

void queue_control_batch(const PanelContext& context, WorkbenchFrameEdits& edits,
                         std::string_view label, std::vector<ControlValue> values) {
  queue_control_batch_owned(context, edits, std::string(label), std::move(values));
}

// Decides which labelled edits get a guard. A new edit kind that addresses by list position has to
// be added here, or it counts as unindexed and is queued without one.
bool design_edit_addresses_by_index(const sound::DesignEdit& edit) noexcept {
  using E = sound::DesignEdit;
  return std::holds_alternative<E::RemoveCable>(edit.kind) ||
         std::holds_alternative<E::ReplaceCable>(edit.kind) ||
         std::holds_alternative<E::RewireCable>(edit.kind) ||
         std::holds_alternative<E::CableMapping>(edit.kind) ||
         std::holds_alternative<E::RemoveModulation>(edit.kind) ||
         std::holds_alternative<E::ReplaceModulation>(edit.kind);
}

void queue_labelled_workbench_edit(WorkbenchFrameEdits& edits, std::string_view label,
                                   sound::DesignEdit edit) {
  std::vector<sound::DesignEdit> list;
  list.push_back(std::move(edit));
  // The empty braces leave the guard unset, which sends the edit down the plain batch path in
  // `intent_action`.
  edits.intents.push_back(
      WorkbenchIntent{WorkbenchIntent::LabelledEdit{std::string(label), std::move(list), {}}});
}

void queue_labelled_workbench_edit(WorkbenchFrameEdits& edits,
                                   const sound::SoundEditSession& session, std::string_view label,
                                   sound::DesignEdit edit) {
  std::optional<EditGuard> guard;
  // Tested while `edit` is still intact, since it is moved into the list below. At session
  // revision 7, a `RemoveCable` gets a guard with base revision 7; an edit that is not addressed
  // by index leaves `guard` empty and begins no transaction.
  if (design_edit_addresses_by_index(edit)) {
    guard = EditGuard{session.revision,
                      sound::begin_sound_edit_transaction(session, kAuthoringBaselineLabel)};
  }
  std::vector<sound::DesignEdit> list;
  list.push_back(std::move(edit));
  edits.intents.push_back(WorkbenchIntent{
      WorkbenchIntent::LabelledEdit{std::string(label), std::move(list), std::move(guard)}});
}

}  // namespace veltrane::workbench
