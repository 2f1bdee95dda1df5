// The hosted inspector's Host automation tab: a local draft of which
// controls hold host parameter IDs and of the policy for later controls,
// checked against the free IDs, and sent as exposure intents. The draft is
// rebuilt whenever the host state it was made from changes.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/hosted/hosted_support.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using namespace hosted_detail;

// The list's caption line above its rows, with the gaps around it.
constexpr float kListCaption = 32.0f;

// Takes only the targets exposed now; a hidden control with a reserved slot is not part of the
// exposure.
TargetSet hosted_current_exposure(const HostAutomationView& view) {
  TargetSet exposure;
  for (const ExposureRow& row : view.rows) {
    if (row.exposed_slot) exposure.insert(row.target);
  }
  return exposure;
}

}  // namespace

// Puts the draft back to its defaults but keeps the open tab and the search, which are matters of
// viewing and not choices about the host. Both are taken out first because the assignment replaces
// the whole draft.
void reset_exposure_draft(ExposureDraft& draft) {
  const std::uint8_t tab = draft.tab;
  ControlSearch search = std::move(draft.search);
  draft = ExposureDraft{};
  draft.tab = tab;
  draft.search = std::move(search);
}

void sync_exposure_draft(ExposureDraft& draft, const HostAutomationView& view) {
  // While the host state is the one the draft was made from, nothing is touched; this is what lets
  // unsent choices survive from frame to frame.
  if (draft.initialised && draft.seen_identity == view.identity) return;
  TargetSet current = hosted_current_exposure(view);
  // Compares the draft with the baseline of the old host state, so it must run before the baseline
  // is overwritten below.
  const bool pending = draft.initialised && (draft.selection != draft.baseline ||
                                             draft.draft_policy != draft.baseline_policy);
  // The notice is raised only when choices are really lost. With baseline A and a draft of A and
  // B, a host that now exposes A and B raises nothing; one that exposes A and C replaces the draft
  // and raises it.
  draft.host_changed = pending && (current != draft.selection || view.policy != draft.draft_policy);
  draft.baseline = current;
  // Moved from last, after the comparison and the baseline copy have used it.
  draft.selection = std::move(current);
  draft.draft_policy = view.policy;
  draft.baseline_policy = view.policy;
  draft.seen_identity = view.identity;
  draft.initialised = true;
}

ExposureDraftState exposure_draft_state(const HostAutomationView& view,
                                        const ExposureDraft& draft) {
  ExposureDraftState state;
  // Measured against the live view and not the stored baseline, so ticking a box and unticking it
  // again leaves the draft unchanged and Apply disabled.
  state.dirty =
      draft.selection != hosted_current_exposure(view) || draft.draft_policy != view.policy;
  for (const ExposureRow& row : view.rows) {
    // Only selected controls that have neither an exposed nor a reserved slot need a new ID;
    // showing a hidden control again costs none.
    if (!row.exposed_slot && !row.reserved_slot && draft.selection.count(row.target) != 0) {
      ++state.required;
    }
  }
  state.over_limit =
      state.required > view.available || draft.selection.size() > kHostParameterSlots;
  return state;
}

