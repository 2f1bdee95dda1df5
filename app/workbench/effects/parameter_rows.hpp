// One row per numeric parameter of an output effect's page: label, slider,
// exact field (or switch or choice list), unit and reset; the values it
// shows after rate adaptation, its unit, choice, hint and width tables, and
// the mode selects that swap a node's kind variant. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbench/effects/effect_edits.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kEffectParameterUnavailable = "Effect parameter unavailable";

// The key's CamelCase name ("GainDb"), as widget names carry it.
std::string_view effect_parameter_key_name(fx::EffectParameterId key);

// The text after the value on the page of `kind`; may be empty.
std::string_view effect_unit_text(const kit::Catalogue& catalogue, std::string_view unit,
                                  fx::EffectKindId kind);
// The named text of an integer choice, or none (the number is shown).
std::optional<std::string_view> effect_choice_text(fx::EffectParameterId key, std::int64_t value);
// The hint below the label's hover text, or none.
std::optional<std::string_view> effect_parameter_hint(fx::EffectKindId kind,
                                                      fx::EffectParameterId key);

enum class EffectValueCell : std::uint8_t { Field, Switch, Choice };
EffectValueCell effect_value_cell(const fx::EffectParameterDescriptor& descriptor);

// The row's columns for a page of `kind` `width` points wide.
struct EffectRowLayout {
  float spacing = 6.0f;
  float value_cell = 64.0f;
  float unit = 34.0f;
  float reset = 50.0f;
  bool narrow = false;
  bool columns = false;
  // 0 when the row has no slider.
  float slider = 0.0f;
  float label = 0.0f;
  friend bool operator==(const EffectRowLayout&, const EffectRowLayout&) = default;
};
EffectRowLayout effect_row_layout(fx::EffectKindId kind, float width);

// What the row shows for `node`: the current value, the range it works on
// and the label's hover text; none when the parameter is unavailable at the
// rate (or the descriptor's range is inverted).
struct EffectRowValue {
  double value = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  double default_value = 0.0;
  // The slider moves the value itself rather than a position 0..1.
  bool direct = false;
  std::string hover;
};
std::optional<EffectRowValue> effect_row_value(const kit::Catalogue& catalogue,
                                               const fx::EffectNodeSpec& node,
                                               const fx::EffectParameterDescriptor& descriptor,
                                               std::uint32_t sample_rate);

void draw_effect_parameter_row(ui::Ui& ui, const EffectPageContext& context,
                               EffectsEditorState& state, const fx::EffectNodeSpec& node,
                               const fx::EffectParameterDescriptor& descriptor,
                               WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

// The equalizer's mode, the soft clipper's mode or the phaser's stages;
// nothing for other kinds.
void draw_effect_mode_selects(ui::Ui& ui, bool editable, const fx::EffectNodeSpec& node,
                              WorkbenchFrameEdits& intents, const sound::SoundEditSession& session,
                              EffectsEditorState& state);
// The node in `kind`, for the equalizer keeping only the parameters the new
// mode has.
fx::EffectNodeSpec effect_node_in_kind(const fx::EffectNodeSpec& node, const fx::EffectKind& kind);

// A line of text `width` wide (wrapped), allocated in `ui`.
ui::Response effect_text_line(ui::Ui& ui, std::string_view text, float size, bool muted,
                              float width = 0.0f);

}  // namespace veltrane::workbench
