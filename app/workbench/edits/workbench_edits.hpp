// How an edit leaves the workbench: panels never change the sound while they
// draw; each edit is pushed as a `WorkbenchIntent` onto the frame edits the
// panel was handed, and the routing turns the intents into app actions that
// the application applies after the frame. Also the gesture bracket that
// continuous adjustments follow, and the context and queues of the panels
// that keep drafts against an authoring baseline. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/state/actions/control_values.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/workbench/edits/gesture_target.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {

using app::ControlValue;

// The history label of the transactions panels open.
inline constexpr std::string_view kAuthoringBaselineLabel = "Authoring baseline";
inline constexpr std::string_view kAdjustSoundControlLabel = "Adjust sound control";

using app::kControlEffectParameter;
using app::kControlMacro32;
using app::kControlMacro64;

// Carried by a labelled edit that addresses cables or modulations by index:
// the application refuses it once an earlier action has changed the sound.
struct EditGuard {
  std::uint64_t base_revision = 0;
  sound::SoundEditTransaction transaction;
};

struct WorkbenchIntent {
  // Kinds 0 and 1: a whole global-control state as one guarded edit.
  struct GlobalControls {
    sound::DesignEdit edit;
    sound::SoundEditTransaction transaction;
    std::string label;
    std::string detail;
    std::uint64_t base_revision = 0;
  };
  // Kind 3; routed to a background job, guarded when `guard` is present.
  struct LabelledEdit {
    std::string label;
    std::vector<sound::DesignEdit> edits;
    std::optional<EditGuard> guard;
  };
  // Kind 4.
  struct AuthoredEdit {
    sound::SoundEditTransaction transaction;
    std::string label;
    std::vector<sound::DesignEdit> edits;
    std::uint64_t base_revision = 0;
  };
  // Kind 6.
  struct ControlBatch {
    sound::SoundEditTransaction transaction;
    std::string label;
    std::vector<ControlValue> values;
    std::uint64_t base_revision = 0;
  };
  struct GestureBegin {  // kind 7
    GestureTarget target;
  };
  struct ControlAdjust {  // kind 8
    ControlValue value;
  };
  struct GestureEnd {  // kind 9
    GestureTarget target;
  };
  struct Undo {};  // kind 10
  struct Redo {};  // kind 11
  // Kinds 12 to 14, made only by the plug-in's exposure panel: which
  // controls the host may automate, against the host state `identity` names.
  struct ApplyExposure {
    synth_host::AuthoringRevision identity;
    std::vector<synth_host::Target> targets;  // in row order
    synth_host::NewTargetPolicy policy = synth_host::NewTargetPolicy::Automatic;
  };
  struct UndoExposure {
    synth_host::AuthoringRevision identity;
  };
  struct RedoExposure {
    synth_host::AuthoringRevision identity;
  };

  std::variant<GlobalControls, LabelledEdit, AuthoredEdit, ControlBatch, GestureBegin,
               ControlAdjust, GestureEnd, Undo, Redo, ApplyExposure, UndoExposure, RedoExposure>
      kind;

  // 0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13 or 14.
  std::uint8_t kind_number() const noexcept;
};

// One panel draw's edits: created empty, filled while the panel draws, then
// taken over by the routing.
struct WorkbenchFrameEdits {
  std::vector<WorkbenchIntent> intents;
  std::vector<ui::NamedWidgetRecord> named_widgets;
};

void record_named_widget(WorkbenchFrameEdits& edits, std::string_view name,
                         const ui::Response& response);
void record_named_widget_owned(WorkbenchFrameEdits& edits, std::string name,
                               const ui::Response& response);
// The name is copied from an existing text.
void record_named_widget_text(WorkbenchFrameEdits& edits, const std::string& name,
                              const ui::Response& response);

// Authored edits go onto the action list at once (kind 26); every other
// intent follows through `apply_workbench_intents` with `merge_key` present,
// so all kind-26 actions of a panel precede its other actions.
void route_workbench_intents(app::FrameOutput& lists, WorkbenchFrameEdits edits,
                             std::uint64_t merge_key);
// Appends the named widgets, then one action per intent in push order
// (authored edits become kind 22 here); gesture brackets push nothing.
void apply_workbench_intents(app::FrameOutput& lists, WorkbenchFrameEdits edits,
                             std::optional<std::uint64_t> merge_key);

// A button outside any panel that triggers a ready-made action: `add_button`
// draws it (through whichever kit widget); it is recorded under `name`, and
// `action` is queued when it was clicked (a primary click or a keyboard
// activation) and dropped otherwise.
void action_button_queue_on_click(app::FrameOutput& lists, std::string_view name,
                                  const std::function<ui::Response()>& add_button,
                                  app::AppAction action);

// The gesture bracket, on the panel's one active target.
void end_gesture(GestureTarget& active, WorkbenchFrameEdits& edits);
void begin_macro_gesture(GestureTarget& active, WorkbenchFrameEdits& edits, std::uint32_t index);
void switch_gesture_target(GestureTarget& active, WorkbenchFrameEdits& edits,
                           const GestureTarget& target);

// What a workbench panel is handed by its host.
struct PanelContext {
  const sound::SoundEditSession& session;
  // Shown instead of the session document's patch when present.
  const synth::Patch* shown_patch = nullptr;
  // Set while the application prepares a design edit in the background.
  bool read_only = false;
};

// Each opens its own transaction and reads the revision at push time, not
// from the panel's baseline.
void queue_authored_edit(const PanelContext& context, WorkbenchFrameEdits& edits,
                         std::string_view label, sound::DesignEdit edit);
// Pushes nothing in a read-only view or for an empty list.
void queue_control_batch(const PanelContext& context, WorkbenchFrameEdits& edits,
                         std::string_view label, std::vector<ControlValue> values);
void queue_control_batch_owned(const PanelContext& context, WorkbenchFrameEdits& edits,
                               std::string label, std::vector<ControlValue> values);

// True for the edits that name a cable or a modulation by its position in
// the patch's lists, which any earlier change of the lists shifts.
bool design_edit_addresses_by_index(const sound::DesignEdit& edit) noexcept;

// A labelled edit without a guard.
void queue_labelled_workbench_edit(WorkbenchFrameEdits& edits, std::string_view label,
                                   sound::DesignEdit edit);
// The same, guarded against `session`'s current revision when the edit
// addresses by index; edits by node identity or endpoints stay unguarded.
void queue_labelled_workbench_edit(WorkbenchFrameEdits& edits,
                                   const sound::SoundEditSession& session, std::string_view label,
                                   sound::DesignEdit edit);

}  // namespace veltrane::workbench
