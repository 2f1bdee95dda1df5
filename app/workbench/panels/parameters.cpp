/*
 * Provides the building blocks of a parameter row: the exact number field, the normalised slider,
 * a text cell and the width sums around them. The two editing functions change no module; they
 * return an optional edit that is set only for a real change, and the caller decides what to do
 * with it. Both work on the value handed in for this frame, while unfinished typing lives in the
 * caller's drafts and the context's text state.
 */
#include "app/workbench/panels/parameters.hpp"

#include <algorithm>
#include <bit>

#include "app/workbench/text/number_text.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace {

// Equals the line height that the parameter list gives its rows; a taller cell would overrun those
// lines.
constexpr float kCellHeight = 28.0f;

float text_width(const ui::Ui& ui, std::string_view text) {
  if (text.empty()) return 0.0f;
  return ui::layout_text(ui.ctx().fonts(), text, ui.style()->text_styles.body,
                         ui.style()->visuals.text_color())
      ->size.x;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, and a NaN equals itself when its bits match.
// Values of different domains are never the same, even 1.0 and 1.0. Casting a widened 32-bit value
// back to float restores it.
bool same_value(const synth::ParameterValue& a, const synth::ParameterValue& b) {
  if (a.domain() != b.domain()) return false;
  if (a.domain() == synth::ParameterDomain::Binary32) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(a.widened())) ==
           std::bit_cast<std::uint32_t>(static_cast<float>(b.widened()));
  }
  return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
}

}  // namespace

void retain_known_parameter_keys(synth::ParameterValues& keys, const synth::NodeKind& kind) {
  // Unknown keys are collected first and removed afterwards. Removing during the walk would shift
  // the later keys down: with unknown keys at 1 and 2, removing 1 moves the other to 1 while the
  // index goes on to 2.
  std::vector<synth::ParameterId> unknown;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const synth::ParameterId key = keys.key_at(i);
    if (synth::parameter_descriptor_for(kind, key) == nullptr) unknown.push_back(key);
  }
  for (const synth::ParameterId key : unknown) synth::parameter_values_remove(keys, key);
}

ExactParameterResult edit_exact_parameter_value(ui::Ui& ui, ColdNumberDrafts& drafts,
                                                std::uint64_t revision,
                                                const ExactParameterRequest& request) {
  ui::Context& context = ui.ctx();
  const bool single = request.current.domain() == synth::ParameterDomain::Binary32;
  const double min = request.descriptor != nullptr ? request.descriptor->minimum : -1.0e300;
  const double max = request.descriptor != nullptr ? request.descriptor->maximum : 1.0e300;
  const bool integral =
      request.descriptor != nullptr && request.descriptor->scale == synth::ParameterScale::Integer;
  ColdNumberSpec spec = cold_parameter_spec(request.name, request.key, single, min, max, integral);
  spec.width = request.width;
  // Goes in as the current number and is read again after the field has run, when it holds the
  // committed one.
  double value = request.current.widened();
  ExactParameterResult result;
  context.begin_disabled(request.read_only);
  const ColdNumberResult field = cold_number_field_show(ui, drafts, revision, spec, value);
  context.end_disabled();
  result.response = field.response;
  // Typing can survive in three places: the draft, the text edit state and the typing mode. All
  // are cleared under the id the field was drawn with, so half-typed text does not come back when
  // the field is editable again.
  if (request.read_only) {
    const ui::Id id = cold_number_id(spec.name, spec.key);
    drafts.drafts.erase(id.value());
    ui::store_text_edit_state(context, id, ui::TextEditState{});
    ui::drag_value_stop_typing(context, id);
    return result;
  }
  if (!field.committed) return result;
  // Rounding to the domain comes before the comparison. Typing 0.1 into a 32-bit field that
  // already holds the float nearest to 0.1 therefore gives no edit.
  const synth::ParameterValue next =
      single ? synth::ParameterValue::binary32(static_cast<float>(value))
             : synth::ParameterValue::binary64(value);
  if (!same_value(next, request.current)) result.edit = next;
  return result;
}

