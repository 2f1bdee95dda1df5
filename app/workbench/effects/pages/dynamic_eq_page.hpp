// The dynamic equalizer's section: its legend, the response plot with the
// static bell and the bell at its fully triggered gain, and the three tabs
// (the dispatcher draws the rows of the selected one). UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// "Static response", "Full dynamic range" and, while the sidechain is heard,
// "Sidechain audible", in a horizontal row.
void draw_dynamic_eq_legend(ui::Ui& ui, bool sidechain_audible, const kit::Catalogue& catalogue);

// The level span S: 12 × max(1, ceil(max(|g|, |g + r|) / 12)) dB.
double dynamic_eq_level_span(double gain_db, double range_db) noexcept;
// The plotted frequencies: 97 logarithmic steps from 20 Hz to fmax, then
// f0 and f0 · 2^(±k / (4 Q)) for k = 1..6 inside the axis, ascending.
std::vector<double> dynamic_eq_plot_frequencies(float sample_rate, double centre_hz, double q);
// The static bell (gain g) and the fully triggered one (g + r) in dB at
// each plotted frequency, from the bell the unit runs.
struct DynamicEqCurves {
  std::vector<double> frequencies;
  std::vector<double> still_db;
  std::vector<double> triggered_db;
};
DynamicEqCurves dynamic_eq_response_curves(float sample_rate, double centre_hz, double q,
                                           double gain_db, double range_db);

void draw_dynamic_eq_page(ui::Ui& ui, const EffectPageContext& context,
                          const fx::EffectNodeSpec& node, EffectsEditorState& state,
                          WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

// One point per frequency of a band's response curve over `rect`: u = (ln f
// - ln fmin) / (ln fmax - ln fmin) in double precision, then single; x =
// left (1 - u) + right u; y = the middle - (half the height / range) x the
// response in dB at that frequency.
std::vector<ui::Vec2> eq_response_curve_points(std::span<const double> frequencies,
                                               std::span<const double> response_db, double fmin,
                                               double fmax, const ui::Rect& rect, double range_db);

// Steps i of an inclusive range that a search walks once: a later search
// continues after the step that matched. Empty when next > last.
struct AtanStepRange {
  std::int64_t next = 0;
  std::int64_t last = -1;
};
struct AtanStepInterval {
  double low = 0.0;
  double high = 0.0;
  bool high_inclusive = true;
};
// Whether some step's d x atan(a x exp(i / (8 c))), in double precision,
// lies in the interval; the range is left after the matching step.
bool any_atan_step_in_range(AtanStepRange& steps, double a, double c, double d,
                            const AtanStepInterval& interval);

}  // namespace veltrane::workbench
