// Helpers shared by every view's parameter rows: the exact value field of
// one parameter, a slider over its normalised position, a fixed-width text
// cell and the width left for a slider beside a row's texts. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/panels/cold_number.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// Removes, in place and keeping the order of the rest, every key (of either
// number domain) that the catalogue of `kind` has no entry for, so a
// module's rows list only what its kind takes.
void retain_known_parameter_keys(synth::ParameterValues& keys, const synth::NodeKind& kind);

struct ExactParameterRequest {
  synth::ParameterValue current = synth::ParameterValue::binary32(0.0f);
  const synth::ParameterDescriptor* descriptor = nullptr;  // its range and scale
  bool read_only = false;
  // The field's recorded name and the rest of its identity.
  std::string name;
  std::vector<std::uint64_t> key;
  float width = 90.0f;
};

struct ExactParameterResult {
  ui::Response response;
  // A committed value that differs from the current one in domain or bits.
  std::optional<synth::ParameterValue> edit;
};

// The exact number field in the value's domain over the descriptor's range,
// whole numbers only for an integer scale. Read-only: shown disabled, any
// draft and typed text dropped, never a value.
ExactParameterResult edit_exact_parameter_value(ui::Ui& ui, ColdNumberDrafts& drafts,
                                                std::uint64_t revision,
                                                const ExactParameterRequest& request);

struct ParameterSliderResult {
  ui::Response response;
  std::optional<float> edit;  // the value at the slider's new position
};

// A slider over the value's normalised position 0..1, as wide as the room
// left in the row.
ParameterSliderResult normalized_parameter_slider(ui::Ui& ui,
                                                  const synth::ParameterDescriptor& descriptor,
                                                  ui::Id id, float value, bool editable,
                                                  float sample_rate_hz);

// A cell `width` wide and 28 high holding `text` on one line; a text that
// does not fit is shortened with "…" and shown whole on hover.
ui::Response fixed_width_label_cell(ui::Ui& ui, ui::Id id, std::string_view text, float width);

// The width left for a slider after the value's shortest text and the
// option labels, and the room's height; never negative.
ui::Vec2 remaining_slider_width(const ui::Ui& ui, const synth::ParameterValue& value,
                                std::span<const std::string> labels);
// The same less the unit label's width (and a spacing) when it has one.
ui::Vec2 remaining_width_after_unit(const ui::Ui& ui, std::string_view unit_label,
                                    const synth::ParameterValue& value,
                                    std::span<const std::string> labels);

}  // namespace veltrane::workbench