// Draws the tab from top to bottom and edits `draft` as it goes. Changes reach the host only as
// intents pushed to `edits`; the draft itself catches up when a view with a new identity arrives.
void host_automation_panel_show(ui::Ui& ui, const HostAutomationView& view, bool busy,
                                ExposureDraft& draft, SelectedModule module,
                                WorkbenchFrameEdits& edits, float height) {
  // The reset must come before the sync, which then refills the draft from the view. While busy,
  // unsent choices are dropped and the panel shows the host's own exposure.
  if (busy) reset_exposure_draft(draft);
  sync_exposure_draft(draft, view);
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = hosted_catalogue(context);
  const ui::Rect visible =
      hosted_scroll_column(ui, "host-automation-panel", height, [&](ui::Ui& panel) {
        const ExposureDraftState state = exposure_draft_state(view, draft);
        hosted_label(panel, hosted_text(catalogue, "host.automation"), HostedTone::Strong);
        hosted_label(panel, fmt::format("{} exposed · {} hidden · {} retired", view.exposed,
                                        view.hidden, view.retired));
        hosted_label(panel, fmt::format("{} unused parameter IDs", view.available));
        hosted_label(panel, "Hiding keeps the parameter ID reserved for the same target.");
        hosted_label(panel, "Apply reloads the sound; playing notes and tails stop.");
        hosted_label(panel,
                     fmt::format("New parameter IDs: {} required · {} available", state.required,
                                 view.available),
                     state.over_limit ? HostedTone::Alert : HostedTone::Normal);
        if (draft.host_changed) {
          hosted_label(panel,
                       "The host changed. The old choices were cancelled; review the current "
                       "targets and policy.",
                       HostedTone::Alert);
        }
        // Disables every control drawn until the matching end_disabled at the end of this body.
        // Leaving the body early between the two would leave the disabling in force for whatever
        // is drawn next.
        context.begin_disabled(busy);
        bool automatic = draft.draft_policy == NewTargetPolicy::Automatic;
        const ui::Response policy =
            ui::checkbox(panel, panel.id().with("host-automation-new-targets-automatic"), automatic,
                         "Expose new controls automatically");
        kit::detail::hover_text_show(context, policy,
                                     "When enabled, controls added later get host parameter IDs. "
                                     "This setting does not change the current selection.");
        record_named_widget(edits, "host-automation-new-targets-automatic", policy);
        // Any choice the user makes after a host change, here, in the list or with Cancel, takes
        // the notice away.
        if (policy.changed && policy.enabled && !busy) {
          draft.draft_policy = automatic ? NewTargetPolicy::Automatic : NewTargetPolicy::Manual;
          draft.host_changed = false;
        }
        control_search_row_show(panel, draft.search, module, "host-automation", edits);
        // The search row may have changed nothing the counts read; the buttons
        // read the draft as it is now.
        const ExposureDraftState now = exposure_draft_state(view, draft);
        panel.scope([&](ui::Ui& row) {
          row.set_horizontal(true);
          const ui::Response apply = hosted_button(
              row, "Apply", !busy && now.dirty && !now.over_limit, kit::ButtonVariant::Primary);
          record_named_widget(edits, "host-automation-apply", apply);
          if (apply.clicked) {
            // The identity says which host state the choices were made against. The draft is left
            // as it is, so it stays dirty until the view shows the new exposure.
            edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::ApplyExposure{
                view.identity, selected_row_targets(view.rows, draft.selection),
                draft.draft_policy}});
          }
          const ui::Response cancel = hosted_button(row, "Cancel", !busy && now.dirty);
          record_named_widget(edits, "host-automation-cancel", cancel);
          if (cancel.clicked) {
            // Goes back to the view's present exposure and policy, the same values the dirty test
            // compares with, so the draft is unchanged again afterwards.
            draft.selection = hosted_current_exposure(view);
            draft.draft_policy = view.policy;
            draft.host_changed = false;
          }
          hosted_label(row, fmt::format("{} selected", draft.selection.size()));
        });
        panel.scope([&](ui::Ui& row) {
          row.set_horizontal(true);
          hosted_label(row, "Exposure history");
          // History steps wait until the draft is applied or cancelled, because a step that
          // changes the host state would make sync_exposure_draft overwrite the unsent choices.
          const ui::Response undo =
              hosted_button(row, "Undo", !busy && view.can_undo && !now.dirty);
          record_named_widget(edits, "host-automation-undo", undo);
          if (undo.clicked) {
            edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::UndoExposure{view.identity}});
          }
          const ui::Response redo =
              hosted_button(row, "Redo", !busy && view.can_redo && !now.dirty);
          record_named_widget(edits, "host-automation-redo", redo);
          if (redo.clicked) {
            edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::RedoExposure{view.identity}});
          }
        });
        hosted_separator(panel);
        // The list takes what the pane shows below the controls above it,
        // so its rows fill the pane; at least a few rows when the controls
        // take most of it (the panel then scrolls).
        const float pitch = 48.0f + panel.style()->spacing.item_spacing.y;
        const float above = panel.min_rect().max.y - panel.max_rect().min.y;
        // With a gap of 4 the pitch is 52 and the minimum 260. A height of 600 with 200 used above
        // leaves 368 for the list; with a height of 400 only 168 would remain, so 260 is asked
        // for.
        const float list_height = std::max(height - above - kListCaption, 5.0f * pitch);
        TargetSet& selection = draft.selection;
        if (busy) {
          // Read-only: the list draws the host's exposure and drops any change.
          TargetSet shown = selection;
          control_list_show(panel, draft.search, shown, view.rows, module, "host-automation",
                            list_height, edits);
        } else if (control_list_show(panel, draft.search, selection, view.rows, module,
                                     "host-automation", list_height, edits)) {
          draft.host_changed = false;
        }
        context.end_disabled();
      });
  record_named_widget(edits, "host-automation-panel",
                      hosted_area_response(ui, "host-automation-panel", visible));
}

