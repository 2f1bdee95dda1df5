// The multiband compressor's page and the three-band crossover response
// plot it shares with the harmonic drive page. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The plotted frequencies: 49 steps from 20 Hz to fmax and the two
// resolved crossovers, ascending.
std::vector<double> crossover_plot_frequencies(float sample_rate, double low_hz, double high_hz);
// The three bands' gains in dB at each plotted frequency, from the landed
// band weights (a weight below 1e-8 reads -160 dB).
struct CrossoverCurves {
  std::vector<double> frequencies;
  std::array<std::vector<double>, 3> gains_db;
};
CrossoverCurves crossover_response_curves(float sample_rate, double low_hz, double high_hz);
// min(0.49 × rate, 24000) Hz.
double crossover_plot_top(float sample_rate) noexcept;

// Allocates the plot (full width, `height`) and paints the three band
// gains; its response carries `description` as hover text and label.
ui::Response draw_crossover_response_plot(ui::Ui& ui, float sample_rate, double low_hz,
                                          double high_hz, bool highlight, std::size_t band,
                                          std::string_view description, float height);

void draw_multiband_compressor_page(ui::Ui& ui, const EffectPageContext& context,
                                    EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                    WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

}  // namespace veltrane::workbench
