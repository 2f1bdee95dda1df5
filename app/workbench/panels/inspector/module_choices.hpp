// The saved numerical choices of the selected module in the inspector: how
// an envelope runs its stages, how an oscillator keeps time and computes
// pitch, how a wavetable or FM operator renders its phase. Each is a drop-down
// that changes nothing while it draws and returns the one design edit a pick
// makes; the option rows shared with other module controls live here too.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The three oscillator bytes taken together; any other combination is not
// a compiled oscillator.
enum class OscillatorTimingChoice : std::uint8_t {
  Original = 0,      // older phase recurrence and pitch arithmetic
  Accurate = 1,      // accurate timing, older pitch
  PrecisePitch = 2,  // accurate timing, precise pitch
  Native64 = 3,      // all three, double precision
};

// Raises an internal error for a combination the compiler refuses.
OscillatorTimingChoice oscillator_timing_choice(const synth::NodeSpec& node);

// A picked choice: the edit and the English caption it is labelled with.
struct ModuleChoiceEdit {
  sound::DesignEdit edit;
  std::string_view label;
};

// One option of a row of selectable texts: its stored byte, the name its
// widget is recorded with and the English text shown (through the catalogue).
struct OptionChoice {
  std::uint8_t value = 0;
  std::string_view name;
  std::string_view text;
};

// The equalizer page's mode row: always all five modes.
inline constexpr std::array<OptionChoice, 5> kEqualizerModeOptions{{
    {0, "Peak", "Peak"},
    {1, "LowShelf", "LowShelf"},
    {2, "HighShelf", "HighShelf"},
    {3, "Lowpass", "Lowpass"},
    {4, "Highpass", "Highpass"},
}};

// One selectable text per option, the current one highlighted; a click sets
// `current`. With `widget_prefix` each option is recorded as the prefix
// followed by its name. Draws nothing for an empty list.
void draw_option_choice_row(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& current,
                            std::span<const OptionChoice> options, std::string_view widget_prefix,
                            WorkbenchFrameEdits& edits);

// The envelope-response drop-down named `name` (its options `name:Accurate`
// and `name:LegacyF32`): 2 when nothing new was picked, else the new law.
std::uint8_t draw_envelope_law_choice(ui::Ui& ui, const kit::Catalogue& catalogue,
                                      std::string_view name, synth::RecurrenceLaw current,
                                      WorkbenchFrameEdits& edits);

// The timing and precision drop-downs of an oscillator, side by side when
// both fit, else stacked.
std::optional<ModuleChoiceEdit> draw_oscillator_timing_law(ui::Ui& ui,
                                                           const kit::Catalogue& catalogue,
                                                           const synth::NodeSpec& node,
                                                           WorkbenchFrameEdits& edits);

// The rendering drop-down of a wavetable (Classic, Integrated) or an FM
// operator (Classic, Clean modulation); none for other kinds.
std::optional<ModuleChoiceEdit> rendering_choice_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                                                      const synth::NodeSpec& node,
                                                      WorkbenchFrameEdits& edits);

// The anti-aliasing drop-down of a sync or multi-wave oscillator: Classic
// (the triangle filter) or Enhanced (the cubic one).
std::optional<ModuleChoiceEdit> draw_source_filter_choice(ui::Ui& ui,
                                                          const kit::Catalogue& catalogue,
                                                          const synth::NodeSpec& node,
                                                          WorkbenchFrameEdits& edits);

// The FM operator's "Operator precision" and the function generator's
// "Function response" (Original, Accurate): the selection edit of a pick
// that differs from the module's flag.
std::optional<sound::DesignEdit> show_operator_precision_choice(ui::Ui& ui,
                                                                const kit::Catalogue& catalogue,
                                                                const synth::NodeSpec& node,
                                                                WorkbenchFrameEdits& edits);
std::optional<sound::DesignEdit> show_function_response_choice(ui::Ui& ui,
                                                               const kit::Catalogue& catalogue,
                                                               const synth::NodeSpec& node,
                                                               WorkbenchFrameEdits& edits);

// The choices the module's kind saves; none for kinds without any.
std::optional<ModuleChoiceEdit> draw_module_specific_controls(ui::Ui& ui,
                                                              const kit::Catalogue& catalogue,
                                                              const synth::NodeSpec& node,
                                                              WorkbenchFrameEdits& edits);

// Whether the kind shows any saved choice in the inspector.
bool kind_has_module_choices(const synth::NodeKind& kind) noexcept;

}  // namespace veltrane::workbench
