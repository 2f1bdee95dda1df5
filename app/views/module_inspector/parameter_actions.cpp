/*
 * Draws the menu of actions on one parameter: watching its live signal, starting a modulation
 * route to it, and resetting it. Both popup bodies end in the same menu function, which works
 * through the references in its captures; a click changes view state or queues an edit, then
 * closes the popup.
 */
#include "app/views/module_inspector/parameter_actions.hpp"

#include <fmt/format.h>

#include <array>

#include "app/views/common/view_text.hpp"
#include "app/workbench/graph/popup_bodies.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/menu/menu.hpp"

namespace veltrane::app {
namespace {

// Phase, sample offset, unison phase spread, initial value, follower
// phase, sync clock phase and offset3 take no modulation route.
constexpr std::array<std::uint8_t, 7> kUnmodulatedKinds{7, 117, 139, 145, 163, 167, 189};

// Gives each entry a name per parameter: prefix "watch" on node 12 yields "watch:12:" followed by
// the parameter's name.
std::string entry_name(std::string_view prefix, const synth::ParameterKey& key) {
  return fmt::format("{}:{}:{}", prefix, key.node, synth::parameter_name(key.parameter));
}

}  // namespace

// The excluded kinds are tested first, so one of them gets no modulation entry even if it counts
// as an eligible target.
bool parameter_offers_modulation(const synth::ParameterDescriptor& descriptor) {
  for (const std::uint8_t kind : kUnmodulatedKinds) {
    if (descriptor.key.kind_number() == kind) return false;
  }
  return workbench::parameter_is_target_eligible(descriptor);
}

ui::Response draw_parameter_actions_menu(ui::Ui& ui, const ParameterActionsCaptures& captures) {
  ui::Context& context = ui.ctx();
  const bool watched = is_parameter_watched(captures.signals.live, captures.key);
  const std::string_view watch_label =
      view_text(captures.language, watched ? "Unwatch live signal" : "Watch live signal");
  const ui::Response watch = kit::kit_menu_item_show(
      ui, !captures.replay, kit::kit_menu_row_new(std::string(watch_label)));
  // During a replay the entry stays visible but disabled, with a hover text that says where to go
  // instead.
  if (captures.replay) {
    kit::detail::hover_text_show(
        context, watch,
        view_text(captures.language, "Choose a saved module in Live signals during replay."), true);
  }
  record_named_widget_owned(captures.output, entry_name("watch", captures.key), watch);
  if (watch.clicked && !captures.replay) {
    toggle_watched_parameter(captures.signals, captures.views, captures.key);
    ui::close_popup(context, captures.popup);
  }

  // Without a descriptor eligibility cannot be judged, so this entry is left out while the other
  // two remain.
  if (captures.descriptor != nullptr && parameter_offers_modulation(*captures.descriptor)) {
    const ui::Response modulate = kit::kit_menu_item_show(
        ui, true,
        kit::kit_menu_row_new(
            std::string(view_text(captures.language, "Modulate with a module\u2026"))));
    record_named_widget_owned(captures.output, entry_name("modulate", captures.key), modulate);
    if (modulate.clicked) {
      // The target and the open flag prepare the modulation window's editor; the connection draft
      // starts from the same parameter, so both ways of choosing a source lead to one target.
      captures.route.target = captures.key;
      captures.views.modulations_open = true;
      // One click on an output port then makes the route.
      captures.canvas.draft.kind =
          workbench::ConnectionDraft::FromEndpoint{workbench::PortRef::jack(captures.key)};
      ui::close_popup(context, captures.popup);
    }
  }

  kit::kit_separator_show(ui);
  const ui::Response reset = kit::kit_menu_item_show(
      ui, true,
      kit::kit_menu_row_new(std::string(view_text(captures.language, "Reset to default"))));
  record_named_widget_owned(captures.output, entry_name("default", captures.key), reset);
  if (reset.clicked) {
    // An empty value stands for the default. The edit type follows the precision given in the
    // captures.
    sound::DesignEdit edit = captures.binary64
                                 ? sound::DesignEdit{sound::DesignEdit::Parameter64{
                                       captures.key.node, captures.key.parameter, std::nullopt}}
                                 : sound::DesignEdit{sound::DesignEdit::Parameter32{
                                       captures.key.node, captures.key.parameter, std::nullopt}};
    queue_labelled_edit_action(captures.output, kResetParameterLabel, std::move(edit),
                               std::nullopt);
    ui::close_popup(context, captures.popup);
  }
  // This is the response of the last entry only; a click on another entry does not show in it.
  return reset;
}

ui::Response parameter_actions_popup_body(const ui::Response& frame, ui::Ui& ui,
                                          const ParameterActionsCaptures& captures) {
  // Runs before the menu is drawn, with the response of the popup's frame; the plain variant has
  // no frame and skips this step.
  workbench::raise_popup_when_pressed(ui, frame);
  return draw_parameter_actions_menu(ui, captures);
}

ui::Response parameter_actions_plain_popup_body(ui::Ui& ui,
                                                const ParameterActionsCaptures& captures) {
  return draw_parameter_actions_menu(ui, captures);
}

}  // namespace veltrane::app
