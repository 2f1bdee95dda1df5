// What every drawing routine of a frame hands back to the shell: the user
// actions it queued and the widgets it named, both in the order they were
// added. After the frame the actions go to the app-action layer and the
// named widgets replace the application's record of the last frame, which
// the acceptance harness searches by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::sound {
struct DesignEdit;
}

namespace veltrane::app {

// Named only: a unit that queues actions or makes an output includes
// app/state/app_action.hpp, which defines the action, and one that builds an
// edit includes core/sound/edit/design_edit.hpp.
struct AppAction;

using ui::NamedWidgetRecord;

struct FrameOutput {
  std::vector<AppAction> actions;
  std::vector<NamedWidgetRecord> named_widgets;
};

// Copies `name`; the response is only read.
void record_named_widget(FrameOutput& output, std::string_view name, const ui::Response& response);
void record_named_widget_owned(FrameOutput& output, std::string name, const ui::Response& response);

// Queues kind 25 with `edit` as its one edit. Only the stamp's presence
// matters: the shell fills in the pointer-press count when it drains the frame.
void queue_labelled_edit_action(FrameOutput& output, std::string_view label, sound::DesignEdit edit,
                                std::optional<std::uint64_t> gesture_stamp);
void queue_labelled_edit_action_owned(FrameOutput& output, std::string label,
                                      sound::DesignEdit edit,
                                      std::optional<std::uint64_t> gesture_stamp);

// Kind 21 with `edit` as the one edit of its batch, run in the background.
void queue_labelled_design_action(std::vector<AppAction>& list, std::string label,
                                  sound::DesignEdit edit);
// Kind 25 with `edit` as its one edit, applied at once and without a stamp.
void queue_labelled_design_action_now(std::vector<AppAction>& list, std::string label,
                                      sound::DesignEdit edit);
// A text button that pushes `action` when clicked; otherwise the action is
// dropped.
ui::Response action_button_queue_on_click(ui::Context& context, std::string_view text,
                                          AppAction action, std::vector<AppAction>& list);

}  // namespace veltrane::app