// With a view it draws the two tabs and the chosen one's content; without a view there are no tabs
// and `parameters` fills the pane, whatever tab the draft remembers.
void hosted_inspector_show(ui::Ui& ui, const HostAutomationView* view, bool busy,
                           ExposureDraft& draft, SelectedModule module, WorkbenchFrameEdits& edits,
                           float height, const ui::UiBody& parameters) {
  // Taken before anything is drawn, since the space used by the tabs and the recorded pane are
  // both measured from here.
  const float top = ui.max_rect().min.y;
  // Runs even when the parameters tab is open, so choices are also dropped while the automation
  // panel is out of sight. The reset keeps the tab, so a busy spell does not switch tabs.
  if (view == nullptr || busy) reset_exposure_draft(draft);
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  bool show_panel = false;
  if (view != nullptr) {
    ui.scope([&](ui::Ui& tabs) {
      tabs.set_horizontal(true);
      const ui::Response parameters_tab =
          hosted_button(tabs, hosted_text(catalogue, "host.parameters"), true,
                        kit::ButtonVariant::Ghost, draft.tab == kInspectorTabParameters);
      record_named_widget(edits, "workbench-inspector-tab:parameters", parameters_tab);
      if (parameters_tab.clicked) draft.tab = kInspectorTabParameters;
      const ui::Response automation_tab =
          hosted_button(tabs, hosted_text(catalogue, "host.automation"), true,
                        kit::ButtonVariant::Ghost, draft.tab == kInspectorTabHostAutomation);
      record_named_widget(edits, "workbench-inspector-tab:host-automation", automation_tab);
      if (automation_tab.clicked) draft.tab = kInspectorTabHostAutomation;
    });
    hosted_separator(ui);
    // Read after the clicks were handled, so a newly chosen tab shows its content in the same
    // frame.
    show_panel = draft.tab == kInspectorTabHostAutomation;
  }
  if (show_panel) {
    host_automation_panel_show(ui, *view, busy, draft, module, edits, height - 40.0f);
  } else {
    const float used = std::max(ui.min_rect().max.y - top, 0.0f);
    // The body gets what the tabs left over, but at least 1. With no tabs drawn that is nearly or
    // exactly the full height.
    hosted_scroll_column(ui, "hosted-module-inspector", std::max(height - used, 1.0f),
                         [&](ui::Ui& inner) {
                           // An empty function would throw when called, so an absent body just
                           // draws nothing.
                           if (parameters) parameters(inner);
                         });
  }
  // The recorded pane covers the requested height but is cut at the bottom of the area when that
  // is shorter.
  const ui::Rect pane{ui.max_rect().min,
                      {ui.max_rect().max.x, std::min(ui.max_rect().max.y, top + height)}};
  record_named_widget(edits, "workbench-inspector",
                      hosted_area_response(ui, "workbench-inspector", pane));
}

}  // namespace veltrane::workbench
