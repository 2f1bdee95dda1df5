/*
 * Appends what a frame's views produce to the output: records of named widgets, and actions that
 * wrap a single design edit. Actions are only queued here, in call order, and not applied. The
 * forms that take a view copy it into a string and hand over to their _owned counterparts.
 */
#include "app/state/shell/frame_output.hpp"

#include <utility>

#include "app/state/app_action.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {

void record_named_widget(FrameOutput& output, std::string_view name, const ui::Response& response) {
  record_named_widget_owned(output, std::string(name), response);
}

void record_named_widget_owned(FrameOutput& output, std::string name,
                               const ui::Response& response) {
  output.named_widgets.push_back(
      NamedWidgetRecord{std::move(name), response.id, response.rect, response.interact_rect});
}

void queue_labelled_edit_action(FrameOutput& output, std::string_view label, sound::DesignEdit edit,
                                std::optional<std::uint64_t> gesture_stamp) {
  queue_labelled_edit_action_owned(output, std::string(label), std::move(edit), gesture_stamp);
}

void queue_labelled_edit_action_owned(FrameOutput& output, std::string label,
                                      sound::DesignEdit edit,
                                      std::optional<std::uint64_t> gesture_stamp) {
  // The list is filled by push_back because an initializer list would copy the edit instead of
  // moving it.
  std::vector<sound::DesignEdit> edits;
  edits.push_back(std::move(edit));
  output.actions.push_back(
      labelled_edit_list_action(std::move(label), std::move(edits), gesture_stamp));
}

// Builds its action with design_edit_batch_action, unlike the _now form below, so the two are not
// interchangeable.
void queue_labelled_design_action(std::vector<AppAction>& list, std::string label,
                                  sound::DesignEdit edit) {
  std::vector<sound::DesignEdit> edits;
  edits.push_back(std::move(edit));
  list.push_back(design_edit_batch_action(std::move(label), std::move(edits)));
}

void queue_labelled_design_action_now(std::vector<AppAction>& list, std::string label,
                                      sound::DesignEdit edit) {
  std::vector<sound::DesignEdit> edits;
  edits.push_back(std::move(edit));
  // Same action builder as queue_labelled_edit_action_owned, but without a gesture stamp.
  list.push_back(labelled_edit_list_action(std::move(label), std::move(edits), std::nullopt));
}

// The caller builds the action on every call, clicked or not, and it is dropped without a click,
// so building it should have no side effects. The response is returned in both cases, so the
// caller can still pass it to record_named_widget.
ui::Response action_button_queue_on_click(ui::Context& context, std::string_view text,
                                          AppAction action, std::vector<AppAction>& list) {
  ui::Response response = ui::button(context, text);
  if (response.clicked) list.push_back(std::move(action));
  return response;
}

}  // namespace veltrane::app
