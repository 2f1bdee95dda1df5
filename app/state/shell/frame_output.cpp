#include "app/state/shell/frame_output.hpp"

#include <utility>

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
  std::vector<sound::DesignEdit> edits;
  edits.push_back(std::move(edit));
  output.actions.push_back(
      labelled_edit_list_action(std::move(label), std::move(edits), gesture_stamp));
}

}  // namespace veltrane::app