ParameterSliderResult normalized_parameter_slider(ui::Ui& ui,
                                                  const synth::ParameterDescriptor& descriptor,
                                                  ui::Id id, float value, bool editable,
                                                  float sample_rate_hz) {
  ui::Context& context = ui.ctx();
  float position = synth::parameter_descriptor_to_position_f32(descriptor, value, sample_rate_hz);
  // Kept to tell a real move from a mere report of change. Without the comparison, an unmoved
  // slider could rewrite the value with the rounding of a trip to a position and back.
  const float before = position;
  ui::SliderOptions options;
  options.id = id;
  options.width = std::max(ui.max_rect().max.x - ui.min_rect().max.x, 1.0f);
  // With nothing placed yet the whole width is used. Otherwise the slider takes what is right of
  // the placed content: in a cell from 0 to 220 with content up to 60 it is 160 wide.
  if (ui.min_rect().width() <= 0.0f) options.width = std::max(ui.max_rect().width(), 1.0f);
  context.begin_disabled(!editable);
  ParameterSliderResult result;
  result.response = ui::slider_f32(ui, position, 0.0f, 1.0f, options);
  context.end_disabled();
  if (editable && result.response.changed && position != before) {
    result.edit =
        synth::parameter_descriptor_from_position_f32(descriptor, position, sample_rate_hz);
  }
  return result;
}

ui::Response fixed_width_label_cell(ui::Ui& ui, ui::Id id, std::string_view text, float width) {
  const ui::Rect rect = ui.allocate({std::max(width, 0.0f), kCellHeight});
  ui::Response response = ui.ctx().interact(rect, id, ui::Sense::hover());
  // The space is allocated and the response made before this exit, so the layout and the ids stay
  // the same when nothing is painted.
  if (ui.is_sizing_pass() || !ui.clip_rect().intersect(rect).is_valid()) return response;
  // A text longer than the cell ends in "…" at its edge, and shows whole on
  // hover.
  ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(rect));
  const kit::KitTextGalley fitted =
      kit::kit_text_galley(painter, text, ui.style()->text_styles.body, rect.width());
  if (fitted.galley) {
    // Centres the text vertically: a text 16 high starts 6 below the top of the 28 high cell.
    kit::kit_paint_text_galley(painter,
                               {rect.min.x, rect.center().y - fitted.galley->size.y / 2.0f},
                               fitted.galley, ui.style()->visuals.text_color());
    ui::record_drawn_text(ui, text, fitted.galley->size.x, fitted.shortened, rect);
  }
  if (fitted.shortened) kit::detail::hover_text_show(ui.ctx(), response, text, true);
  return response;
}

ui::Vec2 remaining_slider_width(const ui::Ui& ui, const synth::ParameterValue& value,
                                std::span<const std::string> labels) {
  const ui::Spacing& spacing = ui.style()->spacing;
  const std::string shown = value.domain() == synth::ParameterDomain::Binary32
                                ? format_shortest_f32(static_cast<float>(value.widened()))
                                : format_shortest_f64(value.widened());
  // The value's box never gets narrower than the interaction width: a text of 30 with a padding of
  // 4 needs 38, and with a minimum of 40 it counts as 40.
  const float value_width =
      std::max(text_width(ui, shown) + 2.0f * spacing.button_padding.x, spacing.interact_size.x);
  float label_width = 0.0f;
  for (const std::string& label : labels)
    label_width = std::max(label_width, text_width(ui, label));
  const float room = ui.max_rect().width() - value_width - label_width -
                     static_cast<float>(labels.size() + 1) * spacing.item_spacing.x - 2.0f;
  return {std::max(room, 0.0f), std::max(ui.max_rect().height(), 0.0f)};
}

ui::Vec2 remaining_width_after_unit(const ui::Ui& ui, std::string_view unit_label,
                                    const synth::ParameterValue& value,
                                    std::span<const std::string> labels) {
  const float unit =
      unit_label.empty() ? 0.0f : text_width(ui, unit_label) + ui.style()->spacing.item_spacing.x;
  const ui::Vec2 room = remaining_slider_width(ui, value, labels);
  // Clamped once more because the unit is taken off an already clamped width: a room of 10 less a
  // unit of 28 gives 0.
  return {std::max(room.x - unit, 0.0f), room.y};
}

}  // namespace veltrane::workbench
