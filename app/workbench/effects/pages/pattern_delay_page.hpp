// The pattern delay's page: four tabs, the tap pattern on a beat grid on
// "Taps" and "Timing" (a click selects a tap), the tap selector with the
// selected tap's controls, and rows greyed with a hint. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The beat length of a division index; none for free time (0).
std::optional<double> pattern_division_beats(std::size_t division) noexcept;

struct PatternTap {
  double time = 1.0;
  double level = 0.0;
  double pan = 0.0;
};
// The plot's span P in beats of the base time.
std::size_t pattern_plot_span(const std::array<PatternTap, 8>& taps, std::size_t selected,
                              std::optional<std::size_t> feedback_tap) noexcept;

// The hint of a row that cannot be heard, or none.
std::optional<std::string_view> pattern_row_silence(fx::EffectParameterId key, bool free_time,
                                                    double feedback, double duck_db) noexcept;

void draw_pattern_delay_page(ui::Ui& ui, const EffectPageContext& context,
                             EffectsEditorState& state, const fx::EffectNodeSpec& node,
                             WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

}  // namespace veltrane::workbench
